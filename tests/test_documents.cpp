// SPDX-License-Identifier: GPL-3.0-or-later
// The documents a user reads (the manual page, the README, --help, the
// desktop entry, the package and its AppStream metadata) against one table of
// what the program has: its settings sections and keys (kSettings, itself
// checked against every key the program writes), its options
// (kCommandLineOptions), the clock field's marks (kClockMarks) and its kinds
// of output (kOutputKinds). A section, key, option, mark or output that one
// of them leaves out fails here.
#include "CommandLine.h"
#include "IniFile.h"
#include "OutputKinds.h"
#include "OutputSettings.h"
#include "SequenceSettings.h"
#include "ServerSection.h"
#include "SyncMark.h"
#include "WindowScale.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// The settings file's sections and keys. Numbered sections and keys stand
// for their whole run: [COM1] for [COM1] to [COM8], [Devices] COM1 for COM1
// to COM8, Step1 and Step1Delay for Step1 to Step3. A section the program
// gains is one row here.
struct SettingsSection {
    const char* name;
    std::vector<const char*> keys;
};
const SettingsSection kSettings[] = {
    {"ZARVO", {"OutputPort", "Period", "TX1st", "Left", "Top", "Scale", "TxWatchdog", "LeadMs", "TailMs"}},
    {"Devices", {"COM1"}},
    {"COM1", {"Line", "KeyedLevel", "OtherLine"}},
    {"CAT", {"Model", "Port", "Speed", "DataBits", "StopBits", "Handshake", "DTR", "RTS"}},
    {"CM108", {"Device", "Pin"}},
    {"GPIO", {"Chip", "ChipLabel", "Line", "ActiveLow"}},
    {"Sequence", {"Step1", "Step1Delay"}},
    // HoldMs, RTS and DTR are read only: Setup does not offer them, so no
    // save writes them.
    {"Inhibit", {"Input", "ActiveLow", "HoldMs", "RTS", "DTR"}},
    // The rigctl front end's; Setup's page "Other programs" writes all but
    // the two limits.
    {"Server", {"Enabled", "Listen", "Allow", "ClientTimeoutS", "MaxKeyedS", "TxDelayBudgetMs"}},
};

// The words the manual page and the README describe each mark with.
const char* markWords(ClockMark mark)
{
    switch (mark) {
    case ClockMark::Sync:
        return "a black wedge";
    case ClockMark::Watchdog:
        return "a pause sign";
    case ClockMark::Inhibit:
        return "a stop sign";
    case ClockMark::Trouble:
        return "a white tile crossed in black";
    }
    return "";
}

QString sourceText(const QString& relative)
{
    QFile file(QStringLiteral(ZARVO_SOURCE_DIR "/") + relative);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
    return QString::fromUtf8(file.readAll());
}

QString fileText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// "COM3" -> "COM1", "Step2Delay" -> "Step1Delay": a run by its first.
QString firstOfRun(const QString& name)
{
    static const QRegularExpression numbered(QStringLiteral("^(COM|Step)[2-9]"));
    const QRegularExpressionMatch match = numbered.match(name);
    return match.hasMatch() ? match.captured(1) + u'1' + name.mid(match.capturedEnd()) : name;
}

// The text of a manual page with its hyphen and non-breaking space escapes
// undone.
QString plainManual(QString text)
{
    text.replace(QStringLiteral("\\-"), QStringLiteral("-")).replace(QStringLiteral("\\~"), QStringLiteral(" "));
    return text;
}

