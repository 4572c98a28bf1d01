// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowScale.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Checks how a window scale is parsed from text, loaded from and saved to an ini file, and handed
// to Qt through QT_SCALE_FACTOR. Parsing yields no value for a percentage that is not offered,
// while loading falls back to 100. The environment part changes process-wide state, so its test
// puts the variable back at the end.
TEST(WindowScaleTest, OnlyTheOfferedPercentagesAreScales)
{
    // A lenient number parser would take "200.0", "+200" and "0x64" (100 in hexadecimal); here
    // they must give no value.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"100", 100}, {"125", 125}, {"150", 150}, {"200", 200}, {"300", 300},
        {" 200 ", 200}, {"200%", 200}, {"200 %", 200},
        {"", std::nullopt}, {"0", std::nullopt}, {"175", std::nullopt}, {"2", std::nullopt},
        {"200.0", std::nullopt}, {"+200", std::nullopt}, {"-200", std::nullopt}, {"0x64", std::nullopt},
        {"double", std::nullopt}, {"%", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(windowScaleFrom(QString::fromLatin1(text)), expected);
    }
}

TEST(WindowScaleTest, TheSettingsFileGivesTheScaleOrTheDefaultAndASaveReadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("zarvo.ini"));
    const std::pair<const char*, int> cases[] = {
        {"", 100},
        {"[ZARVO]\nScale=150   ; a little larger\n", 150},
        {"[ZARVO]\nScale=250\n", 100},
        {"[ZARVO]\nScale=big\n", 100},
        {"[Other]\nScale=200\n", 100},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        QFile file(path);
        // Truncating drops the previous case's text, and the close below flushes the new text
        // before IniFile reads the path.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        EXPECT_EQ(loadWindowScale(IniFile(path)), expected);
    }
    // The file still holds the last case, which loads as 100, so reading 300 through a fresh
    // IniFile proves the save reached the disk.
    IniFile ini(path);
    saveWindowScale(ini, 300);
    EXPECT_EQ(loadWindowScale(IniFile(path)), 300);
}

// The factor is set while the application object is made, on top of one the
// desktop set, and the environment is as it was afterwards.
TEST(WindowScaleTest, TheEnvironmentCarriesTheFactorUntilRestored)
{
    // qgetenv gives an empty array for an unset variable too, so whether it was set is kept
    // separately.
    const QByteArray before = qgetenv("QT_SCALE_FACTOR");
    const bool wasSet = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
    qunsetenv("QT_SCALE_FACTOR");
    {
        WindowScaleEnvironment scale(200);
        EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "2");
        scale.restore();
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_SCALE_FACTOR"));
    }
    qputenv("QT_SCALE_FACTOR", "1.5");
    {
        // 1.5 times 200 % gives 3. Without a call to restore(), the end of the scope must bring
        // 1.5 back.
        WindowScaleEnvironment scale(200);
        EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "3");
    }
    EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "1.5");
    {
        WindowScaleEnvironment scale(100);
        EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "1.5") << "100 % leaves the desktop's factor alone";
    }
    if (wasSet)
        qputenv("QT_SCALE_FACTOR", before);
    else
        qunsetenv("QT_SCALE_FACTOR");
}

} // namespace
} // namespace zarvo
