// Finding a sibling program's top-level window on the X11 display: by title or by the class part
// of WM_CLASS, never the one for the other, and no windows without a display.

#include "support/VirtualDisplay.h"

#include "shell/TopWindows.h"

#include <QtTest>

using vb::WindowQuery;
using vb::test::DisplayVariable;
using vb::test::VirtualDisplay;

// The window lookup takes no display argument, so each test first sets the display variable and
// then asks. Two tests run against a virtual display; the last one needs none.
class TestTopWindows : public QObject
{
    Q_OBJECT

private slots:
    void findsWindowsByTitleOrClass_data()
    {
        // What the created window carries; byTitle and byClass are the answers expected from two
        // queries that stay the same in each row.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("byTitle");
        QTest::addColumn<bool>("byClass");
        // Looked for: the title "TFormZentor" and the class "TFormHalvice".
        QTest::newRow("report's title") << "TFormZentor" << "Zentor" << true << false;
        QTest::newRow("viewer's class") << "歷史售價" << "TFormHalvice" << false << true;
        QTest::newRow("class named like the title") << "預覽" << "TFormZentor" << false << false;
        QTest::newRow("title named like the class") << "TFormHalvice" << "Halvice" << false << false;
        // Titles are compared with case, so "tformzentor" is no match, while the class of the same
        // window is still found.
        QTest::newRow("title differing in case") << "tformzentor" << "TFormHalvice" << false << true;
        // The whole title has to be equal; one that merely begins with the wanted text does not
        // count.
        QTest::newRow("longer title") << "TFormZentor - 200508020001" << "x" << false << false;
    }

    void findsWindowsByTitleOrClass()
    {
        QFETCH(QString, title);
        QFETCH(QString, windowClass);
        QFETCH(bool, byTitle);
        QFETCH(bool, byClass);
        VB_REQUIRE_VIRTUAL_DISPLAY(display);
        // Has to outlive the queries below, which find their display through it.
        const DisplayVariable variable(display.name());
        const WindowQuery zentor = WindowQuery::title(QStringLiteral("TFormZentor"));
        const WindowQuery halvice = WindowQuery::windowClass(QStringLiteral("TFormHalvice"));
        // Both queries must fail on the empty display first, or a later hit might not come from
        // the window created here.
        QVERIFY(!vb::topLevelWindowExists(zentor));
        QVERIFY(!vb::topLevelWindowExists(halvice));

        const unsigned window = display.createWindow(title, windowClass);
        QVERIFY(window);
        QCOMPARE(vb::topLevelWindowExists(zentor), byTitle);
        QCOMPARE(vb::topLevelWindowExists(halvice), byClass);

        display.destroyWindow(window);
        // The answer must follow the display at each call: a remembered hit would still say true
        // here.
        QVERIFY(!vb::topLevelWindowExists(zentor));
        QVERIFY(!vb::topLevelWindowExists(halvice));
    }

    void aChineseTitleIsFoundByItsUtf8Name()
    {
        VB_REQUIRE_VIRTUAL_DISPLAY(display);
        const DisplayVariable variable(display.name());
        QVERIFY(display.createWindow(QStringLiteral("歷史售價"), QStringLiteral("TFormHalvice")));
        // Latin-1 has none of these four characters, so a match on the real title can only come
        // from a name kept in a wider encoding.
        QVERIFY(vb::topLevelWindowExists(WindowQuery::title(QStringLiteral("歷史售價"))));
        // Its Latin-1 stand-in ("????") names no window.
        QVERIFY(!vb::topLevelWindowExists(WindowQuery::title(QStringLiteral("????"))));
    }

    void noDisplayHasNoWindows_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("no DISPLAY") << QString();
        // A display number nobody serves: the connection fails at once on its local socket.
        QTest::newRow("unreachable display") << ":4711";
    }

    void noDisplayHasNoWindows()
    {
        QFETCH(QString, display);
        const DisplayVariable variable(display);
        // Without a connection both kinds of query answer false; neither throws nor ends the
        // program.
        QVERIFY(!vb::topLevelWindowExists(WindowQuery::title(QStringLiteral("TFormZentor"))));
        QVERIFY(!vb::topLevelWindowExists(WindowQuery::windowClass(QStringLiteral("TFormHalvice"))));
    }
};

QTEST_GUILESS_MAIN(TestTopWindows)
#include "tst_topwindows.moc"
