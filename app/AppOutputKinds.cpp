// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppOutputKinds.h"

#include "OutputPages.h"
#include "OutputSettings.h"

#include <algorithm>

namespace zarvo {
namespace {

SerialKeyLine keyLineFrom(const QString& text, SerialKeyLine fallback)
{
    for (const SerialKeyLine line : {SerialKeyLine::Rts, SerialKeyLine::Dtr, SerialKeyLine::Both}) {
        if (text.compare(serialKeyLineName(line), Qt::CaseInsensitive) == 0)
            return line;
    }
    return fallback;
}

// A text value, with the default for an empty one.
QString textOr(const IniFile& ini, const QString& section, QStringView key, const QString& fallback)
{
    const QString text = ini.readString(section, key);
    return text.isEmpty() ? fallback : text;
}

// An integer value, with the default for one that `valid` refuses.
template <typename Valid>
int integerOr(const IniFile& ini, const QString& section, QStringView key, int fallback, Valid valid)
{
    const int value = ini.readInteger(section, key, fallback);
    return valid(value) ? value : fallback;
}

// Hamlib's words for a CAT serial port's handshake and control lines.
const QStringList kCatHandshakes = {QStringLiteral("None"), QStringLiteral("XONXOFF"), QStringLiteral("Hardware")};
const QStringList kCatLineStates = {QStringLiteral("ON"), QStringLiteral("OFF")};

// One of `words` as `text` gives it in any letter case, blanks around; any
// other text is the empty one, the model's own setting.
QString wordOf(const QString& text, const QStringList& words)
{
    for (const QString& word : words) {
        if (text.trimmed().compare(word, Qt::CaseInsensitive) == 0)
            return word;
    }
    return {};
}

QString number(int value)
{
    return QString::number(value);
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The COM entries' devices stand in [Devices], as COM1 to COM8.
const QString kDevicesSection = QStringLiteral("Devices");

void loadCom(const IniFile& ini, const QString& section, int entry, OutputSetup& setup)
{
    SerialLineOptions& com = setup.com[std::size_t(entry)];
    com.line = keyLineFrom(ini.readString(section, u"Line"), com.line);
    com.keyedLevel = ini.readBool(section, u"KeyedLevel", com.keyedLevel);
    com.otherLineOn = ini.readBool(section, u"OtherLine", com.otherLineOn);
    com.device = serialDeviceFrom(ini.readString(kDevicesSection, section));
}

void saveCom(const OutputSetup& setup, int entry, const QString& section, QList<IniValue>& values)
{
    const SerialLineOptions& com = setup.com[std::size_t(entry)];
    values.append({section, QStringLiteral("Line"), serialKeyLineName(com.line)});
    values.append({section, QStringLiteral("KeyedLevel"), flag(com.keyedLevel)});
    values.append({section, QStringLiteral("OtherLine"), flag(com.otherLineOn)});
    values.append({kDevicesSection, section, com.device});
}

void loadCat(const IniFile& ini, const QString& section, int, OutputSetup& setup)
{
    CatSettings& cat = setup.cat;
    cat.model = integerOr(ini, section, u"Model", cat.model, [](int model) { return model > 0; });
    cat.port = textOr(ini, section, u"Port", cat.port);
    cat.speed = integerOr(ini, section, u"Speed", cat.speed, [](int speed) { return speed >= 0; });
    cat.dataBits = integerOr(ini, section, u"DataBits", cat.dataBits,
                             [](int bits) { return bits == 0 || bits == 7 || bits == 8; });
    cat.stopBits = integerOr(ini, section, u"StopBits", cat.stopBits,
                             [](int bits) { return bits == 0 || bits == 1 || bits == 2; });
    cat.handshake = wordOf(ini.readString(section, u"Handshake"), kCatHandshakes);
    cat.dtrState = wordOf(ini.readString(section, u"DTR"), kCatLineStates);
    cat.rtsState = wordOf(ini.readString(section, u"RTS"), kCatLineStates);
}

void saveCat(const OutputSetup& setup, int, const QString& section, QList<IniValue>& values)
{
    values.append({section, QStringLiteral("Model"), number(setup.cat.model)});
    values.append({section, QStringLiteral("Port"), setup.cat.port});
    values.append({section, QStringLiteral("Speed"), number(setup.cat.speed)});
    values.append({section, QStringLiteral("DataBits"), number(setup.cat.dataBits)});
    values.append({section, QStringLiteral("StopBits"), number(setup.cat.stopBits)});
    values.append({section, QStringLiteral("Handshake"), setup.cat.handshake});
    values.append({section, QStringLiteral("DTR"), setup.cat.dtrState});
    values.append({section, QStringLiteral("RTS"), setup.cat.rtsState});
}

void loadCm108(const IniFile& ini, const QString& section, int, OutputSetup& setup)
{
    Cm108Settings& cm108 = setup.cm108;
    cm108.device = textOr(ini, section, u"Device", cm108.device);
    cm108.pin = integerOr(ini, section, u"Pin", cm108.pin, [](int pin) { return pin >= 1 && pin <= 8; });
}

void saveCm108(const OutputSetup& setup, int, const QString& section, QList<IniValue>& values)
{
    values.append({section, QStringLiteral("Device"), setup.cm108.device});
    values.append({section, QStringLiteral("Pin"), number(setup.cm108.pin)});
}

void loadGpio(const IniFile& ini, const QString& section, int, OutputSetup& setup)
{
    GpioSettings& gpio = setup.gpio;
    gpio.chip = textOr(ini, section, u"Chip", gpio.chip);
    gpio.chipLabel = textOr(ini, section, u"ChipLabel", gpio.chipLabel);
    gpio.line = integerOr(ini, section, u"Line", gpio.line, [](int line) { return line >= 0; });
    gpio.activeLow = ini.readBool(section, u"ActiveLow", gpio.activeLow);
}

void saveGpio(const OutputSetup& setup, int, const QString& section, QList<IniValue>& values)
{
    values.append({section, QStringLiteral("Chip"), setup.gpio.chip});
    values.append({section, QStringLiteral("ChipLabel"), setup.gpio.chipLabel});
    values.append({section, QStringLiteral("Line"), number(setup.gpio.line)});
    values.append({section, QStringLiteral("ActiveLow"), flag(setup.gpio.activeLow)});
}

} // namespace

constexpr std::array<AppOutputKind, std::size(kOutputKinds)> kAppOutputKinds = {{
    {"LPT", "", nullptr, nullptr, makeParallelPage},
    {"COM", "COM", loadCom, saveCom, makeSerialPage},
    {"CAT", "CAT", loadCat, saveCat, makeCatPage},
    {"CM108", "CM108", loadCm108, saveCm108, makeCm108Page},
    {"GPIO", "GPIO", loadGpio, saveGpio, makeGpioPage},
}};

namespace {

// Row by row, the same kinds as kOutputKinds; a kind has a section exactly
// when it reads and writes keys.
constexpr bool rowsMatchTheKinds()
{
    for (std::size_t row = 0; row < kAppOutputKinds.size(); ++row) {
        const AppOutputKind& kind = kAppOutputKinds[row];
        const bool keys = kind.load && kind.save;
        if (kind.kind != kOutputKinds[row].name || keys != (std::string_view(kind.section) != "")
            || (!keys && (kind.load || kind.save)))
            return false;
    }
    return true;
}
static_assert(rowsMatchTheKinds(), "kAppOutputKinds follows kOutputKinds row by row");

} // namespace

const OutputKind& outputKindOf(const AppOutputKind& row)
{
    return kOutputKinds[std::size_t(&row - kAppOutputKinds.data())];
}

QString settingsSection(const AppOutputKind& row, int entry)
{
    QString section = QString::fromLatin1(row.section);
    if (outputKindOf(row).entries > 1)
        section += QString::number(entry + 1);
    return section;
}

} // namespace zarvo
