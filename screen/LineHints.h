#pragma once

#include <QString>

namespace vb::db {
class Connection;
}

namespace vb {

// The figures the grid's hints show for the current line's product, read afresh each time: the
// quantity on hand (all warehouses and the line's own) and the product's prices and costs.
// Each value is the text of the first row's column, empty without a row.
QString quantityHint(db::Connection &connection, const QString &prodId, const QString &stockId);
QString priceHint(db::Connection &connection, const QString &prodId);
// PROJ_NAME of a project, empty when there is none.
QString projectName(db::Connection &connection, const QString &projId);

} // namespace vb
