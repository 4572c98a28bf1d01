// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <optional>
#include <random>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

// Readable failure messages: texts as UTF-8, bytes as escaped C strings.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the global namespace,
// where QByteArray is declared. Inside zarvo, a failed comparison of file contents would not use
// it.
void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"';
    // The last two branches sort bytes whether or not char is signed: one from 0x80 up is either
    // negative and misses the lower bound, or positive and misses the upper. So 0xEF is printed as
    // \xef, and a NUL as \x00 instead of ending the text.
    for (const char c : bytes) {
        if (c == '\n')
            *out << "\\n";
        else if (c == '\r')
            *out << "\\r";
        else if (c == '"' || c == '\\')
            *out << '\\' << c;
        else if (c >= 0x20 && c < 0x7F)
            *out << c;
        else
            *out << "\\x" << QByteArray(1, c).toHex().constData();
    }
    *out << '"';
}

namespace zarvo {
namespace {

using namespace Qt::StringLiterals;

// The fallback handed to the reads. No case stores 77 or expects it from a conversion, so getting
// 77 back means that the fallback was taken.
constexpr int kDefault = 77;

// The text is a plain UTF-16 literal, so the table can be constexpr and can hold digits from
// outside ASCII, which must not count as digits.
struct ConversionCase {
    const char16_t* text;
    int expected;
};

// Leading spaces, one sign and a "$", "x" or "0x" prefix are accepted; anything left over after
// the digits gives the fallback. A sign has to come before the prefix, so "-$10" is -16 but "$-3"
// is no number.
TEST(IniValueTest, StrToIntDefFollowsTheIntegerRules)
{
    // Decimal and hexadecimal have different ranges. Decimal must fit a signed int, so 2147483648
    // fails, while hexadecimal may fill 32 bits, so $80000000 is INT_MIN. The limit is on the
    // value and not on the number of digits: $000000001 has nine and is 1. Negation wraps:
    // $FFFFFFFF is -1, so with a minus it is 1, and -0x80000000 stays INT_MIN.
    constexpr ConversionCase cases[] = {
        {u"3", 3}, {u"+3", 3}, {u"0003", 3}, {u"   3", 3},
        {u"$3", 3}, {u"x3", 3}, {u"X3", 3}, {u"0x3", 3}, {u"0X3", 3},
        {u"-1", -1}, {u"0", 0}, {u"-0", 0}, {u"+0x10", 16},
        {u"$ff", 255}, {u"$aBcD", 0xABCD}, {u"$000000001", 1},
        {u"2147483647", INT_MAX}, {u"-2147483648", INT_MIN},
        {u"$FFFFFFFF", -1}, {u"$80000000", INT_MIN}, {u"$7FFFFFFF", INT_MAX},
        // A sign before a hexadecimal number negates its 32 bits.
        {u"-$10", -16}, {u"-$FFFFFFFF", 1}, {u"-0x80000000", INT_MIN},
        // Out of range.
        {u"2147483648", kDefault}, {u"-2147483649", kDefault},
        {u"$100000000", kDefault}, {u"99999999999999999999999", kDefault},
        // Not an integer by these rules.
        {u"", kDefault}, {u" ", kDefault}, {u"3.0", kDefault}, {u"3a", kDefault},
        {u"three", kDefault}, {u"3 ", kDefault}, {u"\t3", kDefault}, {u"- 3", kDefault},
        {u"+", kDefault}, {u"-", kDefault}, {u"$", kDefault}, {u"0x", kDefault},
        {u"--3", kDefault}, {u"+-3", kDefault}, {u"$-3", kDefault}, {u"0x-3", kDefault},
        {u"$g", kDefault}, {u"1e3", kDefault}, {u"00x3", kDefault}, {u"%11", kDefault},
        {u"&17", kDefault}, {u"\u0663", kDefault}, {u"\uFF13", kDefault},
    };
    for (const ConversionCase& c : cases) {
        // Without a length, fromUtf16 reads up to the terminating NUL, so a case in this table
        // cannot contain a NUL itself.
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(strToIntDef(text, kDefault), c.expected);
    }
}

// Only the part after the last dot of the file name is replaced, so "zarvo.tar.gz" keeps ".tar". A
// dot in a folder name does not count, and a final dot is an empty extension: "zarvo." becomes
// "zarvo.ini" without a second dot.
TEST(IniPathForTest, ReplacesOrAddsTheExtension)
{
    constexpr std::pair<const char*, const char*> cases[] = {
        {"/opt/z/zarvo", "/opt/z/zarvo.ini"},
        {"/a.b/zarvo", "/a.b/zarvo.ini"},
        {"/x/zarvo.bin", "/x/zarvo.ini"},
        {"/x/zarvo.tar.gz", "/x/zarvo.tar.ini"},
        {"/x/zarvo.", "/x/zarvo.ini"},
    };
    for (const auto& [executable, expected] : cases) {
        SCOPED_TRACE(executable);
        EXPECT_EQ(iniPathFor(QString::fromUtf8(executable)), QString::fromUtf8(expected));
    }
}

// A UTF-16 settings file as Windows programs write it: the byte order mark,
// then the text's code units in that order.
QByteArray utf16File(QStringView text, bool littleEndian)
{
    // The mark is the code unit U+FEFF, so its low byte FF comes first in little endian.
    QByteArray bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const QChar c : text) {
        // Splitting the unit by value makes the result independent of the host's byte order:
        // U+00C4 gives C4 00 or 00 C4. No text conversion takes place, so an unpaired surrogate
        // comes through unchanged, and appending single chars keeps the zero bytes.
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder of its
// own, which QTemporaryDir deletes with its contents at the end. Tests describe a file's whole
// content with put, let an IniFile work on it, and compare the whole content again with get.
class IniFileTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Replaces the whole content; an existing file is truncated, not recreated. The ASSERT macros
    // need a void function, and a failure leaves only this function, not the calling test. The
    // QFile closes on return, so the bytes are in the file before an IniFile opens it.
    void put(const QString& name, const QByteArray& bytes) const
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The marker text tells a file that cannot be opened from an empty one. It also lets a test
    // compare before and after for names that are a folder or do not exist.
    QByteArray get(const QString& name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Hidden and System are needed to list dot files, pipes and dangling links as well; otherwise
    // something left behind by a save could go unnoticed. The names come back sorted, so expected
    // lists have to be in that order too.
    QStringList entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                           | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
};

// No file exists at first, so the first write has to create it together with its section header,
// and each later write adds its key below the previous one. A new file gets LF line ends, and a
// bool is stored as 0 or 1.
TEST_F(IniFileTest, FirstStartWritesTheInitialFileExactly)
{
    IniFile ini(Path("zarvo.ini"));
    ini.writeInteger(u"ZARVO", u"OutputPort", 0);
    ini.writeInteger(u"ZARVO", u"Period", 1);
    ini.writeBool(u"ZARVO", u"TX1st", false);
    ini.writeInteger(u"ZARVO", u"Left", 197);
    ini.writeInteger(u"ZARVO", u"Top", 110);

    EXPECT_EQ(get("zarvo.ini"), "[ZARVO]\nOutputPort=0\nPeriod=1\nTX1st=0\nLeft=197\nTop=110\n");
    EXPECT_EQ(entries(), QStringList{"zarvo.ini"}) << "no temporary file may stay behind";
    EXPECT_EQ(ini.readInteger(u"ZARVO", u"Period", kDefault), 1);
    EXPECT_EQ(ini.readInteger(u"ZARVO", u"Top", kDefault), 110);
    // The fallback is the opposite of the stored value, so false can only come from the file.
    EXPECT_FALSE(ini.readBool(u"ZARVO", u"TX1st", true));
}

// A large file from elsewhere: its sections are found wherever they stand
// (the first of repeated keys counts, across repeated sections), and one
// IniFile reads the file once, keeping its values until it writes.
TEST_F(IniFileTest, ALargeFileIsReadOnceAndItsKeysFoundWhereverTheyStand)
{
    // A section takes 31 bytes plus the digits of its number, so 4 MiB hold more than 100000 of
    // them. That makes sure Other5 and Other99 exist, and puts the second [zarvo] far behind the
    // first.
    QByteArray other;
    for (int section = 0; other.size() < 4 * 1024 * 1024; ++section)
        other += "[Other" + QByteArray::number(section) + "]\nLeft=7\nName=some value\n";
    // The repeated keys at the end carry other values on purpose: a reader that let the last one
    // win would return 9 and 8 instead of 1 and 7.
    put("zarvo.ini", "[ZARVO]\nLeft=1\n" + other + "[zarvo]\nLeft=9\nTop=3\n[Other5]\nLeft=8\n");

    IniFile ini(Path("zarvo.ini"));
    EXPECT_EQ(ini.readInteger(u"ZARVO", u"Left", kDefault), 1) << "the first of repeated keys";
    EXPECT_EQ(ini.readInteger(u"ZARVO", u"Top", kDefault), 3) << "from the section's second occurrence";
    EXPECT_EQ(ini.readInteger(u"Other5", u"Left", kDefault), 7);
    EXPECT_EQ(ini.readInteger(u"OTHER99", u"Left", kDefault), 7);
    EXPECT_EQ(ini.readString(u"Other5", u"Missing", QStringLiteral("none")), QStringLiteral("none"));

    // The file is changed behind the back of the open IniFile, which shows whether a read goes to
    // the file or to the values kept in memory.
    put("zarvo.ini", "[ZARVO]\nLeft=2\n");
    EXPECT_EQ(ini.readInteger(u"ZARVO", u"Left", kDefault), 1) << "kept from the first read";
    EXPECT_EQ(IniFile(Path("zarvo.ini")).readInteger(u"ZARVO", u"Left", kDefault), 2)
        << "a new IniFile reads afresh";
    // The write has to start from the file as it is now. If it started from the kept text, it
    // would bring back the old 4 MiB and lose the Left=2 that was written in between.
    ini.writeInteger(u"ZARVO", u"Top", 5);
    EXPECT_EQ(ini.readInteger(u"ZARVO", u"Left", kDefault), 2) << "its own write reads the file again";
    EXPECT_EQ(ini.readInteger(u"ZARVO", u"Top", kDefault), 5);
}

TEST_F(IniFileTest, ReadsHandEditedFiles)
{
    // The literal is split after \x9C because a hexadecimal escape takes in as many hex digits as
    // follow, and the "b" and "e" of "ber" are such digits. \x84 needs no split, as "r" is none.
    const QByteArray text = "; station settings\n"
                            "Orphan=1\n"
                            "[ zarvo ]\n"
                            "  outputport =  3  \n"
                            "Period\n"
                            "TX1st=\n"
                            "#Left=9\n"
                            ";Top=9\n"
                            "Left=5\n"
                            "left=6\n"
                            "[Devices]            ; hand-written\n"
                            "COM1=/dev/ttyUSB0\t# the rig\n"
                            "COM2=  ; empty, with a comment\n"
                            "COM3=a;b#c ;; d\n"
                            "COM4=;x\n"
                            "COM5=#5 #five\n"
                            "\xC3\x84rger = \xC3\x9C" "ber\n"
                            "Top=7\n"
                            "[ZARVO]\n"
                            "Top=8\n"
                            "Period=4\n"
                            "[Other\n"
                            "Left=2";
    // nullopt means that the key must not be found, which is different from an empty text:
    // "TX1st=" is present and reads as empty.
    struct Case {
        const char16_t* section;
        const char16_t* key;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {u"ZARVO", u"OutputPort", "3"},        // any letter case, blanks around
        {u"ZARVO", u"Period", "4"},            // a line without "=" is no key
        {u"ZARVO", u"TX1st", ""},              // present but empty
        {u"ZARVO", u"Left", "5"},              // comments skipped, first one counts
        {u"ZARVO", u"Top", "8"},               // the section appears twice
        {u"Devices", u"COM1", "/dev/ttyUSB0"},  // a ";" or "#" after a blank ends the value
        {u"Devices", u"COM2", ""},
        {u"Devices", u"COM3", "a;b#c"},         // not after a blank: part of the value
        {u"Devices", u"COM4", ";x"},
        {u"Devices", u"COM5", "#5"},
        {u"DEVICES", u"top", "7"},
        {u"devices", u"\u00E4RGER", "\u00DCber"}, // outside ASCII too
        {u"Other", u"Left", "2"},              // header without "]", no final line end
        {u"ZARVO", u"Orphan", std::nullopt},   // before the first section
        {u"ZARVO", u"#Left", std::nullopt},
        {u"ZARVO", u"COM1", std::nullopt},
        {u"Missing", u"Left", std::nullopt},
    };
    // Each line end, in UTF-8 with its byte order mark and in UTF-16 with
    // either byte order.
    const std::pair<const char*, const char*> lineEnds[] = {{"\n", "LF"}, {"\r\n", "CRLF"}, {"\r", "CR"}};
    // The number selects the encoding in the loop below: 0 for UTF-8, otherwise UTF-16, little
    // endian for 1 and big endian for 2.
    const std::pair<const char*, int> encodings[] = {{"UTF-8", 0}, {"UTF-16LE", 1}, {"UTF-16BE", 2}};
    for (const auto& [lineEnd, lineEndName] : lineEnds) {
        for (const auto& [encodingName, encoding] : encodings) {
            // replace changes the array in place, so it works on a copy; the LF text is needed
            // again for the next combination.
            const QByteArray lines = QByteArray(text).replace("\n", lineEnd);
            put("zarvo.ini", encoding == 0 ? "\xEF\xBB\xBF" + lines
                                           : utf16File(QString::fromUtf8(lines), encoding == 1));
            // One object answers the whole table of cases, and it is const: reading does not need
            // a writable IniFile.
            const IniFile ini(Path("zarvo.ini"));
            for (const Case& c : cases) {
                SCOPED_TRACE((QString::fromUtf16(c.section) + "/" + QString::fromUtf16(c.key) + " "
                              + lineEndName + " " + encodingName).toStdString());
                // The same marker serves as the fallback and as the expectation for nullopt. It
                // does not occur in the file, so a key found by mistake fails the comparison even
                // when its value is empty.
                EXPECT_EQ(ini.readString(c.section, c.key, "<missing>"), c.expected.value_or("<missing>"));
            }
        }
    }
}

// The text goes through the integer rules, so "$10" is 16 and therefore true, while the word
// "true" is no integer and gives the fallback. "true" and the empty value appear with both
// fallbacks, because one alone could not tell the fallback from a fixed answer.
TEST_F(IniFileTest, BooleanIsAnyNonZeroInteger)
{
    struct Case {
        const char* text;
        bool fallback;
        bool expected;
    };
    constexpr Case cases[] = {
        {"TX1st=1", false, true}, {"TX1st=2", false, true}, {"TX1st=-1", false, true},
        {"TX1st=$10", false, true}, {"TX1st=0", true, false},
        {"TX1st=true", false, false}, {"TX1st=true", true, true},
        {"TX1st=", false, false}, {"TX1st=", true, true}, {"Other=1", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " fallback " << c.fallback);
        put("zarvo.ini", QByteArray("[ZARVO]\n") + c.text + "\n");
        EXPECT_EQ(IniFile(Path("zarvo.ini")).readBool(u"ZARVO", u"TX1st", c.fallback), c.expected);
    }
}

TEST_F(IniFileTest, JunkAndOddFilesReadAsDefaults)
{
    // The standard fixes the output of mt19937 for a given seed, so the noise is the same on every
    // run and a failure can be repeated.
    std::mt19937 random(20240601);
    QByteArray noise(64 * 1024, '\0');
    for (char& byte : noise)
        byte = char(random());

    // The _ba suffix keeps the length of a literal with NULs in it; a conversion from a plain C
    // string would stop at the first one. In the last case the leading line end closes the last
    // line of the noise, so that the header starts a line of its own.
    const std::pair<QByteArray, int> cases[] = {
        {noise, kDefault},
        {QByteArray(4096, '\0'), kDefault},
        {QByteArray(4 * 1024 * 1024, 'x'), kDefault},
        {"[ZARVO]\nLeft=" + QByteArray(4 * 1024 * 1024, '9') + "\n", kDefault},
        {"[ZARVO]\nLeft=5\0\n"_ba, kDefault},      // nothing may follow the digits
        {"[ZARVO]\0Left=5\n"_ba, kDefault},        // one line: a header and junk
        {noise + "\n\0\0\n[ZARVO]\nLeft=5\n"_ba, 5}, // junk lines do not stop the reader
    };
    for (const auto& [bytes, expected] : cases) {
        // Only the first bytes go into the trace, as a case can be 4 MiB long.
        SCOPED_TRACE(bytes.left(24).toHex().toStdString());
        put("zarvo.ini", bytes);
        EXPECT_EQ(IniFile(Path("zarvo.ini")).readInteger(u"ZARVO", u"Left", kDefault), expected);
    }

    // A missing file, a folder, a pipe (whose reading would block) and a
    // dangling link read as defaults.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
    // Opening a pipe for reading waits for a writer, and there is none here. A reader that did not
    // check the kind of file first would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe.ini")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(Path("nowhere.ini"), Path("dangling.ini")));
    for (const char* name : {"missing.ini", "folder.ini", "pipe.ini", "dangling.ini"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IniFile(Path(name)).readInteger(u"ZARVO", u"Left", kDefault), kDefault);
    }
}

// before and after are the complete bytes of the file, so a change to any other line, blank or
// line end shows up as well.
struct WriteCase {
    const char* name;
    QByteArray before;
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
    QByteArray after;
};

// A replaced value leaves the rest of its line alone: "  period = 3  " becomes "  period = 1  ",
// with the key spelled as in the file and not as the caller gave it. A missing key goes behind the
// last key of the section's first occurrence, ahead of the comments and blank lines that follow.
TEST_F(IniFileTest, WriteChangesOnlyItsKey)
{
    // Added lines take over the file's own line end, and a last line without one gets it first; a
    // file with no line end at all, such as a bare "[ZARVO]", gets LF. A value that starts with
    // ";" must lose the blanks after "=", because a ";" behind a blank would start a comment and
    // the value would read back empty.
    const WriteCase cases[] = {
        {"value replaced in place, other lines kept",
         "; keep me\n\n[Devices]\nCOM1=/dev/ttyUSB0\n\n[zarvo]\n  period = 3  \nUnknown=x\n"
         "# old position\n[Other]\nPeriod=9\n",
         u"ZARVO", u"Period", u"1",
         "; keep me\n\n[Devices]\nCOM1=/dev/ttyUSB0\n\n[zarvo]\n  period = 1  \nUnknown=x\n"
         "# old position\n[Other]\nPeriod=9\n"},
        {"missing key added after the section's last key",
         "[ZARVO]\nOutputPort=4\n# old position\n\n[Other]\nA=1\n",
         u"ZARVO", u"Left", u"197",
         "[ZARVO]\nOutputPort=4\nLeft=197\n# old position\n\n[Other]\nA=1\n"},
        {"missing section added at the end, after a missing final line end",
         "[Devices]\r\nCOM1=/dev/ttyUSB0",
         u"ZARVO", u"Top", u"110",
         "[Devices]\r\nCOM1=/dev/ttyUSB0\r\n[ZARVO]\r\nTop=110\r\n"},
        {"CRLF kept for a replaced and an added line",
         "[ZARVO]\r\nPeriod=3\r\n[Other]\r\nA=1\r\n",
         u"ZARVO", u"Left", u"-1",
         "[ZARVO]\r\nPeriod=3\r\nLeft=-1\r\n[Other]\r\nA=1\r\n"},
        {"CR-only line ends: value replaced",
         "[ZARVO]\rLeft=1\rTop=2\r", u"ZARVO", u"Left", u"197", "[ZARVO]\rLeft=197\rTop=2\r"},
        {"CR-only line ends kept for an added line",
         "[ZARVO]\rPeriod=3\r[Other]\rA=1\r", u"ZARVO", u"Left", u"-1",
         "[ZARVO]\rPeriod=3\rLeft=-1\r[Other]\rA=1\r"},
        {"CR-only file: section added after a last line without line end",
         "[Devices]\rCOM1=/dev/ttyUSB0", u"ZARVO", u"Top", u"110",
         "[Devices]\rCOM1=/dev/ttyUSB0\r[ZARVO]\rTop=110\r"},
        {"key added after a last line without line end",
         "[ZARVO]\nPeriod=3", u"ZARVO", u"Left", u"197", "[ZARVO]\nPeriod=3\nLeft=197\n"},
        {"key added under a bare header",
         "[ZARVO]", u"ZARVO", u"Left", u"197", "[ZARVO]\nLeft=197\n"},
        {"empty value filled", "[ZARVO]\r\nLeft=\r\n", u"ZARVO", u"Left", u"197",
         "[ZARVO]\r\nLeft=197\r\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[ZARVO]\nLeft=1\n", u"ZARVO", u"Left", u"197",
         "\xEF\xBB\xBF[ZARVO]\nLeft=197\n"},
        {"the first of repeated keys is the one written",
         "[ZARVO]\nA=1\n[X]\nLeft=1\n[ZARVO]\nLeft=2\nLeft=3\n", u"ZARVO", u"Left", u"197",
         "[ZARVO]\nA=1\n[X]\nLeft=1\n[ZARVO]\nLeft=197\nLeft=3\n"},
        {"a new key joins the section's first occurrence",
         "[ZARVO]\nA=1\n[X]\n[ZARVO]\nB=2\n", u"ZARVO", u"Left", u"197",
         "[ZARVO]\nA=1\nLeft=197\n[X]\n[ZARVO]\nB=2\n"},
        {"a value's comment kept with its spacing",
         "[ZARVO]\nOutputPort=3      ; COM1: the transceiver's PTT\nLeft = 5\t# x\n", u"ZARVO",
         u"OutputPort", u"10",
         "[ZARVO]\nOutputPort=10      ; COM1: the transceiver's PTT\nLeft = 5\t# x\n"},
        {"an empty value before a comment filled, the comment kept",
         "[Devices]\r\nCOM2=                ; empty: /dev/ttyS1\r\n", u"Devices", u"COM2", u"/dev/ttyUSB1",
         "[Devices]\r\nCOM2=/dev/ttyUSB1                ; empty: /dev/ttyS1\r\n"},
        {"a value emptied, its comment kept", "[ZARVO]\nLeft=197 ;x\n", u"ZARVO", u"Left", u"",
         "[ZARVO]\nLeft= ;x\n"},
        {"a value that starts with \";\" goes right behind \"=\"", "[ZARVO]\nLeft =  1  ; c\n",
         u"ZARVO", u"Left", u";1", "[ZARVO]\nLeft =;1  ; c\n"},
        {"junk kept", "\0\x01\xFFjunk=\0\n"_ba, u"ZARVO", u"Left", u"197",
         "\0\x01\xFFjunk=\0\n[ZARVO]\nLeft=197\n"_ba},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        put("zarvo.ini", c.before);
        IniFile ini(Path("zarvo.ini"));
        ini.writeString(c.section, c.key, QString::fromUtf16(c.value));
        EXPECT_EQ(get("zarvo.ini"), c.after);
        // The bytes alone do not show that the new line means what was asked for. Reading it back
        // checks that the parser gets the same value out of it, for example ";1" from "Left =;1  ;
        // c".
        EXPECT_EQ(ini.readString(c.section, c.key), QString::fromUtf16(c.value));
    }
}

TEST_F(IniFileTest, WriteKeepsUtf16AndItsByteOrderMark)
{
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        std::u16string_view before;
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
        std::u16string_view after;
    };
    // A comment holds letters outside ASCII, an unpaired surrogate and a NUL:
    // it stays unit for unit.
    const Case cases[] = {
        {"value replaced, other lines kept",
         u"; \u00C4rger \xD800\0\r\n[ZARVO]\r\nLeft=1\r\nTop=2\r\n"sv, u"ZARVO", u"Left", u"197",
         u"; \u00C4rger \xD800\0\r\n[ZARVO]\r\nLeft=197\r\nTop=2\r\n"sv},
        {"key added with the file's line end",
         u"[ZARVO]\rLeft=1\r[Other]\rA=1\r"sv, u"ZARVO", u"Top", u"110",
         u"[ZARVO]\rLeft=1\rTop=110\r[Other]\rA=1\r"sv},
        {"section added after a last line without line end, names and value outside ASCII",
         u"[Devices]\r\nCOM1=x"sv, u"Z\u00C4RVO", u"\u00DCber", u"\U0001F4FB \u00FC",
         u"[Devices]\r\nCOM1=x\r\n[Z\u00C4RVO]\r\n\u00DCber=\U0001F4FB \u00FC\r\n"sv},
        {"file of only its byte order mark", u""sv, u"ZARVO", u"Left", u"197",
         u"[ZARVO]\nLeft=197\n"sv},
    };
    // The radio sign U+1F4FB needs two code units, D83D DCFB. The bytes are swapped within each
    // unit, while the order of the two units is the same in both encodings.
    for (const bool littleEndian : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (littleEndian ? " LE" : " BE"));
            put("zarvo.ini", utf16File(c.before, littleEndian));
            IniFile ini(Path("zarvo.ini"));
            ini.writeString(c.section, c.key, QString::fromUtf16(c.value));
            EXPECT_EQ(get("zarvo.ini"), utf16File(c.after, littleEndian));
            EXPECT_EQ(ini.readString(c.section, c.key), QString::fromUtf16(c.value));
        }

