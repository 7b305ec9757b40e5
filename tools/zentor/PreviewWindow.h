#pragma once

#include "BillReport.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace vb::zentor {

// The report's preview, titled "TFormZentor" (the bill window looks for that title before it
// starts another report): the pages one below the other, a print button and a close button.
class PreviewWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewWindow(const BillReport &report, QWidget *parent = nullptr);

    void printReport();

private:
    void showPages();

    const BillReport &m_report;
    QScrollArea *m_pages;
    QLabel *m_status;
};

} // namespace vb::zentor
