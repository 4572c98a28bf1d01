// SPDX-License-Identifier: GPL-3.0-or-later
// The GPIO output against the kernel's GPIO simulator (gpio-sim, set up
// through configfs): a simulated chip per test, whose line levels sysfs
// shows and whose consumers gpioinfo (package gpiod) lists. Where the kernel
// offers no gpio-sim, those tests are skipped with the reason; the errors
// that need no chip run everywhere.
#include "GpioLine.h"

#include "Error.h"
#include "GpioChip.h"
#include "support/Fifo.h"
#include "support/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::errorOf;

QString readTrimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

// One simulated chip with one bank of lines, removed again on destruction.
class GpioSim {
public:
    static constexpr int kLines = 8;

    GpioSim() : device_(QStringLiteral("%1/zarvo-%2").arg(configRoot()).arg(::getpid())) {}

    ~GpioSim()
    {
        if (live_)
            writeText(device_ + QStringLiteral("/live"), "0");
        QDir().rmdir(device_ + QStringLiteral("/bank0"));
        QDir().rmdir(device_);
    }

    static QString configRoot() { return QStringLiteral("/sys/kernel/config/gpio-sim"); }

    // Why the kernel offers no gpio-sim, or an empty text when it does.
    static QString unavailableBecause()
    {
        if (QDir(configRoot()).exists())
            return {};
        QProcess::execute(QStringLiteral("modprobe"), {QStringLiteral("gpio-sim")});
        if (QDir(configRoot()).exists())
            return {};
        QFile filesystems(QStringLiteral("/proc/filesystems"));
        const bool configfs = filesystems.open(QIODevice::ReadOnly)
            && filesystems.readAll().contains("configfs");
        return configfs ? QStringLiteral("the kernel offers no gpio-sim: no %1 after `modprobe gpio-sim`"
                                         " (module or configfs mount missing)")
                              .arg(configRoot())
                        : QStringLiteral("the kernel offers no gpio-sim: it has no configfs");
    }

    // Makes the chip live; returns an empty text or what failed.
    QString create()
    {
        if (!QDir().mkdir(device_) || !QDir().mkdir(device_ + QStringLiteral("/bank0")))
            return QStringLiteral("cannot make %1").arg(device_);
        if (!writeText(device_ + QStringLiteral("/bank0/num_lines"), QByteArray::number(kLines))
            || !writeText(device_ + QStringLiteral("/bank0/label"), label().toLatin1())
            || !writeText(device_ + QStringLiteral("/live"), "1"))
            return QStringLiteral("cannot bring %1 up").arg(device_);
        live_ = true;
        chip_ = readTrimmed(device_ + QStringLiteral("/bank0/chip_name"));
        lineFolder_ = QStringLiteral("/sys/devices/platform/%1/%2")
                          .arg(readTrimmed(device_ + QStringLiteral("/dev_name")), chip_);
        return chip_.isEmpty() ? QStringLiteral("%1 has no chip name").arg(device_) : QString();
    }

    const QString& chip() const { return chip_; }
    // The chip's label, by which it can be named too.
    static QString label() { return QStringLiteral("zarvo-sim-%1").arg(::getpid()); }

    // The line's level as the chip sees it: 0 low, 1 high, -1 unreadable.
    int level(int offset) const
    {
        const QString value = readTrimmed(QStringLiteral("%1/sim_gpio%2/value").arg(lineFolder_).arg(offset));
        return value.isEmpty() ? -1 : value.toInt();
    }

    // The level an unrequested line rests at: "pull-up" or "pull-down".
    bool setPull(int offset, const QByteArray& pull) const
    {
        return writeText(QStringLiteral("%1/sim_gpio%2/pull").arg(lineFolder_).arg(offset), pull);
    }