        // An odd last byte is no code unit: it stays last, and what is
        // added before it keeps its alignment.
        SCOPED_TRACE(littleEndian ? "odd byte LE" : "odd byte BE");
        // The text has 14 units, so with the mark and the x the file has 31 bytes. The write adds
        // a line end and "Top=110" with its own, 9 units or 18 bytes, and the x must end up as
        // byte 49. Text added behind the x would have its units split across the wrong byte pairs.
        put("zarvo.ini", utf16File(u"[ZARVO]\nLeft=1", littleEndian) + 'x');
        IniFile ini(Path("zarvo.ini"));
        ini.writeInteger(u"ZARVO", u"Top", 110);
        EXPECT_EQ(get("zarvo.ini"), utf16File(u"[ZARVO]\nLeft=1\nTop=110\n", littleEndian) + 'x');
        EXPECT_EQ(ini.readInteger(u"ZARVO", u"Left", kDefault), 1);
        EXPECT_EQ(ini.readInteger(u"ZARVO", u"Top", kDefault), 110);
    }
}

// Places where no settings file can be written, for root too.
TEST_F(IniFileTest, UnwritablePlaceRaisesTheWriteError)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
    put("readonly.ini", "[ZARVO]\nLeft=1\n");
    // The system would not keep root from writing to this file, nor stop a rename over it, so the
    // expected error depends on the permissions being looked at before the write.
    ASSERT_TRUE(QFile::setPermissions(Path("readonly.ini"), QFile::ReadOwner | QFile::ReadGroup
                                                                | QFile::ReadOther));
    // A link to itself has no final target, so resolving it has to end with an error and not go
    // round forever.
    ASSERT_TRUE(QFile::link(Path("loop.ini"), Path("loop.ini")));
    // A plain file in the place of the folder: "plain/zarvo.ini" can be neither opened nor
    // created.
    put("plain", "not a folder");

    for (const char* name : {"folder.ini", "missing/zarvo.ini", "readonly.ini", "loop.ini",
                             "plain/zarvo.ini"}) {
        SCOPED_TRACE(name);
        // For the names that cannot be opened this is the marker from get, so the comparison after
        // the write then says that still nothing readable is there.
        const QByteArray before = get(name);
        IniFile ini(Path(name));
        try {
            ini.writeInteger(u"ZARVO", u"Left", 197);
            // ADD_FAILURE does not leave the test, so the remaining names are still tried.
            ADD_FAILURE() << "the write succeeded";
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), "Unable to write to " + Path(name).toStdString());
        }
        EXPECT_EQ(get(name), before);
    }
    // A failed write must not create the folders of its path either.
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));
}

