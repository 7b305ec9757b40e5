#include "bill/HeaderRules.h"

#include "bill/BillData.h"
#include "bill/BillNumber.h"
#include "bill/BillSql.h"
#include "bill/LineWalk.h"
#include "bill/Rounding.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/db/Faults.h"
#include "shell/db/Query.h"

namespace vb::bill {

namespace {

const QString kNumber = QStringLiteral("MASTERBILLID");
const QString kBillDate = QStringLiteral("BILL_DATE");
const QString kFlag = QStringLiteral("生鮮領料");

QString today()
{
    return QDate::currentDate().toString(QString::fromLatin1(kDateFormat));
}

void setAll(RecordSet &set, std::initializer_list<const char *> fields, const QVariant &value)
{
    for (const char *name : fields)
        set[QString::fromLatin1(name)].setValue(value);
}

} // namespace

HeaderRules::HeaderRules(BillData &data)
    : m_data(data), m_headless(std::make_unique<HeadlessScreen>(data.CDS_SaleMaster))
{
    RecordSet &header = m_data.CDS_SaleMaster;
    header[kBillDate].setRule([this](Field &f) { CDS_SaleMasterBILL_DATEValidate(f); });
    header.onNewRecord.add([this](RecordSet &) { CDS_SaleMasterNewRecord(); });
    header.afterInsert.add([this](RecordSet &) { CDS_SaleMasterAfterInsert(); });
    header.beforeEdit.add([this](RecordSet &) { CDS_SaleMasterBeforeEdit(); });
    header.beforePost.add([this](RecordSet &) { CDS_SaleMasterBeforePost(); });
    header.afterPost.add([this](RecordSet &) { CDS_SaleMasterAfterPost(); });
    header.beforeCancel.add([this](RecordSet &) { CDS_SaleMasterBeforeCancel(); });
    header.afterCancel.add([this](RecordSet &) { CDS_SaleMasterAfterCancel(); });
    header.beforeDelete.add([this](RecordSet &) { CDS_SaleMasterBeforeDelete(); });
    header.afterRefresh.add([this](RecordSet &) {
        // The header now shows what is stored.
        m_written.clear();
        rememberLoadedBill();
    });
    RecordSet &lines = m_data.CDS_SaleSub;
    lines.afterOpen.add([this](RecordSet &) { rememberLoadedBill(); });
    // A line may change before its bill goes into edit.
    for (auto *before : {&lines.beforeInsert, &lines.beforeEdit, &lines.beforeDelete})
        before->add([this](RecordSet &) { loadedBill(); });
}

HeaderRules::~HeaderRules() = default;

void HeaderRules::setScreen(HeaderScreen *screen)
{
    m_screen = screen;
}

// Most bills shown are only looked at: a browsed bill is digested just before it or one of its
// lines first changes.
void HeaderRules::rememberLoadedBill()
{
    const RecordSet &header = m_data.CDS_SaleMaster;
    m_loadedDue = header.isActive() && !header.isEmpty() && header.state() == DataSetState::Browse;
    if (!m_loadedDue)
        takeLoadedBill();
}

const QByteArray &HeaderRules::loadedBill()
{
    if (m_loadedDue) {
        m_loadedDue = false;
        takeLoadedBill();
    }
    return m_loaded;
}

void HeaderRules::takeLoadedBill()
{
    RecordSet &header = m_data.CDS_SaleMaster;
    if (!header.isActive() || header.isEmpty() || header.state() == DataSetState::Insert) {
        m_loaded.clear();
        return;
    }
    const auto written = m_written.constFind(header[kNumber].asString());
    m_loaded = written != m_written.cend() ? *written : BillDigest::ofSets(header, m_data.CDS_SaleSub);
}

void HeaderRules::CDS_SaleMasterBILL_DATEValidate(Field &field)
{
    RecordSet &header = field.recordSet();
    // Changing the date of an existing bill leaves its number and its ACC_DATE alone.
    if (header.state() != DataSetState::Insert)
        return;
    header[kNumber].setValue(kUnnumbered);
    // The counter row for the date is seen to here, ahead of GetNewBillID in the posting check,
    // since raising a counter needs a row to raise.
    ensureCounterRow(m_data.writingConnection(), kCounterTable, field.asString());
    header[QStringLiteral("ACC_DATE")].setValue(field.value());
}

void HeaderRules::CDS_SaleMasterNewRecord()
{
    RecordSet &header = m_data.CDS_SaleMaster;
    const ModuleState &state = moduleState();
    // This goes through the date rule, which for an insert also fills the number and ACC_DATE.
    header[kBillDate].setValue(today());
    header[QStringLiteral("FLAG")].setValue(kFlag);
    header[QStringLiteral("STOCK_ID")].setValue(state.warehouseCode);
    header[QStringLiteral("STORE_ID")].setValue(state.storeCode);
    setAll(header, {"TOTAL_AMT", "TOTAL_TAX", "TOTAL_MONEY"}, 0.0);
    header[QStringLiteral("CHG_USER")].setValue(state.operatorCode);
    setAll(header, {"TOTAL_DISCOUNT", "NOW_REC", "RECED_AMT", "SURPLUS"}, 0.0);
    // The customer rule switches the import on again once it has accepted a customer.
    screen().setImportEnabled(false);
    screen().clearProjectName();
    header[QStringLiteral("PRICE_FLAG")].setValue(QStringLiteral("0"));
    header[QStringLiteral("TAX_KIND")].setValue(QStringLiteral("2"));
}

void HeaderRules::CDS_SaleMasterAfterInsert()
{
    // The tax-kind default may already have summed the previous bill's lines.
    setAll(m_data.CDS_SaleMaster, {"TOTAL_AMT", "TOTAL_TAX", "TOTAL_MONEY"}, 0.0);
}

void HeaderRules::CDS_SaleMasterBeforeEdit()
{
    loadedBill();   // the bill as loaded, before anything of it changes
    if (m_resuming)
        return;
    RecordSet &header = m_data.CDS_SaleMaster;
    const qint64 outstanding = roundedOutstanding(header[QStringLiteral("TOTAL_MONEY")].asFloat(),
                                                  header[QStringLiteral("TOTAL_DISCOUNT")].asFloat(),
                                                  header[QStringLiteral("NOW_REC")].asFloat());
    // What is stored counts: another workstation may have settled the bill since it was loaded.
    double surplus = header[QStringLiteral("SURPLUS")].asFloat();
    db::Query stored(m_data.SQLConnection1);
    stored.setSql(sql::storedSurplus());
    stored.setParam(kNumber, header[kNumber].value());
    stored.open();
    if (stored.next())
        surplus = stored.isNull(0) ? 0.0 : stored.number(0);
    stored.close();
    if (surplus != double(outstanding))
        refuse(QStringLiteral("單據已沖帳不可修改..!"));
}

void HeaderRules::CDS_SaleMasterBeforePost()
{
    RecordSet &header = m_data.CDS_SaleMaster;
    RecordSet &lines = m_data.CDS_SaleSub;
    const ModuleState &state = moduleState();
    if (header[QStringLiteral("SALES_NAME")].isNull())
        refuse(QStringLiteral("業務資料錯誤..!"));
    if (header[QStringLiteral("STOCK_ID")].asString().isEmpty())
        refuse(QStringLiteral("倉號未設置..!"));
    if (header[QStringLiteral("SALES_ID")].isNull())
        header[QStringLiteral("SALES_ID")].setValue(state.operatorCode);
    const QDate shown = screen().shownBillDate();
    if (!shown.isValid())
        refuse(QStringLiteral("單據日期未輸入..!"));
    // For an insert this runs the date rule, which sets the number back to kUnnumbered, so the
    // real number must be drawn after it.
    header[kBillDate].setValue(shown.toString(QString::fromLatin1(kDateFormat)));

    // A bill without lines is refused before its number is drawn: saving it would store nothing.
    if (lines.isActive())
        lines.checkBrowseMode();
    if (!lines.isActive() || lines.isEmpty())
        refuse(QStringLiteral("單據沒有明細資料，不能存檔..!"));

    // A bill in edit keeps its number, and that includes one whose first save failed, so trying
    // again does not use up another.
    if (header.state() == DataSetState::Insert)
        header[kNumber].setValue(GetNewBillID(m_data.writingConnection(), kCounterTable, header[kBillDate].asString()));
    // The number and date must be final by now, because they are copied into every line.
    completeLines();
    header[QStringLiteral("CHG_DATE")].setValue(today());
    header[QStringLiteral("CHG_USER")].setValue(state.operatorCode);
    const double total = header[QStringLiteral("TOTAL_MONEY")].asFloat();
    const qint64 outstanding = roundedOutstanding(total, header[QStringLiteral("TOTAL_DISCOUNT")].asFloat(),
                                                  header[QStringLiteral("NOW_REC")].asFloat());
    header[QStringLiteral("SURPLUS")].setValue(double(outstanding));
    // With a total of 1000 and 300 outstanding, SURPLUS becomes 300 and RECED_AMT 700; together
    // they make up the total.
    header[QStringLiteral("RECED_AMT")].setValue(total - double(outstanding));
}

void HeaderRules::completeLines()
{
    RecordSet &header = m_data.CDS_SaleMaster;
    RecordSet &lines = m_data.CDS_SaleSub;
    const QVariant number = header[kNumber].value();
    const QVariant stock = header[QStringLiteral("STOCK_ID")].value();
    const QVariant flag = header[QStringLiteral("FLAG")].value();
    const QVariant customer = header[QStringLiteral("CUST_ID")].value();
    const QVariant date = header[kBillDate].value();
    // Fields stay while the set is open: each is found once, not once per line.
    Field &lineNumber = lines[kNumber];
    Field &lineStock = lines[QStringLiteral("STOCK_ID")];
    Field &lineFlag = lines[QStringLiteral("FLAG")];
    Field &lineCustomer = lines[QStringLiteral("CUST_ID")];
    Field &lineDate = lines[kBillDate];
    Field &packQty = lines[QStringLiteral("PACK_QTY")];
    Field &discount = lines[QStringLiteral("DISCOUNT")];
    const Field &salePrice = lines[QStringLiteral("SALE_PRICE")];
    const Field &unitPrice = lines[QStringLiteral("U_PRICE")];
    Field &orderQty = lines[QStringLiteral("ORDER_QTY")];
    walkRecords(lines, [&](RecordSet &line) {
        line.edit();
        lineNumber.setValue(number);
        lineStock.setValue(stock);
        lineFlag.setValue(flag);
        lineCustomer.setValue(customer);
        lineDate.setValue(date);
        if (packQty.isNull())
            packQty.setValue(1.0);
        if (discount.isNull())
            discount.setAsString(marginText(unitPrice.asFloat(), salePrice.asFloat(), discount.size()));
        if (orderQty.isNull())
            orderQty.setValue(0.0);
        line.post();
    });
}

void HeaderRules::CDS_SaleMasterAfterPost()
{
    try {
        SaveBill();
    } catch (const BillNumberTaken &taken) {
        // Still a new bill, as entered: the next posting draws another number. The stored bill
        // of that number is left as it is.
        messages().warn(taken.text());
        m_unsaved = 0;
        RecordSet &header = m_data.CDS_SaleMaster;
        header.resumeInsert();
        header[kNumber].setValue(kUnnumbered);
        throw Abort();
    } catch (const BillConflict &conflict) {
        messages().warn(conflict.text());
        keepUnsaved();
        throw Abort();
    } catch (const DbError &error) {
        // A row lock that does not go is the other workstation's save, or that of this window's
        // own lost connection, which the server drops only when it notices.
        if (db::isLockTimeout(error)) {
            messages().warn(m_lostWhileSaving
                                ? QStringLiteral("中斷的連線還鎖著這張單據，資料庫伺服器放開它以前不能存檔；請稍後再按 F8 存檔..!")
                                : QStringLiteral("另一台工作站正在儲存這張單據，請稍後再按 F8 存檔..!"));
        } else {
            showError(error);
        }
        m_lostWhileSaving = m_lostWhileSaving || m_data.SQLConnection2.isLost();
        keepUnsaved();
        throw Abort();
    } catch (const VendralError &error) {
        showError(error);
        keepUnsaved();
        throw Abort();
    }
    m_lostWhileSaving = false;
    if (m_saver->foundUnconfirmedSave())
        messages().warn(QStringLiteral("連線中斷前單據已經存檔..!"));
    screen().setImportEnabled(false);
}

// A bill that was not saved stays as entered, with its number, back in edit state and changed, so
// the status line says so, F8 tries again and moving away saves first.
void HeaderRules::keepUnsaved()
{
    RecordSet &header = m_data.CDS_SaleMaster;
    // Remembers which record was not stored, so that cancelling it later reloads the stored bill.
    m_unsaved = header.bookmark();
    m_resuming = true;
    try {
        header.edit();
    } catch (...) {
        // If the flag stayed set after a failure, later edits would skip the settled-bill check.
        m_resuming = false;
        throw;
    }
    m_resuming = false;
    // The value stays the same; the assignment is there to mark the record as changed.
    header[kNumber].setValue(header[kNumber].value());
}

void HeaderRules::SaveBill()
{
    RecordSet &header = m_data.CDS_SaleMaster;
    RecordSet &lines = m_data.CDS_SaleSub;
    if (!lines.isActive() || lines.isEmpty())
        throw VendralError(QStringLiteral("單據沒有明細資料，不能存檔..!"));
    BusyScope busy(screen());
    if (!m_saver)
        m_saver = std::make_unique<BillSaver>(m_data.writingConnection());
    m_loaded = m_saver->save(header, lines, screen().shownAccountDate(), loadedBill());
    m_written.insert(header[kNumber].asString(), m_loaded);
    m_unsaved = 0;
    holdStoredLines();
}

// After a save the line set is the stored bill, counted as loaded: a cancel goes back to it and
// the next save keeps every stored line. A line without a product was not stored.
void HeaderRules::holdStoredLines()
{
    RecordSet &lines = m_data.CDS_SaleSub;
    const int product = lines[QStringLiteral("PROD_ID")].index();
    lines.removeRowsWhere([&lines, product](int row) { return lines.viewValue(row, product).toString().isEmpty(); });
    lines.mergeChangeLog();
}

void HeaderRules::CDS_SaleMasterBeforeCancel()
{
    // Noted beforehand, because once the cancel is done the set no longer tells whether it was
    // inserting.
    m_cancelling = m_data.CDS_SaleMaster.state();
}

void HeaderRules::CDS_SaleMasterAfterCancel()
{
    RecordSet &header = m_data.CDS_SaleMaster;
    if (m_data.CDS_SaleSub.isActive())
        m_data.CDS_SaleSub.cancelUpdates();
    screen().setImportEnabled(false);
    // The bookmark limits the reload to the bill whose save failed; a cancel on another record
    // leaves m_unsaved standing.
    if (m_unsaved != 0 && header.bookmark() == m_unsaved) {
        // What the window holds of this bill was never stored: show what is.
        m_unsaved = 0;
        header.refresh();
    } else if (m_cancelling == DataSetState::Insert) {
        // After a cancelled insert another bill is current, and the line set has to be loaded for
        // it.
        m_data.loadLines();
    }
}

void HeaderRules::CDS_SaleMasterBeforeDelete()
{
    RecordSet &header = m_data.CDS_SaleMaster;
    if (!messages().ask(QStringLiteral("確定刪除該筆資料.  Exit now?")))
        throw Abort();
    // The guard and the delete are one statement: a bill carried into POSTOSALE by another
    // workstation a moment before is never deleted.
    const QVariant number = header[kNumber].value();
    db::Query remove(m_data.SQLConnection1);
    remove.setSql(sql::deleteBillUnlessCarried());
    remove.setParam(kNumber, number);
    // Returning normally lets the set drop its record as well, while an Abort keeps it in the
    // window.
    if (remove.execCounted() > 0)
        return;
    db::Query carried(m_data.SQLConnection1);
    carried.setSql(sql::carriedCount());
    carried.setParam(kNumber, number);
    carried.open();
    const bool isCarried = carried.next() && carried.integer(0) > 0;
    carried.close();
    if (isCarried)
        refuse(QStringLiteral("該單不可任意刪除..!"));
    // Not stored (deleted elsewhere, or never saved): it only leaves the window.
}

} // namespace vb::bill
