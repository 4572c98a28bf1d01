// zarvo_bench: ZARVO's keying latency, idle CPU and start-up, each beside the
// plain Qt programs that set the floor for it, in one table. It measures and
// reports; it judges nothing.
//
//  1. Keying latency. In this process, in one event loop: the tool's
//     WallClockTimer, ten plain 100 ms QTimers started at random phases, and
//     one default-type 100 ms QTimer, each tick noted as its offset after the
//     last 100 ms line of the wall clock. The WallClockTimer also drives the
//     real KeyingController (real clock, a port that notes the time of each
//     write), whose writes are timed against the 15 s boundaries they follow.
//  2. Idle CPU. Meanwhile, as child processes, each reading its own process
//     CPU clock once it has settled: bench_idle_window (the real main window)
//     behind another window and as the active window, bench_idle_floor (a
//     bare 100 ms QTimer) and bench_empty_window (an empty window with a
//     100 ms QTimer).
//  3. Start-up. Then, one after the other and in turns: bench_start_zarvo
//     (the zarvo program with the first-frame probe), bench_start_empty (an
//     empty window) and bench_start_label (the one-label clock window), from
//     exec to the first painted frame, and the peak resident memory wait4()
//     reports for each.
//
// The child programs are looked up beside this one.

#include "BenchClock.h"
#include "KeyingController.h"
#include "WallClockTimer.h"
#include "support/Fakes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarvo::bench {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr auto kLatencySettle = 2500ms;  // the idle children start meanwhile
constexpr auto kLatencySpan = 31s;       // >= 300 ticks, >= two 15 s boundaries
constexpr int kPlainTimers = 10;
constexpr auto kIdleSettle = 3s;
constexpr auto kIdleSpan = 25s;
constexpr int kStartRuns = 10;           // after one unmeasured run of each
constexpr auto kChildTimeout = 60s;
constexpr nanoseconds kTickLine = WallClockTimer::kInterval;
constexpr nanoseconds kBoundaryGrid = 15s; // the "15 s" period

double ToMs(nanoseconds value) { return std::chrono::duration<double, std::milli>(value).count(); }

// Offset of `wall` after the last line of a grid. Local time differs from UTC
// by whole minutes, so the lines of the epoch are the lines of the local clock.
nanoseconds PastLine(nanoseconds wall, nanoseconds line) { return wall % line; }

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
    // Nearest rank: the smallest value at or above 99 % of the samples.
    s.p99 = values[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1];
    return s;
}

double Median(std::vector<double> values) { return Summarise(std::move(values)).median; }

// ---- 1. Keying latency ------------------------------------------------------

// A parallel port that notes the wall-clock moment of every write.
class StampedPortIo final : public PortIo {
public:
    struct Write {
        nanoseconds wall;
        std::uint8_t value;
    };
    void PortWriteByte(std::uint32_t, std::uint8_t value) override
    {
        writes.push_back({WallNow(), value});
    }
    std::vector<Write> writes;
};

struct KeyingEvent {
    nanoseconds boundary;
    bool keyed;
    nanoseconds delay;
};

struct Latency {
    std::vector<double> toolMs;
    std::vector<double> plainMs;        // the plain timers at random phases, pooled
    std::vector<double> defaultTypeMs;  // the default-type timer
    std::vector<KeyingEvent> keying;
};