// Each of these would read back as something else: "Le=ft" as the key "Le", "[Left" as a header, "
// Left" without its blank, a line end as two lines, and "1 ;2" as 1. They have to be refused
// before the file is touched.
TEST_F(IniFileTest, UnwritableNameOrValueRaisesTheWriteError)
{
    const QByteArray before = "[ZARVO]\nLeft=1\n";
    const std::array<const char16_t*, 3> cases[] = {
        {u"ZARVO", u"Le=ft", u"1"}, {u"ZARVO", u"", u"1"},     {u"ZARVO", u" Left", u"1"},
        {u"ZARVO", u"[Left", u"1"}, {u"ZARVO", u";Left", u"1"}, {u"ZARVO", u"#Left", u"1"},
        {u"ZARVO", u"Le\nft", u"1"}, {u"ZA]RVO", u"Left", u"1"}, {u"", u"Left", u"1"},
        {u"ZARVO ", u"Left", u"1"},  {u"ZARVO", u"Left", u"1\n2"}, {u"ZARVO", u"Left", u"1\r"},
        {u"ZARVO", u"Left", u"1 ;2"}, {u"ZARVO", u"Left", u"a\t#b"}, // a comment would start there
    };
    for (const auto& [section, key, value] : cases) {
        SCOPED_TRACE((QString::fromUtf16(section) + "/" + QString::fromUtf16(key) + "="
                      + QString::fromUtf16(value)).toStdString());
        put("zarvo.ini", before);
        IniFile ini(Path("zarvo.ini"));
        // EXPECT_THROW checks only the type of the exception. The inner catch checks its text and
        // then throws it on, as the outer check would otherwise see no exception.
        EXPECT_THROW(
            {
                try {
                    ini.writeString(section, key, QString::fromUtf16(value));
                } catch (const Error& error) {
                    EXPECT_EQ(error.what(), "Unable to write to " + Path("zarvo.ini").toStdString());
                    throw;
                }
            },
            Error);
        EXPECT_EQ(get("zarvo.ini"), before);
    }
}

