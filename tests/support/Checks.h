#pragma once

#include "shell/Errors.h"

#include <QTest>
#include <exception>

// Checks shared by every test program. Macros, so that a failure ends the test function (a failing
// QVERIFY inside a helper function only returns from the helper).

// Runs `statement`, which must throw VendralError, and keeps the error's text in `text`;
// fails the test when nothing is thrown.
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

// Runs `statement`; an error escaping from it (a database error, a refused value) fails the test
// with the error's own text instead of aborting the test program and skipping its later cases.
#define VB_CHECK(statement)                                                                        \
    do {                                                                                           \
        try {                                                                                      \
            statement;                                                                             \
        } catch (const vb::VendralError &error_) {                                                 \
            QFAIL(qPrintable(QStringLiteral(#statement " failed: ") + error_.text()));             \
        } catch (const vb::Abort &) {                                                              \
            QFAIL(#statement " aborted silently");                                                 \
        } catch (const std::exception &error_) {                                                   \
            QFAIL(qPrintable(QStringLiteral(#statement " failed: ") + QString::fromUtf8(error_.what()))); \
        }                                                                                          \
    } while (false)
