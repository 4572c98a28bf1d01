// SPDX-License-Identifier: GPL-3.0-or-later
// The rigctl front end's share of a client's PTT: a client's T 1 (and T 0)
// to its answer, through the server's thread to a station that answers at
// once from a thread of its own, as the engine would, against the same
// client's t, which the server answers without the station. What the station
// itself takes (its steps, the transmitter's confirmation) comes on top.
//
//   bench_rigctl_server [requests]   (default 2000)

#include "ClientStation.h"
#include "RigctlServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Confirms every request on its own thread, in order.
class ThreadStation final : public zarvo::ClientStation {
public:
    ThreadStation() : thread_([this] { run(); }) {}
    ~ThreadStation() override
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void requestClientKey(const QString&, bool keyed, zarvo::ClientKeyCause, Done done) override
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back([this, keyed, done = std::move(done)] {
                keyed_ = keyed;
                done(zarvo::ClientKeyAnswer::Confirmed);
            });
        }
        wake_.notify_one();
    }
    bool confirmedKeyed() const override
    {
        const std::lock_guard lock(mutex_);
        return keyed_;
    }
    // No rig: the server answers from its own state.
    void requestRig(const QByteArray&, const QList<QByteArray>&, RigDone done) override { done(RigAnswer{}); }
    // Never ends a key of its own accord.
    void watchEndedKeys(Ended) override {}

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            auto job = std::move(queue_.front());
            queue_.pop_front();
            job();
        }
    }
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool keyed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

struct Figures {
    double median;
    double p99;
};

Figures roundTrips(QTcpSocket& socket, int requests, bool ptt)
{
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(requests));
    for (int i = 0; i < requests; ++i) {
        const QByteArray line = ptt ? (i % 2 == 0 ? "T 1\n" : "T 0\n") : "t\n";
        QElapsedTimer timer;
        timer.start();
        socket.write(line);
        socket.flush();
        while (!socket.canReadLine())
            socket.waitForReadyRead(1000);
        socket.readLine();
        us.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    ThreadStation station;
    zarvo::ServerSettings settings;
    settings.port = 0;
    zarvo::RigctlServer server(settings, station);
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "bench_rigctl_server: %s\n", qPrintable(error));
        return 1;
    }
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    if (!socket.waitForConnected(5000)) {
        std::fprintf(stderr, "bench_rigctl_server: no connection\n");
        return 1;
    }
    roundTrips(socket, 100, true); // warm-up
    const Figures ptt = roundTrips(socket, requests, true);
    const Figures read = roundTrips(socket, requests, false);
    std::printf("Rigctl front end, %d requests on loopback      median      p99\n", requests);
    std::printf("  T 1 / T 0 through the station's thread   %7.1f us %7.1f us\n", ptt.median, ptt.p99);
    std::printf("  t, answered by the server alone          %7.1f us %7.1f us\n", read.median, read.p99);
    std::printf("  the station's hop                        %7.1f us\n", ptt.median - read.median);
    return 0;
}
