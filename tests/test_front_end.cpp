// SPDX-License-Identifier: GPL-3.0-or-later
// The rigctl front end of the program's window: started by the creation
// steps where [Server] turns it on, keying the station through the engine,
// stopped by the close steps. Linux only: the Windows build has no network
// module and starts no front end.
#include "Main.h"

#include "ServerSettings.h"
#include "SetupDialog.h"
#include "support/FakeClockSync.h"
#include "support/Fakes.h"
#include "support/ModalBoxes.h"
#include "support/RigctlClient.h"
#include "support/Station.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace zarvo {
namespace {

using fake::CallLog;
using fake::Lines;
using test::Station;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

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
    // Runs `inside` on the setup dialog once it shows, then closes it as
    // `inside` left it (OK, or Cancel if it is still open); false when it
    // did not open or `inside` did not run to its end.
    bool withSetup(TForm_Main& form, const std::function<void(SetupDialog&)>& inside)
    {
        bool ran = false;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            SetupDialog* dialog = form.setupDialog();
            if (!dialog || !dialog->isVisible())
                return;
            driver.stop();
            const std::unique_ptr<SetupDialog, void (*)(SetupDialog*)> closer(
                dialog, [](SetupDialog* d) { if (d->isVisible()) d->reject(); });
            inside(*dialog);
            ran = !::testing::Test::HasFatalFailure();
        });
        driver.start(10);
        form.showSetup();
        return ran;
    }
};

template <class Widget>
Widget* child(QWidget& parent, const char* name)
{
    auto* found = parent.findChild<Widget*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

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
        // Esc ends the client's key, and the front end hears of it.
        EXPECT_TRUE(ask("T 1", "RPRT 0\n")) << answers.toStdString();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->frontEndStatus().lastEvent == "Released for " + name + ": Esc"; }))
            << form->frontEndStatus().lastEvent.toStdString();
        EXPECT_TRUE(stations.back()->settle());
        EXPECT_TRUE(ask("t", "0\n")) << answers.toStdString();
        form->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }))
            << "the close steps stop the front end";
    }
}

// The Setup page "Other programs" on the program's own dialog, with the
// front end running and Debian's rigctl -m 2 connected: the page shows what
// the front end does as it does it (the address, the client, its last
// command), warns of a sequence longer than the TX delay budget, keeps a value
// it cannot read as written, will not take an address it cannot read, and
// on OK the front end starts anew on the address saved.
TEST_F(FrontEndTest, TheOtherProgramsPageShowsTheFrontEndLiveAndEditsServer)
{
    const quint16 port = freePort();
    const quint16 moved = freePort();
    ASSERT_TRUE(port != 0 && moved != 0 && port != moved);
    writeFile(settings, "[ZARVO]\nOutputPort=0\nLeadMs=200\n[Sequence]\nStep1=COM2\nStep1Delay=400\n"
                        "[Server]\nEnabled=1\nListen=127.0.0.1:" + QByteArray::number(port) +
                        "\nTxDelayBudgetMs=half a second\nMaxKeyedS=120\n");
    auto form = create();
    ASSERT_NE(form->frontEnd(), nullptr);
    test::RigctlClient rigctl(port);
    rigctl.send("f");
    ASSERT_TRUE(rigctl.waitForLine(QStringLiteral("f 14074000"))) << rigctl.output().toStdString();

    const bool ran = withSetup(*form, [&](SetupDialog& dialog) {
        auto* pages = child<QTabWidget>(dialog, "pages");
        ASSERT_NE(pages, nullptr);
        int tab = -1;
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->tabText(i) == QStringLiteral("Other programs"))
                tab = i;
        }
        ASSERT_GE(tab, 0);
        pages->setCurrentIndex(tab);
        QWidget& page = *pages->widget(tab);
        auto* state = child<QLabel>(page, "serverState");
        auto* clients = child<QLabel>(page, "serverClients");
        auto* lastCommand = child<QLabel>(page, "serverLastCommand");
        auto* warning = child<QLabel>(page, "txDelayWarning");
        auto* listen = child<QLineEdit>(page, "serverListen");
        auto* conflict = child<QLabel>(page, "serverConflict");
        ASSERT_TRUE(state && clients && lastCommand && warning && listen && conflict);
        EXPECT_EQ(state->text(), QStringLiteral("Listening on 127.0.0.1:%1").arg(port));
        EXPECT_TRUE(clients->text().startsWith(QStringLiteral("Clients connected: 127.0.0.1:")))
            << clients->text().toStdString();
        // Live: a command sent while the page shows.
        rigctl.send("F 7074000");
        EXPECT_TRUE(QTest::qWaitFor([&] { return lastCommand->text().contains(QStringLiteral(": F 7074000")); }))
            << lastCommand->text().toStdString();
        bool keptShown = false;
        for (const QLabel* label : page.findChildren<QLabel*>())
            keptShown |= label->isVisible() && label->text().startsWith(QStringLiteral("Not understood: half a second"));
        EXPECT_TRUE(keptShown);
        // 400 ms of steps and 200 ms of lead against the default 500 ms.
        EXPECT_TRUE(warning->isVisible());
        EXPECT_TRUE(warning->text().startsWith(QStringLiteral("The steps' delays and the lead (600 ms) exceed the TX "
                                                             "delay budget (500 ms)")))
            << warning->text().toStdString();
        auto* lead = child<QSpinBox>(dialog, "leadMs");
        ASSERT_NE(lead, nullptr);
        lead->setValue(50);
        EXPECT_FALSE(warning->isVisible()) << "450 ms is within the budget";

        // Test PTT on this page keys the station its clients key: its
        // first step first (the engine's clock stands, so its delay does
        // not pass and the transmitter waits).
        auto* test = child<QPushButton>(dialog, "testPtt");
        auto* testHint = child<QLabel>(dialog, "testPttHint");
        ASSERT_TRUE(test && testHint);
        log.clear();
        QTest::mousePress(test, Qt::LeftButton);
        EXPECT_EQ(testHint->text(), QStringLiteral("Keying Station..."));
        EXPECT_TRUE(stations.back()->settle());
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.lines() == Lines{"rts 1"}; })) << "COM2, the step";
        QTest::mouseRelease(test, Qt::LeftButton);
        EXPECT_TRUE(stations.back()->settle());

        listen->setFocus();
        listen->selectAll();
        QTest::keyClicks(listen, QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(conflict->text().startsWith(QStringLiteral("\"127.0.0.1\" is not an address and a port")))
            << conflict->text().toStdString();
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << "OK does not close on an address it cannot read";
        QTest::keyClicks(listen, QStringLiteral(":%1").arg(moved));
        EXPECT_TRUE(conflict->text().isEmpty());
        dialog.accept();
        EXPECT_FALSE(dialog.isVisible());
    });
    ASSERT_TRUE(ran);
    const QByteArray stored = readFile(settings);
    EXPECT_TRUE(stored.contains("Listen=127.0.0.1:" + QByteArray::number(moved) + "\n")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("TxDelayBudgetMs=half a second\n")) << "kept as written";
    EXPECT_TRUE(stored.contains("Enabled=1\n"));
    EXPECT_TRUE(stored.contains("MaxKeyedS=120\n"));
    ASSERT_NE(form->frontEnd(), nullptr);
    EXPECT_EQ(form->frontEnd()->port(), moved);
    test::RigctlClient again(moved);
    again.send("t");
    EXPECT_TRUE(again.waitForLine(QStringLiteral("t 0"))) << again.output().toStdString();
}

