// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineWorker.h"

#include "Error.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace zarvo {

struct LineWorker::Shared {
    Shared(std::unique_ptr<PttLine> made, ReportSink sink)
        : line(std::move(made)), report(std::move(sink))
    {
    }

    std::mutex mutex;
    std::condition_variable changed;
    Wish wish = Wish::Released;   // the latest wish
    std::uint64_t wanted = 0;     // its sequence number
    std::uint64_t taken = 0;      // the last one the worker took
    bool ended = false;
    // Clients' rig commands not carried out yet.
    std::deque<std::pair<RigCommand, RigDone>> rigCommands;

    // Used on the worker's thread only.
    std::unique_ptr<PttLine> line;
    ReportSink report;
    bool open = false;
    bool keyed = false; // with open: the level last confirmed
    // A command failed on the open line, which was then closed: its level
    // is not known until a later command is confirmed.
    bool unsure = false;
};

namespace {

std::string reasonOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

} // namespace

LineWorker::LineWorker(std::unique_ptr<PttLine> line, ReportSink report, const LineWorker* previous)
    : shared_(std::make_shared<Shared>(std::move(line), std::move(report))),
      commandBound_(shared_->line->commandBound()),
      thread_([shared = shared_, before = previous ? previous->shared_ : nullptr] { run(shared, before); })
{
}

LineWorker::~LineWorker()
{
    {
        std::unique_lock lock(shared_->mutex);
        if (shared_->wish != Wish::Closed) {
            shared_->wish = Wish::Closed;
            ++shared_->wanted;
            shared_->changed.notify_all();
        }
        shared_->changed.wait_for(lock, PttLine::kOpenBound, [this] { return shared_->ended; });
        if (!shared_->ended) {
            // Held in a device call: the thread keeps what it uses.
            thread_.detach();
            return;
        }
    }
    thread_.join();
}

std::uint64_t LineWorker::want(Wish wish)
{
    const std::lock_guard lock(shared_->mutex);
    if (shared_->wish == Wish::Closed)
        return shared_->wanted; // closing already; nothing more is carried out
    shared_->wish = wish;
    shared_->changed.notify_all();
    return ++shared_->wanted;
}

void LineWorker::ask(RigCommand command, RigDone done)
{
    std::unique_lock lock(shared_->mutex);
    if (shared_->ended || shared_->wish == Wish::Closed) {
        lock.unlock();
        done(RigAnswer{});
        return;
    }
    if (shared_->rigCommands.size() >= kMaxRigCommands) {
        lock.unlock();
        done(RigAnswer{true, -5 /* RIG_ETIMEOUT */, {}});
        return;
    }
    shared_->rigCommands.emplace_back(std::move(command), std::move(done));
    shared_->changed.notify_all();
}

namespace {

// Carries out one wish on the worker's thread and says what the device
// confirmed. Every error stops here: none leaves the thread.
LineReport carryOut(PttLine& line, bool& open, bool& unsure, LineWorker::Wish wish, std::uint64_t sequence)
{
    LineReport report;
    report.sequence = sequence;
    auto fail = [&](LineState state, const std::exception_ptr& error) {
        // The line's state is unknown: the next wish sets the output up anew.
        if (open) {
            line.close();
            unsure = true;
        }
        open = false;
        report.state = state;
        report.reason = reasonOf(error);
        return report;
    };

    if (wish == LineWorker::Wish::Closed) {
        report.ended = true;
        report.state = LineState::NotSetUp;
        if (!open && !unsure)
            return report; // never set up, or released before it was closed
        try {
            // A line that a failed command left closed may still be keyed:
            // it is set up again for its release.
            if (!open) {
                line.open();
                open = true;
            }
            line.setKeyed(false);
            report.state = LineState::Released;
        } catch (...) {
            report.state = LineState::NotFollowing;
            report.reason = reasonOf(std::current_exception());
        }
        if (open)
            line.close();
        open = false;
        return report;
    }

    const bool keyed = wish == LineWorker::Wish::Keyed;
    if (!open) {
        try {
            line.open();
        } catch (const UnavailableError&) {
            report.unavailable = true;
            return fail(LineState::NotSetUp, std::current_exception());
        } catch (...) {
            return fail(LineState::NotSetUp, std::current_exception());
        }
        open = true;
        // A line just set up is released at once, before anything else.
        try {
            line.setKeyed(false);
        } catch (...) {
            return fail(LineState::NotFollowing, std::current_exception());
        }
        unsure = false;
        if (!keyed) {
            report.state = LineState::Released;
            return report;
        }
    }
    try {
        line.setKeyed(keyed);
    } catch (...) {
        return fail(LineState::NotFollowing, std::current_exception());
    }
    unsure = false;
    report.state = keyed ? LineState::Keyed : LineState::Released;
    return report;
}

} // namespace

void LineWorker::run(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Shared>& previous)
{
    if (previous) {
        std::unique_lock lock(previous->mutex);
        previous->changed.wait_for(lock, PttLine::kOpenBound, [&] { return previous->ended; });
    }
    std::unique_lock lock(shared->mutex);
    for (;;) {
        const auto newWish = [&] { return shared->wanted > shared->taken; };
        // A client's rig command, where no wish waits: one at a time, so that
        // a key is never held up by more than one of them.
        if (!newWish() && !shared->rigCommands.empty()) {
            auto [command, done] = std::move(shared->rigCommands.front());
            shared->rigCommands.pop_front();
            lock.unlock();
            RigAnswer answer;
            try {
                if (shared->open)
                    answer = shared->line->rigCommand(command);
            } catch (...) {
                answer = RigAnswer{true, -7 /* RIG_EINTERNAL */, {}};
            }
            try {
                done(answer);
            } catch (...) {
            }
            lock.lock();
            continue;
        }
        const auto newWork = [&] { return newWish() || !shared->rigCommands.empty(); };
        // A keyed line is checked while it waits: a device lost is told at
        // once, answering the wish it was keyed for.
        if (shared->open && shared->keyed) {
            if (!shared->changed.wait_for(lock, PttLine::kCheckInterval, newWork)) {
                LineReport lost;
                lost.sequence = shared->taken;
                lock.unlock();
                try {
                    shared->line->check();
                } catch (...) {
                    lost.state = LineState::NotFollowing;
                    lost.reason = reasonOf(std::current_exception());
                    shared->line->close();
                    shared->open = shared->keyed = false;
                    shared->unsure = true;
                    try {
                        shared->report(lost);
                    } catch (...) {
                    }
                }
                lock.lock();
                continue;
            }
        } else {
            shared->changed.wait(lock, newWork);
        }
        if (!newWish())
            continue; // a rig command
        const Wish wish = shared->wish;
        shared->taken = shared->wanted;
        const std::uint64_t sequence = shared->taken;
        lock.unlock();

        const LineReport report = carryOut(*shared->line, shared->open, shared->unsure, wish, sequence);
        shared->keyed = report.state == LineState::Keyed;
        try {
            shared->report(report);
        } catch (...) {
            // The owner's sink does not throw; should it, the worker goes on.
        }
        if (report.ended)
            shared->line.reset(); // destroyed on the thread that used it

        lock.lock();
        if (report.ended)
            break;
    }
    shared->ended = true;
    shared->changed.notify_all();
    // Commands that came too late for the output are served nowhere.
    auto left = std::move(shared->rigCommands);
    lock.unlock();
    for (auto& [command, done] : left) {
        try {
            done(RigAnswer{});
        } catch (...) {
        }
    }
}

} // namespace zarvo
