/*
 * Walks the stored rows of a record set through the RowSource interface. The constructor settles
 * which fields become columns, next() advances m_row, and the value getters read that row without
 * checking it, so they may be called only after next() has returned true.
 */
#include "shell/data/RecordSetSource.h"

#include "shell/data/RecordSet.h"

namespace vb {

RecordSetSource::RecordSetSource(const RecordSet &set) : m_set(set)
{
    for (int i = 0; i < set.fieldCount(); ++i) {
        // Fields without a slot are left out: slots 0, -1, 1 give two columns, for fields 0 and 2.
        const int slot = set.storageSlot(i);
        if (slot >= 0) {
            m_fields.push_back(i);
            m_slots.push_back(slot);
        }
    }
}

ColumnInfo RecordSetSource::column(int index) const
{
    const Field &f = m_set.fieldAt(m_fields[size_t(index)]);
    ColumnInfo info;
    info.name = f.name();
    switch (f.type()) {
    case FieldType::Text: info.type = ColumnType::Text; info.length = f.size(); break;
    case FieldType::Number: info.type = ColumnType::Number; break;
    case FieldType::Integer: info.type = ColumnType::Integer; break;
    }
    return info;
}

bool RecordSetSource::next()
{
    if (!m_set.isActive() || m_row + 1 >= m_set.recordCount()) {
        // Parked past the last row, so further calls keep returning false.
        m_row = m_set.recordCount();
        return false;
    }
    ++m_row;
    return true;
}

bool RecordSetSource::isNull(int index) const
{
    return m_set.rowStore()->isNull(m_set.storedRow(m_row).row, m_slots[size_t(index)]);
}

double RecordSetSource::number(int index) const
{
    return m_set.rowStore()->number(m_set.storedRow(m_row).row, m_slots[size_t(index)]);
}

qint64 RecordSetSource::integer(int index) const
{
    return m_set.rowStore()->integer(m_set.storedRow(m_row).row, m_slots[size_t(index)]);
}

std::string_view RecordSetSource::text(int index) const
{
    return m_set.rowStore()->text(m_set.storedRow(m_row).row, m_slots[size_t(index)]);
}

} // namespace vb
