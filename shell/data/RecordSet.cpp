#include "shell/data/RecordSet.h"

#include "shell/data/DataPacket.h"
#include "shell/data/RowSource.h"
#include "shell/db/Query.h"

#include <algorithm>

namespace vb {

namespace {
QString sourceText(const RowSource &source, int column)
{
    const auto t = source.text(column);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}
} // namespace

QString stateName(DataSetState state)
{
    switch (state) {
    case DataSetState::Inactive: return QStringLiteral("inactive");
    case DataSetState::Browse: return QStringLiteral("browse");
    case DataSetState::Edit: return QStringLiteral("edit");
    case DataSetState::Insert: return QStringLiteral("insert");
    case DataSetState::CalcFields: return QStringLiteral("calcFields");
    }
    return {};
}

RecordSet::RecordSet(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

RecordSet::~RecordSet() = default;

// ---------------------------------------------------------------- fields

Field &RecordSet::addField(const FieldDef &def)
{
    if (isActive()) {
        throw VendralError(QStringLiteral("%1: Cannot add a field to an open dataset").arg(name()));
    }
    if (findField(def.name)) {
        throw VendralError(QStringLiteral("%1: Duplicate field name '%2'").arg(name(), def.name));
    }
    m_fields.push_back(std::make_unique<Field>(this, int(m_fields.size()), def));
    m_store.reset();
    return *m_fields.back();
}

Field *RecordSet::findField(const QString &fieldName) const
{
    for (const auto &f : m_fields) {
        if (f->name().compare(fieldName, Qt::CaseInsensitive) == 0) {
            return f.get();
        }
    }
    return nullptr;
}

Field &RecordSet::fieldByName(const QString &fieldName) const
{
    Field *f = findField(fieldName);
    if (!f) {
        throw VendralError(QStringLiteral("%1: Field '%2' not found").arg(name(), fieldName));
    }
    return *f;
}

void RecordSet::clearFields()
{
    if (isActive()) {
        throw VendralError(QStringLiteral("%1: Cannot remove the fields of an open dataset").arg(name()));
    }
    m_fields.clear();
    m_store.reset();
}

void RecordSet::copyStructureFrom(const RecordSet &other)
{
    clearFields();
    for (const auto &f : other.m_fields) {
        addField(f->def());
    }
}

void RecordSet::layoutFields()
{
    std::vector<RowStore::Kind> kinds;
    m_dataFields.assign(m_fields.size(), -1);
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field &f = *m_fields[i];
        if (f.role() != FieldRole::Data) {
            continue;
        }
        m_dataFields[i] = int(kinds.size());
        kinds.push_back(f.type() == FieldType::Text ? RowStore::Kind::Text
                        : f.type() == FieldType::Number ? RowStore::Kind::Number
                                                        : RowStore::Kind::Integer);
    }
    m_store = std::make_unique<RowStore>(std::move(kinds));
}

// ---------------------------------------------------------------- opening

void RecordSet::setCommandText(const QString &sql)
{
    m_commandText = sql;
}

void RecordSet::setParam(const QString &paramName, const QVariant &value)
{
    m_params[paramName.toUpper()] = value;
}

void RecordSet::checkOperation(Operation op) const
{
    if (m_readOnly && op != Operation::Post) {
        throw VendralError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(name()));
    }
    if (m_guard) {
        m_guard(op);
    }
}

void RecordSet::requireActive() const
{
    if (!isActive()) {
        throw VendralError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name()));
    }
}

void RecordSet::open()
{
    if (isActive()) {
        close();
    }
    if (!m_connection) {
        throw VendralError(QStringLiteral("%1: No connection").arg(name()));
    }
    fire(beforeOpen);
    load(runQuery());
}

std::unique_ptr<RowSource> RecordSet::runQuery()
{
    auto query = std::make_unique<db::Query>(*m_connection);
    query->setSql(m_commandText);
    for (const auto &[param, value] : m_params) {
        if (query->paramNames().contains(param)) {
            query->setParam(param, value);
        }
    }
    query->open();
    return query;
}

