// A prefix search on PROD_ID over 500,000 products through the single-pick dialog's own search
// (its statement, its result set and its list), beside the same indexed query with nothing but
// Firebird's client interface, in the same run. Both read every row found.
//
//   bench_search_prefix STORE_DIR SCHEMA_FILE WORK_DIR

#include "WidgetBench.h"

#include "dialogs/Frmgetdata.h"
#include "shell/HostFolder.h"
#include "shell/db/Connection.h"

// The store maker's own code, for the database of 500,000 products.
#include "StoreFolder.h"

#include <firebird/Interface.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cstdio>

using namespace vb::bench;

namespace {

constexpr int Products = 500000;
// About one product in eighty: a search an operator makes by the first letters of a code.
const QString Prefix = QStringLiteral("V01");

QString storeWithProducts(const Arguments &args)
{
    const QString dir = QDir(args.workDir).filePath(QStringLiteral("products-%1").arg(Products));
    const QString db = QDir(dir).filePath(vb::store::databaseFileName());
    if (!QFileInfo::exists(db)) {
        std::printf("Generating a store of %d products in %s (once)...\n", Products, qPrintable(dir));
        std::fflush(stdout);
        vb::store::StoreOptions options;
        options.demo = vb::store::DemoOptions::large();
        options.demo.products = Products;
        options.demo.bills = 1000;   // the search reads products only
        options.schemaFile = args.schemaFile;
        options.force = true;
        vb::store::createStore(dir, options);
    }
    return db;
}

// The indexed query alone: prepared once, then executed with the prefix and read to the end.
class RawSearch
{
public:
    explicit RawSearch(const QString &databasePath)
    {
        using namespace Firebird;
        m_master = fb_get_master_interface();
        ThrowStatusWrapper status(m_master->getStatus());
        m_provider = m_master->getDispatcher();
        IXpbBuilder *dpb = m_master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        m_attachment = m_provider->attachDatabase(&status, databasePath.toUtf8().constData(),
                                                  dpb->getBufferLength(&status), dpb->getBuffer(&status));
        dpb->dispose();
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                     isc_tpb_wait};
        m_transaction = m_attachment->startTransaction(&status, sizeof tpb, tpb);
        m_statement = m_attachment->prepare(&status, m_transaction, 0,
                                            "SELECT * FROM PRODUCT WHERE PROD_ID STARTING WITH ?", 3,
                                            IStatement::PREPARE_PREFETCH_METADATA);
        m_in = m_statement->getInputMetadata(&status);
        m_out = m_statement->getOutputMetadata(&status);
        m_inBuffer.assign(m_in->getMessageLength(&status), 0);
        m_outBuffer.assign(m_out->getMessageLength(&status), 0);
    }
    ~RawSearch()
    {
        Firebird::ThrowStatusWrapper status(m_master->getStatus());
        m_out->release();
        m_in->release();
        m_statement->free(&status);
        m_transaction->commit(&status);
        m_attachment->detach(&status);
        m_provider->release();
    }

    int run(const QString &prefix)
    {
        using namespace Firebird;
        ThrowStatusWrapper status(m_master->getStatus());
        const QByteArray text = prefix.toUtf8();
        const unsigned offset = m_in->getOffset(&status, 0);
        *reinterpret_cast<unsigned short *>(m_inBuffer.data() + offset) = static_cast<unsigned short>(text.size());
        std::copy(text.begin(), text.end(), m_inBuffer.begin() + offset + 2);
        *reinterpret_cast<short *>(m_inBuffer.data() + m_in->getNullOffset(&status, 0)) = 0;
        IResultSet *rows = m_statement->openCursor(&status, m_transaction, m_in, m_inBuffer.data(), m_out, 0);
        int count = 0;
        while (rows->fetchNext(&status, m_outBuffer.data()) == IStatus::RESULT_OK)
            ++count;
        rows->close(&status);
        return count;
    }

private:
    Firebird::IMaster *m_master = nullptr;
    Firebird::IProvider *m_provider = nullptr;
    Firebird::IAttachment *m_attachment = nullptr;
    Firebird::ITransaction *m_transaction = nullptr;
    Firebird::IStatement *m_statement = nullptr;
    Firebird::IMessageMetadata *m_in = nullptr;
    Firebird::IMessageMetadata *m_out = nullptr;
    std::vector<unsigned char> m_inBuffer;
    std::vector<unsigned char> m_outBuffer;
};

// The dialog on a product list, opened as a caller opens it; each run is one search of it.
class DialogSearch
{
public:
    explicit DialogSearch(const QString &databasePath) : m_connection(settingsFor(databasePath))
    {
        m_connection.open();
        m_products.setConnection(&m_connection);
        m_products.setCommandText(QStringLiteral("SELECT * FROM PRODUCT WHERE 1 = 0"));
        m_products.open();
        m_source.setDataSet(&m_products);
        m_dialog = vb::CreateSearchDialog();
        m_dialog->SearchSource = &m_source;
        m_dialog->TableName = QStringLiteral("PRODUCT");
        m_dialog->SearchDataSet = &m_products;
        m_dialog->FormShow();
        m_dialog->ComboBox1->setCurrentIndex(m_products.fieldByName(QStringLiteral("PROD_ID")).index());
        m_dialog->RadioGroup1->findChild<QRadioButton *>(QStringLiteral("RadioGroup1_1"))->setChecked(true);
    }

    int run(const QString &prefix)
    {
        m_dialog->Edit1->setText(prefix);
        m_dialog->SpeedButton1Click();
        vb::RecordSet &found = m_dialog->CDS_Query;
        found.fetchAll();
        return found.recordCount();
    }

private:
    vb::db::Connection m_connection;
    vb::RecordSet m_products{QStringLiteral("CDS_Product")};
    vb::DataSource m_source{QStringLiteral("DS_Search")};
    std::unique_ptr<vb::TFrmgetdata> m_dialog;
};

int run(const QStringList &argv)
{
    Arguments args;
    if (!parseArguments(argv, &args))
        return 2;
    const QString db = storeWithProducts(args);
    // The dialog reads its saved choices from the host folder; the bench's own stay in its work folder.
    vb::setHostFolderOverride(args.workDir);

    RawSearch raw(db);
    DialogSearch dialog(db);
    raw.run(Prefix);   // warm the file cache and both prepared statements
    dialog.run(Prefix);

    std::vector<double> rawTimes, moduleTimes, ratios;
    int rows = 0;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        const int rawRows = raw.run(Prefix);
        rawTimes.push_back(double(t.nsecsElapsed()) / 1e9);
        t.restart();
        rows = dialog.run(Prefix);
        moduleTimes.push_back(double(t.nsecsElapsed()) / 1e9);
        ratios.push_back(moduleTimes.back() / rawTimes.back());
        if (rows != rawRows || rows == 0) {
            std::fprintf(stderr, "the dialog found %d products, the raw query %d\n", rows, rawRows);
            return 1;
        }
    }
    std::printf("products %d, prefix \"%s\" finds %d\n", Products, qPrintable(Prefix), rows);
    std::printf("figure search_prefix module=%.4f raw=%.4f ratio=%.2f\n", median(moduleTimes), median(rawTimes),
                median(ratios));
    std::printf("  (target: ratio at most 1.30)\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    return vb::bench::runWithWidgets(argc, argv, run);
}
