// SPDX-License-Identifier: GPL-3.0-or-later
// The platform choice before Qt starts, over the environments a desktop or a
// headless machine gives the program.

#include "QtPlatform.h"
#include "SystemError.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace zarvo {
namespace {

constexpr const char* kVariables[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};

// Puts the three variables back as the test program found them.
struct PlatformTest : ::testing::Test {
    std::optional<QByteArray> saved[3];

    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            if (qEnvironmentVariableIsSet(kVariables[i]))
                saved[i] = qgetenv(kVariables[i]);
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 3; ++i)
            set(kVariables[i], saved[i] ? saved[i]->constData() : nullptr);
    }
    static void set(const char* name, const char* value)
    {
        if (value)
            qputenv(name, QByteArray(value));
        else
            qunsetenv(name);
    }
};

// nullptr: unset.
struct Case {
    const char* name;
    const char* qtPlatform;
    const char* display;
    const char* waylandDisplay;
    bool goesOn;
    const char* qtPlatformAfter;
};

constexpr Case kCases[] = {
    {"user's platform without a display", "offscreen", nullptr, nullptr, true, "offscreen"},
    {"user's platform on Wayland with XWayland", "wayland", ":0", "wayland-0", true, "wayland"},
    {"X11", nullptr, ":0", nullptr, true, nullptr},
    {"Wayland with XWayland goes to xcb", nullptr, ":0", "wayland-0", true, "xcb"},
    {"empty platform counts as unset", "", ":0", "wayland-0", true, "xcb"},
    {"Wayland without XWayland", nullptr, nullptr, "wayland-0", true, nullptr},
    {"Wayland with an empty DISPLAY", nullptr, "", "wayland-0", true, nullptr},
    {"no display", nullptr, nullptr, nullptr, false, nullptr},
    {"empty variables are no display", "", "", "", false, ""},
};

TEST_F(PlatformTest, ChoiceOverTheEnvironment)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        set("QT_QPA_PLATFORM", c.qtPlatform);
        set("DISPLAY", c.display);
        set("WAYLAND_DISPLAY", c.waylandDisplay);
        std::ostringstream message;

        EXPECT_EQ(chooseQtPlatform("./zarvo", message), c.goesOn);

        EXPECT_EQ(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), c.qtPlatformAfter != nullptr);
        if (c.qtPlatformAfter) {
            EXPECT_EQ(qgetenv("QT_QPA_PLATFORM").toStdString(), c.qtPlatformAfter);
        }
        // The display variables are the user's and stay as they were.
        EXPECT_EQ(qEnvironmentVariableIsSet("DISPLAY"), c.display != nullptr);
        EXPECT_EQ(qEnvironmentVariableIsSet("WAYLAND_DISPLAY"), c.waylandDisplay != nullptr);

        if (c.goesOn) {
            EXPECT_EQ(message.str(), "");
        } else {
            // One line: what is missing, and the command that starts the
            // program on a virtual display.
            const std::string line = message.str();
            EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
            EXPECT_NE(line.find("DISPLAY"), std::string::npos) << line;
            EXPECT_NE(line.find("WAYLAND_DISPLAY"), std::string::npos) << line;
            EXPECT_NE(line.find("xvfb-run ./zarvo"), std::string::npos) << line;
        }
    }
}

// A system message after a colon: English starts in lower case, other
// languages keep their capitals (a German noun), abbreviations keep theirs.
TEST(SystemMessageTest, KeepsTheCaseOfLanguagesOtherThanEnglish)
{
    const struct {
        const char* locale;
        const char* text;
        const char* expected;
    } cases[] = {
        {"C", "Connection refused", "connection refused"},
        {"C.UTF-8", "No such device", "no such device"},
        {"en_GB.UTF-8", "Permission denied", "permission denied"},
        {"C", "IO error", "IO error"},
        {"de_DE.UTF-8", "Verbindungsaufbau abgelehnt", "Verbindungsaufbau abgelehnt"},
        {"fr_FR.UTF-8", "Connexion refusée", "Connexion refusée"},
        {nullptr, "Connection refused", "connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale ? c.locale : "no locale");
        EXPECT_EQ(afterColon(QString::fromUtf8(c.text), c.locale), QString::fromUtf8(c.expected));
    }
}

} // namespace
} // namespace zarvo
