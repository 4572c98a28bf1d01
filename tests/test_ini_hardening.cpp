// SPDX-License-Identifier: GPL-3.0-or-later
// Proofs for the settings file beyond its unit tests: the integer conversion
// against Free Pascal's StrToIntDef, saves killed at random moments, saves on
// a full file system, and saves in a folder the process may not write (as
// root too). The last three run the helper program save_loop.
#include "IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace zarvo {
namespace {

constexpr int kDefault = 77;

constexpr char kFreePascalProgram[] = R"(program strtoint;
{$mode objfpc}{$H+}
uses SysUtils;
var line: string;
begin
  while not eof(input) do begin
    readln(line);
    writeln(strToIntDef(line, 77));
  end;
end.
)";

QByteArray runToEnd(QProcess& process, const QString& program, const QStringList& arguments,
                    const QByteArray& input = {})
{
    process.start(program, arguments);
    if (!process.waitForStarted())
        return "<did not start>";
    process.write(input);
    process.closeWriteChannel();
    // A bound only against a hung program; a normal run takes well under it.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return "<did not finish>";
    }
    return process.readAllStandardOutput();
}

// Where Free Pascal reads a text otherwise: it takes a tab as a leading blank,
// "%" and "&" as binary and octal prefixes, and wraps values that do not fit
// 32 bits. With at most eight digits a value always fits; the edges of the
// range are tested against this program's own rules instead.
bool readAlikeInFreePascal(std::string_view text)
{
    int digits = 0;
    for (const char c : text) {
        if (c == '\t' || c == '%' || c == '&')
            return false;
        if (std::isxdigit(static_cast<unsigned char>(c)))
            ++digits;
    }
    return digits <= 8;
}

// Texts near the accepted form (blanks, sign, prefix, digits), with now and
// then a character that does not belong.
std::vector<std::string> generatedTexts(int count)
{
    constexpr std::string_view kSigns[] = {"", "", "+", "-"};
    constexpr std::string_view kPrefixes[] = {"", "", "", "$", "x", "X", "0x", "0X", "%", "&"};
    constexpr std::string_view kDigits = "0123456789abcdefABCDEF";
    constexpr std::string_view kStray[] = {" ", "\t", "+", "-", "$", "x", ".", "e", "g", "_", ",", "0x", "%", "&"};
    std::mt19937 random(4711);
    const auto pick = [&random](const auto& choices) {
        return choices[std::uniform_int_distribution<std::size_t>(0, std::size(choices) - 1)(random)];
    };
    std::vector<std::string> texts;
    while (int(texts.size()) < count) {
        std::string text(std::uniform_int_distribution<int>(0, 2)(random), ' ');
        text += pick(kSigns);
        text += pick(kPrefixes);
        const int digits = std::uniform_int_distribution<int>(0, 8)(random);
        const bool decimalOnly = std::bernoulli_distribution(0.6)(random);
        for (int i = 0; i < digits; ++i)
            text += kDigits[std::uniform_int_distribution<std::size_t>(0, decimalOnly ? 9 : kDigits.size() - 1)(random)];
        if (std::bernoulli_distribution(0.2)(random)) {
            const auto at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
            text.insert(at, pick(kStray));
        }
        if (readAlikeInFreePascal(text))
            texts.push_back(text);
    }
    return texts;
}

