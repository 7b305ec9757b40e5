#pragma once

#include "shell/data/Field.h"
#include "shell/data/RowSource.h"
#include "shell/data/RowStore.h"

#include <cstdint>
#include <vector>

namespace vb {

// A stored field of a set and its slot in the row store.
struct LoadTarget
{
    const Field *field = nullptr;
    int slot = -1;
};

// The one conversion from a record source's columns to a set's stored fields, used for queries,
// data packets and other record sets alike:
// - a field takes the column of its name (ignoring case); a field without one is an error naming it;
// - an empty text is null in every kind of field;
// - text into a number or integer field must be a number, or it is an error naming the field and
//   the value; a fraction into an integer field is refused the same way (never rounded);
// - text longer than its field (in characters) is refused.
class RowLoader
{
public:
    RowLoader(const QString &setName, const RowSource &source, std::vector<LoadTarget> targets, RowStore &store);

    // Appends up to limit rows (-1: all) with new bookmarks; false once the source has no more.
    bool read(RowSource &source, int limit, std::vector<RowRef> &rows, std::uint32_t &nextBookmark);

    // The fields a set without declared fields takes from its source: every column other than
    // a number or an integer is text.
    static std::vector<FieldDef> fieldsOf(const RowSource &source);

private:
    struct Mapping
    {
        const Field *field;
        int slot;
        int column;
        ColumnType from;
    };
    void convert(RowSource &source, const Mapping &m, QByteArray &scratch);

    std::vector<Mapping> m_map;
    RowStore::Builder m_builder;
};

} // namespace vb
