// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and loading the output settings: the whole setup and the TX
// watchdog (34 keys) saved key by key (one file update per key, as
// IniFile::WriteString does), in one update (saveOutputSetup), and read back
// (loadOutputSetup); then a start's load of a settings file of 30 MB that
// came from elsewhere (the window's five keys, the setup and the TX watchdog,
// each load with an IniFile of its own, as at start). The file lives in a temporary folder inside the folder
// given as the first argument (default: the current folder), so that the
// figures are those of that file system; prints the median of each.
#include "OutputSettings.h"

#include <QFile>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zarvo;

namespace {

using Clock = std::chrono::steady_clock;

double medianMilliseconds(int runs, const std::function<void(int)>& action)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        action(run);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A setup that differs from run to run, so every save changes the file.
OutputSetup setupFor(int run)
{
    OutputSetup setup;
    setup.cat.model = 1000 + run;
    setup.cm108.pin = 1 + run % 8;
    setup.com[std::size_t(run % 8)].keyedLevel = false;
    return setup;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QTemporaryDir dir(base + QStringLiteral("/settings-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    IniFile ini(dir.filePath(QStringLiteral("zarvo.ini")));
    ini.writeInteger(u"ZARVO", u"OutputPort", 3);
    constexpr int kRuns = 21;

    const double keyByKey = medianMilliseconds(kRuns, [&](int run) {
        const OutputSetup setup = setupFor(run);
        for (std::size_t i = 0; i < setup.com.size(); ++i) {
            const QString section = QStringLiteral("COM%1").arg(i + 1);
            ini.writeString(section, u"Line", serialKeyLineName(setup.com[i].line));
            ini.writeBool(section, u"KeyedLevel", setup.com[i].keyedLevel);
            ini.writeBool(section, u"OtherLine", setup.com[i].otherLineOn);
        }
        ini.writeInteger(u"CAT", u"Model", setup.cat.model);
        ini.writeString(u"CAT", u"Port", setup.cat.port);
        ini.writeInteger(u"CAT", u"Speed", setup.cat.speed);
        ini.writeString(u"CM108", u"Device", setup.cm108.device);
        ini.writeInteger(u"CM108", u"Pin", setup.cm108.pin);
        ini.writeString(u"GPIO", u"Chip", setup.gpio.chip);
        ini.writeInteger(u"GPIO", u"Line", setup.gpio.line);
        ini.writeBool(u"GPIO", u"ActiveLow", setup.gpio.activeLow);
        ini.writeInteger(u"ZARVO", u"TxWatchdog", run);
    });
    const double oneUpdate = medianMilliseconds(kRuns, [&](int run) {
        saveOutputSetup(ini, setupFor(run), run);
    });
    int checksum = 0;
    const QString path = dir.filePath(QStringLiteral("zarvo.ini"));
    const auto loadAtStart = [&](const QString& file) {
        const IniFile window(file);
        for (const char16_t* key : {u"OutputPort", u"Period", u"TX1st", u"Left", u"Top"})
            checksum += window.readInteger(u"ZARVO", key, 0);
        const IniFile outputs(file);
        checksum += loadOutputSetup(outputs).cat.model + loadTxWatchdogMinutes(outputs);
    };
    const double load = medianMilliseconds(kRuns, [&](int) { loadAtStart(path); });

    // 30 MB of other programs' sections before ZARVO's own.
    const QString large = dir.filePath(QStringLiteral("large.ini"));
    {
        QFile file(large);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(large));
            return 1;
        }
        QByteArray text;
        for (int section = 0; text.size() < 30 * 1024 * 1024; ++section)
            text += "[Other" + QByteArray::number(section) + "]\nName=some value of another program\n"
                    "Path=/home/someone/.local/share/another/program/file.dat\n";
        QFile saved(path);
        if (saved.open(QIODevice::ReadOnly))
            text += saved.readAll();
        file.write(text);
    }
    constexpr int kLargeRuns = 5;
    const double largeLoad = medianMilliseconds(kLargeRuns, [&](int) { loadAtStart(large); });

    std::printf("Settings file in %s (median of %d runs)\n", qPrintable(base), kRuns);
    std::printf("  save, 34 keys one update each   %8.2f ms\n", keyByKey);
    std::printf("  save, 34 keys in one update     %8.2f ms\n", oneUpdate);
    std::printf("  load at start, 40 keys          %8.2f ms  (%d)\n", load, checksum);
    std::printf("  load at start, 30 MB file       %8.2f ms  (median of %d runs)\n", largeLoad,
                kLargeRuns);
    return 0;
}
