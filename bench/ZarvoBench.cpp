// SPDX-License-Identifier: GPL-3.0-or-later
// zarvo_bench: ZARVO's keying latency, idle cost and start-up, each beside the
// plain programs that set the floor for it, in one table. Where ZARVO has a
// target for a figure, the table prints it beside the figure with "met" or
// "missed"; nothing else is judged, and the program ends with 0 either way.
//
//  1. Keying latency (KeyingLatency.h). In this process, in one run: ZARVO's
//     keying engine and its line workers under its main window (keying
//     LPT1, and in a second
//     window CAT through a real rigctld, which the bench starts and ends), a
//     bare timerfd probe and plain 100 ms QTimers, all timed after the same
//     whole seconds, with the GUI thread free and held away from its event
//     loop across a boundary. Without rigctld the CAT rows say so.
//  2. Idle cost. Meanwhile, as child processes, each reading its own process
//     CPU clock and its threads' context switches once it has settled:
//     bench_idle_window (the real engine under the real main window) behind
//     another window and as the active window, bench_idle_floor (a bare
//     100 ms QTimer) and bench_empty_window (an empty window with a 100 ms
//     QTimer).
//  3. Start-up. Then, one after the other and in turns: bench_start_zarvo
//     (the zarvo program with the first-frame probe), bench_start_label (the
//     one-label clock window) and bench_start_empty (an empty window), from
//     exec to the first painted frame, and the peak resident memory each
//     reports of itself as it ends.
//
// The child programs are looked up beside this one. Everything runs on Qt's
// offscreen platform.

#include "BenchClock.h"
#include "KeyingLatency.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarvo::bench {
namespace {

using namespace std::chrono_literals;

constexpr LatencyPlan kLatency{};        // 120 s: eight "15 s" boundaries, four of them held
constexpr auto kIdleSettle = 5s;         // the idle children run meanwhile
constexpr auto kIdleSpan = 60s;
constexpr int kStartRuns = 10;           // after one unmeasured run of each
constexpr auto kChildTimeout = 120s;

double ToMs(nanoseconds value) { return std::chrono::duration<double, std::milli>(value).count(); }

struct Summary {
    double min = NAN;
    double median = NAN;
    double p99 = NAN;
    double max = NAN;
    std::size_t count = 0;
};

Summary Summarise(std::vector<double> values)
{
    Summary s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.min = values.front();
    s.max = values.back();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // Nearest rank: the smallest value at or above 99 % of the samples (the
    // largest while there are fewer than 100).
    s.p99 = values[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1];
    return s;
}

double Median(std::vector<double> values) { return Summarise(std::move(values)).median; }

// ---- Child processes ----------------------------------------------------------

struct Ended {
    bool ok = false;
    std::string out;
    std::string failure;
};

// A benchmark program run from this one, on the offscreen platform, in
// `workDir`, its stdout collected through a pipe and its stderr into a file
// there.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args, const QString& workDir)
        : stderrPath_(QDir(workDir).filePath(QStringLiteral("stderr.txt")).toStdString())
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        readFd_ = fds[0];

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string dir = workDir.toStdString();
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);

        std::vector<std::string> argStrings{program};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : argStrings)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStrings{"QT_QPA_PLATFORM=offscreen"};
        for (char** entry = environ; *entry; ++entry) {
            if (std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
                envStrings.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (auto& entry : envStrings)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        started_ = MonotonicNow();
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }

    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (readFd_ >= 0)
            ::close(readFd_);
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    nanoseconds Started() const { return started_; }

    // Collects stdout until the child closes it, then reaps it. A child that
    // runs past `timeout` is killed and reported as failed.
    Ended Wait(std::chrono::milliseconds timeout)
    {
        Ended ended;
        if (pid_ <= 0) {
            ended.failure = "could not be started";
            return ended;
        }
        const nanoseconds deadline = MonotonicNow() + timeout;
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - MonotonicNow());
            pollfd fd{readFd_, POLLIN, 0};
            if (left <= 0ms || ::poll(&fd, 1, static_cast<int>(left.count())) == 0) {
                ::kill(pid_, SIGKILL);
                ended.failure = "timed out";
                break;
            }
            const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            ended.out.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (ended.failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            ended.failure = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                                : "exit status " + std::to_string(WEXITSTATUS(status));
        ended.ok = ended.failure.empty();
        if (!ended.ok) {
            QFile err(QString::fromStdString(stderrPath_));
            if (err.open(QIODevice::ReadOnly))
                ended.failure += "; stderr: " + err.readAll().left(2000).toStdString();
        }
        return ended;
    }

private:
    std::string stderrPath_;
    pid_t pid_ = -1;
    int readFd_ = -1;
    nanoseconds started_{};
};

