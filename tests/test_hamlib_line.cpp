// The CAT output against Hamlib: a real rigctld (dummy rig 1, keyed by
// command) on a free localhost port, started and ended by each test, reached
// as model 2; its PTT state is read back with rigctl, a separate client, as
// an operator would. The dummy rig opened directly covers the models whose
// own setting has no PTT command.
#include "HamlibCatLine.h"

#include "Error.h"
#include "support/Outcomes.h"
#include "support/Rigctld.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// A dead or stopped rigctld must fail a command within Hamlib's network
// timeout as set by the line, far below Hamlib's own 10 s; the margin covers
// a loaded machine.
constexpr const char* kHamlibCategory = "zarvo.hamlib";

constexpr auto kPromptly = HamlibCatLine::kNetworkTimeout + 1500ms;

class CatThroughRigctld : public ::testing::Test {
protected:
    void SetUp() override
    {
        const quint16 port = freePort();
        ASSERT_NE(port, 0) << "no free localhost port";
        rigctld_ = std::make_unique<Rigctld>(port);
        ASSERT_TRUE(rigctld_->start()) << "rigctld (package libhamlib-utils) did not start";
    }

    CatSettings settings() const { return CatSettings{2, rigctld_->address(), 0}; }

    std::unique_ptr<Rigctld> rigctld_;
};

using test::errorOf;

TEST_F(CatThroughRigctld, KeyAndReleaseReachTheRig)
{
    HamlibCatLine line(settings());
    line.open();
    ASSERT_TRUE(line.isOpen());
    EXPECT_EQ(rigctld_->ptt(), "0");

    line.setKeyed(true);
    EXPECT_EQ(rigctld_->ptt(), "1");
    line.setKeyed(false);
    EXPECT_EQ(rigctld_->ptt(), "0");
    line.setKeyed(true);
    EXPECT_EQ(rigctld_->ptt(), "1");
}

TEST_F(CatThroughRigctld, CloseReleasesAKeyedRigBeforeItDisconnects)
{
    HamlibCatLine line(settings());
    line.open();
    line.setKeyed(true);
    ASSERT_EQ(rigctld_->ptt(), "1");

    line.close();
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(rigctld_->ptt(), "0");
    EXPECT_NO_THROW(line.close());
}

TEST_F(CatThroughRigctld, DestroyingAKeyedLineReleasesTheRig)
{
    {
        HamlibCatLine line(settings());
        line.open();
        line.setKeyed(true);
        ASSERT_EQ(rigctld_->ptt(), "1");
    }
    EXPECT_EQ(rigctld_->ptt(), "0");
}

TEST_F(CatThroughRigctld, KilledRigctldFailsTheNextCommandAndTheLineOpensAgainOnceItIsBack)
{
    HamlibCatLine line(settings());
    line.open();
    line.setKeyed(true);
    rigctld_->kill();

    QElapsedTimer elapsed;
    elapsed.start();
    const std::string error = errorOf([&] { line.setKeyed(false); });
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(kPromptly).count());
    EXPECT_EQ(error, "CAT rig model 2 (Hamlib NET rigctl) at " + rigctld_->address().toStdString()
                         + " did not take the release command: IO error");

    elapsed.restart();
    line.close();
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(kPromptly).count());
    EXPECT_FALSE(line.isOpen());

    ASSERT_TRUE(rigctld_->start());
    line.open();
    line.setKeyed(true);
    EXPECT_EQ(rigctld_->ptt(), "1");
    line.close();
    EXPECT_EQ(rigctld_->ptt(), "0");
}

TEST_F(CatThroughRigctld, StoppedRigctldFailsTheNextCommandWithinTheNetworkTimeout)
{
    HamlibCatLine line(settings());
    line.open();
    line.setKeyed(true);
    rigctld_->suspend();

    QElapsedTimer elapsed;
    elapsed.start();
    const std::string error = errorOf([&] { line.setKeyed(false); });
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(kPromptly).count());
    EXPECT_NE(error.find("did not take the release command: communication timed out"), std::string::npos)
        << error;

    elapsed.restart();
    line.close(); // one more release, which times out too
    EXPECT_LT(elapsed.elapsed(), 2 * std::chrono::milliseconds(kPromptly).count());
    EXPECT_FALSE(line.isOpen());
}

TEST(CatLine, OpeningWhereNothingListensNamesModelPortAndCause)
{
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    const QString address = QStringLiteral("localhost:%1").arg(port);
    HamlibCatLine line(CatSettings{2, address, 0});

    EXPECT_EQ(errorOf([&] { line.open(); }),
              "Cannot open rig model 2 (Hamlib NET rigctl) at " + address.toStdString()
                  + ": connection refused");
    EXPECT_FALSE(line.isOpen());
}

TEST(CatLine, OpeningErrorsNameTheCause)
{
    struct Case {
        const char* name;
        CatSettings settings;
        std::string error;
    };
    const Case cases[] = {
        {"unknown model", {99999, QStringLiteral("localhost:4532"), 0},
         "Cannot open rig model 99999: Hamlib knows no such model"},
        // A serial rig (Yaesu FT-817) on a device that is not there; Hamlib
        // tries the device a few times before it gives up.
        {"missing serial device", {1020, QStringLiteral("/dev/zarvo-no-such-tty"), 38400},
         "Cannot open rig model 1020 (Yaesu FT-817) at /dev/zarvo-no-such-tty: no such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HamlibCatLine line(c.settings);
        EXPECT_EQ(errorOf([&] { line.open(); }), c.error);
        EXPECT_FALSE(line.isOpen());
        EXPECT_NE(errorOf([&] { line.setKeyed(false); }).find("it is not open"), std::string::npos);
    }
}

// Model 1's own setting has no PTT at all; the line keys it by command.
TEST(CatLine, DummyRigKeysByCommand)
{
    HamlibCatLine line(CatSettings{1, QString(), 0});
    line.open();
    EXPECT_NO_THROW(line.setKeyed(true));
    EXPECT_NO_THROW(line.setKeyed(false));
    line.close();
    EXPECT_FALSE(line.isOpen());
}

// Hamlib prints its messages to stderr unless told otherwise; the failures
// above make it report errors, none of which may reach the terminal unless
// the user turns the logging category on.
TEST(CatLine, HamlibPrintsNothingToTheTerminal)
{
    if (QLoggingCategory(kHamlibCategory, QtWarningMsg).isDebugEnabled())
        GTEST_SKIP() << "QT_LOGGING_RULES turns Hamlib's messages on, as debug output of " << kHamlibCategory;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString capture = dir.filePath(QStringLiteral("stderr"));
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(QFile::encodeName(capture).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    {
        HamlibCatLine refused(CatSettings{2, QStringLiteral("localhost:%1").arg(freePort()), 0});
        errorOf([&] { refused.open(); });
        HamlibCatLine dummy(CatSettings{1, QString(), 0});
        dummy.open();
        dummy.setKeyed(true);
        dummy.close();
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    QFile printed(capture);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed.readAll().toStdString(), "");
}

} // namespace
} // namespace zarvo
