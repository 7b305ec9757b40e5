#pragma once

#include "shell/Errors.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

namespace vb::test {

inline bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace vb::test

// Runs `statement`, which must throw VendralError, and keeps the error's text in `text`;
// fails the test when nothing is thrown. A macro, so that the failure ends the test function.
#define VB_ERROR_TEXT(statement, text)                                                             \
    do {                                                                                           \
        try {                                                                                      \
            statement;                                                                             \
        } catch (const vb::VendralError &error_) {                                                 \
            (text) = error_.text();                                                                \
            break;                                                                                 \
        }                                                                                          \
        QFAIL("no error from " #statement);                                                        \
    } while (false)
