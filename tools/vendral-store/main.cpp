// vendral-store create DIR [--large] [--schema FILE] [--force]
// Makes a store folder's database with demo data and the files that point the host at it.

#include "StoreFolder.h"

#include "shell/Errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Creates a store folder with an embedded database and demo data."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("create"), QStringLiteral("The command: create."));
    parser.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("The store folder."));
    const QCommandLineOption large(QStringLiteral("large"), QStringLiteral("Benchmark volumes (200,000 products, 100,000 bills)."));
    const QCommandLineOption schema(QStringLiteral("schema"), QStringLiteral("The schema file to apply."), QStringLiteral("file"));
    const QCommandLineOption force(QStringLiteral("force"), QStringLiteral("Replace an existing store database."));
    parser.addOptions({large, schema, force});
    parser.process(app);

    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2 || args.at(0) != QLatin1String("create")) {
        err << parser.helpText();
        return 2;
    }

    vb::store::StoreOptions options;
    if (parser.isSet(large))
        options.demo = vb::store::DemoOptions::large();
    options.schemaFile = parser.value(schema);
    options.force = parser.isSet(force);

    QElapsedTimer timer;
    timer.start();
    try {
        vb::store::createStore(args.at(1), options);
    } catch (const vb::VendralError &e) {
        err << "vendral-store: " << e.text() << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "Created " << args.at(1) << "/" << vb::store::databaseFileName() << " in "
                        << QString::number(timer.elapsed() / 1000.0, 'f', 1) << " s" << Qt::endl;
    return 0;
}
