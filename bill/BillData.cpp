#include "bill/BillData.h"

#include "bill/BillLayout.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"

namespace vb::bill {

namespace {
const QString MasterSql = QStringLiteral("SELECT * FROM VENDRAL_MASTER ORDER BY MASTERBILLID");
const QString SubSql = QStringLiteral("SELECT * FROM VENDRAL_SUB WHERE MASTERBILLID = :MASTERBILLID ORDER BY KEYINTIME");
const QString EmpSql = QStringLiteral("SELECT EMPLOYEE_ID, EMPLOYEE_NAME FROM EMPLOYEE ORDER BY EMPLOYEE_ID");
const QString ProjSql = QStringLiteral("SELECT * FROM PROJ_ITEM");
const QString ProdSaleSql = QStringLiteral("SELECT * FROM PROD_SALE ORDER BY SAL_BARCODE");
}

BillData::BillData(QObject *parent) : QObject(parent)
{
    declareMasterFields(CDS_SaleMaster);
    declareSubFields(CDS_SaleSub);
    declareEmployeeFields(CDS_Emp);
    declareProjectFields(CDS_PROJ);
    declareProdSaleFields(CDS_ProdSale);

    for (RecordSet *set : {&CDS_SaleMaster, &CDS_SaleSub, &CDS_Emp, &CDS_PROJ, &CDS_ProdSale, &CDS_Query1,
                           &CDS_Query2, &CDS_Query3}) {
        set->setConnection(&SQLConnection1);
    }
    CDS_SaleMaster.setCommandText(MasterSql);
    CDS_SaleSub.setCommandText(SubSql);
    CDS_Emp.setCommandText(EmpSql);
    CDS_PROJ.setCommandText(ProjSql);
    CDS_ProdSale.setCommandText(ProdSaleSql);

    CDS_SaleSub.onCalcFields = [](RecordSet &lines) {
        lines[QStringLiteral("RECID")].setValue(lines.recNo());
    };
    CDS_SaleMaster.beforeOpen = [](RecordSet &) { moduleState().headerOpened = false; };
    CDS_SaleMaster.afterOpen = [this](RecordSet &) {
        moduleState().headerOpened = true;
        loadLines();
    };
    CDS_SaleMaster.afterScroll = [this](RecordSet &) { loadLines(); };

    DataSource2.setDataSet(&CDS_SaleSub);
}

BillData::~BillData() = default;

void BillData::openConnections(const db::ConnectionSettings &settings)
{
    SQLConnection1.setSettings(settings);
    SQLConnection2.setSettings(settings);
    SQLConnection1.open();
}

db::Connection &BillData::writingConnection()
{
    if (!SQLConnection2.isOpen()) {
        SQLConnection2.open();
    }
    return SQLConnection2;
}

void BillData::openHeader()
{
    CDS_SaleMaster.open();
}

void BillData::loadLines()
{
    CDS_SaleSub.close();
    const QVariant number = CDS_SaleMaster.isActive() ? CDS_SaleMaster[QStringLiteral("MASTERBILLID")].value() : QVariant();
    CDS_SaleSub.setParam(QStringLiteral("MASTERBILLID"), number.isValid() ? number : QVariant(QString()));
    guarded([this] { CDS_SaleSub.open(); });
}

void BillData::openProjects()
{
    CDS_PROJ.open();
}

} // namespace vb::bill
