// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows watch of a TX inhibit input against a pseudo-terminal, which
// Wine opens as a serial port, with support/modem_lines.c preloaded into
// Wine: tests/windows/with_modem_lines.sh makes the pseudo-terminal
// (ZARVO_TEST_PTY) and the file the shim serves CTS, DSR and DCD from
// (ZARVO_MODEM_INPUTS), which the test appends to.
#include "InhibitWatches.h"

#include "support/InhibitReports.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace zarvo {
namespace {

using test::Reports;

struct InhibitWatchTest : ::testing::Test {
    QString pty = qEnvironmentVariable("ZARVO_TEST_PTY");
    QString inputs = qEnvironmentVariable("ZARVO_MODEM_INPUTS");

    void SetUp() override
    {
        ASSERT_FALSE(pty.isEmpty() || inputs.isEmpty())
            << "ZARVO_TEST_PTY or ZARVO_MODEM_INPUTS is not set: run this program through "
               "tests/windows/with_modem_lines.sh";
    }
    void setInput(const char* levels)
    {
        QFile file(QStringLiteral("Z:") + inputs);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(pty.toUtf8() + ' ' + levels + '\n');
    }
    InhibitWatch::Factory factory(const QString& device)
    {
        return inhibitWatchFactory([device](int) { return device; });
    }
};

TEST_F(InhibitWatchTest, ASerialInputReportsEachChangeOfItsLineInItsPolarity)
{
    test::expectEachChangeOfASerialInputReported(factory(QStringLiteral("Z:") + pty), [this](const char* levels) { setInput(levels); });
}

TEST_F(InhibitWatchTest, AnInputThatCannotBeOpenedIsReportedWithItsCause)
{
    const struct {
        const char* text;
        std::string start;
        std::string cause; // empty: the system's text, whatever it is
    } cases[] = {
        {"COM8:CTS", "Cannot open COM8 CTS (\\\\.\\ZARVO-NO-SUCH-PORT) for the TX inhibit input: ", ""},
        {"GPIO:gpiochip0:4", "Cannot open GPIO gpiochip0 line 4 for the TX inhibit input: ",
         "GPIO lines are not available on Windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Reports reports;
        const auto watch = factory(QStringLiteral("\\\\.\\ZARVO-NO-SUCH-PORT"))(*parseInhibitInput(QString::fromLatin1(c.text), false),
                                                                  reports.sink());
        ASSERT_TRUE(reports.waitFor(1));
        EXPECT_FALSE(reports.at(0).asserted);
        const std::string error = reports.at(0).error;
        ASSERT_TRUE(error.starts_with(c.start)) << error;
        if (c.cause.empty())
            EXPECT_GT(error.size(), c.start.size()) << "the cause is named";
        else
            EXPECT_EQ(error.substr(c.start.size()), c.cause);
    }
}

} // namespace
} // namespace zarvo
