// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target over the settings file's text rules. Each input is the
// whole text of a settings file, read by the program's own reader from a
// file on disk. Besides running the reader and the integer
// conversion on it (the sanitizers catch memory and undefined-behaviour
// faults), it checks the properties the program relies on, and aborts when
// one does not hold:
// - a written value reads back, blanks around it left out, also where its
//   line has a comment after it;
// - a write changes no other key's value;
// - writing the value a key already holds changes no byte;
// - the integer conversion accepts a text whatever the fallback, reads its
//   own written form back, and agrees with plain decimal reading.
#include "IniFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

void require(bool holds, const char* property)
{
    if (!holds) {
        std::fprintf(stderr, "property violated: %s\n", property);
        std::abort();
    }
}

struct Name {
    const char16_t* section;
    const char16_t* key;
};

// Names the seed files use, in other letter cases too, and names outside ASCII.
constexpr std::array<Name, 7> kNames{{
    {u"ZARVO", u"Left"},
    {u"zarvo", u"OUTPUTPORT"},
    {u"ZARVO", u"TX1st"},
    {u"Devices", u"COM1"},
    {u"Other", u"Left"},
    {u"\u00C4rger", u"\u00DCber"},
    {u"ZARVO", u"=odd"}, // not writable: only read
}};

constexpr std::array<const char16_t*, 5> kValues{{u"197", u"-1", u"", u"  padded value ", u"a=b;c[d]"}};

QString trimmedValue(const QString& value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && (value[begin] == u' ' || value[begin] == u'\t'))
        ++begin;
    while (end > begin && (value[end - 1] == u' ' || value[end - 1] == u'\t'))
        --end;
    return value.mid(begin, end - begin);
}

bool sameName(const Name& a, const Name& b)
{
    return QString::fromUtf16(a.section).compare(QString::fromUtf16(b.section), Qt::CaseInsensitive) == 0
        && QString::fromUtf16(a.key).compare(QString::fromUtf16(b.key), Qt::CaseInsensitive) == 0;
}

// Spaces, an optional sign and 1 to 18 decimal digits: the value is plain
// decimal reading, or the fallback when it does not fit 32 bits.
std::optional<std::int64_t> plainDecimal(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    const bool negative = i < text.size() && text[i] == u'-';
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    const qsizetype digits = text.size() - i;
    if (digits < 1 || digits > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return negative ? -value : value;
}

void checkConversion(const QString& text)
{
    const int withSeven = zarvo::strToIntDef(text, 7);
    const int withMinusSeven = zarvo::strToIntDef(text, -7);
    const bool accepted = withSeven != 7 || withMinusSeven != -7;
    if (!accepted)
        return;
    require(withSeven == withMinusSeven, "an accepted text gives its value whatever the fallback");
    require(zarvo::strToIntDef(QString::number(withSeven), 7) == withSeven
                && zarvo::strToIntDef(QString::number(withSeven), -7) == withSeven,
            "the written form of a value reads back");
    if (const auto plain = plainDecimal(text)) {
        const bool fits = *plain >= INT32_MIN && *plain <= INT32_MAX;
        require(fits && withSeven == *plain, "decimal text reads as its value");
    }
}

using Values = std::array<std::optional<QString>, kNames.size()>;

// The names' values as the program reads them from a file holding `text`:
// nothing for a name the file does not hold.
Values valuesIn(const QByteArray& text)
{
    static const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("zarvo.ini"));
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size(),
            "the input is written to a file");
    file.close();
    const zarvo::IniFile ini(path);
    const QString missing = QStringLiteral("\n"); // no value holds a line break
    Values values;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const QString value = ini.readString(QStringView(kNames[i].section), QStringView(kNames[i].key), missing);
        if (value != missing)
            values[i] = value;
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));

    checkConversion(QString::fromUtf8(text));
    checkConversion(QString::fromLatin1(text));

    const Values before = valuesIn(text);
    for (const std::optional<QString>& value : before) {
        if (value)
            checkConversion(*value);
    }

    require(!zarvo::IniFile::withValue(text, kNames.back().section, kNames.back().key, u"1"),
            "a key holding \"=\" is refused");

    // One write per input, its name and value chosen by the input's size, so
    // that every mutation of the length tries another one.
    const std::size_t nameIndex = size % (kNames.size() - 1);
    const Name& name = kNames[nameIndex];
    const QString value = QString::fromUtf16(kValues[(size / kNames.size()) % kValues.size()]);
    const std::optional<QByteArray> updated = zarvo::IniFile::withValue(text, name.section, name.key, value);
    require(updated.has_value(), "a writable name and value are written");

    const Values after = valuesIn(*updated);
    require(after[nameIndex] == trimmedValue(value), "a written value reads back");
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (!sameName(kNames[i], name))
            require(after[i] == before[i], "a write changes no other key");
    }
    if (value == trimmedValue(value))
        require(zarvo::IniFile::withValue(*updated, name.section, name.key, value) == updated,
                "writing the value a key holds changes nothing");
    return 0;
}
