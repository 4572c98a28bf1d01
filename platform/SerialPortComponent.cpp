// SPDX-License-Identifier: GPL-3.0-or-later
// What the serial component is on every system: the COM number, the
// remembered levels and when they reach the port, the hang-up setting, and
// the closing of a port whose device has gone. Opening a device, setting one
// of its lines and reading them are the system's own
// (SerialPortComponent_linux.cpp over Qt's serial port,
// SerialPortComponent_win.cpp over the communications functions).

#include "SerialPortComponent.h"

#include "Error.h"

#include <string>
#include <utility>

namespace zarvo {

SerialPortComponent::SerialPortComponent(DeviceResolver resolver) : resolver_(std::move(resolver))
{
}

SerialPortComponent::~SerialPortComponent()
{
    closePort();
}

void SerialPortComponent::SetComNumber(std::uint16_t comNumber)
{
    comNumber_ = comNumber;
}

bool SerialPortComponent::isOpen() const
{
    return port_ != nullptr && portIsOpen();
}

void SerialPortComponent::SetOpen(bool open)
{
    if (!open) {
        closePort();
        return;
    }
    if (isOpen())
        return;

    const QString named = resolver_(comNumber_);
    try {
        openDevice(named);
    } catch (const Error& error) {
        const QString note = openingNote(named);
        if (note.isEmpty())
            throw;
        // The message as the system gives it, then the entry and its device.
        throw Error(std::string(error.what()) + '\n' + note.toStdString());
    }
}

bool SerialPortComponent::SetRTS(bool on)
{
    return setRemembered(rts_, ModemLine::Rts, on);
}

bool SerialPortComponent::SetDTR(bool on)
{
    return setRemembered(dtr_, ModemLine::Dtr, on);
}

bool SerialPortComponent::setRemembered(bool& level, ModemLine line, bool on)
{
    if (on == level)
        return true;
    level = on;
    if (!isOpen())
        return true;
    // A refused change is told to the caller; the level stays remembered.
    const bool taken = setLine(line, on);
    closeIfDeviceLost();
    return taken;
}

bool SerialPortComponent::checkDevice()
{
    if (!isOpen())
        return false;
    // A device that has gone away fails the reading.
    readLines();
    closeIfDeviceLost();
    return isOpen();
}

void SerialPortComponent::SetHangUpOnClose(bool hangUp)
{
    hangUpOnClose_ = hangUp;
}

void SerialPortComponent::closePort()
{
    port_.reset(); // closes the port
    deviceLost_ = false;
}

void SerialPortComponent::closeIfDeviceLost()
{
    if (deviceLost_)
        closePort();
}

} // namespace zarvo