TEST_F(IniFileTest, RelativePathIsReportedInFull)
{
    // The current folder belongs to the whole process, so it has to be put back for the tests that
    // follow, and before the temporary folder is deleted.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    // Stays empty if the write does not throw, and the comparison at the end then fails.
    std::string message;
    try {
        IniFile(QStringLiteral("missing/zarvo.ini")).writeInteger(u"ZARVO", u"Left", 1);
    } catch (const Error& error) {
        message = error.what();
    }
    // Taken while the temporary folder is still the current one. currentPath can differ from
    // dir_.path() where the path contains a symbolic link, so the expectation is built from
    // currentPath.
    const std::string expected = "Unable to write to " + QDir::currentPath().toStdString()
        + "/missing/zarvo.ini";
    QDir::setCurrent(previous);
    EXPECT_EQ(message, expected);
}

TEST_F(IniFileTest, WriteKeepsPermissions)
{
    // The owner can read and write in each of these modes, so put can open the file again on the
    // next round. The trace prints the mode in decimal: 0640 shows as 416.
    for (const mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0600)}) {
        SCOPED_TRACE(mode);
        put("zarvo.ini", "[ZARVO]\nLeft=1\n");
        const QByteArray path = QFile::encodeName(Path("zarvo.ini"));
        // chmod sets the mode exactly, whereas the mode of a newly created file would be reduced
        // by the umask.
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
        IniFile(Path("zarvo.ini")).writeInteger(u"ZARVO", u"Left", 197);
        struct stat after {};
        ASSERT_EQ(::stat(path.constData(), &after), 0);
        // The mask removes the file type from st_mode and leaves the permission bits together with
        // setuid, setgid and sticky.
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(get("zarvo.ini"), "[ZARVO]\nLeft=197\n");
    }
}

