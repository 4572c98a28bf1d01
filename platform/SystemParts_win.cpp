// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemParts.h"

#include "OutputChoices.h"
#include "SessionEnd.h"
#include "SessionEndEvent.h"
#include "WaitableTimerWait.h"

#include <windows.h>

#include <cstdio>

namespace zarvo {

namespace {

// Port access on Windows is the port I/O driver's, and the ZLPortIO.sys
// this project ships beside the executable carries no code: there is no
// driver to open, so writes to the parallel ports do nothing, and every
// LPT output is not set up, for this reason.
class NoPortAccess final : public PortIo {
public:
    void PortWriteByte(std::uint32_t, std::uint8_t) override {}
    std::string accessProblem(std::uint32_t) const override { return problem().toStdString(); }
    static QString problem()
    {
        return QStringLiteral("ZARVO for Windows has no port I/O driver: the ZLPortIO.sys beside it "
                              "carries none, so writes to the parallel ports do nothing");
    }
};

// Windows gives no public reading of its time service's synchronisation
// with an error bound: the clock field carries no mark, and its hint says
// why.
class UnknownClockSync final : public ClockSyncSource {
public:
    ClockSyncState read() override { return {false, std::chrono::microseconds::max(), false}; }
};

} // namespace

std::unique_ptr<PortIo> makePortIo()
{
    return std::make_unique<NoPortAccess>();
}

std::unique_ptr<EngineWait> makeEngineWait(const SessionEnd&)
{
    return std::make_unique<WaitableTimerWait>(sessionEndingEvent(), &takeSessionEnding);
}

std::unique_ptr<ClockSyncSource> makeClockSync()
{
    return std::make_unique<UnknownClockSync>();
}

// LPT1 to LPT3 without port access, and why.
OutputChoices findSystemOutputChoices(const PortIo&)
{
    OutputChoices choices = findOutputChoices();
    for (std::size_t entry = 0; entry < kControlRegister.size(); ++entry) {
        const QString base = QStringLiteral("0x%1").arg(kControlRegister[entry] - 2, 0, 16);
        choices.parallelPorts.append(
            {base, QStringLiteral("LPT%1 at %2: no port access here").arg(entry + 1).arg(base),
             NoPortAccess::problem()});
    }
    return choices;
}

QString loadedHamlibVersion()
{
    return {}; // CAT goes through rigctld here: no Hamlib in the process
}

void useParentConsole()
{
    const auto missing = [](DWORD stream) {
        const HANDLE handle = GetStdHandle(stream);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    const bool noOutput = missing(STD_OUTPUT_HANDLE);
    const bool noError = missing(STD_ERROR_HANDLE);
    if ((!noOutput && !noError) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (noOutput && std::freopen("CONOUT$", "w", stdout) == nullptr)
        return;
    if (noError)
        std::freopen("CONOUT$", "w", stderr);
}

} // namespace zarvo
