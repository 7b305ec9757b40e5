#pragma once

#include <QDate>
#include <QString>

namespace vb {
class RecordSet;
}

namespace vb::bill {

// What the header rules need of the screen: the two date boxes, the terminal import button, the
// project-name display and the hourglass. The bill window implements it; rules never see widgets.
class HeaderScreen
{
public:
    virtual ~HeaderScreen() = default;
    // The date shown in the bill-date box and in the account-date box; invalid when a box is empty.
    virtual QDate shownBillDate() const = 0;
    virtual QDate shownAccountDate() const = 0;
    virtual void setImportEnabled(bool enabled) = 0;   // "盤點機讀取"
    virtual void clearProjectName() = 0;
    virtual void showProjectName(const QString &name) = 0;   // the box right of the project code
    virtual void setBusy(bool busy) = 0;               // the hourglass pointer
};

// For programs without a window: the boxes show what the header holds.
class HeadlessScreen : public HeaderScreen
{
public:
    explicit HeadlessScreen(const RecordSet &header) : m_header(header) {}
    QDate shownBillDate() const override;
    QDate shownAccountDate() const override;
    void setImportEnabled(bool) override {}
    void clearProjectName() override {}
    void showProjectName(const QString &) override {}
    void setBusy(bool) override {}

private:
    const RecordSet &m_header;
};

// Shows the hourglass for as long as it lives, whatever ends the work.
class BusyScope
{
public:
    explicit BusyScope(HeaderScreen &screen) : m_screen(screen) { m_screen.setBusy(true); }
    ~BusyScope() { m_screen.setBusy(false); }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    HeaderScreen &m_screen;
};

// The form of every date the bill stores.
inline constexpr const char *kDateFormat = "yyyy/MM/dd";

} // namespace vb::bill
