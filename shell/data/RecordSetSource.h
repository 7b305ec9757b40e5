#pragma once

#include "shell/data/RowSource.h"

#include <vector>

namespace vb {

class RecordSet;

// The posted rows of an open record set served as a record source: one column per stored field,
// with the field's kind and size. The set must not change while the source is read.
class RecordSetSource : public RowSource
{
public:
    explicit RecordSetSource(const RecordSet &set);

    int columnCount() const override { return int(m_fields.size()); }
    ColumnInfo column(int index) const override;
    bool next() override;
    bool isNull(int index) const override;
    double number(int index) const override;
    qint64 integer(int index) const override;
    std::string_view text(int index) const override;

private:
    const RecordSet &m_set;
    std::vector<int> m_fields;   // column -> field index
    std::vector<int> m_slots;    // column -> storage slot
    int m_row = -1;
};

} // namespace vb