void RecordSet::open(std::unique_ptr<RowSource> source)
{
    if (isActive()) {
        close();
    }
    fire(beforeOpen);
    load(std::move(source));
}

void RecordSet::load(std::unique_ptr<RowSource> source)
{
    m_rows.clear();
    m_original.reset();
    if (m_store) {
        m_store->clear();
    }
    m_source = std::move(source);
    loadRows(*m_source, m_packetRecords);   // keeps m_source while rows remain
    finishLoad();
}

void RecordSet::openFrom(RowSource &source)
{
    if (isActive()) {
        close();
    }
    fire(beforeOpen);
    m_rows.clear();
    m_original.reset();
    if (m_store) {
        m_store->clear();
    }
    loadRows(source, -1);
    finishLoad();
}

void RecordSet::finishLoad()
{
    resetPosition();
    recalcAggregates();
    setState(DataSetState::Browse);
    notifyDataSet();
    fire(afterOpen);
    fire(afterScroll);
}

void RecordSet::loadRows(RowSource &source, int limit)
{
    const int columns = source.columnCount();
    if (m_fields.empty()) {
        for (int c = 0; c < columns; ++c) {
            const ColumnInfo info = source.column(c);
            FieldDef def;
            def.name = info.name;
            def.type = info.type == ColumnType::Text ? FieldType::Text
                       : info.type == ColumnType::Number ? FieldType::Number
                                                         : FieldType::Integer;
            def.size = info.type == ColumnType::Text ? info.length : 0;
            if (!findField(def.name)) {
                m_fields.push_back(std::make_unique<Field>(this, int(m_fields.size()), def));
            }
        }
        m_store.reset();
    }
    if (!m_store) {
        layoutFields();
    }

    struct Mapping { int column; int slot; FieldType type; ColumnType from; };
    std::vector<Mapping> map;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const int slot = m_dataFields[i];
        if (slot < 0) {
            continue;
        }
        int column = -1;
        for (int c = 0; c < columns; ++c) {
            if (source.column(c).name.compare(m_fields[i]->name(), Qt::CaseInsensitive) == 0) {
                column = c;
                break;
            }
        }
        if (column < 0) {
            throw VendralError(QStringLiteral("%1: Field '%2' not found").arg(name(), m_fields[i]->name()));
        }
        map.push_back({column, slot, m_fields[i]->type(), source.column(column).type});
    }

    RowStore::Builder builder(*m_store);
    std::vector<QByteArray> converted(map.size());
    bool more = true;
    for (int n = 0; limit < 0 || n < limit; ++n) {
        if (!source.next()) {
            more = false;
            break;
        }
        for (size_t m = 0; m < map.size(); ++m) {
            const Mapping &mp = map[m];
            if (source.isNull(mp.column)) {
                builder.setNull(mp.slot);
                continue;
            }
            switch (mp.type) {
            case FieldType::Text:
                if (mp.from == ColumnType::Text) {
                    builder.setText(mp.slot, source.text(mp.column));
                } else {
                    converted[m] = (mp.from == ColumnType::Integer ? QString::number(source.integer(mp.column))
                                                                  : numberToText(source.number(mp.column)))
                                       .toUtf8();
                    builder.setText(mp.slot, std::string_view(converted[m].constData(), size_t(converted[m].size())));
                }
                break;
            case FieldType::Number:
                if (mp.from == ColumnType::Text) {
                    double d = 0;
                    textToNumber(sourceText(source, mp.column), &d) ? builder.setNumber(mp.slot, d) : builder.setNull(mp.slot);
                } else {
                    builder.setNumber(mp.slot, mp.from == ColumnType::Integer ? double(source.integer(mp.column))
                                                                              : source.number(mp.column));
                }
                break;
            case FieldType::Integer:
                if (mp.from == ColumnType::Text) {
                    qint64 v = 0;
                    textToInteger(sourceText(source, mp.column), &v) ? builder.setInteger(mp.slot, v) : builder.setNull(mp.slot);
                } else {
                    builder.setInteger(mp.slot, mp.from == ColumnType::Integer ? source.integer(mp.column)
                                                                               : qint64(source.number(mp.column)));
                }
                break;
            }
        }
        m_rows.push_back(builder.finish());
    }
    if (!more) {
        m_source.reset();
    }
}

