// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds of output as each layer lists them: the output list, the
// settings each entry is set up with, and the settings file's sections.

#include "AppOutputKinds.h"
#include "OutputKinds.h"
#include "OutputSettings.h"
#include "PttOutput.h"
#include "PttLines.h"
#include "support/Printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <type_traits>

namespace zarvo {
namespace {

TEST(OutputKindsTest, TheListNamesEveryEntryInItsPlace)
{
    // The settings file stores the chosen entry by its place: none moves.
    const char* const names[] = {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4",
                                 "COM5", "COM6", "COM7", "COM8", "CAT",  "CM108", "GPIO"};
    ASSERT_EQ(kPortCount, int(std::size(names)));
    for (int index = 0; index < kPortCount; ++index) {
        SCOPED_TRACE(index);
        EXPECT_STREQ(outputName(index), names[index]);
        const OutputPlace place = outputPlace(index);
        ASSERT_NE(place.kind, nullptr);
        EXPECT_EQ(firstIndexOf(place.kind->name) + place.entry, index);
    }
    for (const int outside : {-1, kPortCount, 1000}) {
        SCOPED_TRACE(outside);
        EXPECT_STREQ(outputName(outside), "");
        EXPECT_EQ(outputPlace(outside).kind, nullptr);
    }
    EXPECT_EQ(firstIndexOf("LPT"), 0);
    EXPECT_EQ(firstIndexOf("no such kind"), -1);
}

// Changes the settings of entry `entry` of `Kind` from their defaults. A
// kind with settings and no case here does not compile.
template <class Kind>
void EditEntry(OutputSetup& setup, int entry)
{
    if constexpr (std::is_same_v<Kind, ComKind>)
        setup.com[std::size_t(entry)] = {SerialKeyLine::Both, false, true};
    else if constexpr (std::is_same_v<Kind, CatKind>)
        setup.cat = {3073, "/dev/ttyUSB0", 19200};
    else if constexpr (std::is_same_v<Kind, Cm108Kind>)
        setup.cm108 = {"/dev/hidraw5", 4};
    else if constexpr (std::is_same_v<Kind, GpioKind>)
        setup.gpio = {"gpiochip2", 5, true};
    else
        static_assert(!kHasSettings<Kind>, "every kind with settings has a case here");
}

// Row by row as kOutputKinds: the kind's edit, or null for a kind without
// settings.
using Edit = void (*)(OutputSetup& setup, int entry);
constexpr auto kEdits = kindTable<Edit>([]<class Kind>() -> Edit {
    if constexpr (kHasSettings<Kind>)
        return EditEntry<Kind>;
    else
        return nullptr;
});

class OutputKindsFileTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }

    QList<QByteArray> Lines(const QString& name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>{};
    }

    // The sections in which two files written with the same keys in the same
    // order differ.
    static QStringList ChangedSections(const QList<QByteArray>& before, const QList<QByteArray>& after)
    {
        QStringList sections;
        QString section;
        for (qsizetype line = 0; line < std::max(before.size(), after.size()); ++line) {
            const QByteArray text = line < after.size() ? after[line] : QByteArray();
            if (text.startsWith('['))
                section = QString::fromLatin1(text.mid(1, text.indexOf(']') - 1));
            if ((line < before.size() ? before[line] : QByteArray()) != text && !sections.contains(section))
                sections.append(section);
        }
        return sections;
    }

    QTemporaryDir dir_;
};

// platform/PttLines.cpp has a row for exactly the kinds whose back-end the
// system makes.
TEST(OutputKindsTest, TheSystemMakesTheBackEndsOfItsKindsAndNoOthers)
{
    const OutputSetup setup;
    for (int index = 0; index < kPortCount; ++index) {
        SCOPED_TRACE(outputName(index));
        const bool bySystem = outputPlace(index).kind->makeLine == makeSystemLine;
        EXPECT_EQ(makePttLine(index, setup) != nullptr, bySystem);
    }
}

// A COM entry's serial component is made for that entry's own options, so
// that the device Setup shows (under test, before OK) is the one opened.
TEST(OutputKindsTest, AComEntrysComponentIsMadeForItsOwnDevice)
{
    struct NoIo final : PortIo {
        void PortWriteByte(std::uint32_t, std::uint8_t) override {}
    } io;
    struct ClosedSerial final : SerialComponent {
        void SetComNumber(std::uint16_t) override {}
        void SetOpen(bool) override {}
        bool SetRTS(bool) override { return true; }
        bool SetDTR(bool) override { return true; }
        void SetHangUpOnClose(bool) override {}
        bool isOpen() const override { return false; }
    };
    QStringList devices;
    const auto factory = outputLineFactory(
        io,
        [&](const SerialLineOptions& options) -> std::unique_ptr<SerialComponent> {
            devices << options.device;
            return std::make_unique<ClosedSerial>();
        },
        nullptr);
    OutputSetup setup;
    setup.com[1].device = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    for (const int index : {firstIndexOf("COM") + 1, firstIndexOf("COM")})
        factory(index, setup);
    EXPECT_EQ(devices, (QStringList{setup.com[1].device, QString()}));
}

TEST_F(OutputKindsFileTest, EachEntryIsSetUpWithAndSavedAsItsOwnSettings)
{
    IniFile defaults(Path("defaults.ini"));
    saveOutputSetup(defaults, OutputSetup{});
    const QList<QByteArray> defaultLines = Lines("defaults.ini");

    for (int index = 0; index < kPortCount; ++index) {
        SCOPED_TRACE(outputName(index));
        OutputSetup setup;
        const OutputPlace place = outputPlace(index);
        const auto row = std::size_t(place.kind - kOutputKinds.data());
        const bool edited = kEdits[row] != nullptr;
        if (edited)
            kEdits[row](setup, place.entry);
        EXPECT_EQ(edited, kAppOutputKinds[row].load != nullptr) << "a kind with settings has keys";

        // Only the entry whose settings changed is set up again.
        for (int other = 0; other < kPortCount; ++other) {
            EXPECT_EQ(outputSettingsDiffer(other, OutputSetup{}, setup), edited && other == index)
                << "set up with the settings of " << outputName(other);
        }
        if (!edited)
            continue;

        // Its keys go to the section named after it, and come back from there.
        const QString name = QStringLiteral("entry%1.ini").arg(index);
        IniFile ini(Path(name));
        saveOutputSetup(ini, setup);
        EXPECT_EQ(ChangedSections(defaultLines, Lines(name)), QStringList{outputName(index)});
        EXPECT_EQ(loadOutputSetup(ini), setup);
    }
}

} // namespace
} // namespace zarvo