TEST_F(IniFileTest, WriteKeepsTheOwnerWhereAllowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    put("zarvo.ini", "[ZARVO]\nLeft=1\n");
    const QByteArray path = QFile::encodeName(Path("zarvo.ini"));
    // put created the file as root. With another owner and group, a save that puts a new file in
    // the old one's place shows up unless it passes both on.
    ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    IniFile(Path("zarvo.ini")).writeInteger(u"ZARVO", u"Left", 197);
    struct stat after {};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
}

TEST_F(IniFileTest, WriteRemovesOnlyLeftoversOfEndedSaves)
{
    // A process that has come to its end supplies an ID that was really in use but no longer
    // belongs to a running process.
    QProcess ended;
    ended.start("true", {});
    ASSERT_TRUE(ended.waitForStarted());
    // The ID has to be read before waitForFinished, because QProcess returns 0 once the process
    // has ended.
    const QString endedId = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());

    const QString removed = "zarvo.ini.zarvo-save-" + endedId;
    // Each name misses the pattern in one respect: the process still runs, the ID is followed by
    // another character or is absent, the suffix is a different one, or the name belongs to
    // another settings file.
    const QStringList kept = {
        "zarvo.ini.zarvo-save-1",        // process 1 runs
        "zarvo.ini.zarvo-save-" + endedId + "x",
        "zarvo.ini.zarvo-save-",
        "zarvo.ini.backup",
        "other.ini.zarvo-save-" + endedId, // another file's
    };
    for (const QString& name : kept + QStringList{removed})
        put(name, "[ZARVO]\nLeft=1\n");

    IniFile(Path("zarvo.ini")).writeInteger(u"ZARVO", u"Left", 197);

    // The write creates zarvo.ini itself, so it joins the kept names. The list is then sorted to
    // match the order that entries returns.
    QStringList expected = kept + QStringList{"zarvo.ini"};
    expected.sort();
    EXPECT_EQ(entries(), expected);
}

