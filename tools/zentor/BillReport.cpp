/*
 * Loads a stored bill and lays it out as A4 pages. loadBill reads the header row and then the
 * lines into a ReportBill, and the BillReport constructor divides those lines into page ranges.
 * paintPage draws one such range in page points, scaled to the device it is given, and print calls
 * it for the pages in turn. The constructor and paintPage rely on the same geometry constants, so
 * a change to row heights or table positions affects both the page breaks and the drawing.
 */
#include "BillReport.h"

#include "bill/BillSql.h"
#include "shell/DisplayFormat.h"
#include "shell/Errors.h"
#include "shell/ModuleState.h"
#include "shell/Settings.h"
#include "shell/db/Query.h"

#include <QDir>
#include <QFont>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

namespace vb::zentor {

namespace {

// Page geometry in points of an A4 page; the painter is scaled to the device.
constexpr double kPageWidth = 595;
constexpr double kPageHeight = 842;
constexpr double kMargin = 36;
constexpr double kRowHeight = 16;
// Clears the first page's header: 36 for the margin, 40 for the title, four rows of 20 and a note
// of 32 end at 188.
constexpr double kFirstPageTableTop = 196;
constexpr double kTableTop = 60;
// Covers the totals block: a gap of 8 and three rows of 18 make 62.
constexpr double kTotalsHeight = 70;

struct Column
{
    const char *title;
    double width;
    Qt::Alignment align;
};

// The widths add up to 523, the page width less both margins, so the rule under the titles ends
// where the last column does. The order must match the cells array in paintPage.
const Column kColumns[] = {
    // A code column wide enough for a 13-digit barcode.
    {"項次", 28, Qt::AlignRight}, {"產品代號", 100, Qt::AlignLeft}, {"品名", 140, Qt::AlignLeft},
    {"數量", 58, Qt::AlignRight}, {"單位", 34, Qt::AlignLeft},      {"單價", 72, Qt::AlignRight},
    {"金額", 91, Qt::AlignRight},
};

// Rows between top and the bottom margin, less one row for the column titles, rounded down. With
// no reserve the first page holds (842 - 36 - 196 - 16) / 16 = 37 rows and a later page 45; with
// the totals reserved these drop to 32 and 41.
int rowsFitting(double top, double bottomReserve)
{
    return int((kPageHeight - kMargin - bottomReserve - top - kRowHeight) / kRowHeight);
}

QString joined(const QString &code, const QString &name)
{
    return name.isEmpty() ? code : code + QStringLiteral("  ") + name;
}

QFont reportFont(double pixelSize, bool bold = false)
{
    // A PDF's text is mapped back from the font's glyphs. Noto CJK draws the Kangxi radicals with
    // the ideographs' glyphs, so its text would read back as radicals ("⾼" for "高"); Droid Sans
    // Fallback has no radicals and reads back as written. It has no Latin letters or digits, which
    // come from a Latin font first, so no run falls back inside a word.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Droid Sans Fallback"),
                      QStringLiteral("Noto Sans CJK TC")});
    font.setStyleHint(QFont::SansSerif);
    // Pixels here are units of the scaled painter, so they equal points on the page. A point size
    // would also be converted by the device's resolution and so be scaled twice.
    font.setPixelSize(int(pixelSize));
    font.setBold(bold);
    return font;
}

} // namespace

ReportFormats ReportFormats::fromStoreFolder(const QString &folder)
{
    ModuleState state;
    try {
        readSystemParameters(state, QDir(folder).filePath(QStringLiteral("Orvane.dat")));
    } catch (const VendralError &) {
        // The columns read before the fault keep their values; the rest show plainly.
    }
    // Filled by position, so the order must follow the fields of ReportFormats: quantity, price,
    // total, tax.
    return {formatForDecimals(state.QTY_DOT), formatForDecimals(state.PRICE_DOT), formatForDecimals(state.TOTAL_DOT),
            formatForDecimals(state.TAX_DOT)};
}

