#pragma once

#include <QString>
#include <stdexcept>

namespace vb {

// An error the operator sees with its own text (conversion, refused operation, settings file...).
class VendralError : public std::runtime_error
{
public:
    explicit VendralError(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// An error raised by the database server or the client library, carrying the server's own text.
class DbError : public VendralError
{
public:
    explicit DbError(const QString &text, int sqlCode = 0, long gdsCode = 0)
        : VendralError(text), m_sqlCode(sqlCode), m_gdsCode(gdsCode) {}
    int sqlCode() const { return m_sqlCode; }
    long gdsCode() const { return m_gdsCode; }

private:
    int m_sqlCode;
    long m_gdsCode;
};

// Silent abort: thrown by a refusing rule or a before-event after the operator was told.
// Caught where the operator's action entered and never reported.
class Abort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

} // namespace vb
