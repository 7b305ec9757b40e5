// workstation STORE_DIR
// The bill window of a store folder as its operator works it, for the set-up test of several
// workstations: commands on standard input, one answer line each on standard output.
//   save      F5, the workstation's operator as salesperson, one line of a stored product, F8:
//             "saved NUMBER", or "refused MESSAGES"
//   list      the bills the window holds: "bills NUMBER..."
//   refresh   presses 更新, then as list
//   quit      closes the window

#include "bill/BillData.h"
#include "screen/FrmVendralBill.h"
#include "shell/HostFolder.h"
#include "shell/MessagePort.h"
#include "shell/ModuleState.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QtTest>

#include <iostream>
#include <string>

namespace {

// A caller's param is bound under the fixed name ID, so a statement that takes one must spell its
// placeholder :ID. An empty param is not bound. No row and a NULL both come back as an empty
// string.
QString firstValue(vb::db::Connection &connection, const QString &sql, const QString &param = {})
{
    vb::db::Query query(connection);
    query.setSql(sql);
    if (!param.isEmpty())
        query.setParam(QStringLiteral("ID"), param);
    query.open();
    return query.next() ? query.value(0).toString() : QString();
}

// Walks the header dataset itself from its first record, so the call moves the window's current
// bill and leaves the dataset at its end.
QString billList(vb::RecordSet &header)
{
    QStringList numbers;
    header.first();
    while (!header.eof()) {
        numbers << header[QStringLiteral("MASTERBILLID")].asString();
        header.next();
    }
    return QStringLiteral("bills ") + numbers.join(u' ');
}

void answer(const QString &line)
{
    // std::endl flushes, so each answer leaves at once even when standard output is a pipe and the
    // reader waits for it before sending the next command.
    std::cout << line.toStdString() << std::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: workstation STORE_DIR" << std::endl;
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // The folder override and the message port are set before the connection and the form are
    // created, so both are in place for whatever the form does while it opens.
    vb::setHostFolderOverride(folder);
    vb::RecordingMessagePort messages;
    vb::setMessagePort(&messages);
    try {
        // The product and the salesperson's name, read as this workstation's user reads them.
        vb::db::Connection own(vb::db::ConnectionSettings::fromIniFile(folder + QStringLiteral("/Connections.ini"), folder));
        own.open();
        const QString product = firstValue(own, QStringLiteral("SELECT FIRST 1 PROD_ID FROM PRODUCT ORDER BY PROD_ID"));

        auto form = vb::TFormVendralBill::create();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            throw vb::VendralError(QStringLiteral("the window was not shown"));
        vb::RecordSet &header = form->data().CDS_SaleMaster;
        vb::RecordSet &lines = form->data().CDS_SaleSub;
        const QString salesperson = vb::moduleState().operatorCode;
        const QString name = firstValue(own, QStringLiteral("SELECT EMPLOYEE_NAME FROM EMPLOYEE WHERE EMPLOYEE_ID = :ID"),
                                        salesperson);
        // This line comes before any command is read, so a driver can wait for it to know that the
        // window is up.
        answer(QStringLiteral("open %1 %2").arg(salesperson, vb::moduleState().warehouseCode));

        std::string command;
        while (std::getline(std::cin, command)) {
            // Drops the messages of earlier commands, and on the first pass those of opening, so
            // that a save is judged only by what it raised itself.
            messages.clear();
            if (command == "save") {
                QTest::keyClick(form.get(), Qt::Key_F5);
                header[QStringLiteral("SALES_ID")].setValue(salesperson);
                header[QStringLiteral("SALES_NAME")].setValue(name);
                lines.append();
                lines[QStringLiteral("KEYINTIME")].setValue(QStringLiteral("10:00:00 00"));
                lines[QStringLiteral("PROD_ID")].setValue(product);
                lines[QStringLiteral("V_PRICE")].setValue(100.0);
                lines.post();
                QTest::keyClick(form.get(), Qt::Key_F8);
                // Both conditions count: a save that raised a message is refused, and so is one
                // that stayed silent but left the header in a state other than Browse. In the
                // silent case the line reads "refused " with nothing after it.
                if (messages.texts().isEmpty() && header.state() == vb::DataSetState::Browse)
                    answer(QStringLiteral("saved ") + header[QStringLiteral("MASTERBILLID")].asString());
                else
                    answer(QStringLiteral("refused ") + messages.texts().join(u' '));
            } else if (command == "list") {
                answer(billList(header));
            } else if (command == "refresh") {
                auto *refresh = form->findChild<QAbstractButton *>(QStringLiteral("dbSBtnRefresh"));
                if (!refresh)
                    throw vb::VendralError(QStringLiteral("no button 更新"));
                refresh->click();
                answer(billList(header));
            } else if (command == "quit") {
                break;
            } else {
                answer(QStringLiteral("unknown command"));
            }
        }
        form->close();
    } catch (const vb::VendralError &e) {
        // The error's text may span several lines; joining them keeps the rule of one answer line.
        answer(QStringLiteral("error ") + QString(e.text()).replace(u'\n', u' '));
        return 1;
    }
    vb::setMessagePort(nullptr);
    return 0;
}