ReportBill loadBill(db::Connection &connection, const QString &number)
{
    if (number.trimmed().isEmpty())
        throw VendralError(QStringLiteral("未指定單據編號, 無法列印...!"));
    if (number == QLatin1String("WAIT"))
        throw VendralError(QStringLiteral("單據尚未存檔 (單據編號 WAIT), 請先存檔再列印...!"));

    db::Query query(connection);
    query.setSql(QStringLiteral("SELECT * FROM VENDRAL_MASTER WHERE MASTERBILLID = :MASTERBILLID"));
    query.setParam(QStringLiteral("MASTERBILLID"), number);
    query.open();
    if (!query.next())
        throw VendralError(QStringLiteral("查無單據編號 %1 的單據...!").arg(number));
    // Both lambdas read the row the query currently stands on, and the query is used again for the
    // lines. The header fields must therefore be copied before it is closed.
    auto text = [&query](const char *name) { return query.value(QString::fromLatin1(name)).toString(); };
    auto number_ = [&query](const char *name) { return query.value(QString::fromLatin1(name)).toDouble(); };
    ReportBill bill;
    bill.number = text("MASTERBILLID");
    bill.date = text("BILL_DATE");
    bill.employee = joined(text("SALES_ID"), text("SALES_NAME"));
    bill.customer = joined(text("CUST_ID"), text("CUST_NAME"));
    bill.project = text("PROJ_ID");
    bill.warehouse = joined(text("STOCK_ID"), text("STOCK_NAME"));
    bill.order = text("SOURCEID");
    bill.note = text("NOTE");
    bill.subtotal = number_("TOTAL_AMT");
    bill.tax = number_("TOTAL_TAX");
    bill.total = number_("TOTAL_MONEY");
    query.close();

    query.setSql(bill::sql::linesOfBill());
    query.setParam(QStringLiteral("MASTERBILLID"), number);
    query.open();
    while (query.next()) {
        ReportLine line;
        line.code = text("TEMPPRODID");
        line.name = text("PROD_NAME");
        line.scale = text("PROD_SCALE");
        line.quantity = number_("V_QTY");
        line.unit = text("V_UNIT");
        line.price = number_("V_PRICE");
        line.amount = number_("AMT");
        line.remark = text("REMARK");
        bill.lines.push_back(line);
    }
    return bill;
}

// Fixes the page ranges once; painting only reads them. 80 lines give pages of 37 and 43, and
// because 43 exceeds the 41 that fit above the totals, a third page follows for the totals alone.
BillReport::BillReport(ReportBill bill, ReportFormats formats) : m_bill(std::move(bill)), m_formats(std::move(formats))
{
    // Lines fill the pages; the totals go below the last line, on a page of their own when the
    // last page has no room left.
    const int lineCount = int(m_bill.lines.size());
    int first = 0;
    double top = kFirstPageTableTop;
    // The body runs at least once, so a bill without lines still gets a page for its header and
    // totals.
    do {
        const int fit = rowsFitting(top, 0);
        const int count = std::min(fit, lineCount - first);
        m_pages.push_back({first, count});
        first += count;
        top = kTableTop;
    } while (first < lineCount);
    const PageRange &last = m_pages.back();
    const double lastTop = m_pages.size() == 1 ? kFirstPageTableTop : kTableTop;
    // The extra page starts at lineCount with no rows, so the row loop in paintPage draws nothing
    // on it.
    if (last.count > rowsFitting(lastTop, kTotalsHeight))
        m_pages.push_back({lineCount, 0});
}