TEST(IniFreePascalTest, StrToIntDefAgreesWithFreePascal)
{
    const QString fpc = QStandardPaths::findExecutable("fpc");
    if (fpc.isEmpty())
        GTEST_SKIP() << "Free Pascal's compiler fpc is not installed (Debian package fp-compiler)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile source(dir.filePath("strtoint.pas"));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write(kFreePascalProgram);
    }
    QProcess compiler;
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    const QByteArray log = runToEnd(compiler, fpc,
                                    {"-v0", "-FE" + dir.path(), dir.filePath("strtoint.pas")});
    ASSERT_EQ(compiler.exitCode(), 0) << log.toStdString();

    const std::vector<std::string> texts = generatedTexts(20000);
    QByteArray input;
    for (const std::string& text : texts)
        input += QByteArray::fromStdString(text) + '\n';
    QProcess pascal;
    const QList<QByteArray> answers = runToEnd(pascal, dir.filePath("strtoint"), {}, input).split('\n');
    ASSERT_GE(answers.size(), qsizetype(texts.size()));

    int accepted = 0;
    int mismatches = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const int ours = strToIntDef(QString::fromStdString(texts[i]), kDefault);
        const int theirs = answers[qsizetype(i)].toInt();
        accepted += ours != kDefault ? 1 : 0;
        if (ours != theirs && ++mismatches <= 10)
            ADD_FAILURE() << "\"" << texts[i] << "\": " << ours << " here, " << theirs
                          << " in Free Pascal";
    }
    EXPECT_EQ(mismatches, 0);
    // The comparison means something only if many texts are numbers.
    EXPECT_GT(accepted, int(texts.size()) / 4);
}

QByteArray settingsText(char left)
{
    QByteArray text = "[ZARVO]\nOutputPort=3\nLeft=";
    text += left;
    text += '\n';
    // Enough text after the changing value that a partly written file shows.
    for (int i = 0; i < 1000; ++i)
        text += "; padding line " + QByteArray::number(i) + " of the settings file\n";
    text += "[Devices]\nCOM1=/dev/ttyUSB0\n";
    return text;
}

TEST(IniSaveKillTest, KilledSaveLeavesOldOrNewText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("zarvo.ini");
    const QByteArray one = settingsText('1');
    const QByteArray two = settingsText('2');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(one);
    }

    // A killed save may leave its temporary file; the next completed save
    // removes the files of ended processes, so they never pile up.
    const auto leftovers = [&dir] {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeOne("zarvo.ini");
        return names;
    };
    QStringList mayBeLeft;

    std::mt19937 random(1234);
    int sawOne = 0;
    int sawTwo = 0;
    int sawLeftovers = 0;
    constexpr int kKills = 50;
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess saver;
        saver.start(ZARVO_SAVE_LOOP, {"alternate", path, "1000000"});
        ASSERT_TRUE(saver.waitForStarted());
        const qint64 pid = saver.processId();
        // Let a random number of saves complete, then kill at a random
        // moment of the next one.
        const int saves = std::uniform_int_distribution<int>(0, 3)(random);
        int saved = 0;
        bool started = false;
        while (saved < saves || !started) {
            ASSERT_TRUE(saver.waitForReadyRead(10000)) << "the save loop stopped talking";
            while (saver.canReadLine()) {
                if (saver.readLine() == "saved\n")
                    ++saved;
                else
                    started = true;
            }
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1500)(random)));
        ::kill(pid_t(pid), SIGKILL);
        ASSERT_TRUE(saver.waitForFinished());
        ASSERT_EQ(saver.exitStatus(), QProcess::CrashExit) << "the save loop ended before the kill";

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "kill " << kill;
        const QByteArray text = file.readAll();
        sawOne += text == one ? 1 : 0;
        sawTwo += text == two ? 1 : 0;
        ASSERT_TRUE(text == one || text == two)
            << "kill " << kill << " left " << text.size() << " bytes: " << text.left(40).toStdString();
        ASSERT_EQ(IniFile(path).readInteger(u"ZARVO", u"Left", 0), text == one ? 1 : 2);

        if (saved > 0)
            mayBeLeft.clear();
        mayBeLeft << "zarvo.ini.zarvo-save-" + QString::number(pid);
        const QStringList left = leftovers();
        sawLeftovers += int(left.size());
        for (const QString& name : left)
            ASSERT_TRUE(mayBeLeft.contains(name)) << "kill " << kill << " found " << name.toStdString();
    }
    // Both texts seen: the kills fell in different saves.
    EXPECT_GT(sawOne, 0);
    EXPECT_GT(sawTwo, 0);
    RecordProperty("leftovers_seen_after_kills", sawLeftovers);

    IniFile(path).writeInteger(u"ZARVO", u"Left", 1);
    EXPECT_EQ(leftovers().join(u' ').toStdString(), "");
}

