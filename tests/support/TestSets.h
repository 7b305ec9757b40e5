#pragma once

#include "shell/data/RecordSet.h"
#include "support/MemorySource.h"

#include <QStringList>
#include <memory>

namespace vb::test {

// A small line set, open with `rows` rows P1, P2, ...: CODE (text 5, required), QTY (i + 1),
// AMT (10 * (i + 1), shown "#,0.00"), the calculated running number RECID and SUB_TOTAL, the sum
// of AMT.
inline std::unique_ptr<RecordSet> lineSet(int rows)
{
    auto set = std::make_unique<RecordSet>(QStringLiteral("CDS_Lines"));
    set->addField(FieldDef::text(QStringLiteral("CODE"), 5, QStringLiteral("代號"), true));
    set->addField(FieldDef::number(QStringLiteral("QTY"), QStringLiteral("數量")));
    set->addField(FieldDef::number(QStringLiteral("AMT"), QStringLiteral("金額"), QStringLiteral("#,0.00")));
    FieldDef recid = FieldDef::integer(QStringLiteral("RECID"), QStringLiteral("序"));
    recid.role = FieldRole::Calculated;
    set->addField(recid);
    FieldDef total = FieldDef::number(QStringLiteral("SUB_TOTAL"));
    total.role = FieldRole::Aggregate;
    total.aggregateOf = QStringLiteral("AMT");
    set->addField(total);
    set->onCalcFields.add([](RecordSet &s) { s[QStringLiteral("RECID")].setValue(s.recNo()); });
    QVector<QVector<QVariant>> data;
    for (int i = 0; i < rows; ++i) {
        data.push_back({QStringLiteral("P%1").arg(i + 1), i + 1, 10.0 * (i + 1)});
    }
    MemorySource src({{QStringLiteral("CODE"), ColumnType::Text, 5},
                      {QStringLiteral("QTY"), ColumnType::Number},
                      {QStringLiteral("AMT"), ColumnType::Number}},
                     data);
    set->openFrom(src);
    return set;
}

// A column as the views show it, a row being inserted included; the first `rows` rows, or all.
inline QStringList columnTexts(const RecordSet &set, const QString &field, int rows = -1)
{
    QStringList out;
    const int count = rows < 0 ? set.viewRowCount() : std::min(rows, set.viewRowCount());
    for (int r = 0; r < count; ++r) {
        out << set.viewValue(r, set.fieldByName(field).index()).toString();
    }
    return out;
}

// The CODE column as the views show it, a row being inserted included.
inline QStringList codes(const RecordSet &set)
{
    return columnTexts(set, QStringLiteral("CODE"));
}

} // namespace vb::test