// A fresh working directory with the driver file the program looks for.
// Should either fail, the child shows its error box and times out.
std::unique_ptr<QTemporaryDir> MakeWorkDir()
{
    auto dir = std::make_unique<QTemporaryDir>();
    QFile(dir->filePath(QStringLiteral("ZLPortIO.sys"))).open(QIODevice::WriteOnly);
    return dir;
}

// ---- 2. Idle cost -------------------------------------------------------------------

struct Idle {
    double cpuMsPerMinute = NAN;
    double ticksPerSecond = NAN;
    double paintsPerMinute = NAN;
    double mainWakeupsPerSecond = NAN;
    double mainPreemptedPerSecond = NAN;
    double mainCpuMsPerMinute = NAN;
    double processWakeupsPerSecond = NAN;
    double engineWakeupsPerSecond = NAN;
    double engineCpuMsPerMinute = NAN;
    double workerWakeupsPerSecond = NAN;
    double workerCpuMsPerMinute = NAN;
    double otherWakeupsPerSecond = NAN; // all threads but those above
    int active = -1;
    std::string failure;
};

// An idle child, started at construction, read after the latency run.
class IdleChild {
public:
    IdleChild(const std::string& program, std::vector<std::string> args)
        : dir_(MakeWorkDir()), child_(program, withSpan(std::move(args)), dir_->path())
    {
    }

    Idle Read()
    {
        Idle idle;
        const Ended ended = child_.Wait(kChildTimeout);
        std::map<std::string, double> values;
        std::istringstream fields(ended.out);
        std::string name;
        double value = 0;
        while (fields >> name >> value)
            values[name] = value;
        const double spanNs = values["span_ns"];
        if (!ended.ok || values.size() < 13 || spanNs <= 0) {
            idle.failure = ended.ok ? "no result: " + ended.out : ended.failure;
            return idle;
        }
        const double secs = spanNs / 1e9;
        idle.cpuMsPerMinute = values["cpu_ns"] / 1e6 / (secs / 60);
        idle.ticksPerSecond = values["ticks"] / secs;
        idle.paintsPerMinute = values["paints"] / (secs / 60);
        idle.mainWakeupsPerSecond = values["main_wakeups"] / secs;
        idle.mainPreemptedPerSecond = values["main_preempted"] / secs;
        idle.mainCpuMsPerMinute = values["main_cpu_ns"] / 1e6 / (secs / 60);
        idle.processWakeupsPerSecond = values["process_wakeups"] / secs;
        if (values["engine_wakeups"] >= 0) {
            idle.engineWakeupsPerSecond = values["engine_wakeups"] / secs;
            idle.engineCpuMsPerMinute = values["engine_cpu_ns"] / 1e6 / (secs / 60);
        }
        if (values["worker_wakeups"] >= 0) {
            idle.workerWakeupsPerSecond = values["worker_wakeups"] / secs;
            idle.workerCpuMsPerMinute = values["worker_cpu_ns"] / 1e6 / (secs / 60);
        }
        // From the counts, so that nothing but a real difference shows.
        double others = values["process_wakeups"] - values["main_wakeups"];
        for (const char* thread : {"engine_wakeups", "worker_wakeups"})
            others -= std::max(0.0, values[thread]);
        idle.otherWakeupsPerSecond = others / secs;
        idle.active = static_cast<int>(values["active"]);
        return idle;
    }

private:
    static std::vector<std::string> withSpan(std::vector<std::string> args)
    {
        args.insert(args.begin(), {std::to_string(kIdleSettle / 1ms), std::to_string(kIdleSpan / 1ms)});
        return args;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    Child child_;
};

// ---- 3. Start-up ------------------------------------------------------------------

struct Start {
    std::vector<double> firstFrameMs;
    std::vector<double> firstFrameCpuMs;
    std::vector<double> peakRssMiB;
    std::string failure;
};

void RunStart(const std::string& program, const QString& workDir, Start* into)
{
    Child child(program, {}, workDir);
    const Ended ended = child.Wait(kChildTimeout);
    long long frameNs = 0;
    long long cpuNs = 0;
    long long peakKiB = 0;
    if (!ended.ok
        || std::sscanf(ended.out.c_str(), "first-frame-ns %lld cpu-ns %lld peak-rss-kib %lld", &frameNs, &cpuNs,
                       &peakKiB) != 3
        || peakKiB <= 0) {
        if (into)
            into->failure = ended.ok ? "no first frame or peak memory reported: " + ended.out : ended.failure;
        return;
    }
    if (into) {
        into->firstFrameMs.push_back(ToMs(nanoseconds(frameNs) - child.Started()));
        into->firstFrameCpuMs.push_back(ToMs(nanoseconds(cpuNs)));
        into->peakRssMiB.push_back(static_cast<double>(peakKiB) / 1024);
    }
}

// ---- The table ----------------------------------------------------------------------

std::string LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? (fields[0] + ' ' + fields[1] + ' ' + fields[2]).toStdString() : "?";
}