Latency MeasureLatency()
{
    Latency result;
    bool recording = false;
    nanoseconds recordFrom{};
    const auto sample = [&](std::vector<double>& into) {
        const nanoseconds now = WallNow();
        if (recording)
            into.push_back(ToMs(PastLine(now, kTickLine)));
    };

    fake::CallLog log;
    fake::Serial serial(log);
    fake::Controls controls(log);
    controls.autoPTT = true;
    controls.first = true;
    controls.period = 0;     // "15 s"
    controls.outputPort = 0; // LPT1: every KeyLine is one port write
    StampedPortIo portIo;
    PttOutput output(portIo, serial);
    const SystemClock clock;
    KeyingController keying(controls, output, clock);

    WallClockTimer tool(nullptr);
    QObject::connect(&tool, &WallClockTimer::timeout, &tool, [&] {
        sample(result.toolMs);
        keying.Timer_ClockTimer();
    });

    // A program that keys from a plain 100 ms timer keys at whatever phase
    // its timer happened to start with. Precise timers keep the phase they
    // are started at, so ten of them at random phases stand for ten starts;
    // a default-type timer is moved by Qt onto a grid of the monotonic
    // clock, which puts it at one phase for the whole boot.
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> phaseMs(0, 99);
    std::vector<std::unique_ptr<QTimer>> plain;
    for (int i = 0; i <= kPlainTimers; ++i) {
        auto& timer = plain.emplace_back(std::make_unique<QTimer>());
        const bool defaultType = i == kPlainTimers;
        if (!defaultType)
            timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [&, defaultType] {
            sample(defaultType ? result.defaultTypeMs : result.plainMs);
        });
        QTimer::singleShot(std::chrono::milliseconds(phaseMs(random)), Qt::PreciseTimer, timer.get(),
                           [t = timer.get()] { t->start(100ms); });
    }

    QEventLoop loop;
    QTimer::singleShot(kLatencySettle, Qt::PreciseTimer, &loop, [&] {
        recording = true;
        recordFrom = WallNow();
    });
    QTimer::singleShot(kLatencySettle + kLatencySpan, Qt::PreciseTimer, &loop, [&] { loop.quit(); });
    loop.exec();

    // The first tick brings the line into step with the schedule whatever
    // the moment; writes from the recorded stretch on follow a boundary.
    for (const auto& write : portIo.writes) {
        if (write.wall < recordFrom)
            continue;
        const nanoseconds delay = PastLine(write.wall, kBoundaryGrid);
        result.keying.push_back({write.wall - delay, write.value == kControlKeyed, delay});
    }
    return result;
}

// ---- Child processes ----------------------------------------------------------

struct Ended {
    bool ok = false;
    std::string out;
    long maxRssKiB = 0;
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
        rusage usage{};
        ::wait4(pid_, &status, 0, &usage);
        pid_ = -1;
        ended.maxRssKiB = usage.ru_maxrss;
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

// ---- 2. Idle CPU ------------------------------------------------------------------

struct Idle {
    double cpuMsPerMinute = NAN;
    double ticksPerSecond = NAN;
    double paintsPerMinute = NAN;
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
        long long cpuNs = 0, spanNs = 0;
        long ticks = 0, paints = 0;
        if (!ended.ok || std::sscanf(ended.out.c_str(), "cpu_ns %lld span_ns %lld ticks %ld paints %ld",
                                     &cpuNs, &spanNs, &ticks, &paints) != 4 || spanNs <= 0) {
            idle.failure = ended.ok ? "no result: " + ended.out : ended.failure;
            return idle;
        }
        const double minutes = static_cast<double>(spanNs) / 60e9;
        idle.cpuMsPerMinute = static_cast<double>(cpuNs) / 1e6 / minutes;
        idle.ticksPerSecond = static_cast<double>(ticks) / (minutes * 60);
        idle.paintsPerMinute = static_cast<double>(paints) / minutes;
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
    std::vector<double> peakRssMiB;
    std::string failure;
};

void RunStart(const std::string& program, const QString& workDir, Start* into)
{
    Child child(program, {}, workDir);
    const Ended ended = child.Wait(kChildTimeout);
    long long frameNs = 0;
    if (!ended.ok || std::sscanf(ended.out.c_str(), "first-frame-ns %lld", &frameNs) != 1) {
        if (into)
            into->failure = ended.ok ? "no first frame reported" : ended.failure;
        return;
    }
    if (into) {
        into->firstFrameMs.push_back(ToMs(nanoseconds(frameNs) - child.Started()));
        into->peakRssMiB.push_back(static_cast<double>(ended.maxRssKiB) / 1024);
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

std::string Ratio(double value) { return std::isnan(value) ? "-" : Fixed(value) + "x"; }

std::string Range(const std::vector<double>& values)
{
    const Summary s = Summarise(values);
    return Fixed(s.min, 1) + ".." + Fixed(s.max, 1);
}

void Row(const std::string& measure, const std::string& zarvo = {}, const std::string& reference = {},
         const std::string& ratio = {}, const std::string& target = {})
{
    std::printf("%-48s %9s %9s %8s  %s\n", measure.c_str(), zarvo.c_str(), reference.c_str(),
                ratio.c_str(), target.c_str());
}

void Rule() { std::printf("%s\n", std::string(92, '-').c_str()); }

} // namespace
} // namespace zarvo::bench

int main(int argc, char** argv)
{
    using namespace zarvo::bench;
    QCoreApplication app(argc, argv);
    const std::string here = QCoreApplication::applicationDirPath().toStdString() + "/";
    const std::string loadBefore = LoadAverage();
    std::printf("zarvo_bench: about %lld s; keep the machine otherwise idle.\n",
                static_cast<long long>((kLatencySettle + kLatencySpan) / 1s + 3 * (kStartRuns + 1) * 12 / 10));
    std::fflush(stdout);

    // 1 and 2 together: the idle children run while this process samples.
    IdleChild floorChild(here + "bench_idle_floor", {});
    IdleChild emptyChild(here + "bench_empty_window", {});
    IdleChild backChild(here + "bench_idle_window", {"background"});
    IdleChild activeChild(here + "bench_idle_window", {"active"});
    const Latency latency = MeasureLatency();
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
        RunStart(here + "bench_start_empty", workDir->path(), run ? &emptyStart : nullptr);
        RunStart(here + "bench_start_label", workDir->path(), run ? &labelStart : nullptr);
    }
    const std::string loadAfter = LoadAverage();

