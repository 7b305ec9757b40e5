// vendral-dat: shows and writes the saved record-set files (Power.dat, Orvane.dat, temppdt.dat)
// for the person who installs the module, without the rest of the store system.

#include "shell/data/CsvPacket.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <new>

namespace {

const char *const Usage =
    "Usage:\n"
    "  vendral-dat show FILE          print the data packet FILE as a table\n"
    "  vendral-dat from-csv CSV FILE  write the data packet FILE from a UTF-8 CSV file\n"
    "  vendral-dat --help             this text\n"
    "\n"
    "The first CSV line names the fields: NAME, NAME:TYPE or NAME:TYPE(N), where TYPE is one of\n"
    "string, string.uni, i1, i2, i4, i8, r8, fixed, boolean, date, dateTime and N is the WIDTH of\n"
    "a string type or the DECIMALS of fixed (for example NAME:string.uni(20), PRICE:fixed(2));\n"
    "a string type without (N) is as wide as its longest value.\n"
    "Without a type: whole numbers give i4 (i8 when needed), other numbers r8, anything else\n"
    "(also numbers with leading zeros) string.uni as wide as its longest value. Empty CSV cells\n"
    "are empty cells. Dates are yyyymmdd, yyyy-mm-dd or yyyy/mm/dd; date-times yyyymmddThh:nn:ss\n"
    "(optionally with milliseconds) or yyyy/mm/dd hh:nn:ss; booleans TRUE or FALSE.\n"
    "FILE is replaced only when the whole CSV converted, and keeps its permissions; a FILE\n"
    "without write permission for its owner is refused (also for root).\n";

// Writes UTF-8 whatever the locale is, and by length, so the text needs no terminating zero.
void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Takes the arguments without the program name. Each test checks the count before it looks at
// args[0], so an empty list falls through to the usage text. The result is the exit code: 0 for
// work done, 2 for arguments that fit no command. Failures inside a command leave as exceptions,
// which main() turns into 1.
int run(const QStringList &args)
{
    if (args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (args.size() == 2 && args[0] == u"show") {
        print(stdout, vb::packetToTable(vb::readDataPacket(args[1])));
        return 0;
    }
    // The order is source first, then target; the counts reported come from the packet that was
    // converted.
    if (args.size() == 3 && args[0] == u"from-csv") {
        const vb::DataPacket packet = vb::convertCsvFile(args[1], args[2]);
        print(stdout, QStringLiteral("%1: %2 fields, %3 rows written\n")
                          .arg(args[2]).arg(packet.fields.size()).arg(packet.rows.size()));
        return 0;
    }
    // The same text as for --help, but on stderr, so that redirected table output stays free of
    // it.
    std::fputs(Usage, stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Drops the program name, as run() counts only what the user typed.
    args.removeFirst();
    // Whatever goes wrong is said and ends with 1; nothing may end the tool in an abort.
    try {
        // The handlers go from the specific to the general: bad_alloc derives from std::exception
        // and would otherwise get the internal-error text.
        return run(args);
    } catch (const vb::VendralError &e) {
        print(stderr, QStringLiteral("vendral-dat: %1\n").arg(e.text()));
    } catch (const std::bad_alloc &) {
        print(stderr, QStringLiteral("vendral-dat: 記憶體不足，工作沒有完成\n"));
    } catch (const std::exception &e) {
        print(stderr, QStringLiteral("vendral-dat: 內部錯誤，工作沒有完成 (%1)\n").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        print(stderr, QStringLiteral("vendral-dat: 內部錯誤，工作沒有完成\n"));
    }
    // Reached only from a handler, since a finished run() has already returned its own code.
    return 1;
}