TEST(DocumentsTest, TheTableHoldsEveryKeyTheProgramWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("zarvo.ini"));
    IniFile ini(path);
    // Every save of the program, with values that make each write its keys:
    // the window's keys, Setup's outputs and watchdog, the station.
    for (const char16_t* key : {u"OutputPort", u"Period", u"TX1st", u"Left", u"Top"})
        ini.writeInteger(u"ZARVO", key, 0);
    saveWindowScale(ini, 200);
    saveOutputSetup(ini, OutputSetup{}, 0);
    SequenceSetup sequence;
    sequence.steps = {{outputIndexOf(u"GPIO"), 50ms}, {outputIndexOf(u"COM2"), 50ms}, {outputIndexOf(u"CAT"), 50ms}};
    InhibitSource inhibit;
    inhibit.kind = InhibitSource::Kind::Serial;
    inhibit.comNumber = 3;
    saveStationSettings(ini, sequence, inhibit);
    saveServerSection(ini, ServerValues{});

    QSet<QString> table;
    for (const SettingsSection& section : kSettings) {
        table.insert(QStringLiteral("[%1]").arg(QLatin1String(section.name)));
        for (const char* key : section.keys)
            table.insert(QStringLiteral("[%1] %2").arg(QLatin1String(section.name), QLatin1String(key)));
    }
    QString section;
    int written = 0;
    for (const QString& line : fileText(path).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'[')) {
            section = firstOfRun(line.mid(1, line.size() - 2));
            EXPECT_TRUE(table.contains(u'[' + section + u']')) << line.toStdString();
            continue;
        }
        ++written;
        const QString entry = QStringLiteral("[%1] %2").arg(section, firstOfRun(line.section(u'=', 0, 0)));
        EXPECT_TRUE(table.contains(entry)) << entry.toStdString() << ": written, but not in kSettings";
    }
    EXPECT_GT(written, 50);
}

TEST(DocumentsTest, TheManualPageAndTheReadmeNameEverySectionKeyOptionMarkAndOutput)
{
    const QString manual = sourceText(QStringLiteral("packaging/zarvo.1.in"));
    const QString readme = sourceText(QStringLiteral("README.md"));

    for (const SettingsSection& section : kSettings) {
        const QString header = QStringLiteral("[%1]").arg(QLatin1String(section.name));
        EXPECT_TRUE(manual.contains(header)) << header.toStdString();
        EXPECT_TRUE(readme.contains(header)) << header.toStdString();
        for (const char* key : section.keys) {
            const QString name = QLatin1String(key);
            SCOPED_TRACE((header + u' ' + name).toStdString());
            // The manual's SETTINGS gives each key a bold line of its own,
            // the README names it in a table or shows it in an example.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.BR? .*\\b%1\\b").arg(name),
                                           QRegularExpression::MultilineOption)
                            .match(manual)
                            .hasMatch());
            EXPECT_TRUE(readme.contains(u'`' + name + u'`') || readme.contains(name + u'='));
        }
    }

    for (const CommandLineOption& option : kCommandLineOptions) {
        SCOPED_TRACE(option.longName);
        if (*option.shortName) {
            EXPECT_TRUE(manual.contains(QStringLiteral("\\-%1").arg(QLatin1String(option.shortName))));
        }
        EXPECT_TRUE(manual.contains(QStringLiteral("\\-\\-%1").arg(QLatin1String(option.longName))));
        EXPECT_TRUE(readme.contains(QStringLiteral("--%1").arg(QLatin1String(option.longName))));
    }

    const QString plain = plainManual(manual);
    for (const ClockMark mark : kClockMarks) {
        const QString words = QLatin1String(markWords(mark));
        EXPECT_TRUE(plain.contains(words)) << words.toStdString();
        EXPECT_TRUE(readme.contains(words)) << words.toStdString();
    }
    EXPECT_FALSE(manual.contains(QLatin1String("hatched"))) << "the trouble mark is a crossed tile";
    EXPECT_TRUE(plain.contains(QLatin1String("sync mark")));

    for (const OutputKind& kind : kOutputKinds) {
        const QString name = QString::fromLatin1(kind.name.data(), qsizetype(kind.name.size()));
        // OUTPUTS has a tagged paragraph per kind: "LPT1 – LPT3", "CAT".
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.B %1").arg(name), QRegularExpression::MultilineOption)
                        .match(manual)
                        .hasMatch())
            << name.toStdString();
    }

    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OUTPUTS", "SETUP", "OPTIONS", "SETTINGS",
                                "FILES", "ENVIRONMENT", "NOTES", "EXAMPLES", "EXIT STATUS", "COPYRIGHT"})
        EXPECT_TRUE(manual.contains(QStringLiteral("\n.SH %1\n").arg(QLatin1String(heading)))) << heading;
    // What the window and Setup offer beyond the settings.
    for (const char* topic : {"DTR", "polarity", "Setup", "The Sequence page", "watchdog", "Test PTT", "Test CAT",
                              "Keying log...", "log viewer", "About ZARVO", "SIGKILL", "GPL-3.0-or-later"})
        EXPECT_TRUE(plain.contains(QLatin1String(topic))) << topic;
}