void BillReport::paintPage(QPainter &painter, const QSizeF &deviceSize, int page) const
{
    painter.save();
    // The smaller ratio makes the page fit in both directions: a device of 793 by 1122 gives about
    // 1.3325, from its height.
    const double scale = std::min(deviceSize.width() / kPageWidth, deviceSize.height() / kPageHeight);
    painter.scale(scale, scale);
    painter.fillRect(QRectF(0, 0, kPageWidth, kPageHeight), Qt::white);
    painter.setPen(Qt::black);

    const double left = kMargin;
    const double right = kPageWidth - kMargin;
    double y = kMargin;
    if (page == 0) {
        painter.setFont(reportFont(20, true));
        painter.drawText(QRectF(left, y, right - left, 30), Qt::AlignHCenter | Qt::AlignVCenter,
                         QStringLiteral("生鮮領料單"));
        y += 40;
        painter.setFont(reportFont(10));
        const QStringList leftColumn{
            QStringLiteral("單據編號: ") + m_bill.number, QStringLiteral("領料人員: ") + m_bill.employee,
            QStringLiteral("客戶: ") + m_bill.customer, QStringLiteral("訂單編號: ") + m_bill.order};
        // The empty last entry keeps this list as long as leftColumn, whose size drives the loop.
        const QStringList rightColumn{
            QStringLiteral("領料日期: ") + m_bill.date, QStringLiteral("出貨倉庫: ") + m_bill.warehouse,
            QStringLiteral("專案代號: ") + m_bill.project, QString()};
        for (int i = 0; i < leftColumn.size(); ++i) {
            painter.drawText(QRectF(left, y, 290, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, leftColumn[i]);
            painter.drawText(QRectF(left + 300, y, right - left - 300, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             rightColumn[i]);
            y += kRowHeight + 4;
        }
        painter.drawText(QRectF(left, y, right - left, kRowHeight * 2), Qt::AlignLeft | Qt::TextWordWrap,
                         QStringLiteral("備註: ") + m_bill.note);
    } else {
        painter.setFont(reportFont(10));
        painter.drawText(QRectF(left, y, right - left, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("生鮮領料單  單據編號: ") + m_bill.number);
    }

    // The line table.
    const double tableTop = page == 0 ? kFirstPageTableTop : kTableTop;
    y = tableTop;
    painter.setFont(reportFont(10, true));
    double x = left;
    for (const Column &c : kColumns) {
        painter.drawText(QRectF(x + 2, y, c.width - 4, kRowHeight), c.align | Qt::AlignVCenter,
                         QString::fromUtf8(c.title));
        x += c.width;
    }
    painter.drawLine(QPointF(left, y + kRowHeight), QPointF(right, y + kRowHeight));
    y += kRowHeight;
    painter.setFont(reportFont(10));
    // For a page number out of bounds, value gives an empty range, so no rows are drawn.
    const PageRange range = m_pages.value(page);
    // The index runs over the whole bill, so numbering goes on across pages: the second page
    // starts with row 38.
    for (int i = range.first; i < range.first + range.count; ++i) {
        const ReportLine &line = m_bill.lines[i];
        const QString cells[] = {QString::number(i + 1),
                                 line.code,
                                 line.name,
                                 formatNumber(line.quantity, m_formats.quantity),
                                 line.unit,
                                 formatNumber(line.price, m_formats.price),
                                 formatNumber(line.amount, m_formats.price)};
        x = left;
        for (int c = 0; c < int(std::size(kColumns)); ++c) {
            const QRectF cell(x + 2, y, kColumns[c].width - 4, kRowHeight);
            // Overlong text is cut with an ellipsis at the cell's width, so it does not run into
            // the next column.
            const QString shown = painter.fontMetrics().elidedText(cells[c], Qt::ElideRight, int(cell.width()));
            painter.drawText(cell, kColumns[c].align | Qt::AlignVCenter, shown);
            x += kColumns[c].width;
        }
        y += kRowHeight;
    }

    // y still stands below the last row here, or just below the column titles on a page made for
    // the totals.
    if (page == pageCount() - 1) {
        painter.drawLine(QPointF(left, y + 2), QPointF(right, y + 2));
        y += 8;
        const QStringList totals{QStringLiteral("小計: ") + formatNumber(m_bill.subtotal, m_formats.total),
                                 QStringLiteral("稅額: ") + formatNumber(m_bill.tax, m_formats.tax),
                                 QStringLiteral("總計: ") + formatNumber(m_bill.total, m_formats.total)};
        for (const QString &t : totals) {
            painter.drawText(QRectF(left, y, right - left - 2, kRowHeight), Qt::AlignRight | Qt::AlignVCenter, t);
            y += kRowHeight + 2;
        }
    }

    painter.setFont(reportFont(8));
    painter.drawText(QRectF(left, kPageHeight - kMargin, right - left, 14), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("第 %1 頁 / 共 %2 頁").arg(page + 1).arg(pageCount()));
    // Undoes the scaling. print uses one painter for the whole document, and without this each
    // page would be scaled on top of the one before.
    painter.restore();
}

void BillReport::print(QPagedPaintDevice &device) const
{
    QPainter painter;
    if (!painter.begin(&device))
        throw VendralError(QStringLiteral("無法輸出報表...!"));
    const QSizeF size(device.width(), device.height());
    for (int page = 0; page < pageCount(); ++page) {
        // The device starts on its first page, so a break comes only between pages and no blank
        // sheet follows.
        if (page > 0)
            device.newPage();
        paintPage(painter, size, page);
    }
}

} // namespace vb::zentor
