// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Debian's rigctl -m 2 (Hamlib's network rig) as a client of the rigctl
// front end, for the server's and the window's tests.

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>

namespace zarvo::test {

// rigctl reading its commands from standard input ("-"): it answers each
// with the command and its values on one line ("t 1").
class RigctlClient {
public:
    explicit RigctlClient(quint16 port)
    {
        process_.start(QStringLiteral("rigctl"), {QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                                                  QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-")});
    }
    ~RigctlClient()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    void send(const QByteArray& line)
    {
        process_.write(line + '\n');
        process_.waitForBytesWritten(5000);
    }
    // Whether a line of its output starts with `text` within `bound`.
    bool waitForLine(const QString& text, std::chrono::milliseconds bound = std::chrono::seconds(5))
    {
        const QDeadlineTimer deadline(bound);
        while (true) {
            output_ += QString::fromLatin1(process_.readAllStandardOutput());
            for (const QString& line : output_.split(QLatin1Char('\n'))) {
                if (line.startsWith(text))
                    return true;
            }
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    void kill()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QString output() const { return output_; }

private:
    QProcess process_;
    QString output_;
};

} // namespace zarvo::test
