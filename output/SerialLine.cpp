#include "SerialLine.h"

#include "Error.h"

#include <string>

namespace zarvo {

SerialLine::SerialLine(std::unique_ptr<SerialComponent> component, int comNumber,
                       SerialLineOptions options)
    : ApdComPort_COM(std::move(component)), comNumber_(comNumber), options_(options)
{
}

SerialLine::~SerialLine()
{
    close();
}

void SerialLine::setLevels(bool keyed)
{
    const SerialLevels levels = serialLevels(options_, keyed);
    ApdComPort_COM->SetRTS(levels.rts);
    ApdComPort_COM->SetDTR(levels.dtr);
}

void SerialLine::open()
{
    ApdComPort_COM->SetComNumber(static_cast<std::uint16_t>(comNumber_));
    ApdComPort_COM->SetHangUpOnClose(options_.keyedLevel);
    setLevels(false);
    ApdComPort_COM->SetOpen(true);
}

void SerialLine::setKeyed(bool keyed)
{
    setLevels(keyed);
    if (!ApdComPort_COM->isOpen())
        throw Error("COM" + std::to_string(comNumber_) + ": the serial device has gone away");
}

void SerialLine::close() noexcept
{
    try {
        if (ApdComPort_COM->isOpen())
            setLevels(false);
        ApdComPort_COM->SetOpen(false);
    } catch (...) {
        // Closing never raises; the port is given back all the same.
    }
}

} // namespace zarvo