TEST_F(IniFileTest, WriteFollowsSymbolicLinks)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("real"));
    put("real/zarvo.ini", "[ZARVO]\nLeft=1\n");
    // A relative target is resolved from the folder of the link and not from the current one. The
    // first link leads to an existing file, the second to one that the write has to create.
    ASSERT_EQ(::symlink("real/zarvo.ini", QFile::encodeName(Path("zarvo.ini")).constData()), 0);
    ASSERT_EQ(::symlink("real/new.ini", QFile::encodeName(Path("new.ini")).constData()), 0);

    IniFile(Path("zarvo.ini")).writeInteger(u"ZARVO", u"Left", 197);
    IniFile(Path("new.ini")).writeInteger(u"ZARVO", u"Left", 5);

    // If the write had put a regular file in the place of the link, symLinkTarget would be empty
    // here. It returns the absolute path although the link itself is relative.
    EXPECT_EQ(QFileInfo(Path("zarvo.ini")).symLinkTarget(), Path("real/zarvo.ini"));
    EXPECT_EQ(QFileInfo(Path("new.ini")).symLinkTarget(), Path("real/new.ini"));
    EXPECT_EQ(get("real/zarvo.ini"), "[ZARVO]\nLeft=197\n");
    EXPECT_EQ(get("real/new.ini"), "[ZARVO]\nLeft=5\n");
    EXPECT_EQ(entries(), (QStringList{"new.ini", "real", "zarvo.ini"}));
}

