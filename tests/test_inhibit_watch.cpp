// SPDX-License-Identifier: GPL-3.0-or-later
// The watches of a TX inhibit input against a pseudo-terminal, with
// support/modem_lines.c preloaded: it serves CTS, DSR and DCD from the file
// ZARVO_MODEM_INPUTS names, which the test appends to.
#include "InhibitWatches.h"

#include "support/InhibitReports.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace zarvo {
namespace {

using test::Reports;

struct InhibitWatchTest : ::testing::Test {
    QTemporaryDir dir;
    // The folder is declared above the file path, because members are initialized in order of
    // declaration and this initializer already calls dir.
    QString inputs = dir.filePath(QStringLiteral("inputs.txt"));
    int master = -1;
    QString slave;

    void SetUp() override
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process. grantpt and unlockpt have to succeed before the slave side can be opened, and
        // the name from ptsname is copied at once because it lies in a buffer that the next call
        // may overwrite.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slave = QString::fromLocal8Bit(::ptsname(master));
        ::setenv("ZARVO_MODEM_INPUTS", QFile::encodeName(inputs).constData(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("ZARVO_MODEM_INPUTS");
        // TearDown also runs after a failed assertion in SetUp, and then master may still be -1.
        if (master >= 0)
            ::close(master);
    }
    void setInput(const char* levels)
    {
        // Closing the file on return flushes the line, so the new levels can be read as soon as
        // setInput ends.
        QFile file(inputs);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QFile::encodeName(slave) + ' ' + levels + '\n');
    }
    // The lookup ignores the port number and gives the same device for any input, so "COM3" can
    // stand for the pseudo-terminal or for a missing path.
    InhibitWatch::Factory factory(const QString& device)
    {
        return inhibitWatchFactory([device](int) { return device; });
    }
};

TEST_F(InhibitWatchTest, ASerialInputReportsEachChangeOfItsLineInItsPolarity)
{
    test::expectEachChangeOfASerialInputReported(factory(slave), [this](const char* levels) { setInput(levels); });
}

// The watch's port holds RTS and DTR as the user set them: off by default,
// not as the kernel raised them at the opening; DTR on where the fault
// contact is fed from it.
TEST_F(InhibitWatchTest, TheWatchedPortHoldsRtsAndDtrAsSet)
{
    const QString log = dir.filePath(QStringLiteral("modem.log"));
    ::setenv("ZARVO_MODEM_LOG", QFile::encodeName(log).constData(), 1);
    for (const bool dtrOn : {false, true}) {
        SCOPED_TRACE(dtrOn ? "DTR on" : "both off");
        QFile::remove(log);
        InhibitSource source = *parseInhibitInput(u"COM3:CTS", false);
        source.dtrOn = dtrOn;
        Reports reports;
        const auto watch = factory(slave)(source, reports.sink());
        ASSERT_TRUE(reports.waitFor(1)) << "the first reading comes after the lines are set";
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        EXPECT_EQ(lines.last(), QFile::encodeName(slave) + (dtrOn ? " RTS=0 DTR=1" : " RTS=0 DTR=0"));
    }
    ::unsetenv("ZARVO_MODEM_LOG");
}

TEST_F(InhibitWatchTest, AnInputThatCannotBeOpenedIsReportedWithItsCause)
{
    struct Case {
        const char* text;
        QString device;
        std::string start;
    };
    const Case cases[] = {
        {"COM3:CTS", dir.filePath(QStringLiteral("missing")),
         "Cannot open COM3 CTS (" + dir.filePath(QStringLiteral("missing")).toStdString()
             + ") for the TX inhibit input: no such file"},
        {"GPIO:zarvo-no-such-chip:4", {}, "Cannot open GPIO zarvo-no-such-chip line 4 for the TX inhibit input: "},
        // Another device is never opened as a chip (a terminal would be).
        {"GPIO:../dev/null:1", {},
         "Cannot open GPIO ../dev/null line 1 for the TX inhibit input: /dev/../dev/null is another device, "
         "not a GPIO chip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reports reports;
        const auto watch = factory(c.device)(*parseInhibitInput(QString::fromLatin1(c.text), false), reports.sink());
        ASSERT_TRUE(reports.waitFor(1));
        EXPECT_FALSE(reports.at(0).asserted);
        EXPECT_TRUE(reports.at(0).error.starts_with(c.start)) << reports.at(0).error;
    }
}

} // namespace
} // namespace zarvo
