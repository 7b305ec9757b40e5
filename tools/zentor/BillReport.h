#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QPainter;
class QPagedPaintDevice;
class QSizeF;

namespace vb::db { class Connection; }

namespace vb::zentor {

// The display formats of quantities, prices, totals and tax: those the bill window shows.
struct ReportFormats
{
    QString quantity;
    QString price;
    QString total;
    QString tax;

    // From Orvane.dat of the store folder; a file that cannot be read keeps every value in its
    // shortest form, so a bill still prints.
    static ReportFormats fromStoreFolder(const QString &folder);
};

struct ReportLine
{
    QString code;
    QString name;
    QString scale;
    double quantity = 0;
    QString unit;
    double price = 0;
    double amount = 0;
    QString remark;
};

struct ReportBill
{
    QString number;
    QString date;
    QString employee;       // code and name
    QString customer;       // code and name
    QString project;
    QString warehouse;      // code and name
    QString order;
    QString note;
    double subtotal = 0;
    double tax = 0;
    double total = 0;
    QVector<ReportLine> lines;
};

// The stored bill of that number. Throws VendralError with the operator's text for a bill not
// yet saved ("WAIT"), no number, or a number that is not stored.
ReportBill loadBill(db::Connection &connection, const QString &number);

// The bill laid out on A4 pages: the title and header on the first page, the line table with its
// titles on every page, the totals after the last line.
class BillReport
{
public:
    BillReport(ReportBill bill, ReportFormats formats);

    int pageCount() const { return int(m_pages.size()); }
    // Paints one page; the painter covers a device of pageSize (any resolution).
    void paintPage(QPainter &painter, const QSizeF &deviceSize, int page) const;
    // Every page onto a paged device (a PDF writer or a printer).
    void print(QPagedPaintDevice &device) const;
    const ReportBill &bill() const { return m_bill; }

private:
    struct PageRange { int first; int count; };
    ReportBill m_bill;
    ReportFormats m_formats;
    QVector<PageRange> m_pages;
};

} // namespace vb::zentor
