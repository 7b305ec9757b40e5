/*
 * Shows a bill report on screen and prints it. The constructor builds the buttons, the status text
 * and the scroll area, then showPages renders the pages into pictures; the print button runs
 * printReport. Both paths draw through BillReport, so screen and paper have the same page breaks.
 */
#include "PreviewWindow.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vb::zentor {

namespace {
// Pages shown at 96 dots per inch: an A4 page of 595 points is 794 pixels wide.
constexpr double kPreviewScale = 96.0 / 72.0;
}

PreviewWindow::PreviewWindow(const BillReport &report, QWidget *parent)
    : QWidget(parent), m_report(report), m_pages(new QScrollArea(this)), m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("FormZentor"));
    setWindowTitle(QStringLiteral("TFormZentor"));

    auto *printButton = new QPushButton(QStringLiteral("列印(&P)"), this);
    printButton->setObjectName(QStringLiteral("PrintButton"));
    auto *closeButton = new QPushButton(QStringLiteral("關閉(&C)"), this);
    closeButton->setObjectName(QStringLiteral("CloseButton"));
    connect(printButton, &QPushButton::clicked, this, &PreviewWindow::printReport);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto *bar = new QHBoxLayout;
    bar->addWidget(printButton);
    bar->addWidget(closeButton);
    bar->addSpacing(12);
    bar->addWidget(m_status, 1);
    m_status->setText(QStringLiteral("生鮮領料單 %1, 共 %2 頁").arg(m_report.bill().number).arg(m_report.pageCount()));

    m_pages->setObjectName(QStringLiteral("Pages"));
    m_pages->setAlignment(Qt::AlignHCenter);
    m_pages->setBackgroundRole(QPalette::Dark);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_pages, 1);
    showPages();
    resize(860, 760);
}

void PreviewWindow::showPages()
{
    // Built without a parent; setWidget at the end hands it to the scroll area, which then owns
    // it. The labels go in first because the scroll area sizes the content when it is set.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    const QSize pageSize(int(595 * kPreviewScale), int(842 * kPreviewScale));
    const qreal ratio = devicePixelRatioF();
    for (int page = 0; page < m_report.pageCount(); ++page) {
        // The image holds device pixels while painting stays in logical ones: at a ratio of 2, a
        // page of 793 by 1122 gets 1586 by 2244 pixels, and paintPage is still given 793 by 1122.
        QImage image(pageSize * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        m_report.paintPage(painter, QSizeF(pageSize), page);
        painter.end();
        auto *label = new QLabel;
        label->setPixmap(QPixmap::fromImage(image));
        // The page is a picture, so this name is what a screen reader can announce.
        label->setAccessibleName(QStringLiteral("第 %1 頁").arg(page + 1));
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
    m_pages->setWidget(content);
}

void PreviewWindow::printReport()
{
    QPrinter printer(QPrinter::HighResolution);
    // A4 matches the layout's proportions; if the dialog changes the paper, paintPage scales the
    // page to fit.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("生鮮領料單 %1").arg(m_report.bill().number));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("列印"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_report.print(printer);
}

} // namespace vb::zentor