// Both ways of saving meet the full disk before a byte of the file changes:
// the replacement in its temporary file, the write in place (the folder is
// locked) when it reserves the space.
TEST(IniFullDiskTest, FullDiskRaisesTheWriteErrorAndKeepsTheOldText)
{
    struct Case {
        const char* name;
        QStringList lockedArgument;
        const char* settingsFolder;
        const char* entries;
    };
    const Case cases[] = {
        {"replaced through a temporary file", {}, "", "filler zarvo.ini"},
        {"written in place in a locked folder", {"locked"}, "/locked", "zarvo.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("mnt"));
        const QString folder = dir.filePath("mnt");

        QProcess helper;
        const QString report = QString::fromUtf8(
            runToEnd(helper, ZARVO_SAVE_LOOP, QStringList{"full-disk", folder} + c.lockedArgument));
        if (helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 77)
            GTEST_SKIP() << "no private tmpfs here: " << report.toStdString();
        ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(helper.exitCode(), 0) << report.toStdString();

        EXPECT_EQ(report.toStdString(), "error: Unable to write to " + folder.toStdString()
                                            + c.settingsFolder + "/zarvo.ini\n"
                                            + "old text: kept\n"
                                            + "entries: " + c.entries + "\n"
                                            + "after freeing space: saved\n");
    }
}

// A settings file that may be written in a folder that may not: no temporary
// file can be made beside it, so it is written in place (the same file, its
// mode kept, no other entry), the new text whole whether it grows or shrinks.
// A read-only file is still refused. save_loop drops the privileges that let
// root write into any folder.
TEST(IniLockedFolderTest, WritableFileInLockedFolderIsWrittenInPlace)
{
    struct Case {
        const char* name;
        QByteArray before;
        mode_t mode;
        const char* key;
        const char* value;
        bool saved;
        QByteArray after;
    };
    const Case cases[] = {
        {"value replaced", "[ZARVO]\nLeft=1\nTop=2\n", 0644, "Left", "197", true,
         "[ZARVO]\nLeft=197\nTop=2\n"},
        {"key added: the text grows", "[ZARVO]\r\nLeft=1\r\n", 0600, "Top", "110", true,
         "[ZARVO]\r\nLeft=1\r\nTop=110\r\n"},
        {"value shortened: the old rest is cut off", "[ZARVO]\nLeft=1970\n; end\n", 0640, "Left",
         "1", true, "[ZARVO]\nLeft=1\n; end\n"},
        {"read-only file refused", "[ZARVO]\nLeft=1\n", 0444, "Left", "197", false,
         "[ZARVO]\nLeft=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
        const QString folder = dir.filePath("locked");
        const QString path = folder + "/zarvo.ini";
        const QByteArray nativePath = QFile::encodeName(path);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.before), c.before.size());
        }
        ASSERT_EQ(::chmod(nativePath.constData(), c.mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(nativePath.constData(), &before), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

        QProcess helper;
        const QByteArray report =
            runToEnd(helper, ZARVO_SAVE_LOOP, {"locked-folder", path, c.key, c.value});
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        if (helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 77)
            GTEST_SKIP() << "cannot drop the privileges over files: " << report.toStdString();
        ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(helper.exitCode(), 0) << report.toStdString();

        EXPECT_EQ(report.toStdString(), c.saved ? std::string("saved\n")
                                                : "error: Unable to write to " + path.toStdString() + "\n");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), c.after.toStdString());
        struct stat after {};
        ASSERT_EQ(::stat(nativePath.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not written in place";
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                         | QDir::NoDotAndDotDot),
                  QStringList{"zarvo.ini"});
    }
}

} // namespace
} // namespace zarvo