std::string Fixed(double value, int decimals = 2)
{
    if (std::isnan(value))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Ratio(double value) { return std::isnan(value) || std::isinf(value) ? "-" : Fixed(value) + "x"; }

std::string Range(const std::vector<double>& values)
{
    const Summary s = Summarise(values);
    return Fixed(s.min, 1) + ".." + Fixed(s.max, 1);
}

void Row(const std::string& measure, const std::string& zarvo = {}, const std::string& reference = {},
         const std::string& ratio = {}, const std::string& target = {})
{
    std::printf("%-54s %9s %9s %8s  %s\n", measure.c_str(), zarvo.c_str(), reference.c_str(),
                ratio.c_str(), target.c_str());
}

void Rule() { std::printf("%s\n", std::string(104, '-').c_str()); }

// A target beside its figure: "<= 1.2x met", or "missed" when the figure is
// above the limit. `value` is a ratio, or a figure in the target's own unit.
std::string Target(double value, double limit, const std::string& unit = "x")
{
    char limitText[16];
    std::snprintf(limitText, sizeof limitText, "%g", limit);
    const std::string text = "<= " + std::string(limitText) + unit;
    if (std::isnan(value) || std::isinf(value))
        return text + " no figure";
    return text + (value <= limit ? " met" : " missed");
}

// The p99 row's label: of fewer than 100 samples, the p99 is the largest.
std::string P99Label(std::size_t count)
{
    return count >= 100 ? "p99" : "p99 (of " + std::to_string(count) + ": the largest)";
}

// ---- Latency rows ---------------------------------------------------------------------
//
// One function per kind of latency row. Every row holds ZARVO beside the bare
// timerfd probe woken at the same whole seconds, and beside plain 100 ms
// QTimers at those seconds; with the GUI thread free, and then held away from
// its event loop, where ZARVO is also held against its own figure with the
// GUI free.

enum class Gui { Free, Held };

// The whole seconds of the run with the GUI thread free, or held.
std::vector<seconds> SecondsOf(const LatencyRun& run, Gui gui)
{
    std::vector<seconds> at;
    for (seconds second = std::chrono::floor<seconds>(run.recorded.from); second < run.recorded.to; ++second) {
        if (IsHeld(run, second) == (gui == Gui::Held))
            at.push_back(second);
    }
    return at;
}

std::vector<double> LatenessMs(const LatenessBySecond& lateness, const std::vector<seconds>& at)
{
    std::vector<double> ms;
    for (const seconds second : at) {
        if (const auto found = lateness.find(second); found != lateness.end())
            ms.push_back(ToMs(found->second));
    }
    return ms;
}

// For each timer and each second: the time from the second to that timer's
// next tick, when a tool keying from it would key.
std::vector<double> NextTickMs(const std::vector<std::vector<nanoseconds>>& timers, const std::vector<seconds>& at)
{
    std::vector<double> ms;
    for (const std::vector<nanoseconds>& ticks : timers) {
        for (const seconds second : at) {
            const auto next = std::lower_bound(ticks.begin(), ticks.end(), nanoseconds(second));
            if (next != ticks.end())
                ms.push_back(ToMs(*next - second));
        }
    }
    return ms;
}

std::string Scope(Gui gui) { return gui == Gui::Free ? "GUI free" : "GUI thread held 3 s"; }

// The plain timers a scope is held against: with the GUI free, those at
// random phases on a thread of their own; with the GUI held, the one on the
// GUI thread.
const std::vector<std::vector<nanoseconds>>& PlainTimersOf(const LatencyRun& run, Gui gui)
{
    return gui == Gui::Free ? run.plainTicks : run.guiTimerTicks;
}

std::string PlainText(Gui gui)
{
    return gui == Gui::Free ? "plain 100 ms QTimers, random phases" : "a plain 100 ms QTimer on the GUI thread";
}

// ZARVO's tick at every whole second of the scope.
void TickRows(const LatencyRun& run, Gui gui)
{
    const std::vector<seconds> at = SecondsOf(run, gui);
    const Summary tick = Summarise(LatenessMs(run.tick, at));
    const Summary timeout = Summarise(LatenessMs(run.timeout, at));
    const Summary probe = Summarise(LatenessMs(run.probe, at));
    const Summary plain = Summarise(NextTickMs(PlainTimersOf(run, gui), at));

    // The second of ZARVO's largest, to tell the machine's load (the probe
    // late too) from ZARVO's own.
    std::vector<seconds> worst;
    for (const seconds second : at) {
        if (const auto found = run.tick.find(second);
            found != run.tick.end() && (worst.empty() || found->second > run.tick.at(worst.front())))
            worst = {second};
    }

    Row("whole second -> ZARVO's tick, " + Scope(gui) + " (ms)", "ZARVO", "probe");
    Row("  median", Fixed(tick.median, 3), Fixed(probe.median, 3), Ratio(tick.median / probe.median));
    Row("  " + P99Label(tick.count), Fixed(tick.p99, 3), Fixed(probe.p99, 3), Ratio(tick.p99 / probe.p99));
    Row("  min", Fixed(tick.min, 3), Fixed(probe.min, 3));
    Row("  ZARVO's largest, and the probe at that second", Fixed(tick.max, 3),
        Fixed(Median(LatenessMs(run.probe, worst)), 3));
    Row("  seconds sampled", std::to_string(tick.count), std::to_string(probe.count));
    Row("  of which: the engine wakes, median", Fixed(timeout.median, 3), Fixed(probe.median, 3),
        Ratio(timeout.median / probe.median));
    if (gui == Gui::Held) {
        const Summary free = Summarise(LatenessMs(run.tick, SecondsOf(run, Gui::Free)));
        Row("  median vs ZARVO with the GUI free", Fixed(tick.median, 3), Fixed(free.median, 3),
            Ratio(tick.median / free.median));
        Row("  p99 vs ZARVO with the GUI free", Fixed(tick.p99, 3), Fixed(free.p99, 3), Ratio(tick.p99 / free.p99));
    }
    Row("  median vs " + PlainText(gui), Fixed(tick.median, 3), Fixed(plain.median, 1),
        Ratio(plain.median / tick.median));
    if (gui == Gui::Free)
        Row("  one default-type 100 ms QTimer: median", {}, Fixed(Median(NextTickMs({run.defaultTypeTicks}, at)), 1));
}

// The first event within a second after `boundary`.
std::vector<OutputEvent>::const_iterator FirstAfter(const OutputTrace& trace, seconds boundary)
{
    return std::find_if(trace.events.begin(), trace.events.end(), [boundary](const OutputEvent& event) {
        return event.wall >= boundary && event.wall < boundary + 1s;
    });
}

// What reached one output after each period boundary of the scope.
void BoundaryRows(const OutputTrace& trace, const LatencyRun& run, Gui gui)
{
    std::vector<double> zarvoMs;
    std::vector<seconds> boundaries;
    Row("boundary -> " + trace.name + ", " + Scope(gui) + " (ms)", "ZARVO", "probe");
    if (trace.events.empty() && !trace.missing.empty()) {
        Row("  not measured: " + trace.missing);
        return;
    }
    // The targets are about this process's own line write.
    const auto target = [&trace](double ratio, double limit) {
        return trace.lineWrite ? Target(ratio, limit) : std::string();
    };
    for (seconds boundary = std::chrono::ceil<seconds>(run.recorded.from); boundary < run.recorded.to; ++boundary) {
        if (boundary % run.period != 0s || IsHeld(run, boundary) != (gui == Gui::Held))
            continue;
        if (!trace.covered.empty() && std::find(trace.covered.begin(), trace.covered.end(), boundary) == trace.covered.end())
            continue;
        boundaries.push_back(boundary);
        const auto event = FirstAfter(trace, boundary);
        const double probeMs = Summarise(LatenessMs(run.probe, {boundary})).median;
        const std::string at =
            QDateTime::fromMSecsSinceEpoch(std::chrono::milliseconds(boundary).count()).toString(u"HH:mm:ss").toStdString();
        if (event == trace.events.end()) {
            Row("  " + at + " nothing reached the output", "-", Fixed(probeMs, 3));
            continue;
        }
        zarvoMs.push_back(ToMs(event->wall - boundary));
        // The engine's wake-up at the same second: what came between it and
        // the write is ZARVO's own (the tick, the hand-over to the line
        // worker, the worker's wake-up and the write).
        const double wokeMs = Median(LatenessMs(run.timeout, {boundary}));
        // The wake-up noted is LPT1's engine's; another output's engine
        // waits on a thread of its own.
        const std::string wokeText = trace.lineWrite ? " (its engine woke: " + Fixed(wokeMs, 3) + ")" : "";
        Row("  " + at + (event->keyed ? " key" : " release") + wokeText,
            Fixed(zarvoMs.back(), 3), Fixed(probeMs, 3));
    }
    const Summary zarvo = Summarise(zarvoMs);
    const Summary probe = Summarise(LatenessMs(run.probe, boundaries));
    const Summary plain = Summarise(NextTickMs(PlainTimersOf(run, gui), boundaries));
    const Summary woke = Summarise(LatenessMs(run.timeout, boundaries));
    Row("  median", Fixed(zarvo.median, 3), Fixed(probe.median, 3), Ratio(zarvo.median / probe.median),
        target(zarvo.median / probe.median, 1.2));
    Row("  " + P99Label(zarvo.count), Fixed(zarvo.p99, 3), Fixed(probe.p99, 3), Ratio(zarvo.p99 / probe.p99),
        target(zarvo.p99 / probe.p99, 2));
    if (trace.lineWrite)
        Row("  of which: the engine wakes, median", Fixed(woke.median, 3), Fixed(probe.median, 3),
            Ratio(woke.median / probe.median));
    Row("  median vs " + PlainText(gui), Fixed(zarvo.median, 3), Fixed(plain.median, 1),
        Ratio(plain.median / zarvo.median));
    if (!trace.resolution.empty()) {
        std::vector<double> resolutionMs;
        for (const nanoseconds resolution : trace.resolution)
            resolutionMs.push_back(ToMs(resolution));
        const Summary resolution = Summarise(resolutionMs);
        Row("  resolution of the whole run, median / largest", Fixed(resolution.median, 3) + " / " + Fixed(resolution.max, 3));
    }
    if (!trace.missing.empty())
        Row("  incomplete: " + trace.missing);
    if (gui == Gui::Held) {
        std::vector<seconds> freeBoundaries;
        for (const seconds second : SecondsOf(run, Gui::Free)) {
            if (second % run.period == 0s)
                freeBoundaries.push_back(second);
        }
        std::vector<double> freeMs;
        for (const seconds boundary : freeBoundaries) {
            if (const auto event = FirstAfter(trace, boundary); event != trace.events.end())
                freeMs.push_back(ToMs(event->wall - boundary));
        }
        const double free = Median(freeMs);
        Row("  median vs ZARVO with the GUI free", Fixed(zarvo.median, 3), Fixed(free, 3),
            Ratio(zarvo.median / free));
    }
}

void LatencyRows(const LatencyRun& run, Gui gui)
{
    TickRows(run, gui);
    // One trace per output the run keys: LPT1's line write, and a rig's CAT
    // PTT through rigctld ("boundary -> rig reports PTT on"), with the same
    // rows.
    for (const OutputTrace& trace : run.outputs)
        BoundaryRows(trace, run, gui);
}

// ---- Idle rows ----------------------------------------------------------------------

// `targets`: ZARVO behind another window, where its targets hold.
void IdleRows(const std::string& title, const Idle& zarvo, const Idle& empty, const Idle& bare, bool targets)
{
    const auto target = [targets](double value, double limit, const std::string& unit = "x") {
        return targets ? Target(value, limit, unit) : std::string();
    };
    Row(title);
    Row("  CPU (ms/min) vs an empty window, 100 ms QTimer", Fixed(zarvo.cpuMsPerMinute, 1),
        Fixed(empty.cpuMsPerMinute, 1), Ratio(zarvo.cpuMsPerMinute / empty.cpuMsPerMinute),
        target(zarvo.cpuMsPerMinute / empty.cpuMsPerMinute, 0.5));
    Row("  CPU (ms/min) vs a bare 100 ms QTimer", Fixed(zarvo.cpuMsPerMinute, 1), Fixed(bare.cpuMsPerMinute, 1),
        Ratio(zarvo.cpuMsPerMinute / bare.cpuMsPerMinute));
    Row("  of which the GUI thread, the keying thread, LPT1's worker",
        Fixed(zarvo.mainCpuMsPerMinute, 1) + " " + Fixed(zarvo.engineCpuMsPerMinute, 1) + " " +
            Fixed(zarvo.workerCpuMsPerMinute, 1),
        Fixed(empty.mainCpuMsPerMinute, 1));
    Row("  GUI thread wake-ups per second", Fixed(zarvo.mainWakeupsPerSecond), Fixed(empty.mainWakeupsPerSecond),
        {}, target(zarvo.mainWakeupsPerSecond, 1, "/s"));
    Row("  GUI thread preemptions per second", Fixed(zarvo.mainPreemptedPerSecond),
        Fixed(empty.mainPreemptedPerSecond));
    Row("  keying thread wake-ups per second", Fixed(zarvo.engineWakeupsPerSecond));
    Row("  LPT1's line worker wake-ups per second", Fixed(zarvo.workerWakeupsPerSecond));
    // Qt's own threads, and any the platform starts.
    Row("  other threads' wake-ups per second", Fixed(zarvo.otherWakeupsPerSecond),
        Fixed(empty.otherWakeupsPerSecond));
    Row("  all threads' wake-ups per second", Fixed(zarvo.processWakeupsPerSecond),
        Fixed(empty.processWakeupsPerSecond));
    Row("  ticks per second, paints per minute",
        Fixed(zarvo.ticksPerSecond, 1) + " " + Fixed(zarvo.paintsPerMinute, 0),
        Fixed(empty.ticksPerSecond, 1) + " " + Fixed(empty.paintsPerMinute, 0));
    Row("  ZARVO's window active at the end", zarvo.active < 0 ? "-" : zarvo.active ? "yes" : "no");
}

} // namespace
} // namespace zarvo::bench

