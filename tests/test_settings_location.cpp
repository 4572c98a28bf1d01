// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsLocation.h"

#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zarvo {
namespace {

// Checks where the settings file is placed, first as a pure decision and then on a real disk. The
// table hands settingsPathFor its surroundings as values, so none of the listed paths has to
// exist. The fixture tests call it with the executable's path alone, which brings in the real
// folder permissions and XDG_CONFIG_HOME. For them the variable points into a temporary folder, so
// the user's own configuration is not touched, and it is put back after each test.
struct LocationCase {
    const char* name;
    const char* executable;
    SettingsSurroundings surroundings;
    const char* expected;
};

TEST(SettingsLocationTest, ChoosesTheFileBesideTheExecutableOrBelowTheConfigurationFolder)
{
    // The surroundings start with whether the executable's folder is writable, then
    // XDG_CONFIG_HOME and the home folder. The fourth value is given only in the last row, where
    // it outweighs the first: the folder is writable, yet the result is below /root/.config. With
    // "/" as home the path must begin with one slash, not two.
    const LocationCase cases[] = {
        {"a writable folder keeps the file beside the executable",
         "/home/me/.local/opt/zarvo/zarvo", {true, "/home/me/cfg", "/home/me"},
         "/home/me/.local/opt/zarvo/zarvo.ini"},
        {"beside a renamed executable the file takes its name",
         "/home/me/bin/zarvo.bin", {true, "", "/home/me"}, "/home/me/bin/zarvo.ini"},
        {"a system folder uses XDG_CONFIG_HOME",
         "/usr/lib/zarvo/zarvo", {false, "/home/me/cfg", "/home/me"}, "/home/me/cfg/zarvo/zarvo.ini"},
        {"XDG_CONFIG_HOME with a trailing slash",
         "/usr/lib/zarvo/zarvo", {false, "/home/me/cfg/", "/home/me"}, "/home/me/cfg/zarvo/zarvo.ini"},
        {"XDG_CONFIG_HOME unset or empty means ~/.config",
         "/usr/lib/zarvo/zarvo", {false, "", "/home/me"}, "/home/me/.config/zarvo/zarvo.ini"},
        {"a relative XDG_CONFIG_HOME is ignored",
         "/usr/lib/zarvo/zarvo", {false, "cfg", "/home/me"}, "/home/me/.config/zarvo/zarvo.ini"},
        {"the configuration file's name does not follow a renamed executable",
         "/usr/lib/zarvo/zarvo-test", {false, "", "/home/me"}, "/home/me/.config/zarvo/zarvo.ini"},
        {"root's home is /", "/usr/lib/zarvo/zarvo", {false, "", "/"}, "/.config/zarvo/zarvo.ini"},
        {"below /usr, root too uses the configuration folder though it may write there",
         "/usr/lib/zarvo/zarvo", {true, "", "/root", true}, "/root/.config/zarvo/zarvo.ini"},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settingsPathFor(QString::fromUtf8(c.executable), c.surroundings),
                  QString::fromUtf8(c.expected));
    }
}

// The real check and the folder it creates, in temporary folders only.
class SettingsLocationOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Both reads must come before the variable is overwritten. The flag is needed because an
        // unset variable and an empty one both read as empty bytes, and TearDown has to tell them
        // apart.
        savedConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        hadConfigHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a value left behind would reach the
        // tests that run later.
        if (hadConfigHome_)
            qputenv("XDG_CONFIG_HOME", savedConfigHome_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // Only composes the path. The folder does not exist until something creates it, which lets the
    // tests check who does.
    QString configHome() const { return dir_.filePath(QStringLiteral("config")); }
    QString inConfigHome() const { return configHome() + QStringLiteral("/zarvo/zarvo.ini"); }

    QTemporaryDir dir_;
    QByteArray savedConfigHome_;
    bool hadConfigHome_ = false;
};

TEST_F(SettingsLocationOnDiskTest, AUserOwnedFolderKeepsTheFileBesideTheExecutable)
{
    // No such file is created; the answer depends on the folder, which this user owns and may
    // write.
    const QString executable = dir_.filePath(QStringLiteral("zarvo"));
    EXPECT_EQ(settingsPathFor(executable), dir_.filePath(QStringLiteral("zarvo.ini")));
    EXPECT_FALSE(QFileInfo::exists(configHome())) << "nothing is created below XDG_CONFIG_HOME";
}

TEST_F(SettingsLocationOnDiskTest, AMissingFolderGivesTheConfigurationFileAndCreatesItsFolder)
{
    const QString executable = dir_.filePath(QStringLiteral("gone/zarvo"));
    // Taken before settingsPathFor runs, as that call creates the configuration folder and would
    // hide whether the check alone had done so.
    const SettingsSurroundings surroundings = currentSettingsSurroundings(executable);
    EXPECT_FALSE(surroundings.executableFolderWritable);
    EXPECT_EQ(surroundings.xdgConfigHome, configHome());
    EXPECT_FALSE(QFileInfo::exists(configHome())) << "the check alone creates nothing";

    EXPECT_EQ(settingsPathFor(executable), inConfigHome());
    EXPECT_TRUE(QFileInfo(configHome() + QStringLiteral("/zarvo")).isDir());
    EXPECT_FALSE(QFileInfo::exists(inConfigHome())) << "the file itself is the first save's";
}

TEST_F(SettingsLocationOnDiskTest, AReadOnlyFolderGivesTheConfigurationFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write every folder, so no folder is read-only for this process";
    const QString folder = dir_.filePath(QStringLiteral("system"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Read and enter for everyone, write for nobody, not even the owner this test runs as.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    EXPECT_EQ(settingsPathFor(folder + QStringLiteral("/zarvo")), inConfigHome());
    EXPECT_TRUE(QFileInfo(configHome() + QStringLiteral("/zarvo")).isDir());
    // Gives the owner write access again before the temporary folder is removed, since entries in
    // a folder without it cannot be deleted.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
} // namespace zarvo