void RecordSet::fetchMore(int count)
{
    if (!m_source) {
        return;
    }
    RowSource *source = m_source.get();
    loadRows(*source, count);   // resets m_source at the end of the rows
    recalcAggregates();
    notifyDataSet();
}

void RecordSet::loadFromPacket(const DataPacket &packet)
{
    if (isActive()) {
        close();
    }
    if (m_fields.empty()) {
        for (const PacketField &pf : packet.fields) {
            FieldDef def;
            def.name = pf.name;
            if (pf.type.startsWith(QLatin1String("i")) || pf.type == QLatin1String("boolean")) {
                def.type = FieldType::Integer;
            } else if (pf.type == QLatin1String("r8") || pf.type == QLatin1String("fixed")) {
                def.type = FieldType::Number;
            } else {
                def.type = FieldType::Text;
            }
            m_fields.push_back(std::make_unique<Field>(this, int(m_fields.size()), def));
        }
        m_store.reset();
    }
    if (!m_store) {
        layoutFields();
    }
    fire(beforeOpen);
    m_rows.clear();
    m_original.reset();
    m_store->clear();
    std::vector<int> columnOf(m_fields.size(), -1);
    for (size_t i = 0; i < m_fields.size(); ++i) {
        columnOf[i] = packet.fieldIndex(m_fields[i]->name());
    }
    std::vector<QVariant> values(size_t(m_store->slotCount()));
    for (const auto &row : packet.rows) {
        for (size_t i = 0; i < m_fields.size(); ++i) {
            const int slot = m_dataFields[i];
            if (slot < 0) {
                continue;
            }
            QVariant v = columnOf[i] >= 0 && columnOf[i] < row.size() ? row[columnOf[i]] : QVariant();
            if (v.isValid() && (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)) {
                v = v.toString();
            }
            if (v.isValid() && v.typeId() == QMetaType::Bool) {
                v = v.toBool() ? 1 : 0;
            }
            if (v.isValid() && m_fields[i]->type() == FieldType::Text) {
                v = v.typeId() == QMetaType::Double ? numberToText(v.toDouble()) : v.toString();
            } else if (v.isValid()) {
                v = m_fields[i]->convert(v);
            }
            values[size_t(slot)] = v;
        }
        m_rows.push_back(m_store->pack(values));
    }
    finishLoad();
}

void RecordSet::loadFromFile(const QString &path)
{
    loadFromPacket(readDataPacket(path));
}

DataPacket RecordSet::toPacket() const
{
    DataPacket packet;
    std::vector<size_t> stored;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field &f = *m_fields[i];
        if (f.role() != FieldRole::Data) {
            continue;
        }
        PacketField pf;
        pf.name = f.name();
        switch (f.type()) {
        case FieldType::Text: pf.type = QStringLiteral("string.uni"); pf.width = f.size() > 0 ? f.size() : 255; break;
        case FieldType::Number: pf.type = QStringLiteral("r8"); break;
        case FieldType::Integer: pf.type = QStringLiteral("i4"); break;
        }
        packet.fields.push_back(pf);
        stored.push_back(i);
    }
    if (!m_store) {
        return packet;
    }
    for (const RowStore::Row *row : m_rows) {
        QVector<QVariant> cells;
        for (size_t i : stored) {
            cells.push_back(m_store->value(row, m_dataFields[i]));
        }
        packet.rows.push_back(cells);
    }
    return packet;
}

void RecordSet::saveToFile(const QString &path) const
{
    writeDataPacket(path, toPacket());
}

void RecordSet::close()
{
    if (!isActive()) {
        return;
    }
    m_source.reset();
    m_rows.clear();
    m_original.reset();
    if (m_store) {
        m_store->clear();
    }
    m_buffer.clear();
    m_current = -1;
    m_insertPos = -1;
    m_bof = m_eof = true;
    m_modified = false;
    m_aggregates.clear();
    setState(DataSetState::Inactive);
    notifyDataSet();
}

