#pragma once

#include "bill/BillFixture.h"

#include "lines/LineScreen.h"
#include "lines/LineUnits.h"
#include "lines/ProductResolution.h"
#include "lines/UnitMenu.h"
#include "shell/ModuleState.h"

#include <QVariantMap>

namespace vb::test {

// Line entry on a fresh copy of the store schema: the bill's data module with the unit rules and
// the product resolution on its line set, a headless selector, a few products, and a new bill
// dated 2005/08/02 for customer C01 with a discount of 95.
struct LineFixture
{
    LineFixture(TestDatabase &db, const QString &name, int prodCode) : bill(db, name)
    {
        ModuleState &state = moduleState();
        state.PROD_CODE = prodCode;
        state.entryUnit.clear();
        state.memberDiscountFlag.clear();
        state.secondDiscountFlag.clear();
        resolution.setScreen(&screen);
        // A base unit 個, boxes of 12, cartons of 4 boxes; bought in by the piece.
        addProduct({{"PROD_ID", "P100"}, {"PROD_ID2", "K100"}, {"PROD_BARCODE", "4710000000100"},
                    {"PROD_NAME", "高麗菜"}, {"PROD_SCALE", "600g"}, {"UNITNAME", "個"}, {"PACK1", "盒"},
                    {"PACK1_QTY", 12}, {"PACK1_BARCODE", "4711000000100"}, {"PACK2", "箱"}, {"PACK2_QTY", 4},
                    {"PACK2_BARCODE", "4712000000100"}, {"IN_PACK", "個"}, {"SALE_PRICE", 100}, {"PSALE_PRICE", 90},
                    {"AVG_COST", 61.5}, {"STD_COST", 60}, {"PD_ITEMID", "V01"}, {"PD_CLASSID", "C1"},
                    {"STOCK_QTY", "Y"}, {"MS", "A"}, {"MEM_DISCOUNT", "Y"}});
        exec("INSERT INTO CUSTOMER (CUST_ID, CUST_NAME, U_DIS, PRICE_FLAG, TAX_KIND) VALUES ('C01', '王記商行', 95, '0', '2')");
        bill.newBill();
        header("BILL_DATE", QStringLiteral("2005/08/02"));
        header("CUST_ID", QStringLiteral("C01"));
        header("CUST_NAME", QStringLiteral("王記商行"));
        header("U_DIS", 95);
        header("PRICE_FLAG", QStringLiteral("0"));
    }

    void exec(const QString &sql, const QVariantMap &params = {})
    {
        vb::db::Query q(bill.db());
        q.setSql(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.exec();
    }
    void exec(const char *sql) { exec(QString::fromUtf8(sql)); }
    // A product row; columns not given are NULL.
    void addProduct(const QVariantMap &columns)
    {
        exec(QStringLiteral("INSERT INTO PRODUCT (%1) VALUES (:%2)")
                 .arg(columns.keys().join(u','), columns.keys().join(QStringLiteral(",:"))),
             columns);
    }
    void header(const char *name, const QVariant &value) { bill.header()[QString::fromLatin1(name)].setValue(value); }

    // A new line as line entry starts it, then the code typed into it.
    void newLine()
    {
        RecordSet &l = lines();
        l.append();
        l[QStringLiteral("V_QTY")].setValue(1);
        l[QStringLiteral("PACK_QTY")].setValue(1);
        const Field &discount = bill.header()[QStringLiteral("U_DIS")];
        l[QStringLiteral("U_DIS")].setValue(discount.isNull() ? QVariant(100.0) : discount.value());
    }
    void type(const QString &code) { lines()[QStringLiteral("TEMPPRODID")].setValue(code); }

    RecordSet &lines() { return bill.lines(); }
    QVariant line(const char *name) { return lines()[QString::fromLatin1(name)].value(); }
    double number(const char *name) { return lines()[QString::fromLatin1(name)].asFloat(); }
    QString text(const char *name) { return lines()[QString::fromLatin1(name)].asString(); }
    // Every field of the current line, to show that a refused code changed nothing.
    QVariantList snapshot()
    {
        QVariantList values;
        for (int i = 0; i < lines().fieldCount(); ++i)
            values << lines().fieldAt(i).value();
        return values;
    }

    BillFixture bill;
    vb::lines::LineUnits units{bill.data->CDS_SaleSub};
    vb::lines::UnitMenu menu{bill.data->CDS_SaleSub};
    vb::lines::HeadlessLineScreen screen;
    vb::lines::ProductResolution resolution{*bill.data, menu};
};

} // namespace vb::test

// Runs a statement that must be refused silently (after its warning).
#define VB_REFUSED(statement)                                                                      \
    do {                                                                                           \
        bool refused_ = false;                                                                     \
        try {                                                                                      \
            statement;                                                                             \
        } catch (const vb::Abort &) {                                                              \
            refused_ = true;                                                                       \
        }                                                                                          \
        QVERIFY2(refused_, "not refused: " #statement);                                            \
    } while (false)
