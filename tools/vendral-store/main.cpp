// vendral-store create DIR [--large] [--schema FILE] [--force] [--server HOST/PORT:PATH]
// vendral-store grants USER
// Makes a store folder's database with demo data and the files that point the host at it, or
// prints the rights the module's user needs on a server database.

#include "shell/MessagePort.h"
#include "ServerStore.h"
#include "StoreFolder.h"

#include "shell/Errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

// The exit code tells the outcome: 0 for success, 1 when making the store fails, 2 when the
// arguments do not fit, which includes a user name that grantStatements refuses and --force
// together with --server.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Creates a store folder with an embedded database and demo data."));
    parser.addHelpOption();
    // These descriptions only feed the help text. The parser does not enforce them, so the number
    // of arguments and the command word are checked by hand below.
    parser.addPositionalArgument(QStringLiteral("create"), QStringLiteral("The command: create, or grants USER."));
    parser.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("The store folder."));
    const QCommandLineOption large(QStringLiteral("large"), QStringLiteral("Benchmark volumes (200,000 products, 100,000 bills)."));
    const QCommandLineOption schema(QStringLiteral("schema"), QStringLiteral("The schema file to apply."), QStringLiteral("file"));
    const QCommandLineOption force(QStringLiteral("force"), QStringLiteral("Replace an existing store database."));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Put the database on a Firebird server; the administrator's login comes from "
                                                   "ISC_USER and ISC_PASSWORD, the module's user from VENDRAL_USER and "
                                                   "VENDRAL_PASSWORD (generated when not given)."),
                                    QStringLiteral("host/port:path"));
    parser.addOptions({large, schema, force, server});
    // Ends the program itself after --help or an unknown option, so the code below sees only
    // options declared above.
    parser.process(app);

    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    if (args.size() == 2 && args.at(0) == QLatin1String("grants")) {
        QStringList grants;
        try {
            // The whole list is built before anything is printed, so a refused name leaves
            // standard output empty and a redirected script is never partial.
            grants = vb::store::grantStatements(args.at(1));
        } catch (const vb::VendralError &e) {
            err << "vendral-store: " << e.text() << Qt::endl;
            return 2;
        }
        QTextStream out(stdout);
        for (const QString &grant : grants)
            out << grant << ";\n";
        // The statements come without a terminator; the loop adds it, and this line closes the
        // transaction they ran in.
        out << "COMMIT;\n";
        return 0;
    }
    if (args.size() != 2 || args.at(0) != QLatin1String("create")) {
        err << parser.helpText();
        return 2;
    }

    vb::store::StoreOptions options;
    if (parser.isSet(large))
        options.demo = vb::store::DemoOptions::large();
    // Without --schema the value is empty, which makes createStore fall back to defaultSchemaFile.
    options.schemaFile = parser.value(schema);
    options.force = parser.isSet(force);

    QElapsedTimer timer;
    timer.start();
    try {
        if (parser.isSet(server)) {
            if (options.force) {
                err << "vendral-store: --force does not replace a server database; drop it on the server first." << Qt::endl;
                return 2;
            }
            // Called inside the try block because a missing administrator login throws; it ends in
            // exit code 1 like a refusal by the server.
            const auto serverOptions = vb::store::serverOptionsFromEnvironment(parser.value(server));
            QTextStream out(stdout);
            // The callback holds out by reference, so out must outlive the call. Qt::endl flushes,
            // which shows each line while the later steps still run.
            vb::store::createServerStore(args.at(1), serverOptions, options,
                                         [&out](const QString &line) { out << line << Qt::endl; });
            return 0;
        }
        vb::store::createStore(args.at(1), options);
    } catch (const vb::VendralError &e) {
        err << "vendral-store: " << e.text() << Qt::endl;
        return 1;
    } catch (const std::exception &e) {
        err << "vendral-store: " << vb::unexpectedErrorText(&e) << Qt::endl;
        return 1;
    }
    // Dividing by 1000.0 keeps the fraction: 2345 ms prints as 2.3 s. The server branch has
    // returned earlier and reports no time.
    QTextStream(stdout) << "Created " << args.at(1) << "/" << vb::store::databaseFileName() << " in "
                        << QString::number(timer.elapsed() / 1000.0, 'f', 1) << " s" << Qt::endl;
    return 0;
}
