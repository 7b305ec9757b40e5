#pragma once

#include "shell/db/Query.h"

#include <QVariant>
#include <array>
#include <cstddef>
#include <optional>

namespace vb::lines {

// Runs a bound statement and keeps the first row the database returns, column by column (null as
// an invalid QVariant); none when there is no row. The statement is closed again either way, so
// it is ready for its next use.
template <std::size_t N>
std::optional<std::array<QVariant, N>> firstRow(db::Query &query)
{
    struct Closer
    {
        db::Query &q;
        ~Closer() { q.close(); }
    } closer{query};
    query.open();
    if (!query.next())
        return std::nullopt;
    std::array<QVariant, N> row;
    for (std::size_t i = 0; i < N; ++i)
        row[i] = query.value(int(i));
    return row;
}

} // namespace vb::lines
