// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a network port as the user writes it, and a name lookup within a
// deadline, the same on every system.

#include "NetworkReach.h"

#include "Error.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zarvo {

HostAndPort splitHostAndPort(const QString& text, int defaultPort)
{
    QString host = text.trimmed();
    QString port;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close > 0) {
            const QString rest = host.mid(close + 1);
            if (rest.startsWith(u':'))
                port = rest.mid(1);
            host = host.mid(1, close - 1);
        }
    } else if (host.count(u':') == 1) {
        const qsizetype colon = host.indexOf(u':');
        port = host.mid(colon + 1);
        host.truncate(colon);
    }
    if (port.isEmpty())
        return HostAndPort{host, defaultPort};
    bool isNumber = false;
    const int number = port.toInt(&isNumber);
    if (!isNumber || number < 1 || number > 65535)
        throw Error(QStringLiteral("the port \"%1\" is not a number from 1 to 65535").arg(port).toStdString());
    return HostAndPort{host, number};
}

bool lookUpBy(std::chrono::steady_clock::time_point deadline, std::function<void()> lookup)
{
    // Shared by the lookup's thread and the one waiting for it, which may
    // be gone by the time the lookup ends.
    struct Progress {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto progress = std::make_shared<Progress>();
    auto run = [progress, lookup = std::move(lookup)] {
        lookup();
        const std::lock_guard guard(progress->mutex);
        progress->done = true;
        progress->finished.notify_all();
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error& error) {
        throw Error(QStringLiteral("cannot start the name lookup (%1)")
                        .arg(QString::fromLocal8Bit(error.what()))
                        .toStdString());
    }
    std::unique_lock lock(progress->mutex);
    return progress->finished.wait_until(lock, deadline, [&] { return progress->done; });
}

} // namespace zarvo
