// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keying latency, measured in this process in one run, every source woken at
// the same whole seconds of the wall clock:
//
//  - ZARVO: the real KeyingEngine on its own thread, waiting in the real
//    PollWait, with the real SystemClock and the real back-ends of the output
//    list, under the real TForm_Main (created, loaded and shown as the
//    program does it), "Auto PTT" on, "15 s", "TX 1st", LPT1 through a PortIo
//    that notes the wall-clock time of each write; the LPT1 line's worker
//    thread makes the writes. Every whole second is noted twice: when the
//    engine's wait returns for it, and when its tick has asked for the line
//    and made its text. At each period boundary the line write follows on
//    the worker's thread.
//  - ZARVO on CAT: one more window as above, on the "CAT" output (Hamlib
//    model 2, rigctld over the network), keying through the real
//    HamlibCatLine a real rigctld of Hamlib's dummy rig, and a watcher that
//    times when that rigctld reports PTT on (RigctldPtt.h).
//  - The probe: a bare loop on a thread of its own, a timerfd on
//    CLOCK_REALTIME armed with an absolute time for each next whole second,
//    noting how late each read returns. It is what the system allows.
//  - Plain 100 ms QTimers, each started at a random phase: a tool keying from
//    one of them keys at its next tick after a boundary. They run on a thread
//    of their own, with one default-type QTimer beside them, whose phase Qt
//    sets; one more runs on the GUI thread, as in a tool that keys from its
//    window.
//
// At every other pair of period boundaries the GUI thread is held away from
// its event loop (it sleeps in a slot) for a stretch across the boundary, so
// each source, and keys and releases alike, are seen with the GUI free and
// with it held.

#include "TimerFdProbe.h"

#include <chrono>
#include <string>
#include <vector>

namespace zarvo::bench {

using std::chrono::nanoseconds;
using std::chrono::seconds;

struct WallSpan {
    nanoseconds from{};
    nanoseconds to{};
    bool contains(nanoseconds wall) const { return wall >= from && wall < to; }
};

// What reached one output, and when (wall clock).
struct OutputEvent {
    nanoseconds wall{};
    bool keyed = false;
};

// Everything that reached one output in the run. The run keys LPT1 through
// PortIo, and a rig's CAT PTT through rigctld, timed by when the rig reports
// PTT on (RigctldPtt.h).
struct OutputTrace {
    std::string name;
    std::vector<OutputEvent> events;
    bool lineWrite = true;               // this process's own write, which the latency targets are about
    std::vector<nanoseconds> resolution; // of each event's time, where it is not exact
    std::vector<seconds> covered;        // the boundaries watched, where not all of them are
    std::string missing;                 // why nothing was measured
};


struct LatencyRun {
    WallSpan recorded;              // whole seconds from..to, to excluded
    seconds period{15};             // the period boundaries keyed at
    std::vector<WallSpan> held;     // the GUI thread away from its event loop
    LatenessBySecond probe;         // the bare timerfd
    LatenessBySecond timeout;       // ZARVO's engine woken by the wall clock
    LatenessBySecond tick;          // ZARVO's tick has asked for the line and made its text
    std::vector<OutputTrace> outputs;
    std::vector<std::vector<nanoseconds>> plainTicks; // each plain timer's ticks
    std::vector<nanoseconds> defaultTypeTicks;
    std::vector<std::vector<nanoseconds>> guiTimerTicks; // the plain timer on the GUI thread
    std::string timerKind;          // how the engine's wait watches the wall clock
    std::string engineScheduling;   // the engine thread's policy and nice value
    std::string workerScheduling;   // the LPT1 line worker's
    std::vector<std::string> errorBoxes; // the windows' error boxes, in order (the run closes them)
    std::string probeScheduling;
    std::string failure;
};

struct LatencyPlan {
    std::chrono::milliseconds settle{2500};
    seconds span{120};
    std::chrono::milliseconds hold{3000};
    int plainTimers = 10;
};

// Needs a QApplication on the calling thread, which becomes the GUI thread.
LatencyRun MeasureKeyingLatency(const LatencyPlan& plan);

// Whether the GUI thread was held at `second`.
bool IsHeld(const LatencyRun& run, seconds second);

} // namespace zarvo::bench