    // gpioinfo's row for the line ("line 3: unnamed "zarvo" output active-high [used]").
    QString info(int offset) const
    {
        QProcess gpioinfo;
        gpioinfo.start(QStringLiteral("gpioinfo"), {chip_});
        if (!gpioinfo.waitForFinished(5000))
            return QStringLiteral("(gpioinfo did not finish)");
        const QRegularExpression row(QStringLiteral("^\\s*line\\s+%1:.*$").arg(offset),
                                     QRegularExpression::MultilineOption);
        return row.match(QString::fromLocal8Bit(gpioinfo.readAllStandardOutput())).captured(0).simplified();
    }

private:
    QString device_;
    QString chip_;
    QString lineFolder_;
    bool live_ = false;
};

class GpioLineOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString reason = GpioSim::unavailableBecause(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        const QString failure = sim_.create();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    GpioSim sim_;
};

TEST_F(GpioLineOnSimulator, RequestedAtTheReleasedLevelThenKeyedAndReleased)
{
    struct Case {
        bool activeLow;
        int keyedLevel;
        int releasedLevel;
        const char* pull; // rests at the keyed level until requested
    };
    const Case cases[] = {{false, 1, 0, "pull-up"}, {true, 0, 1, "pull-down"}};
    constexpr int offset = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activeLow ? "active low" : "active high");
        ASSERT_TRUE(sim_.setPull(offset, c.pull));
        ASSERT_EQ(sim_.level(offset), c.keyedLevel);

        GpioLine line(GpioSettings{sim_.chip(), offset, c.activeLow});
        line.open();
        EXPECT_TRUE(line.isOpen());
        EXPECT_EQ(sim_.level(offset), c.releasedLevel);
        const QString info = sim_.info(offset);
        EXPECT_TRUE(info.contains(QStringLiteral("\"zarvo\"")) && info.contains(QStringLiteral("output")))
            << info.toStdString();

        line.setKeyed(true);
        EXPECT_EQ(sim_.level(offset), c.keyedLevel);
        line.setKeyed(false);
        EXPECT_EQ(sim_.level(offset), c.releasedLevel);
        line.setKeyed(true);
        line.close();
        EXPECT_FALSE(line.isOpen());
        EXPECT_FALSE(sim_.info(offset).contains(QStringLiteral("\"zarvo\""))) << sim_.info(offset).toStdString();
    }
}

TEST_F(GpioLineOnSimulator, ChipByPathNameNumberAndLabel)
{
    const QString number = sim_.chip().mid(QStringLiteral("gpiochip").size());
    for (const QString& chip : {sim_.chip(), QStringLiteral("/dev/") + sim_.chip(), number, GpioSim::label()}) {
        SCOPED_TRACE(chip.toStdString());
        GpioLine line(GpioSettings{chip, 0, false});
        EXPECT_NO_THROW(line.open());
        line.setKeyed(true);
        EXPECT_EQ(sim_.level(0), 1);
    }
}

TEST_F(GpioLineOnSimulator, RequestErrorsNameChipLineAndCause)
{
    GpioLine held(GpioSettings{sim_.chip(), 2, false});
    held.open();

    GpioLine second(GpioSettings{sim_.chip(), 2, false});
    EXPECT_EQ(errorOf([&] { second.open(); }),
              "Cannot request line 2 of GPIO chip " + sim_.chip().toStdString()
                  + ": device or resource busy (used by zarvo)");
    EXPECT_FALSE(second.isOpen());

    GpioLine beyond(GpioSettings{sim_.chip(), GpioSim::kLines, false});
    EXPECT_EQ(errorOf([&] { beyond.open(); }),
              "GPIO chip " + sim_.chip().toStdString() + " has no line 8 (it has 8)");
    EXPECT_FALSE(beyond.isOpen());
}