void RecordSet::refresh()
{
    requireActive();
    checkBrowseMode();
    const int keep = m_current;
    if (m_connection && !m_commandText.isEmpty()) {
        auto query = runQuery();
        m_rows.clear();
        m_original.reset();
        m_store->clear();
        m_source = std::move(query);
        loadRows(*m_source, m_packetRecords);
    } else {
        cancelUpdates();
    }
    m_current = m_rows.empty() ? -1 : std::clamp(keep, 0, int(m_rows.size()) - 1);
    updateBofEof();
    recalcAggregates();
    notifyDataSet();
    fire(afterRefresh);
}

// ---------------------------------------------------------------- position

void RecordSet::resetPosition()
{
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    m_insertPos = -1;
}

void RecordSet::updateBofEof()
{
    if (m_rows.empty()) {
        m_bof = m_eof = true;
        m_current = -1;
    } else {
        m_bof = m_eof = false;
    }
}

int RecordSet::recNo() const
{
    if (m_state == DataSetState::CalcFields) {
        return m_calcRow + 1;
    }
    if (m_state == DataSetState::Insert) {
        return m_insertPos + 1;
    }
    return m_current + 1;
}

void RecordSet::first()
{
    requireActive();
    checkBrowseMode();
    fire(beforeScroll);
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty() && !canFetchMore();
    notifyDataSet();
    fire(afterScroll);
}

void RecordSet::last()
{
    requireActive();
    checkBrowseMode();
    fire(beforeScroll);
    fetchAll();
    m_current = int(m_rows.size()) - 1;
    m_eof = true;
    m_bof = m_rows.empty();
    notifyDataSet();
    fire(afterScroll);
}

void RecordSet::next()
{
    requireActive();
    checkBrowseMode();
    fire(beforeScroll);
    if (m_current + 1 >= int(m_rows.size()) && canFetchMore()) {
        fetchMore(m_packetRecords);
    }
    if (m_current + 1 < int(m_rows.size())) {
        ++m_current;
        m_bof = m_eof = false;
    } else {
        m_eof = true;
    }
    notifyDataSet();
    fire(afterScroll);
}

void RecordSet::prior()
{
    requireActive();
    checkBrowseMode();
    fire(beforeScroll);
    if (m_current > 0) {
        --m_current;
        m_bof = m_eof = false;
    } else {
        m_bof = true;
    }
    notifyDataSet();
    fire(afterScroll);
}

void RecordSet::moveTo(int row)
{
    requireActive();
    if (row == viewCurrentRow()) {
        return;
    }
    checkBrowseMode();
    if (row >= int(m_rows.size())) {
        fetchMore(row + 1 - int(m_rows.size()));
    }
    if (m_rows.empty()) {
        return;
    }
    fire(beforeScroll);
    m_current = std::clamp(row, 0, int(m_rows.size()) - 1);
    m_bof = m_eof = false;
    notifyDataSet();
    fire(afterScroll);
}

bool RecordSet::locate(const QString &fieldName, const QVariant &value)
{
    requireActive();
    Field &f = fieldByName(fieldName);
    checkBrowseMode();
    fetchAll();
    fire(beforeScroll);
    const int slot = m_dataFields[size_t(f.index())];
    if (slot < 0) {
        return false;
    }
    const QVariant wanted = f.convert(value);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const QVariant v = m_store->value(m_rows[i], slot);
        const bool same = (!v.isValid() && !wanted.isValid())
                          || (v.isValid() && wanted.isValid()
                              && (f.type() == FieldType::Text ? v.toString() == wanted.toString()
                                                              : v.toDouble() == wanted.toDouble()));
        if (same) {
            m_current = int(i);
            m_bof = m_eof = false;
            notifyDataSet();
            fire(afterScroll);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- editing

void RecordSet::setState(DataSetState state)
{
    if (m_state == state) {
        return;
    }
    m_state = state;
    notifyState();
}

void RecordSet::decodeInto(std::vector<QVariant> &values, const RowStore::Row *row) const
{
    values.assign(m_fields.size(), QVariant());
    if (!row) {
        return;
    }
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_dataFields[i] >= 0) {
            values[i] = m_store->value(row, m_dataFields[i]);
        }
    }
}