TEST_F(IniFileTest, WriteStringsGivesTheTextOfItsWritesOneByOne)
{
    const QByteArray before = "; station\r\n[ZARVO]\r\nPeriod=3\r\n[Devices]\r\nCOM1=/dev/ttyUSB0\r\n";
    // A value replaced, keys added to a section of the file and to a new
    // one, and a key given twice.
    const QList<IniValue> values = {
        {"zarvo", "Period", "1"},   {"ZARVO", "Left", "197"}, {"CAT", "Model", "2"},
        {"CAT", "Port", "host:4532"}, {"ZARVO", "left", "5"},
    };
    put("together.ini", before);
    put("apart.ini", before);
    IniFile(Path("together.ini")).writeStrings(values);
    // One object makes the single writes in turn, so each of them has to build on the result of
    // the one before.
    IniFile apart(Path("apart.ini"));
    for (const IniValue& value : values)
        apart.writeString(value.section, value.key, value.value);
    IniFile(Path("new.ini")).writeStrings(values);

    // The second "left" finds the Left=197 added earlier in the same list and turns it into 5,
    // keeping the first spelling. No second key appears, and the new section goes to the end with
    // the file's CRLF.
    EXPECT_EQ(get("together.ini"), "; station\r\n[ZARVO]\r\nPeriod=1\r\nLeft=5\r\n"
                                   "[Devices]\r\nCOM1=/dev/ttyUSB0\r\n"
                                   "[CAT]\r\nModel=2\r\nPort=host:4532\r\n");
    EXPECT_EQ(get("together.ini"), get("apart.ini"));
    // With no file to follow, the section takes the spelling of the first value that names it,
    // "zarvo", and the lines end in LF.
    EXPECT_EQ(get("new.ini"), "[zarvo]\nPeriod=1\nLeft=5\n[CAT]\nModel=2\nPort=host:4532\n");
    EXPECT_EQ(entries(), (QStringList{"apart.ini", "new.ini", "together.ini"}));
}

