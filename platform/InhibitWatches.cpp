// SPDX-License-Identifier: GPL-3.0-or-later
// The watches of a TX inhibit input as every system runs them: each on a
// thread of its own, stopped within kStopBound, made by one factory. What a
// watch reads is the system's (InhibitWatches_p.h).

#include "InhibitWatches.h"

#include "InhibitWatches_p.h"

#include <memory>
#include <utility>

namespace zarvo {
namespace {

using inhibit::Shared;

// How long stopping a watch waits for its thread, on the engine's thread.
constexpr auto kStopBound = std::chrono::milliseconds(20);
// How often a thread still in a device call is woken while it is awaited.
constexpr auto kWakeInterval = std::chrono::milliseconds(5);

class ThreadWatch final : public InhibitWatch {
public:
    explicit ThreadWatch(std::function<void(Shared&)> body)
        : shared_(std::make_shared<Shared>())
    {
        inhibit::prepareWatchThreads();
        thread_ = std::thread([shared = shared_, body = std::move(body)] {
            body(*shared);
            shared->end();
        });
    }
    ~ThreadWatch() override
    {
        shared_->stop.raise();
        const auto deadline = std::chrono::steady_clock::now() + kStopBound;
        std::unique_lock lock(shared_->mutex);
        while (!shared_->ended && std::chrono::steady_clock::now() < deadline) {
            inhibit::interruptWatchThread(thread_);
            shared_->endedChanged.wait_for(lock, kWakeInterval);
        }
        if (shared_->ended)
            thread_.join();
        else
            thread_.detach(); // left to the end of the process, with what it shares
    }

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace

InhibitWatch::Factory inhibitWatchFactory(std::function<QString(int comNumber)> serialDevice)
{
    return [serialDevice](const InhibitSource& source, InhibitWatch::Report report) -> std::unique_ptr<InhibitWatch> {
        switch (source.kind) {
        case InhibitSource::Kind::None:
            return nullptr;
        case InhibitSource::Kind::Serial:
            return std::make_unique<ThreadWatch>([source, serialDevice, report](Shared& shared) {
                inhibit::watchSerial(shared, source, serialDevice(source.comNumber), report);
            });
        case InhibitSource::Kind::Gpio:
            return std::make_unique<ThreadWatch>(
                [source, report](Shared& shared) { inhibit::watchGpio(shared, source, report); });
        }
        return nullptr;
    };
}

} // namespace zarvo
