#include "CommandLine.h"

#include "KeyingLog.h"
#include "Main.h"
#include "SettingsLocation.h"
#include "Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace zarvo {

std::optional<int> handleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    if (argc <= 1)
        return std::nullopt;

    // The application object gives the executable's path for the settings
    // file; it ends before the caller creates the program's own.
    int appArgc = 1;
    const QCoreApplication app(appArgc, argv);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Keys a transmitter's PTT line in the station's transmit periods."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and ends."));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Prints the keying log's path and ends."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(log);

    const QString command = QDir(arguments.first()).dirName();
    const auto fail = [&](QString what) {
        if (what.endsWith(u'.'))
            what.chop(1);
        err << qPrintable(command) << ": " << qPrintable(what) << "; " << qPrintable(command)
            << " --help lists the options\n";
        return 2;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("Unexpected argument '%1'").arg(parser.positionalArguments().first()));

    const QString title = QStringLiteral("ZARVO %1").arg(QString::fromLatin1(kVersion));
    if (parser.isSet(help)) {
        const QString executable = QCoreApplication::applicationFilePath();
        const QString settings = settingsPathFor(executable, currentSettingsSurroundings(executable));
        out << qPrintable(title) << "\n\n"
            << qPrintable(parser.helpText().replace(QStringLiteral("[options]"), QStringLiteral("[option]")))
            << "\nSettings file: " << qPrintable(QDir::toNativeSeparators(settings))
            << "\nKeying log: " << qPrintable(QDir::toNativeSeparators(keyingLogPath()))
            << "\nDriver file: " << qPrintable(kDriverFileName)
            << " in the working directory, now " << qPrintable(QDir::currentPath()) << '\n';
        return 0;
    }
    if (parser.isSet(log)) {
        out << qPrintable(QDir::toNativeSeparators(keyingLogPath())) << '\n';
        return 0;
    }
    if (parser.isSet(version)) {
        out << qPrintable(title) << '\n';
        return 0;
    }
    return std::nullopt; // "--" alone: start as usual
}

} // namespace zarvo
