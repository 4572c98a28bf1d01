// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// rigctld serving Hamlib's dummy rig on a free localhost port, for the tests
// of the CAT output: started and ended by the test, reached by the program
// as model 2 (Hamlib NET rigctl), its PTT state read back with rigctl, a
// separate client, as an operator would.

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <chrono>
#include <initializer_list>
#include <utility>

#include <csignal>
#include <sys/prctl.h>

namespace zarvo {

inline quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// rigctld serving the dummy rig on 127.0.0.1:<port>, its PTT read back
// through the rig (`pttType` "RIG") or not at all ("NONE").
class Rigctld {
public:
    explicit Rigctld(quint16 port, QString pttType = QStringLiteral("RIG")) : port_(port), pttType_(std::move(pttType)) {}
    ~Rigctld() { kill(); }

    // Starts it and waits until it listens. Readiness is read from the
    // kernel's socket table, not probed with a connection: rigctld 4.5 can
    // reset a connection it accepts while it is closing another one.
    bool start()
    {
        // Ends with the test program, should it die before it ends rigctld.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start(QStringLiteral("rigctld"),
                       {QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-P"),
                        pttType_, QStringLiteral("-T"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("-t"), QString::number(port_)});
        if (!process_.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(std::chrono::seconds(5));
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            if (hasSocketIn({kListen}))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    void kill()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT); // a stopped one too
        process_.kill();
        process_.waitForFinished(5000);
    }

    void suspend() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(process_.processId()), SIGCONT); }

    QString address() const { return QStringLiteral("localhost:%1").arg(port_); }

    // The PTT state rigctld reports to a client of its own ("0" or "1").
    // The query connects only once rigctld has closed every connection its
    // clients closed, and returns once rigctld has closed the query's own.
    QString ptt() const
    {
        waitUntilClientsClosed();
        QProcess rigctl;
        rigctl.start(QStringLiteral("rigctl"),
                     {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"), address(),
                      QStringLiteral("t")});
        if (!rigctl.waitForFinished(10000))
            return QStringLiteral("(rigctl did not finish)");
        waitUntilClientsClosed();
        // Its answer is the last line: rigctl 4.6 prints the server's
        // version line before it.
        const QString answer = QString::fromLatin1(rigctl.readAllStandardOutput()).trimmed().section('\n', -1);
        return answer.isEmpty() ? QString::fromLatin1(rigctl.readAllStandardError()).trimmed() : answer;
    }

private:
    // TCP states in /proc/net/tcp.
    static constexpr const char* kListen = "0A";
    static constexpr const char* kCloseWait = "08"; // the client closed, rigctld not yet
    static constexpr const char* kLastAck = "09";

    // Whether rigctld's port has a socket in one of `states`.
    bool hasSocketIn(std::initializer_list<const char*> states) const
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local = "0100007F:" + QByteArray::number(port_, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields[1] != local)
                continue;
            for (const char* state : states) {
                if (fields[3] == state)
                    return true;
            }
        }
        return false;
    }

    void waitUntilClientsClosed() const
    {
        const QDeadlineTimer deadline(std::chrono::seconds(5));
        while (!deadline.hasExpired() && hasSocketIn({kCloseWait, kLastAck}))
            QThread::msleep(5);
    }

    quint16 port_;
    QString pttType_;
    QProcess process_;
};

} // namespace zarvo
