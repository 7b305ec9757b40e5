#pragma once

#include <QTableView>

namespace vb {

// A read-only list over a record set that fetches in packets: only scrolling down to the last
// row fetched asks for more rows. A plain view also asks when it scrolls to its right edge, which
// would load a packet each time the operator looks at the last columns.
class PacketGrid : public QTableView
{
    Q_OBJECT

public:
    using QTableView::QTableView;

protected:
    void horizontalScrollbarValueChanged(int) override {}
};

} // namespace vb
