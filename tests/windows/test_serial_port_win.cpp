// SPDX-License-Identifier: GPL-3.0-or-later
// A COM port above COM9, as USB adapters are numbered, in the output, the TX
// inhibit input and Setup's list. tests/windows/with_com12.sh runs this
// program in a Wine prefix whose COM12 is a pseudo-terminal
// (ZARVO_TEST_PTY), with support/modem_lines.c preloaded into Wine: it logs
// RTS and DTR (ZARVO_MODEM_LOG) and serves CTS, DSR and DCD
// (ZARVO_MODEM_INPUTS).
#include "Error.h"
#include "InhibitWatches.h"
#include "OutputChoices.h"
#include "SerialPortComponent.h"

#include "support/InhibitReports.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace zarvo {
namespace {

struct Com12Test : ::testing::Test {
    QString pty = qEnvironmentVariable("ZARVO_TEST_PTY");
    QString log = qEnvironmentVariable("ZARVO_MODEM_LOG");
    QString inputs = qEnvironmentVariable("ZARVO_MODEM_INPUTS");

    void SetUp() override
    {
        ASSERT_FALSE(pty.isEmpty() || log.isEmpty() || inputs.isEmpty())
            << "ZARVO_TEST_PTY, ZARVO_MODEM_LOG or ZARVO_MODEM_INPUTS is not set: run this program "
               "through tests/windows/with_com12.sh";
    }
    // The levels the shim last logged for the pseudo-terminal ("RTS=1
    // DTR=0"), empty when it logged none.
    QString lastLevels() const
    {
        QFile file(QStringLiteral("Z:") + log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString levels;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith(pty.toUtf8() + ' '))
                levels = QString::fromUtf8(line.mid(pty.toUtf8().size() + 1));
        }
        return levels;
    }
    void setInput(const char* levels) const
    {
        QFile file(QStringLiteral("Z:") + inputs);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(pty.toUtf8() + ' ' + levels + '\n');
    }
};

TEST_F(Com12Test, TheOutputOpensCom12AndKeysItsLineByEveryNameOfIt)
{
    // As a hand-written setting or an older list gave it, and as Setup's
    // list gives it now.
    for (const char* name : {"COM12", "com12", "\\\\.\\COM12"}) {
        SCOPED_TRACE(name);
        SerialPortComponent port([name](int) { return QString::fromLatin1(name); });
        port.SetComNumber(3);
        ASSERT_TRUE(port.SetRTS(false));
        ASSERT_NO_THROW(port.SetOpen(true));
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(lastLevels(), QStringLiteral("RTS=0 DTR=0"));
        EXPECT_TRUE(port.SetRTS(true));
        EXPECT_EQ(lastLevels(), QStringLiteral("RTS=1 DTR=0"));
        EXPECT_TRUE(port.SetRTS(false));
        EXPECT_EQ(lastLevels(), QStringLiteral("RTS=0 DTR=0"));
        port.SetOpen(false);
    }
}

TEST_F(Com12Test, AComPortTheSystemDoesNotHaveIsReportedMissing)
{
    SerialPortComponent port([](int) { return QStringLiteral("COM13"); });
    port.SetComNumber(3);
    try {
        port.SetOpen(true);
        ADD_FAILURE() << "COM13 opened";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "ie_BadId - Specified comport doesn't exist");
    }
    EXPECT_FALSE(port.isOpen());
}

TEST_F(Com12Test, SetupListsCom12ByTheNameItIsOpenedBy)
{
    EXPECT_TRUE(findSerialPorts().contains(QStringLiteral("\\\\.\\COM12")));
    const QList<DeviceChoice> choices = describeSerialPorts();
    const auto com12 = std::find_if(choices.begin(), choices.end(),
                                    [](const DeviceChoice& c) { return c.path == QStringLiteral("\\\\.\\COM12"); });
    ASSERT_NE(com12, choices.end());
    // Wine's port has no driver to give it a friendly name.
    EXPECT_EQ(com12->label, QStringLiteral("Serial port (COM12)"));
    for (const DeviceChoice& choice : choices)
        EXPECT_TRUE(choice.path.startsWith(QStringLiteral("\\\\.\\COM"))) << choice.path.toStdString();
}

TEST_F(Com12Test, TheInhibitInputReadsCom12)
{
    test::expectEachChangeOfASerialInputReported(
        inhibitWatchFactory([](int) { return QStringLiteral("COM12"); }),
        [this](const char* levels) { setInput(levels); });
}

} // namespace
} // namespace zarvo