    const Summary tool = Summarise(latency.toolMs);
    const Summary plain = Summarise(latency.plainMs);
    const Summary defaultType = Summarise(latency.defaultTypeMs);
    const double zarvoFrame = Median(zarvoStart.firstFrameMs);
    const double zarvoRss = Median(zarvoStart.peakRssMiB);

    std::printf("\nZARVO benchmark, %u CPUs, load average %s at start, %s at end\n",
                std::thread::hardware_concurrency(), loadBefore.c_str(), loadAfter.c_str());
    Rule();
    Row("measure", "ZARVO", "reference", "ratio", "target");
    Rule();
    Row("keying latency after a 100 ms line (ms)", "", "plain");
    Row("  min", Fixed(tool.min), Fixed(plain.min));
    Row("  median", Fixed(tool.median), Fixed(plain.median), Ratio(plain.median / tool.median),
        "ZARVO >= 10x better");
    Row("  p99", Fixed(tool.p99), Fixed(plain.p99), {}, "ZARVO <= 5 ms");
    Row("  max", Fixed(tool.max), Fixed(plain.max));
    Row("  ticks sampled", std::to_string(tool.count), std::to_string(plain.count));
    Row("  one default-type QTimer: median", {}, Fixed(defaultType.median));
    for (const KeyingEvent& event : latency.keying) {
        const QString at = QDateTime::fromMSecsSinceEpoch(event.boundary / 1ms).toString(u"HH:mm:ss");
        Row(std::string("boundary ") + at.toStdString() + " -> KeyLine " + (event.keyed ? "key" : "release") +
                " (ms)",
            Fixed(ToMs(event.delay)));
    }
    if (latency.keying.empty())
        Row("boundary -> KeyLine (ms)", "none seen");

    const auto idleRows = [&](const char* title, const Idle& zarvo, const char* target) {
        Row(title);
        Row("  vs a bare 100 ms QTimer", Fixed(zarvo.cpuMsPerMinute, 1), Fixed(floorIdle.cpuMsPerMinute, 1),
            Ratio(zarvo.cpuMsPerMinute / floorIdle.cpuMsPerMinute), target);
        Row("  vs an empty window with a 100 ms QTimer", Fixed(zarvo.cpuMsPerMinute, 1),
            Fixed(emptyIdle.cpuMsPerMinute, 1), Ratio(zarvo.cpuMsPerMinute / emptyIdle.cpuMsPerMinute));
        Row("  ticks per second, paints per minute",
            Fixed(zarvo.ticksPerSecond, 1) + " " + Fixed(zarvo.paintsPerMinute, 0),
            Fixed(emptyIdle.ticksPerSecond, 1) + " " + Fixed(emptyIdle.paintsPerMinute, 0));
    };
    idleRows("idle CPU (ms/min), ZARVO behind another window", backIdle, "<= 1.2x");
    idleRows("idle CPU (ms/min), ZARVO active, cursor blinks", activeIdle, "");

