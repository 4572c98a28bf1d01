// SPDX-License-Identifier: GPL-3.0-or-later
// Every settings example of the README and of the manual page, loaded as it
// is printed (comments and spacing included) into a settings file on disk,
// gives the values its text describes, through the program's own readers.
#include "IniFile.h"
#include "OutputSettings.h"
#include "SequenceSettings.h"
#include "ServerSection.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Joins a path to the source tree named at build time. A file that cannot be opened fails the
// running test but does not stop it: the text comes back empty, so examples() finds no block in
// it.
QString sourceText(const char* relative)
{
    QFile file(QStringLiteral(ZARVO_SOURCE_DIR "/") + QLatin1String(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return QString::fromUtf8(file.readAll());
}

// The document name only labels failures; the text is both what goes to disk and what is searched
// for the lines of kDescribed.
struct Example {
    QString document;
    QString text;
};

// The README's ```ini blocks and the manual page's .EX/.EE blocks (with the
// roff escapes of a printed page undone).
std::vector<Example> examples()
{
    std::vector<Example> found;
    // Multiline lets ^ and $ match at each line, and the dot has to cross line ends to take a
    // whole block. The lazy group stops at the first closing fence; a greedy one would run on to
    // the last and join all blocks into one.
    const QRegularExpression readmeBlock(QStringLiteral("^```ini\\n(.*?)^```$"),
                                         QRegularExpression::MultilineOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    for (const auto& match : readmeBlock.globalMatch(sourceText("README.md")))
        found.push_back({QStringLiteral("README.md"), match.captured(1)});
    const QRegularExpression manualBlock(QStringLiteral("^\\.EX\\n(.*?)^\\.EE$"),
                                         QRegularExpression::MultilineOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    for (const auto& match : manualBlock.globalMatch(sourceText("packaging/zarvo.1.in"))) {
        QString text = match.captured(1);
        // The hyphen escape goes first. In the other order a printed \e- would become \- and then
        // lose its backslash as well.
        text.replace(QStringLiteral("\\-"), QStringLiteral("-")).replace(QStringLiteral("\\e"), QStringLiteral("\\"));
        found.push_back({QStringLiteral("zarvo.1"), text});
    }
    return found;
}

// What one example describes, told by a line it holds.
struct Described {
    // Compared with whole lines of the example, comment and spacing included, so rewording or
    // realigning that line in a document means changing it here too.
    const char* line;
    std::function<void(const IniFile&)> check;
};

void expectGpio(const OutputSetup& setup)
{
    EXPECT_EQ(setup.gpio.chip, "gpiochip0");
    EXPECT_EQ(setup.gpio.line, 17);
    EXPECT_FALSE(setup.gpio.activeLow);
}

void expectStation(const IniFile& ini)
{
    // The default 0 differs from the expected 3, so an example without the key fails here.
    const int transmitter = ini.readInteger(u"ZARVO", u"OutputPort", 0);
    EXPECT_EQ(transmitter, 3); // COM1
    const StationSettings station = loadStationSettings(ini, transmitter);
    EXPECT_TRUE(station.refused.isEmpty()) << station.refused.join(u'\n').toStdString();
    EXPECT_EQ(station.sequence.lead, 150ms);
    EXPECT_EQ(station.sequence.tail, 100ms);
    EXPECT_EQ(station.sequence.steps, (std::vector<SequenceStep>{{outputIndexOf(u"GPIO"), 100ms},
                                                                 {outputIndexOf(u"COM2"), 50ms}}));
    EXPECT_EQ(station.sequence.unreadableStep, QString());
    EXPECT_EQ(station.inhibit.kind, InhibitSource::Kind::Serial);
    EXPECT_EQ(station.inhibit.comNumber, 3);
    EXPECT_EQ(station.inhibit.modemLine, ModemInput::Dcd);
    EXPECT_FALSE(station.inhibit.activeLow);
    EXPECT_EQ(station.inhibitHold, 250ms);
}

// Two entries start with the same text, "OutputPort=3      ; COM1: the transceiver"; only the
// comparison of whole lines keeps them apart. A new example needs one entry, with a line that no
// other entry's example holds.
const Described kDescribed[] = {
    {"Chip=gpiochip0       ; gpiochip4 on a Pi 5",
     [](const IniFile& ini) { expectGpio(loadOutputSetup(ini)); }},
    {"COM1=/dev/serial/by-id/usb-<your adapter>-if00-port0",
     [](const IniFile& ini) {
         // The placeholder's angle brackets are ordinary characters of the value and come through
         // unchanged.
         EXPECT_EQ(loadOutputSetup(ini).com[0].device, "/dev/serial/by-id/usb-<your adapter>-if00-port0");
     }},
    {"[Devices]            ; each COM entry's device, as Setup's serial page chooses it",
     [](const IniFile& ini) {
         const OutputSetup setup = loadOutputSetup(ini);
         EXPECT_EQ(setup.com[0],
                   (SerialLineOptions{SerialKeyLine::Rts, true, false,
                                      QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1JXA-if00-port0")}));
         EXPECT_EQ(setup.com[1].device, QString());
         EXPECT_EQ(setup.cat, CatSettings{});
         EXPECT_EQ(setup.cm108, (Cm108Settings{QStringLiteral("/dev/hidraw0"), 3}));
         expectGpio(setup);
     }},
    {"OutputPort=3      ; COM1: the transceiver's PTT", expectStation},
    {"OutputPort=3      ; COM1: the transceiver",
     [](const IniFile& ini) {
         expectStation(ini);
         expectGpio(loadOutputSetup(ini));
     }},
    {"Enabled=1              ; 1 turns the front end on; off by default",
     [](const IniFile& ini) {
         const ServerSection server = loadServerSection(ini);
         EXPECT_TRUE(server.enabled) << server.refused.join(u'\n').toStdString();
         EXPECT_EQ(server.settings.listenAddress, QHostAddress(QHostAddress::LocalHost));
         EXPECT_EQ(server.settings.port, 4534);
         EXPECT_TRUE(server.settings.allow.isEmpty());
         EXPECT_EQ(server.settings.clientTimeout, 30s);
         EXPECT_EQ(server.settings.maxKeyed, 300s);
     }},
    // Not ZARVO's file: systemd-timesyncd's drop-in, read by the same rules.
    {"PollIntervalMaxSec=512",
     [](const IniFile& ini) { EXPECT_EQ(ini.readInteger(u"Time", u"PollIntervalMaxSec", 0), 512); }},
};

TEST(DocumentedExamplesTest, EveryExampleGivesTheValuesItDescribes)
{
    const std::vector<Example> all = examples();
    // With no example found the loop below would check nothing and the test would pass.
    ASSERT_FALSE(all.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("zarvo.ini"));
    for (const Example& example : all) {
        SCOPED_TRACE((example.document + QStringLiteral(":\n") + example.text).toStdString());
        QFile file(path);
        // All examples share one path, so truncating keeps the end of a longer earlier example out
        // of this one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(example.text.toUtf8());
        // Closing flushes the text to disk before IniFile is given the path.
        file.close();
        const IniFile ini(path);

        // Each key line reads as the text before its comment: no value
        // keeps a comment, whatever the example.
        QString section;
        for (const QString& line : example.text.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(u'[')) {
                // Takes what stands between the brackets and drops a comment after them: in
                // "[Devices]   ; each COM" the closing bracket is at 8, so 7 characters from 1
                // give "Devices".
                section = line.mid(1, line.indexOf(u']') - 1);
                continue;
            }
            // Any line that is neither blank nor a header is taken for a key line, so an example
            // with a comment on a line of its own would fail here.
            const QString key = line.section(u'=', 0, 0);
            // The value is everything after the first =, cut at the first ; or # that follows
            // white space. "Chip=gpiochip0       ; gpiochip4 on a Pi 5" leaves "gpiochip0" and
            // some padding, which trimmed() removes below; a ; with no space before it stays in
            // the value.
            const QString printed = line.section(u'=', 1).section(QRegularExpression(QStringLiteral("\\s[;#]")), 0, 0);
            // The default tells a key that was not found from one whose value is empty.
            EXPECT_EQ(ini.readString(section, key, QStringLiteral("<missing>")), printed.trimmed())
                << section.toStdString() << ' ' << key.toStdString();
        }

        int matched = 0;
        for (const Described& described : kDescribed) {
            if (example.text.split(u'\n').contains(QLatin1String(described.line))) {
                ++matched;
                described.check(ini);
            }
        }
        // 0 means an example that no entry describes, or whose telling line was edited; 2 or more
        // means that entries overlap. The loop goes on, so one run reports every such example.
        EXPECT_EQ(matched, 1) << "each example's values are told once in kDescribed";
    }
}

} // namespace
} // namespace zarvo
