#pragma once

#include <QString>
#include <stdexcept>
#include <vector>

namespace vb {

// An error the operator sees with its own text (conversion, refused operation, settings file...).
class VendralError : public std::runtime_error
{
public:
    explicit VendralError(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }
    // Errors of one key are shown once in an operator's action: a later one of the same action
    // would only say again what the first said (a lost connection met by the next statement).
    QString onceKey() const { return m_onceKey; }
    void setOnceKey(const QString &key) { m_onceKey = key; }

private:
    QString m_text;
    QString m_onceKey;
};

// A settings file whose content the module cannot work with (a value too long for its column, a
// control character): the window does not open. The text names the file, and the section and key.
class BrokenSettingsFile : public VendralError
{
public:
    using VendralError::VendralError;
};

// An error raised by the database server or the client library, carrying the server's own text.
// gdsCode() is the first code of the status vector; gdsCodes() every code in it, since the
// detail that classifies an error (an update conflict under a deadlock) often comes later.
class DbError : public VendralError
{
public:
    explicit DbError(const QString &text, int sqlCode = 0, long gdsCode = 0, std::vector<long> gdsCodes = {})
        : VendralError(text), m_sqlCode(sqlCode), m_gdsCode(gdsCode), m_gdsCodes(std::move(gdsCodes))
    {
        if (m_gdsCodes.empty() && gdsCode != 0)
            m_gdsCodes.push_back(gdsCode);
    }
    // The same error with another text (a prefix naming the database, the failing line).
    DbError withText(const QString &text) const
    {
        DbError error(text, m_sqlCode, m_gdsCode, m_gdsCodes);
        error.m_explained = m_explained;
        error.setOnceKey(onceKey());
        return error;
    }
    // The same error with the operator's explanation in the text, so no layer above explains it
    // a second time.
    DbError explained(const QString &text) const
    {
        DbError error = withText(text);
        error.m_explained = true;
        return error;
    }
    bool isExplained() const { return m_explained; }
    int sqlCode() const { return m_sqlCode; }
    long gdsCode() const { return m_gdsCode; }
    const std::vector<long> &gdsCodes() const { return m_gdsCodes; }
    bool hasGdsCode(long code) const
    {
        for (long c : m_gdsCodes) {
            if (c == code)
                return true;
        }
        return false;
    }

private:
    int m_sqlCode;
    long m_gdsCode;
    std::vector<long> m_gdsCodes;
    bool m_explained = false;
};

// The stock-taking terminal's library could not be loaded; its text is the one the operator knows.
class EDLLLoadError : public VendralError
{
public:
    EDLLLoadError() : VendralError(QStringLiteral("Unable to Load DLL")) {}
};

// Silent abort: thrown by a refusing rule or a before-event after the operator was told.
// Caught where the operator's action entered and never reported.
class Abort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

} // namespace vb
