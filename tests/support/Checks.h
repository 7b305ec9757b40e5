#pragma once

#include "shell/Errors.h"

#include <QTest>
#include <exception>

// Checks shared by every test program. Macros, so that a failure ends the test function (a failing
// QVERIFY inside a helper function only returns from the helper).

// Runs `statement`, which must throw VendralError, and keeps the error's text in `textOut`;
// fails the test when nothing is thrown.
#define VB_ERROR_TEXT(statement, textOut)                                                          \
    do {                                                                                           \
        try {                                                                                      \
            statement;                                                                             \
        } catch (const vb::VendralError &error_) {                                                 \
            (textOut) = error_.text();                                                             \
            break;                                                                                 \
        }                                                                                          \
        QFAIL("no error from " #statement);                                                        \
    } while (false)

// Runs a statement, or a braced block of them; an error escaping from it (a database error, a
// refused value) fails the test with the error's own text instead of aborting the test program
// and skipping its later cases. Checks inside the block work as anywhere else.
#define VB_CHECK(...)                                                                              \
    do {                                                                                           \
        try {                                                                                      \
            __VA_ARGS__;                                                                           \
        } catch (const vb::VendralError &error_) {                                                 \
            QFAIL(qPrintable(QStringLiteral("error escaped: ") + error_.text()));                  \
        } catch (const vb::Abort &) {                                                              \
            QFAIL("aborted silently");                                                             \
        } catch (const std::exception &error_) {                                                   \
            QFAIL(qPrintable(QStringLiteral("error escaped: ") + QString::fromUtf8(error_.what()))); \
        }                                                                                          \
    } while (false)
