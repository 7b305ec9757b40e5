#include "screen/FrmVendralBill.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "support/Checks.h"
#include "support/TestStore.h"

#include <QAbstractItemModel>
#include <QGroupBox>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

using namespace vb;
using vb::test::TestStore;

class TestLineWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        VB_REQUIRE_SCHEMA();
        setMessagePort(&m_messages);
        m_messages.clear();
    }
    void cleanup() { setMessagePort(nullptr); }

    void codeKindSelectorResolvesGridCodes();

private:
    RecordingMessagePort m_messages;
};

// The selector "商品選擇" decides which code the grid's code cell takes; a wrong code sends the
// grid back to the code cell.
void TestLineWindow::codeKindSelectorResolvesGridCodes()
{
    VB_CHECK({
        TestStore store(QStringLiteral("linewindow"));
        store.exec(QStringLiteral("INSERT INTO PRODUCT (PROD_ID, PROD_ID2, PROD_NAME, UNITNAME, IN_PACK, SALE_PRICE, PSALE_PRICE) "
                                  "VALUES ('P100', 'K100', '高麗菜', '個', '個', 100, 90)"));
        auto form = TFormVendralBill::create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(moduleState().PROD_CODE, 0);

        auto *selector = form->findChild<QGroupBox *>(QStringLiteral("bsSkinRadioGroup1"));
        QVERIFY(selector);
        QCOMPARE(selector->title(), QStringLiteral("商品選擇"));
        QCOMPARE(selector->accessibleName(), QStringLiteral("商品選擇"));
        const QList<QRadioButton *> items = selector->findChildren<QRadioButton *>();
        QStringList texts;
        for (QRadioButton *item : items)
            texts << item->text();
        QCOMPARE(texts, (QStringList{"商品編號", "第二代碼", "國際條碼", "不分碼"}));
        QVERIFY(items[3]->isChecked());
        QCOMPARE(form->codeKind(), 3);

        QTableView *grid = form->linesGrid();
        QAbstractItemModel *model = grid->model();
        int codeColumn = -1;
        for (int c = 0; c < model->columnCount(); ++c) {
            if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("商品編號"))
                codeColumn = c;
        }
        QVERIFY(codeColumn >= 0);
        RecordSet &lines = form->data().CDS_SaleSub;
        // The code as the grid leaves its cell: it has moved on to the next column already.
        const auto typeCode = [&](const QString &code) {
            grid->setCurrentIndex(model->index(lines.viewCurrentRow(), codeColumn + 1));
            model->setData(model->index(lines.viewCurrentRow(), codeColumn), code);
        };

        QTest::keyClick(form.get(), Qt::Key_F5);
        lines.append();
        typeCode(QStringLiteral("K100"));
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(lines[QStringLiteral("PROD_ID")].asString(), QStringLiteral("P100"));
        QCOMPARE(lines[QStringLiteral("V_PRICE")].asFloat(), 90.0);

        // Product codes only: the second code is wrong now.
        QTest::mouseClick(items[0], Qt::LeftButton);
        QCOMPARE(form->codeKind(), 0);
        lines.append();
        typeCode(QStringLiteral("K100"));
        QCOMPARE(m_messages.texts(), QStringList{"商品代號輸入錯誤..!"});
        QVERIFY(lines[QStringLiteral("PROD_ID")].isNull());
        QTRY_COMPARE(grid->currentIndex().column(), codeColumn);
        QCOMPARE(grid->currentIndex().row(), lines.viewCurrentRow());
    });
}

QTEST_MAIN(TestLineWindow)
#include "tst_linewindow.moc"