void RecordSet::startEditBuffer(const RowStore::Row *row)
{
    decodeInto(m_buffer, row);
}

void RecordSet::beginModify()
{
    if (!m_original) {
        m_original = m_rows;
    }
}

void RecordSet::insert()
{
    startInsert(false);
}

void RecordSet::append()
{
    startInsert(true);
}

void RecordSet::startInsert(bool atEnd)
{
    requireActive();
    checkOperation(Operation::Insert);
    checkBrowseMode();
    fire(beforeInsert);
    fire(beforeScroll);
    if (atEnd) {
        fetchAll();
    }
    m_insertPos = atEnd ? int(m_rows.size()) : (m_current < 0 ? 0 : m_current);
    startEditBuffer(nullptr);
    m_modified = false;
    m_bof = m_eof = false;
    setState(DataSetState::Insert);
    notifyDataSet();
    try {
        fire(onNewRecord);
    } catch (...) {
        internalCancel();
        throw;
    }
    m_modified = false;
    fire(afterInsert);
    fire(afterScroll);
}

void RecordSet::edit()
{
    requireActive();
    if (isEditing()) {
        return;
    }
    if (m_rows.empty()) {
        insert();
        return;
    }
    checkOperation(Operation::Edit);
    fire(beforeEdit);
    startEditBuffer(m_rows[size_t(m_current)]);
    m_modified = false;
    setState(DataSetState::Edit);
    notifyRecord(nullptr);
    fire(afterEdit);
}

void RecordSet::post()
{
    requireActive();
    if (!isEditing()) {
        throw VendralError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(name()));
    }
    checkOperation(Operation::Post);
    fire(beforePost);
    if (!isEditing()) {
        return;   // the handler dropped the record
    }
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field &f = *m_fields[i];
        if (f.isRequired() && f.role() == FieldRole::Data && (!m_buffer[i].isValid() || m_buffer[i].isNull())) {
            throw VendralError(QStringLiteral("Field '%1' must have a value").arg(f.displayLabel()));
        }
    }
    std::vector<QVariant> values(size_t(m_store->slotCount()));
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_dataFields[i] >= 0) {
            values[size_t(m_dataFields[i])] = m_buffer[i];
        }
    }
    beginModify();
    const RowStore::Row *row = m_store->pack(values);
    if (m_state == DataSetState::Insert) {
        m_rows.insert(m_rows.begin() + m_insertPos, row);
        m_current = m_insertPos;
        m_insertPos = -1;
    } else {
        m_rows[size_t(m_current)] = row;
    }
    m_buffer.clear();
    m_modified = false;
    recalcAggregates();
    setState(DataSetState::Browse);
    notifyDataSet();
    fire(afterPost);
}

void RecordSet::internalCancel()
{
    if (m_state == DataSetState::Insert) {
        m_current = m_rows.empty() ? -1 : std::min(m_insertPos, int(m_rows.size()) - 1);
        m_insertPos = -1;
    }
    m_buffer.clear();
    m_modified = false;
    if (m_rows.empty()) {
        m_bof = m_eof = true;
    }
    setState(DataSetState::Browse);
    notifyDataSet();
}

void RecordSet::cancel()
{
    requireActive();
    if (!isEditing()) {
        return;
    }
    fire(beforeCancel);
    internalCancel();
    fire(afterCancel);
}

void RecordSet::remove()
{
    requireActive();
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty()) {
        throw VendralError(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(name()));
    }
    checkOperation(Operation::Delete);
    fire(beforeDelete);
    fire(beforeScroll);
    beginModify();
    m_rows.erase(m_rows.begin() + m_current);
    m_buffer.clear();
    m_modified = false;
    m_current = m_rows.empty() ? -1 : std::min(m_current, int(m_rows.size()) - 1);
    updateBofEof();
    recalcAggregates();
    setState(DataSetState::Browse);
    notifyDataSet();
    fire(afterDelete);
    fire(afterScroll);
}