TEST_F(IniFileTest, WriteStringsWritesAllOrNothing)
{
    const QByteArray before = "[ZARVO]\nLeft=1\n";
    put("zarvo.ini", before);
    put("readonly.ini", before);
    ASSERT_TRUE(QFile::setPermissions(Path("readonly.ini"), QFile::ReadOwner));
    const IniValue good{"ZARVO", "Left", "197"};
    const IniValue unwritable{"ZARVO", "Top", "1\n2"};

    // The refused value stands between two good ones, so neither what comes before it nor what
    // comes after it may reach the file. The second case has only a good value and fails because
    // of the file instead.
    const std::pair<const char*, QList<IniValue>> cases[] = {
        {"zarvo.ini", {good, unwritable, {"ZARVO", "Period", "1"}}},
        {"readonly.ini", {good}},
    };
    for (const auto& [name, values] : cases) {
        SCOPED_TRACE(name);
        try {
            IniFile(Path(name)).writeStrings(values);
            ADD_FAILURE() << "the write succeeded";
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), "Unable to write to " + Path(name).toStdString());
        }
        EXPECT_EQ(get(name), before);
    }

    IniFile(Path("missing.ini")).writeStrings({});
    EXPECT_FALSE(QFileInfo::exists(Path("missing.ini"))) << "an empty list writes nothing";
}

} // namespace
} // namespace zarvo