TEST(DocumentsTest, HelpNamesEveryOption)
{
    QProcess zarvo;
    zarvo.start(QStringLiteral(ZARVO_EXECUTABLE), {QStringLiteral("--help")});
    ASSERT_TRUE(zarvo.waitForFinished(10000));
    const QString help = QString::fromUtf8(zarvo.readAllStandardOutput());
    EXPECT_EQ(zarvo.exitCode(), 0);
    for (const CommandLineOption& option : kCommandLineOptions) {
        SCOPED_TRACE(option.longName);
        EXPECT_TRUE(help.contains(QStringLiteral("--%1").arg(QLatin1String(option.longName)))) << help.toStdString();
        if (*option.shortName) {
            EXPECT_TRUE(help.contains(QStringLiteral("-%1,").arg(QLatin1String(option.shortName))))
                << help.toStdString();
        }
        EXPECT_TRUE(help.contains(QLatin1String(option.description))) << help.toStdString();
    }
}

// The one-line description and the long one are each one text, which every
// place that describes the program shows.
TEST(DocumentsTest, TheDesktopEntryThePackageAndTheMetadataDescribeTheProgramAlike)
{
    const QString summary = QStringLiteral(ZARVO_DESCRIPTION);
    const QString metainfo = fileText(QStringLiteral(ZARVO_METAINFO));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<summary>%1</summary>").arg(summary))) << metainfo.toStdString();
    EXPECT_TRUE(sourceText(QStringLiteral("packaging/zarvo.desktop.in")).contains(QLatin1String("\nComment=@ZARVO_DESCRIPTION@\n")));
    const QString packaging = sourceText(QStringLiteral("packaging/Packaging.cmake"));
    EXPECT_TRUE(packaging.contains(QLatin1String("set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"${ZARVO_PACKAGE_SUMMARY}\")")));
    EXPECT_TRUE(packaging.contains(QLatin1String("set(CPACK_PACKAGE_DESCRIPTION \"${ZARVO_LONG_DESCRIPTION}\")")));
    // The manual page's NAME line is the summary too.
    QString lowered = summary;
    lowered[0] = lowered[0].toLower();
    EXPECT_TRUE(sourceText(QStringLiteral("packaging/zarvo.1.in")).contains(QStringLiteral("zarvo \\- ") + lowered + u'\n'));

    // The long description names every kind of output, and the metadata
    // carries it word for word.
    const QString description = sourceText(QStringLiteral("packaging/description.txt"));
    for (const OutputKind& kind : kOutputKinds) {
        const QString name = QString::fromLatin1(kind.name.data(), qsizetype(kind.name.size()));
        EXPECT_TRUE(description.contains(u'(' + name + u')')) << name.toStdString();
    }
    const auto words = [](const QString& text) {
        QString plain = text;
        plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        return plain.simplified();
    };
    const QString described = words(metainfo.section(QLatin1String("<description>"), 1).section(QLatin1String("</description>"), 0, 0));
    EXPECT_EQ(described, words(description));
}

} // namespace
} // namespace zarvo