void RecordSet::checkBrowseMode()
{
    requireActive();
    if (!isEditing()) {
        return;
    }
    if (m_modified) {
        post();
    } else {
        cancel();
    }
}

void RecordSet::cancelUpdates()
{
    requireActive();
    if (isEditing()) {
        internalCancel();
    }
    if (m_original) {
        m_rows = std::move(*m_original);
        m_original.reset();
    }
    if (m_rows.empty()) {
        m_current = -1;
    } else {
        m_current = std::clamp(m_current, 0, int(m_rows.size()) - 1);
    }
    updateBofEof();
    recalcAggregates();
    notifyDataSet();
}

void RecordSet::mergeChangeLog()
{
    m_original.reset();
}

void RecordSet::copyContentFrom(const RecordSet &source)
{
    if (m_fields.empty()) {
        copyStructureFrom(source);
    }
    if (isEditing()) {
        internalCancel();
    }
    if (!m_store) {
        layoutFields();
    }
    m_source.reset();
    m_original.reset();
    m_rows.clear();
    m_store->clear();
    if (source.isActive() && source.m_store) {
        std::vector<int> from(size_t(m_store->slotCount()), -1);
        for (size_t i = 0; i < m_fields.size(); ++i) {
            const Field *sf = source.findField(m_fields[i]->name());
            if (m_dataFields[i] >= 0 && sf && source.m_dataFields[size_t(sf->index())] >= 0) {
                from[size_t(m_dataFields[i])] = source.m_dataFields[size_t(sf->index())];
            }
        }
        std::vector<QVariant> values(from.size());
        for (const RowStore::Row *row : source.m_rows) {
            for (size_t s = 0; s < from.size(); ++s) {
                values[s] = from[s] >= 0 ? source.m_store->value(row, from[s]) : QVariant();
                if (values[s].isValid() && m_store->kind(int(s)) == RowStore::Kind::Text) {
                    values[s] = values[s].toString();
                }
            }
            m_rows.push_back(m_store->pack(values));
        }
    }
    resetPosition();
    recalcAggregates();
    setState(DataSetState::Browse);
    notifyDataSet();
}

// ---------------------------------------------------------------- values

QVariant RecordSet::calcValue(int viewRow, int fieldIndex) const
{
    if (!onCalcFields || viewRow < 0) {
        return {};
    }
    auto *self = const_cast<RecordSet *>(this);
    const DataSetState saved = m_state;
    const int savedRow = m_calcRow;
    std::vector<QVariant> savedValues = std::move(m_calcValues);
    m_calcValues.assign(m_fields.size(), QVariant());
    m_calcRow = viewRow;
    self->m_state = DataSetState::CalcFields;
    QVariant result;
    try {
        onCalcFields(*self);
        result = m_calcValues[size_t(fieldIndex)];
    } catch (...) {
        self->m_state = saved;
        m_calcRow = savedRow;
        m_calcValues = std::move(savedValues);
        throw;
    }
    self->m_state = saved;
    m_calcRow = savedRow;
    m_calcValues = std::move(savedValues);
    return result;
}

QVariant RecordSet::viewValue(int viewRow, int fieldIndex) const
{
    const Field &f = *m_fields[size_t(fieldIndex)];
    if (f.role() == FieldRole::Aggregate) {
        return size_t(fieldIndex) < m_aggregates.size() ? m_aggregates[size_t(fieldIndex)] : QVariant();
    }
    if (f.role() == FieldRole::Calculated) {
        if (m_state == DataSetState::CalcFields && viewRow == m_calcRow) {
            return m_calcValues[size_t(fieldIndex)];
        }
        return calcValue(viewRow, fieldIndex);
    }
    const bool inserting = m_insertPos >= 0;
    if ((inserting && viewRow == m_insertPos) || (!inserting && !m_buffer.empty() && viewRow == m_current)) {
        return m_buffer.empty() ? QVariant() : m_buffer[size_t(fieldIndex)];
    }
    const int row = inserting && viewRow > m_insertPos ? viewRow - 1 : viewRow;
    if (row < 0 || row >= int(m_rows.size())) {
        return {};
    }
    return m_store->value(m_rows[size_t(row)], m_dataFields[size_t(fieldIndex)]);
}

