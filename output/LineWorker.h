// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One output's device work, on a thread of its own: it sets the output up,
// keys, releases and closes it, and says what the device confirmed. Nothing
// a device does (a FIFO that never opens, a rig that stopped answering, a
// name lookup that hangs) can hold the thread that asks: want() only hands
// the wish over and returns.
//
// A newer wish replaces one the worker has not taken yet, so a worker that
// was held up carries out only the latest state when it is free again. Every
// wish has a sequence number, and every report names the one it answers, so
// requests and answers cannot cross.
//
// The worker owns its back-end: it is made on the asking thread, but opened,
// used, closed and destroyed on the worker's thread only. A worker that ends
// (its output closed) is joined; one still held in a device call when its
// LineWorker is destroyed is left to run to the end of the process, with
// everything it uses, and its late reports go nowhere.

#include "PttLine.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zarvo {

// What an output's line is known to be.
enum class LineState {
    NotSetUp,     // not opened, or its opening failed
    Released,     // the device confirmed the release
    Keyed,        // the device confirmed the key
    NotFollowing, // a command failed or did not come back within its bound
};

struct LineReport {
    std::uint64_t sequence = 0; // of the wish this answers
    LineState state = LineState::NotSetUp;
    std::string reason;         // with NotSetUp and NotFollowing: why
    bool unavailable = false;   // NotSetUp by an UnavailableError
    bool ended = false;         // the output is closed and the worker done
};

class LineWorker final {
public:
    enum class Wish { Released, Keyed, Closed };
    // Called on the worker's thread.
    using ReportSink = std::function<void(const LineReport&)>;

    // `previous`, when given, is a worker taking another output down: this
    // one carries out nothing before that one has ended or PttLine::kOpenBound
    // has passed, so that an output is released and closed before the next
    // is set up, and a device is never opened twice at once.
    LineWorker(std::unique_ptr<PttLine> line, ReportSink report, const LineWorker* previous = nullptr);
    // Joins a worker that has ended; leaves one still in a device call to
    // the end of the process.
    ~LineWorker();
    LineWorker(const LineWorker&) = delete;
    LineWorker& operator=(const LineWorker&) = delete;

    // Asks for a state and returns the wish's sequence number. Released and
    // Keyed set the output up first when it is not (also after a failed
    // opening or command, so every wish tries again); Closed releases the
    // line (setting it up again first when a failed command left it closed,
    // for its level is then not known), closes the output and ends the
    // worker. Nothing is asked after Closed.
    std::uint64_t want(Wish wish);

    // Hands a client's rig command to the worker, which carries it out on
    // its open output between the wishes (a wish waiting goes first) and
    // answers on its own thread, exactly once: not served where nothing is
    // open or the worker has ended; a rig busy with kMaxRigCommands already
    // answers RIG_ETIMEOUT at once. Never waits.
    static constexpr std::size_t kMaxRigCommands = 16;
    using RigDone = std::function<void(const RigAnswer&)>;
    void ask(RigCommand command, RigDone done);

    // The bound of one command (a key or a release) of this output.
    std::chrono::milliseconds commandBound() const { return commandBound_; }

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Shared>& previous);

    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds commandBound_;
    std::thread thread_;
};

} // namespace zarvo