    Row("start-up, exec -> first frame (ms, median)");
    Row("  vs an empty QWidget", Fixed(zarvoFrame, 1), Fixed(Median(emptyStart.firstFrameMs), 1),
        Ratio(zarvoFrame / Median(emptyStart.firstFrameMs)), "<= 1.3x");
    Row("  vs a one-label window", Fixed(zarvoFrame, 1), Fixed(Median(labelStart.firstFrameMs), 1),
        Ratio(zarvoFrame / Median(labelStart.firstFrameMs)));
    Row("peak resident memory (MiB, median)");
    Row("  vs an empty QWidget", Fixed(zarvoRss, 1), Fixed(Median(emptyStart.peakRssMiB), 1),
        Ratio(zarvoRss / Median(emptyStart.peakRssMiB)), "<= 1.2x");
    Row("  vs a one-label window", Fixed(zarvoRss, 1), Fixed(Median(labelStart.peakRssMiB), 1),
        Ratio(zarvoRss / Median(labelStart.peakRssMiB)));
    Rule();
    std::printf(
        "Keying latency: ZARVO = the tool's WallClockTimer; plain = %d plain 100 ms QTimers, precise\n"
        "  type, each started at a random phase (a plain timer's phase is set by when it was\n"
        "  started), pooled; all in one event loop for %lld s. A default-type QTimer is moved by\n"
        "  Qt onto a grid of the monotonic clock: one phase per boot, shown apart. Ratio =\n"
        "  plain / ZARVO. Boundary -> KeyLine: the real KeyingController on the real clock and\n"
        "  the tool's timer, \"Auto PTT\" on, \"15 s\", LPT1 through a port that notes its writes.\n"
        "Idle CPU: process CPU clock over %lld s after %lld s of settling, per minute; all four\n"
        "  programs at once. ZARVO = the real TForm_Main, shown (offscreen), recording fake ports,\n"
        "  \"Auto PTT\" on, \"15 s\": behind another window that was then activated (the\n"
        "  operator's day), or active, where the text cursor of the focused output list blinks.\n"
        "  Floors: a QCoreApplication that runs one 100 ms QTimer; an empty ZARVO-sized window\n"
        "  (QApplication, offscreen) with one 100 ms QTimer.\n"
        "Start-up: ZARVO = the zarvo target's own sources and libraries built again with a probe\n"
        "  beside them (an application event filter: it stamps the monotonic clock once the first\n"
        "  top-level paint has been flushed and ends the program 1 s later). Floors, same build\n"
        "  and probe, ZARVO's size: the empty window above; a window with one label that a\n"
        "  100 ms QTimer sets to the time (it loads fonts and draws text). Peak RSS = wait4()'s\n"
        "  ru_maxrss. Offscreen, a working directory with ZLPortIO.sys, %d runs of each in turns\n"
        "  after one unmeasured round; ranges (ms): ZARVO %s, empty %s, label %s.\n",
        kPlainTimers, static_cast<long long>(kLatencySpan / 1s), static_cast<long long>(kIdleSpan / 1s),
        static_cast<long long>(kIdleSettle / 1s), kStartRuns, Range(zarvoStart.firstFrameMs).c_str(),
        Range(emptyStart.firstFrameMs).c_str(), Range(labelStart.firstFrameMs).c_str());
    const std::pair<const char*, std::string> failures[] = {
        {"bench_idle_floor", floorIdle.failure},       {"bench_empty_window", emptyIdle.failure},
        {"bench_idle_window background", backIdle.failure}, {"bench_idle_window active", activeIdle.failure},
        {"bench_start_zarvo", zarvoStart.failure},     {"bench_start_empty", emptyStart.failure},
        {"bench_start_label", labelStart.failure},
    };
    for (const auto& [name, failure] : failures) {
        if (!failure.empty())
            std::printf("FAILED %s: %s\n", name, failure.c_str());
    }
    return 0;
}