TEST(GpioLine, MissingChipRaisesError)
{
    for (const char* chip : {"zarvo-no-such-chip", "/dev/zarvo-no-such-gpiochip"}) {
        SCOPED_TRACE(chip);
        GpioLine line(GpioSettings{QString::fromLatin1(chip), 17, false});
        EXPECT_EQ(errorOf([&] { line.open(); }),
                  std::string("Cannot open GPIO chip ") + chip + ": no such file or directory");
        EXPECT_FALSE(line.isOpen());
        EXPECT_EQ(errorOf([&] { line.setKeyed(true); }),
                  std::string("GPIO line 17 of ") + chip + " cannot take the key command: it is not open");
        EXPECT_NO_THROW(line.close());
    }
}

// A chip chosen in Setup is saved with its label; the kernel may number it
// otherwise at the next start. The chip that has the label is the one opened
// (the emulated chip, preloaded), whatever the saved name now names: nothing,
// or a file that is no chip at all. A label no chip has leaves the chip as
// named, with that chip's error.
TEST(GpioLine, ASavedLabelFindsTheChipRenumbered)
{
    qputenv("ZARVO_GPIO_CHIP", "zarvo-renumbered-chip");
    qputenv("ZARVO_GPIO_LABEL", "pinctrl-rp1");
    struct Case {
        const char* chip;
        const char* label;
        std::string error; // "(no error)": opened, line 17 held by the program
    };
    const Case cases[] = {
        {"gpiochip97", "pinctrl-rp1", "(no error)"},
        {"null", "pinctrl-rp1", "(no error)"}, // the label wins over a name that is no chip
        {"gpiochip97", "pinctrl-bcm2835", "Cannot open GPIO chip gpiochip97: no such file or directory"},
        {"null", "gpiochip97", "Cannot open GPIO chip null: /dev/null is another device, not a GPIO chip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " labelled " + c.label);
        GpioLine line(GpioSettings{QString::fromLatin1(c.chip), 17, false, QString::fromLatin1(c.label)});
        EXPECT_EQ(errorOf([&] { line.open(); }), c.error);
        const bool opened = c.error == "(no error)";
        EXPECT_EQ(line.isOpen(), opened);
        const std::unique_ptr<GpioChip> emulated = GpioChip::open(QStringLiteral("zarvo-renumbered-chip"));
        ASSERT_NE(emulated, nullptr);
        EXPECT_EQ(emulated->consumer(17).isEmpty(), !opened);
        line.close();
        EXPECT_TRUE(emulated->consumer(17).isEmpty());
    }
    qunsetenv("ZARVO_GPIO_LABEL");
    qunsetenv("ZARVO_GPIO_CHIP");
}

// libgpiod opens the chip's file blocking before it checks it, where a
// terminal without carrier would hold the opening: a file that is not a GPIO
// chip is refused before that, named by path (below /dev/) or by name (a
// file in /dev/), with what it is. Each opening runs under a watchdog, so
// one that waits fails the test instead of hanging it.
TEST(GpioLine, AFileThatIsNoChipIsRefusedBeforeItIsOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::Fifo fifo(dir.filePath(QStringLiteral("fifo")));
    ASSERT_TRUE(fifo.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(writeText(plain, "0"));

    struct Case {
        QString chip;
        std::string error;
    };
    const QString fifoByPath = QStringLiteral("/dev/..") + fifo.path();
    const QString fifoByName = QStringLiteral("..") + fifo.path();
    const Case cases[] = {
        {fifoByPath, fifoByPath.toStdString() + " is a FIFO"},
        {fifoByName, "/dev/" + fifoByName.toStdString() + " is a FIFO"},
        {QStringLiteral("/dev/..") + plain, "/dev/.." + plain.toStdString() + " is a plain file"},
        {QStringLiteral("null"), "/dev/null is another device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip.toStdString());
        GpioLine line(GpioSettings{c.chip, 0, false});
        EXPECT_EQ(test::errorWithin(5s, [&] { line.open(); }, [&] { fifo.openReader(); }),
                  "Cannot open GPIO chip " + c.chip.toStdString() + ": " + c.error + ", not a GPIO chip");
        EXPECT_FALSE(line.isOpen());
    }
}

} // namespace
} // namespace zarvo