QVariant RecordSet::currentValue(int fieldIndex) const
{
    if (m_state == DataSetState::Inactive) {
        return {};
    }
    if (m_state == DataSetState::CalcFields) {
        return viewValue(m_calcRow, fieldIndex);
    }
    return viewValue(viewCurrentRow(), fieldIndex);
}

void RecordSet::assignValue(int fieldIndex, const QVariant &value)
{
    Field &f = *m_fields[size_t(fieldIndex)];
    if (m_state == DataSetState::CalcFields) {
        if (f.role() != FieldRole::Calculated) {
            throw VendralError(QStringLiteral("%1: Field '%2' cannot be modified").arg(name(), f.displayLabel()));
        }
        m_calcValues[size_t(fieldIndex)] = f.convert(value);
        return;
    }
    requireActive();
    if (f.role() != FieldRole::Data) {
        throw VendralError(QStringLiteral("%1: Field '%2' cannot be modified").arg(name(), f.displayLabel()));
    }
    if (!isEditing()) {
        throw VendralError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(name()));
    }
    QVariant converted = f.convert(value);
    if (f.type() == FieldType::Text && converted.isValid() && converted.toString().isEmpty()) {
        converted = QVariant();   // an empty text is no value
    }
    QVariant old = m_buffer[size_t(fieldIndex)];
    m_buffer[size_t(fieldIndex)] = converted;
    if (f.hasRule()) {
        try {
            f.rule()(f);
        } catch (...) {
            if (isEditing() && size_t(fieldIndex) < m_buffer.size()) {
                m_buffer[size_t(fieldIndex)] = old;
                notifyRecord(&f);
            }
            throw;
        }
        if (!isEditing()) {
            return;
        }
    }
    m_modified = true;
    notifyRecord(&f);
}

int RecordSet::viewRowCount() const
{
    return int(m_rows.size()) + (m_insertPos >= 0 ? 1 : 0);
}

int RecordSet::viewCurrentRow() const
{
    return m_insertPos >= 0 ? m_insertPos : m_current;
}

void RecordSet::recalcAggregates()
{
    m_aggregates.assign(m_fields.size(), QVariant());
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field &f = *m_fields[i];
        if (f.role() != FieldRole::Aggregate) {
            continue;
        }
        const Field *src = findField(f.def().aggregateOf);
        if (!src || m_dataFields[size_t(src->index())] < 0) {
            continue;
        }
        const int slot = m_dataFields[size_t(src->index())];
        double sum = 0;
        bool any = false;
        for (const RowStore::Row *row : m_rows) {
            if (!m_store->isNull(row, slot)) {
                sum += m_store->number(row, slot);
                any = true;
            }
        }
        if (any) {
            m_aggregates[i] = sum;
        }
    }
}

// ---------------------------------------------------------------- notifications

void RecordSet::disableControls()
{
    ++m_disableCount;
}

void RecordSet::enableControls()
{
    if (m_disableCount == 0) {
        return;
    }
    if (--m_disableCount == 0 && m_pendingNotify) {
        m_pendingNotify = false;
        emit stateChanged();
        emit dataSetChanged();
    }
}

void RecordSet::notifyState()
{
    if (m_disableCount > 0) {
        m_pendingNotify = true;
        return;
    }
    emit stateChanged();
}

void RecordSet::notifyDataSet()
{
    if (m_disableCount > 0) {
        m_pendingNotify = true;
        return;
    }
    emit dataSetChanged();
}

void RecordSet::notifyRecord(const Field *field)
{
    if (m_disableCount > 0) {
        m_pendingNotify = true;
        return;
    }
    emit recordChanged(field);
}

} // namespace vb
