// SPDX-License-Identifier: GPL-3.0-or-later
// The [Server] section read from real settings files: the defaults, each key,
// and a value that cannot be read keeping the server off with its reason.

#include "ServerSection.h"
#include "support/Printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zarvo {
namespace {

// Writes a settings text to a temporary zarvo.ini and has loadServerSection read it back through
// IniFile, so the parsing is tested along with the resulting values. One test compares a file
// without the section against one that sets its keys; the other feeds in one bad line at a time
// and expects a disabled section with a single reason. Nothing carries over between calls, as the
// folder is deleted on return.
ServerSection loadFrom(const QByteArray& text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zarvo.ini"));
    QFile file(path);
    // Not an ASSERT, which gtest allows only in functions returning void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the buffered text; the reader might otherwise find an empty file.
    file.close();
    return loadServerSection(IniFile(path));
}

TEST(ServerSectionTest, DefaultsAndEveryKey)
{
    const ServerSection none = loadFrom("[ZARVO]\nOutputPort=3\n");
    EXPECT_FALSE(none.enabled);
    EXPECT_TRUE(none.refused.isEmpty());
    EXPECT_EQ(none.settings.listenAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(none.settings.port, 4534);
    EXPECT_TRUE(none.settings.allow.isEmpty());
    EXPECT_EQ(none.settings.clientTimeout, 30s);
    EXPECT_EQ(none.settings.maxKeyed, 300s);

    const ServerSection all = loadFrom("[Server]\nEnabled=1\nListen=0.0.0.0:4600\n"
                                       "Allow=192.168.1.0/24 10.0.0.7\nClientTimeoutS=5\nMaxKeyedS=120\n");
    EXPECT_TRUE(all.enabled);
    EXPECT_TRUE(all.refused.isEmpty()) << all.refused.join(u'\n').toStdString();
    EXPECT_EQ(all.settings.listenAddress, QHostAddress(QStringLiteral("0.0.0.0")));
    EXPECT_EQ(all.settings.port, 4600);
    ASSERT_EQ(all.settings.allow.size(), 2);
    EXPECT_EQ(all.settings.allow.at(0), QHostAddress::parseSubnet(QStringLiteral("192.168.1.0/24")));
    EXPECT_EQ(all.settings.clientTimeout, 5s);
    EXPECT_EQ(all.settings.maxKeyed, 120s);
}

TEST(ServerSectionTest, AValueThatCannotBeReadKeepsTheServerOff)
{
    struct Case {
        const char* line;
        const char* reason;
    };
    // The limits are tried from just outside, 0 and 3601, and "5 min" has text after a valid
    // number.
    const Case cases[] = {
        {"Listen=localhost:4534", "[Server] Listen=localhost:4534 is not an address and a port"},
        {"Listen=127.0.0.1", "[Server] Listen=127.0.0.1 is not an address and a port"},
        {"Allow=192.168.1.0/24, everyone", "[Server] Allow=192.168.1.0/24, everyone holds an entry"},
        {"ClientTimeoutS=0", "[Server] ClientTimeoutS=0 is not a number of seconds from 1 to 3600"},
        {"MaxKeyedS=5 min", "[Server] MaxKeyedS=5 min is not a number of seconds from 1 to 3600"},
        {"MaxKeyedS=3601", "[Server] MaxKeyedS=3601 is not a number of seconds from 1 to 3600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Starting from a QByteArray makes each + append; two plain C strings cannot be added.
        const ServerSection section = loadFrom(QByteArray("[Server]\nEnabled=1\n") + c.line + '\n');
        EXPECT_FALSE(section.enabled);
        // Fatal, because at(0) below needs an entry.
        ASSERT_EQ(section.refused.size(), 1);
        // Compares only the beginning, so the reason may go on after the listed text.
        EXPECT_TRUE(section.refused.at(0).startsWith(QLatin1String(c.reason))) << section.refused.at(0).toStdString();
    }
    EXPECT_FALSE(loadFrom("[Server]\nEnabled=yes\n").enabled);
}

} // namespace
} // namespace zarvo
