// SPDX-License-Identifier: GPL-3.0-or-later
// The keying log's hand-over: what add() costs the thread that keys, one
// record at a time as keying produces them (the writer busy writing the
// previous ones), and when the queue is full and the record is dropped.
// The file lives in a temporary folder inside the folder given as the first
// argument (default: the current folder); prints the median, the 99th
// percentile and the largest of each, in microseconds.
#include "KeyingLog.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace zarvo;

namespace {

using Clock = std::chrono::steady_clock;

KeyingRecord sample()
{
    KeyingRecord record;
    record.at = QDateTime::currentDateTime();
    record.output = QStringLiteral("COM1");
    record.event = KeyingEvent::Keyed;
    record.reason = KeyingReason::Period;
    record.late = std::chrono::milliseconds(3);
    return record;
}

void print(const char* what, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    std::printf("%-44s median %6.2f us   p99 %6.2f us   max %7.2f us   (%zu records)\n", what,
                micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(), micros.size());
}

std::vector<double> timeAdds(KeyingLog& log, int count, std::chrono::microseconds gap)
{
    std::vector<double> micros;
    for (int i = 0; i < count; ++i) {
        KeyingRecord record = sample();
        const Clock::time_point start = Clock::now();
        log.add(std::move(record));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (gap.count() > 0)
            std::this_thread::sleep_for(gap);
    }
    return micros;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QString::fromLocal8Bit(argc > 1 ? argv[1] : ".") + QStringLiteral("/zarvo-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_keying_log: no temporary folder\n");
        return 1;
    }
    {
        KeyingLog log(dir.filePath(QStringLiteral("paced/keying.log")));
        print("add(), one record every 1 ms", timeAdds(log, 2000, std::chrono::milliseconds(1)));
    }
    {
        KeyingLog log(dir.filePath(QStringLiteral("burst/keying.log")));
        print("add(), a burst with the writer busy", timeAdds(log, 4000, {}));
    }
    {
        // A FIFO nobody reads: the writer waits in its open, the queue fills.
        const QString fifo = dir.filePath(QStringLiteral("keying.log"));
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        auto* log = new KeyingLog(fifo); // its writer stays stuck: left to the process's end
        timeAdds(*log, int(KeyingLog::kQueueCapacity), {});
        print("add(), queue full: dropped and counted", timeAdds(*log, 4000, {}));
        std::fflush(stdout);
        std::_Exit(0);
    }
}
