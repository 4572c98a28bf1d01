#include "SystemParts.h"

#include "ClockSync.h"
#include "LinuxPortIo.h"
#include "PollWait.h"
#include "SessionEnd.h"

namespace zarvo {

std::unique_ptr<PortIo> makePortIo()
{
    return std::make_unique<LinuxPortIo>();
}

std::unique_ptr<EngineWait> makeEngineWait(const SessionEnd& sessionEnd)
{
    return std::make_unique<PollWait>(sessionEnd.signalFd());
}

std::unique_ptr<ClockSyncSource> makeClockSync()
{
    return std::make_unique<KernelClockSync>();
}

} // namespace zarvo
