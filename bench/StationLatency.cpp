// SPDX-License-Identifier: GPL-3.0-or-later
// bench_station: when the transmitter's line changes, against the instant it
// was due, for a plain station and for one of three steps with a 200 ms lead.
//
// The real KeyingEngine on its own thread, in the real PollWait, with the
// real SystemClock, "Auto PTT" on, "15 s", "TX 1st"; every output of the
// station is a line that notes the wall-clock moment its worker thread
// changes it (the back-end's own call, where a device write would be). Beside
// it, a bare timerfd on CLOCK_REALTIME armed for each whole second notes how
// late it wakes: what the system allows.
//
//   bench_station [seconds per case, default 60]

#include "BenchClock.h"
#include "Clock.h"
#include "KeyingEngine.h"
#include "Noted.h"
#include "PollWait.h"
#include "Sequence.h"
#include "TimerFdProbe.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using zarvo::bench::WallNow;

constexpr int kCom1 = 3, kCom2 = 4, kCom4 = 6, kCom5 = 7;

struct Change {
    int index = 0;
    bool keyed = false;
    nanoseconds wall{};
};

using Changes = zarvo::bench::Noted<Change>;

class StampedLine final : public zarvo::PttLine {
public:
    StampedLine(int index, Changes& changes) : index_(index), changes_(changes) {}
    void open() override {}
    void setKeyed(bool keyed) override { changes_.add({index_, keyed, WallNow()}); }
    void close() noexcept override {}

private:
    int index_;
    Changes& changes_;
};

struct Figures {
    std::size_t count = 0;
    double median = 0, worst = 0, best = 0; // ms
};

Figures figuresOf(std::vector<nanoseconds> lateness)
{
    Figures figures;
    figures.count = lateness.size();
    if (lateness.empty())
        return figures;
    std::sort(lateness.begin(), lateness.end());
    auto ms = [](nanoseconds span) { return std::chrono::duration<double, std::milli>(span).count(); };
    figures.median = ms(lateness[lateness.size() / 2]);
    figures.worst = ms(lateness.back());
    figures.best = ms(lateness.front());
    return figures;
}

// The transmitter's changes in `seconds` of keying with `sequence`, each
// against its due instant: keys at the boundary minus the lead, releases at
// the boundary plus the tail.
std::vector<nanoseconds> measure(const zarvo::SequenceSetup& sequence, std::chrono::seconds span)
{
    Changes changes;
    const zarvo::SystemClock clock;
    std::vector<nanoseconds> lateness;
    {
        zarvo::KeyingEngine engine(
            [&changes](int index, const zarvo::OutputSetup&) -> std::unique_ptr<zarvo::PttLine> {
                return std::make_unique<StampedLine>(index, changes);
            },
            clock, std::make_unique<zarvo::PollWait>());
        zarvo::KeyingController* keying = &engine.controller();
        engine.call([keying, sequence] {
            keying->StartKeying({true, true, kCom5, 0});
            keying->setSequence(sequence);
        }, 5s);
        const nanoseconds from = WallNow();
        std::this_thread::sleep_for(span);
        const nanoseconds to = WallNow();
        engine.finish();
        for (const Change& change : changes.all()) {
            if (change.index != kCom5 || change.wall < from + 2s || change.wall > to)
                continue;
            // The boundary it belongs to: the nearest multiple of 15 s.
            const nanoseconds shift = change.keyed ? -nanoseconds(sequence.lead) : nanoseconds(sequence.tail);
            const nanoseconds boundary = std::chrono::round<std::chrono::seconds>((change.wall - shift) / 15) * 15;
            lateness.push_back(change.wall - (boundary + shift));
        }
    }
    return lateness;
}

void print(const char* name, const Figures& figures)
{
    std::printf("  %-46s %3zu changes  median %7.3f ms  best %7.3f ms  worst %7.3f ms\n", name, figures.count,
                figures.median, figures.best, figures.worst);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::chrono::seconds span{argc > 1 ? std::max(20, std::atoi(argv[1])) : 60};
    std::printf("Station keying: the transmitter's line change after its due instant (%lld s per case)\n",
                static_cast<long long>(span.count()));
    const zarvo::bench::TimerFdProbe probe;
    const Figures plain = figuresOf(measure({}, span));
    const zarvo::SequenceSetup station{200ms, 0ms, {{kCom1, 100ms}, {kCom2, 50ms}, {kCom4, 30ms}}};
    const Figures sequenced = figuresOf(measure(station, span));
    print("no sequence (at the boundary)", plain);
    print("3 steps, 200 ms lead (200 ms before it)", sequenced);
    std::vector<nanoseconds> probeLateness;
    for (const auto& [second, late] : probe.lateness())
        probeLateness.push_back(late);
    print("bare timerfd probe (whole seconds)", figuresOf(probeLateness));
    return plain.count > 0 && sequenced.count > 0 ? 0 : 1;
}
