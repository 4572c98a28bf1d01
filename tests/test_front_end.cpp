// SPDX-License-Identifier: GPL-3.0-or-later
// The rigctl front end of the program's window: started by the creation
// steps where [Server] turns it on, keying the station through the engine,
// stopped by the close steps. Linux only: the Windows build has no network
// module and starts no front end.
#include "Main.h"

#include "ServerSettings.h"
#include "support/FakeClockSync.h"
#include "support/Fakes.h"
#include "support/ModalBoxes.h"
#include "support/Station.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using fake::CallLog;
using fake::Lines;
using test::Station;

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A folder holding the driver file and the settings, and the window made as
// the program makes it, keying fake outputs that log what reaches the lines.
struct FrontEndTest : ::testing::Test {
    QTemporaryDir dir;
    QString settings = dir.filePath(QStringLiteral("zarvo.ini"));
    CallLog log;
    fake::Clock clock;
    fake::ClockSync clockSync{{true, std::chrono::milliseconds(12)}};
    std::vector<std::unique_ptr<Station>> stations;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeFile(dir.filePath(kDriverFileName), {});
    }
    std::unique_ptr<TForm_Main> create()
    {
        stations.push_back(std::make_unique<Station>(log, clock));
        auto form = std::make_unique<TForm_Main>(stations.back()->engine, clockSync, settings);
        form->setDriverFolder(dir.path());
        form->FormCreate();
        EXPECT_TRUE(stations.back()->settle());
        QCoreApplication::processEvents();
        return form;
    }
};

// [Server] Enabled=1: the front end listens from the creation steps on, and
// a client's T 1 keys the station through the engine, answered once the line
// is keyed, with the field's hint naming the client. A port that another
// program holds is said in the error box, and the window keys on.
TEST_F(FrontEndTest, TheRigctlFrontEndStartsWithTheWindowOrSaysWhyItCannotListen)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = holder.serverPort();
    quint16 free = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        free = probe.serverPort();
    }
    for (const quint16 port : {taken, free}) {
        SCOPED_TRACE(port == taken ? "taken" : "free");
        writeFile(settings, "[ZARVO]\nOutputPort=0\n[Server]\nEnabled=1\nListen=127.0.0.1:" + QByteArray::number(port) + "\n");
        test::ModalBoxes boxes;
        auto form = create();
        if (port == taken) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text,
                      QStringLiteral("The rigctl front end cannot listen on 127.0.0.1:%1: "
                                     "The bound address is already in use.").arg(port));
            EXPECT_EQ(form->frontEnd(), nullptr);
            continue;
        }
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text.toStdString();
        ASSERT_NE(form->frontEnd(), nullptr);
        QTcpSocket client;
        client.setProxy(QNetworkProxy::NoProxy);
        client.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        QByteArray answers;
        const auto ask = [&](const QByteArray& line, const QByteArray& answer) {
            answers.clear();
            client.write(line + '\n');
            return QTest::qWaitFor([&] {
                answers += client.readAll();
                return answers.endsWith('\n');
            }) && answers == answer;
        };
        EXPECT_TRUE(ask("t", "0\n")) << answers.toStdString();
        log.clear();
        EXPECT_TRUE(ask("T 1", "RPRT 0\n")) << answers.toStdString();
        EXPECT_EQ(log.lines(), Lines{"write 0x37A 0xF"}) << "answered once LPT1 is keyed";
        EXPECT_TRUE(ask("t", "1\n")) << answers.toStdString();
        const QString name = clientName(client.localAddress(), client.localPort());
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->Label_Time->toolTip().contains("Keyed for " + name); }))
            << form->Label_Time->toolTip().toStdString();
        EXPECT_TRUE(ask("T 0", "RPRT 0\n")) << answers.toStdString();
        EXPECT_EQ(log.lines(), (Lines{"write 0x37A 0xF", "write 0x37A 0xA"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Label_Time->toolTip().contains("Keyed for"); }));
        form->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }))
            << "the close steps stop the front end";
    }
}

} // namespace
} // namespace zarvo
