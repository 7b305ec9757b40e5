// The message port below the widgets: which port speaks, and what a program without a screen gets.

#include "shell/Errors.h"
#include "shell/MessagePort.h"

#include <QTest>
#include <cstdio>
#include <new>
#include <stdexcept>

using vb::ConsoleMessagePort;
using vb::RecordingMessagePort;

class TestMessagePort : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each test function, also after a failed one. The ports set by the
    // tests are local objects, so without the reset vb::messages() would refer to one that no
    // longer exists.
    void cleanup()
    {
        vb::setMessagePort(nullptr);
        vb::setDefaultMessagePort(nullptr);
    }

    void setPortWinsOverTheDefaultAndTheConsoleIsTheLastResort()
    {
        // A dynamic_cast to a pointer gives null for another class, so this fails unless the
        // speaking port is the console one.
        QVERIFY(dynamic_cast<ConsoleMessagePort *>(&vb::messages()));
        RecordingMessagePort boxes;
        RecordingMessagePort test;
        vb::setDefaultMessagePort(&boxes);
        QCOMPARE(&vb::messages(), &boxes);
        vb::setMessagePort(&test);
        QCOMPARE(&vb::messages(), &test);
        // guarded catches the error, shows its text through the port that speaks at that moment
        // and returns false.
        QVERIFY(!vb::guarded([] { throw vb::VendralError(QStringLiteral("資料庫無法開啟")); }));
        QCOMPARE(test.texts(), QStringList{"資料庫無法開啟"});
        QVERIFY(boxes.messages().isEmpty());
        vb::setMessagePort(nullptr);
        QCOMPARE(&vb::messages(), &boxes);
        vb::setDefaultMessagePort(nullptr);
        QVERIFY(dynamic_cast<ConsoleMessagePort *>(&vb::messages()));
    }

    // Errors that are not the module's own still reach the operator in the operator's language.
    void foreignErrorsAreWordedForTheOperator_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("out of memory") << 0 << QStringLiteral("記憶體不足，工作沒有完成。");
        QTest::newRow("library error") << 1 << QStringLiteral("發生程式錯誤，工作沒有完成：vector::at");
        QTest::newRow("not an exception") << 2 << QStringLiteral("發生不明的程式錯誤，工作沒有完成。");
    }

    void foreignErrorsAreWordedForTheOperator()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        RecordingMessagePort port;
        vb::setMessagePort(&port);
        QVERIFY(!vb::guarded([kind] {
            if (kind == 0)
                throw std::bad_alloc();
            if (kind == 1)
                throw std::out_of_range("vector::at");
            // An int carries no message, so the text shown for it can give no detail.
            throw 42;
        }));
        QCOMPARE(port.texts(), QStringList{shown});
    }

    // Without a screen nobody can answer: a question is answered No, and every text is written out.
    void consoleWritesEveryTextAndAnswersNo()
    {
        std::FILE *stream = std::tmpfile();
        QVERIFY(stream);
        ConsoleMessagePort console(stream);
        console.warn(QStringLiteral("權限不足...!"));
        QVERIFY(!console.ask(QStringLiteral("確定刪除?")));
        console.error(QStringLiteral("連線失敗"));
        // C requires a repositioning call between writing to a stream and reading from it, and the
        // reading has to start at the first byte.
        std::rewind(stream);
        // 256 bytes are more than the three lines need; the array is then cut to the count that
        // fread returns.
        QByteArray written(256, '\0');
        written.resize(qsizetype(std::fread(written.data(), 1, size_t(written.size()), stream)));
        std::fclose(stream);
        // The bytes are decoded in the local 8-bit encoding, so the port has to write in that
        // encoding for the texts to match.
        QCOMPARE(QString::fromLocal8Bit(written),
                 QStringLiteral("warning: 權限不足...!\nquestion (answered no): 確定刪除?\nerror: 連線失敗\n"));
    }
};

QTEST_GUILESS_MAIN(TestMessagePort)
#include "tst_messageport.moc"
