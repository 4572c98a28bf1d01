#include "PttOutput.h"

namespace zarvo {

void PttOutput::KeyLine(int index, bool keyed)
{
    if (IsSerialIndex(index)) {
        serial_.SetRTS(keyed);
    } else if (IsParallelIndex(index)) {
        io_.PortWriteByte(kControlRegister[index], keyed ? kControlKeyed : kControlReleased);
    }
}

void PttOutput::OpenSerial(int index)
{
    serial_.SetComNumber(static_cast<std::uint16_t>(index - 2));
    serial_.SetOpen(true);
}

void PttOutput::CloseSerial()
{
    serial_.SetOpen(false);
}

} // namespace zarvo
