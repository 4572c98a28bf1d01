// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputSettings.h"


#include "Error.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zarvo {
namespace {

// Each test works on one ini file in a temporary directory, reading it through an IniFile with
// loadOutputSetup and loadTxWatchdogMinutes or writing it with saveOutputSetup. The put and get
// helpers handle the raw bytes without IniFile, so tests can plant hand-edited text and check
// exactly what a save leaves on disk. Results are compared as whole OutputSetup values, so a field
// that changes unexpectedly fails a test as surely as one that does not change.
class OutputSettingsTest : public ::testing::Test {
protected:
    QString Path() const { return dir_.filePath("zarvo.ini"); }

    // Opening with WriteOnly truncates, so every call replaces the whole file. The QFile closes on
    // return, which flushes the bytes before an IniFile opens the same path. A failed ASSERT
    // leaves only this function: the test is marked failed, but its caller carries on.
    void put(const QByteArray& bytes) const
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // An unreadable file gives a marker text instead of an empty array, so it can't pass for an
    // empty file in a comparison.
    QByteArray get() const
    {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // GoogleTest builds a new fixture for each test, so each starts with an empty directory, which
    // is removed with the fixture.
    QTemporaryDir dir_;
};

// A setup in which every value differs from its default.
OutputSetup EditedSetup()
{
    OutputSetup setup;
    setup.com[0] = {SerialKeyLine::Dtr, false, true};
    // The braces above assign the whole entry and put the device they omit back to its default, so
    // the device has to be set after them.
    setup.com[0].device = "/dev/ttyUSB1";
    setup.com[3] = {SerialKeyLine::Both, true, true, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1JXA-if00-port0"};
    setup.com[7] = {SerialKeyLine::Rts, false, false};
    setup.cat = {3073, "/dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0", 38400};
    setup.cat.dataBits = 8;
    setup.cat.handshake = "None";
    setup.cat.rtsState = "OFF";
    setup.cm108 = {"/dev/hidraw3", 5};
    setup.gpio = {"gpiochip4", 0, true, "pinctrl-rp1"};
    return setup;
}

TEST_F(OutputSettingsTest, MissingFileGivesTheDefaults)
{
    const IniFile ini(Path());
    EXPECT_EQ(loadOutputSetup(ini), OutputSetup{});
    EXPECT_EQ(loadTxWatchdogMinutes(ini), 0);
}

TEST_F(OutputSettingsTest, SaveAndLoadRoundTripKeepingTheRestOfTheFile)
{
    // COM2 starts as DTR here but keeps its default in the setup to be saved, so the save has to
    // overwrite its line with RTS.
    const QByteArray before = "; my station\n"
                              "[ZARVO]\n"
                              "OutputPort=11\n"
                              "[Devices]\n"
                              "COM1=/dev/ttyUSB1\n"
                              "[COM2]\n"
                              "; inverted interface\n"
                              "Line=dtr\n";
    put(before);
    IniFile ini(Path());
    const OutputSetup setup = EditedSetup();
    saveOutputSetup(ini, setup, 90);

    EXPECT_EQ(loadOutputSetup(ini), setup);
    EXPECT_EQ(loadTxWatchdogMinutes(ini), 90);
    EXPECT_EQ(ini.readString(u"ZARVO", u"OutputPort"), "11");
    EXPECT_EQ(ini.readString(u"Devices", u"COM1"), "/dev/ttyUSB1");
    const QByteArray after = get();
    // Existing sections stay in place and gain their missing keys at the end: TxWatchdog follows
    // OutputPort, and COM2 to COM8 follow COM1 under Devices. In [COM2] the line's value changes
    // below its comment. [COM1] is new, so it comes after the sections that were already there.
    EXPECT_TRUE(after.startsWith("; my station\n[ZARVO]\nOutputPort=11\nTxWatchdog=90\n"
                                 "[Devices]\nCOM1=/dev/ttyUSB1\nCOM2=\nCOM3=\n"
                                 "COM4=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1JXA-if00-port0\n"
                                 "COM5=\nCOM6=\nCOM7=\nCOM8=\n[COM2]\n; inverted interface\n"
                                 "Line=RTS\nKeyedLevel=1\nOtherLine=0\n[COM1]\n"))
        << after.toStdString();

    // Back to the defaults: every key is written, so the file states each one.
    saveOutputSetup(ini, OutputSetup{});
    EXPECT_EQ(loadOutputSetup(ini), OutputSetup{});
    EXPECT_EQ(loadTxWatchdogMinutes(ini), 90) << "the two-argument save leaves the watchdog alone";
    const QByteArray defaults = get();
    // Each text holds a section header and its keys without a gap, so the order of the keys is
    // checked along with their values.
    for (const char* line : {"[COM8]\nLine=RTS\nKeyedLevel=1\nOtherLine=0\n",
                             "[CAT]\nModel=2\nPort=localhost:4532\nSpeed=0\nDataBits=0\nStopBits=0\n"
                             "Handshake=\nDTR=\nRTS=\n",
                             "[CM108]\nDevice=/dev/hidraw0\nPin=3\n",
                             "[GPIO]\nChip=gpiochip0\nChipLabel=\nLine=17\nActiveLow=0\n"}) {
        EXPECT_TRUE(defaults.contains(line)) << line;
    }
}

TEST_F(OutputSettingsTest, HandEditedValuesFallBackOneByOne)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::function<void(OutputSetup&)> expected; // applied to the defaults
    };
    // Each case lists only what should differ from the defaults. A rejected value falls back
    // alone: Line=CTS in COM4 becomes RTS, while KeyedLevel=0 and OtherLine=1 beside it still
    // count.
    const Case cases[] = {
        {"key lines in any letter case, blanks around",
         "[COM1]\nLine=dtr\n[com2]\nline =  BoTh \n[COM3]\nLine=Rts\n",
         [](OutputSetup& s) {
             s.com[0].line = SerialKeyLine::Dtr;
             s.com[1].line = SerialKeyLine::Both;
         }},
        {"unknown key line: RTS, the entry's other keys kept",
         "[COM4]\nLine=CTS\nKeyedLevel=0\nOtherLine=1\n[COM5]\nLine=\n[COM6]\nLine=DTR RTS\n",
         [](OutputSetup& s) { s.com[3] = {SerialKeyLine::Rts, false, true}; }},
        {"booleans: any integer but 0 is on, text is the default",
         "[COM1]\nKeyedLevel=$0\nOtherLine=-1\n[COM2]\nKeyedLevel=yes\nOtherLine=2\n"
         "[COM3]\nKeyedLevel=off\nOtherLine=true\n[GPIO]\nActiveLow=7\n",
         [](OutputSetup& s) {
             // $0 is hexadecimal zero, so the keyed level goes off, and -1 is not zero, so the
             // other line goes on. COM3 has no line here, because "off" and "true" are text and
             // leave both defaults.
             s.com[0] = {SerialKeyLine::Rts, false, true};
             s.com[1].otherLineOn = true;
             s.gpio.activeLow = true;
         }},
        {"sections beyond COM1-COM8 are no entries", "[COM0]\nLine=DTR\n[COM9]\nLine=DTR\n",
         [](OutputSetup&) {}},
        {"devices: blanks go, \"default\" in any case is the entry's own port",
         "[Devices]\nCOM1= /dev/ttyUSB0 \nCOM2=Default\nCOM3=\nCOM9=/dev/ttyUSB9\n",
         [](OutputSetup& s) { s.com[0].device = "/dev/ttyUSB0"; }},
        {"pin 0: pin 3, device kept", "[CM108]\nDevice=/dev/hidraw7\nPin=0\n",
         [](OutputSetup& s) { s.cm108.device = "/dev/hidraw7"; }},
        {"pin 9: pin 3", "[CM108]\nPin=9\n", [](OutputSetup&) {}},
        {"pin $5 follows the integer rules", "[CM108]\nPin=$5\n",
         [](OutputSetup& s) { s.cm108.pin = 5; }},
        {"pin 8, empty device: the default device", "[CM108]\nDevice=\nPin=8\n",
         [](OutputSetup& s) { s.cm108.pin = 8; }},
        {"model -5: model 2, port and speed kept",
         "[CAT]\nModel=-5\nPort=/dev/ttyUSB0\nSpeed=4800\n",
         [](OutputSetup& s) {
             s.cat.port = "/dev/ttyUSB0";
             s.cat.speed = 4800;
         }},
        {"model 0, negative speed, empty port: defaults", "[CAT]\nModel=0\nPort=\nSpeed=-1\n",
         [](OutputSetup&) {}},
        {"CAT serial settings in any letter case",
         "[CAT]\nDataBits=7\nStopBits=$2\nHandshake= xonxoff\nDTR=on\nRTS=Off\n",
         [](OutputSetup& s) {
             s.cat.dataBits = 7;
             s.cat.stopBits = 2;
             // The loaded text has the accepted spelling, not the file's: " xonxoff" loses its
             // blank and becomes "XONXOFF".
             s.cat.handshake = "XONXOFF";
             s.cat.dtrState = "ON";
             s.cat.rtsState = "OFF";
         }},
        {"CAT serial settings Hamlib does not know: the model's own",
         "[CAT]\nDataBits=9\nStopBits=3\nHandshake=RTS\nDTR=1\nRTS=high\n", [](OutputSetup&) {}},
                {"model in hexadecimal, odd speed kept", "[CAT]\nModel=0x7D1\nSpeed=250000\n",
         [](OutputSetup& s) {
             // 0x7D1 is 7 * 256 + 13 * 16 + 1 = 2001.
             s.cat.model = 2001;
             s.cat.speed = 250000;
         }},
        {"model beyond 32 bits, text speed: defaults", "[CAT]\nModel=99999999999\nSpeed=fast\n",
         [](OutputSetup&) {}},
        {"GPIO line -3: line 17, chip kept", "[GPIO]\nChip=gpiochip2\nLine=-3\n",
         [](OutputSetup& s) { s.gpio.chip = "gpiochip2"; }},
        {"GPIO line 0, empty chip: the default chip", "[gpio]\nCHIP=\nline=0\n",
         [](OutputSetup& s) { s.gpio.line = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("[ZARVO]\nOutputPort=3\n" + c.text);
        OutputSetup expected;
        c.expected(expected);
        EXPECT_EQ(loadOutputSetup(IniFile(Path())), expected);
    }
}

TEST_F(OutputSettingsTest, WatchdogMinutesOutsideADayReadAsOff)
{
    // A day has 1440 minutes, and that limit is included. One minute more reads as 0 instead of
    // being cut back to 1440.
    const std::pair<const char*, int> cases[] = {
        {"30", 30}, {"1440", 1440}, {"$3C", 60}, {"0", 0},
        {"1441", 0}, {"-1", 0}, {"", 0}, {"half an hour", 0},
    };
    for (const auto& [text, minutes] : cases) {
        SCOPED_TRACE(text);
        // The QByteArray has to come first, since two plain character pointers can't be added.
        put(QByteArray("[ZARVO]\nTxWatchdog=") + text + "\n");
        EXPECT_EQ(loadTxWatchdogMinutes(IniFile(Path())), minutes);
    }
}

TEST_F(OutputSettingsTest, SaveThatCannotBeWrittenChangesNothing)
{
    const QByteArray before = "[CAT]\nModel=2\n";
    put(before);
    IniFile ini(Path());
    // Everything but the chip can be written, and the model is 3073 against the file's 2. A save
    // that checked each value only on reaching it could leave some of the new keys behind.
    OutputSetup setup = EditedSetup();
    setup.gpio.chip = "gpiochip0\ngpiochip1"; // no line break fits a value
    EXPECT_THROW(saveOutputSetup(ini, setup, 5), Error);
    EXPECT_EQ(get(), before) << "no key may be written when one cannot be";
}

} // namespace
} // namespace zarvo