int main(int argc, char** argv)
{
    using namespace zarvo::bench;
    // The latency run's window and every child run offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string here = QCoreApplication::applicationDirPath().toStdString() + "/";
    const std::string loadBefore = LoadAverage();
    std::printf("zarvo_bench: about %lld s; keep the machine otherwise idle.\n",
                static_cast<long long>((kLatency.settle + kLatency.span) / 1s + 5 + 3 * (kStartRuns + 1) * 3 / 2));
    std::fflush(stdout);

    // 1 and 2 together: the idle children run while this process measures
    // latency.
    IdleChild floorChild(here + "bench_idle_floor", {});
    IdleChild emptyChild(here + "bench_empty_window", {});
    IdleChild backChild(here + "bench_idle_window", {"background"});
    IdleChild activeChild(here + "bench_idle_window", {"active"});
    const LatencyRun latency = MeasureKeyingLatency(kLatency);
    const Idle floorIdle = floorChild.Read();
    const Idle emptyIdle = emptyChild.Read();
    const Idle backIdle = backChild.Read();
    const Idle activeIdle = activeChild.Read();

    // 3, in turns so that drifting load hits every program alike; the first
    // round warms the caches and writes ZARVO's settings file.
    const auto workDir = MakeWorkDir();
    Start zarvoStart, emptyStart, labelStart;
    for (int run = 0; run <= kStartRuns; ++run) {
        RunStart(here + "bench_start_zarvo", workDir->path(), run ? &zarvoStart : nullptr);
        RunStart(here + "bench_start_label", workDir->path(), run ? &labelStart : nullptr);
        RunStart(here + "bench_start_empty", workDir->path(), run ? &emptyStart : nullptr);
    }
    const std::string loadAfter = LoadAverage();

    const double zarvoFrame = Median(zarvoStart.firstFrameMs);
    const double zarvoRss = Median(zarvoStart.peakRssMiB);

    std::printf("\nZARVO benchmark, %u CPUs, load average %s at start, %s at end\n",
                std::thread::hardware_concurrency(), loadBefore.c_str(), loadAfter.c_str());
    Rule();
    Row("measure", "ZARVO", "reference", "ratio", "target");
    Rule();
    LatencyRows(latency, Gui::Free);
    LatencyRows(latency, Gui::Held);
    IdleRows("idle, ZARVO behind another window", backIdle, emptyIdle, floorIdle, true);
    IdleRows("idle, ZARVO active, cursor blinks", activeIdle, emptyIdle, floorIdle, false);

    Row("start-up, exec -> first frame (ms, median)");
    Row("  vs a one-label window", Fixed(zarvoFrame, 1), Fixed(Median(labelStart.firstFrameMs), 1),
        Ratio(zarvoFrame / Median(labelStart.firstFrameMs)),
        Target(zarvoFrame / Median(labelStart.firstFrameMs), 1.25));
    Row("  vs an empty QWidget", Fixed(zarvoFrame, 1), Fixed(Median(emptyStart.firstFrameMs), 1),
        Ratio(zarvoFrame / Median(emptyStart.firstFrameMs)));
    Row("  its CPU time, vs a one-label window", Fixed(Median(zarvoStart.firstFrameCpuMs), 1),
        Fixed(Median(labelStart.firstFrameCpuMs), 1),
        Ratio(Median(zarvoStart.firstFrameCpuMs) / Median(labelStart.firstFrameCpuMs)));
    Row("peak resident memory (MiB, median)");
    Row("  vs a one-label window", Fixed(zarvoRss, 1), Fixed(Median(labelStart.peakRssMiB), 1),
        Ratio(zarvoRss / Median(labelStart.peakRssMiB)), Target(zarvoRss / Median(labelStart.peakRssMiB), 1.15));
    Row("  vs an empty QWidget", Fixed(zarvoRss, 1), Fixed(Median(emptyStart.peakRssMiB), 1),
        Ratio(zarvoRss / Median(emptyStart.peakRssMiB)));
    Rule();
    std::string held;
    for (const WallSpan& span : latency.held)
        held += (held.empty() ? "" : ", ") + Fixed(ToMs(span.to - span.from) / 1000, 2) + " s";
    std::printf(
        "Latency: one run of %lld s, every source timed after the same whole seconds of the wall clock.\n"
        "  ZARVO = the real KeyingEngine (its wait: %s; its thread: %s)\n"
        "  with the real clock and back-ends, under the real TForm_Main, \"Auto PTT\" on, \"15 s\",\n"
        "  \"TX 1st\", LPT1 through a PortIo that notes its writes, made on LPT1's line worker thread\n"
        "  (%s). \"The engine wakes\" is when its wait returns for the second; its tick is timed\n"
        "  when it has handed the line's state to the worker and made its text.\n"
        "  Probe = a bare loop on a thread (%s): timerfd on CLOCK_REALTIME, absolute time of each\n"
        "  next whole second, blocking read. Plain = %d plain 100 ms QTimers on a thread of their\n"
        "  own, precise type, each started at a random moment within its own equal slice of the\n"
        "  interval, pooled: the time from the second to each one's next tick. A default-type\n"
        "  QTimer is moved by Qt onto a grid of the monotonic clock: one phase per boot. With the\n"
        "  GUI held: one precise timer at a random phase on the GUI thread.\n"
        "  Ratios: ZARVO / reference; vs plain timers, plain / ZARVO. Targets are met or missed by\n"
        "  the ratio beside them (the GUI thread's wake-ups: by the figure); a p99 of fewer than 100\n"
        "  samples is their largest.\n"
        "  Held: the GUI thread sleeps in a slot across every other pair of boundaries (%s).\n"
        "  CAT: one more such window on \"CAT\" (Hamlib model 2, rigctld at 127.0.0.1), keying a\n"
        "  real `rigctld -m 1 -P RIG` through the real HamlibCatLine, its own engine beside the\n"
        "  LPT1 one. Timed when rigctld reports PTT on: a watcher thread asks `t` over one\n"
        "  persistent TCP connection, once a millisecond from 20 ms before a boundary, back to\n"
        "  back from the boundary on, and notes the arrival of the first reply saying on. The\n"
        "  figure holds ZARVO's tick and key command, Hamlib's network round trip, rigctld setting\n"
        "  the rig, and the watcher's next poll; resolution = from sending the last poll that said\n"
        "  off to that reply. Keys only: Hamlib draws each release out on purpose.\n"
        "Idle: process CPU clock over %lld s after %lld s of settling, per minute; wake-ups = voluntary\n"
        "  context switches (each a sleep, ended by a wake-up), from /proc; all four programs at once,\n"
        "  during the latency run. ZARVO = the real engine (real wait, clock and back-ends) under the\n"
        "  real TForm_Main, shown (offscreen), LPT1 through a PortIo that writes nothing (its worker\n"
        "  thread found as the one that writes), \"Auto PTT\" on, \"15 s\": behind another\n"
        "  window that was then activated, or active, where the text cursor of the focused output\n"
        "  list blinks. Floors: an empty ZARVO-sized window (QApplication, offscreen) with one\n"
        "  100 ms QTimer; a QCoreApplication that runs one 100 ms QTimer.\n"
        "Start-up: ZARVO = the zarvo target's own sources and libraries built again with a probe\n"
        "  beside them (an application event filter: it stamps the monotonic clock once the first\n"
        "  top-level paint has been flushed, with the CPU time of all its threads until then, and\n"
        "  ends the program 1 s later). Floors, same build and probe, ZARVO's size: a window with one\n"
        "  label that a 100 ms QTimer sets to the time (it loads fonts and draws text); the empty\n"
        "  window above. Peak RSS = the program's own VmHWM as it ends (wait4()'s ru_maxrss would\n"
        "  hold this benchmark's own peak, which a spawned child keeps across exec).\n"
        "  Offscreen, a working directory with ZLPortIO.sys, %d runs of each in turns after one\n"
        "  unmeasured round; ranges (ms): ZARVO %s, label %s, empty %s.\n",
        static_cast<long long>(kLatency.span / 1s), latency.timerKind.c_str(), latency.engineScheduling.c_str(),
        latency.workerScheduling.c_str(), latency.probeScheduling.c_str(), kLatency.plainTimers, held.empty() ? "none" : held.c_str(),
        static_cast<long long>(kIdleSpan / 1s), static_cast<long long>(kIdleSettle / 1s), kStartRuns,
        Range(zarvoStart.firstFrameMs).c_str(), Range(labelStart.firstFrameMs).c_str(),
        Range(emptyStart.firstFrameMs).c_str());
    if (!latency.errorBoxes.empty()) {
        // Counted by text, in the order each first showed.
        std::vector<std::pair<std::string, int>> boxes;
        for (const std::string& text : latency.errorBoxes) {
            const auto same = std::find_if(boxes.begin(), boxes.end(), [&text](const auto& box) { return box.first == text; });
            if (same == boxes.end())
                boxes.emplace_back(text, 1);
            else
                ++same->second;
        }
        std::printf("Error boxes shown during the latency run (closed by the bench): %zu\n", latency.errorBoxes.size());
        for (const auto& [text, count] : boxes)
            std::printf("  %dx %s\n", count, text.c_str());
    }
    const std::pair<const char*, std::string> failures[] = {
        {"keying latency", latency.failure},
        {"bench_idle_floor", floorIdle.failure},
        {"bench_empty_window", emptyIdle.failure},
        {"bench_idle_window background", backIdle.failure},
        {"bench_idle_window active", activeIdle.failure},
        {"bench_start_zarvo", zarvoStart.failure},
        {"bench_start_label", labelStart.failure},
        {"bench_start_empty", emptyStart.failure},
    };
    for (const auto& [name, failure] : failures) {
        if (!failure.empty())
            std::printf("FAILED %s: %s\n", name, failure.c_str());
    }
    return 0;
}