// The machine's own address other than loopback.
QHostAddress ownAddress()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return {};
}

// A connection from an address that Allow does not hold: refused, logged
// once with reason=client and shown on the page.
TEST_F(FrontEndTest, ARefusedConnectionIsLoggedOnceAndShown)
{
    const QHostAddress own = ownAddress();
    if (own.isNull())
        GTEST_SKIP() << "this machine has no IPv4 address beside loopback to connect from";
    const quint16 port = freePort();
    writeFile(settings, "[ZARVO]\nOutputPort=0\n[Server]\nEnabled=1\nListen=0.0.0.0:" + QByteArray::number(port)
                            + "\nAllow=203.0.113.0/24\n");
    auto form = create();
    ASSERT_NE(form->frontEnd(), nullptr);
    std::mutex recordsMutex;
    std::vector<KeyingRecord> records;
    ASSERT_TRUE(stations.back()->engine.call([&] {
        stations.back()->engine.controller().setLogSink([&](const KeyingRecord& record) {
            const std::lock_guard lock(recordsMutex);
            records.push_back(record);
        });
    }, std::chrono::seconds(5)));
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTcpSocket client;
        client.setProxy(QNetworkProxy::NoProxy);
        client.connectToHost(own, port);
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->frontEndStatus().refused == QStringList{own.toString()}; }));
    EXPECT_TRUE(stations.back()->settle());
    {
        const std::lock_guard lock(recordsMutex);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(formatKeyingRecord(records[0]).section(u' ', 1),
                  QStringLiteral("LPT1 step=1 connection-refused reason=client late=0ms detail=\"%1\"").arg(own.toString()));
    }
    const bool ran = withSetup(*form, [&](SetupDialog& dialog) {
        auto* refused = child<QLabel>(dialog, "serverRefused");
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->text(), QStringLiteral("Connections refused from: %1").arg(own.toString()));
    });
    EXPECT_TRUE(ran);
    stations.back()->engine.call([&] { stations.back()->engine.controller().setLogSink({}); }, std::chrono::seconds(5));
}

} // namespace
} // namespace zarvo
