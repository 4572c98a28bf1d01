// SPDX-License-Identifier: GPL-3.0-or-later
// SerialPortComponent on Windows: the system's communications functions on
// \\.\COMn (CreateFile, SetCommState, EscapeCommFunction). COM1 to COM8 are
// the system's own COM ports; a device named "COM12" is opened as
// \\.\COM12 (SerialPortName.h), as Windows finds no other name of it.
//
// Differences from Linux that come from the system:
//   - Windows opens a COM port for one process alone: a port another
//     program holds fails with "ie_Open - device already open".
//   - Windows' serial drivers drop RTS and DTR when the port is closed or
//     the process ends; SetHangUpOnClose(false) cannot keep them.

#include "SerialPortComponent.h"

#include "Error.h"
#include "SerialPortName.h"
#include "WindowsError.h"

#include <utility>

#include <windows.h>

namespace zarvo {

namespace {

// What a line change that fails says about the device: gone (a USB adapter
// pulled), so the port is closed, or only refusing.
bool meansDeviceGone(DWORD error)
{
    switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_FILE_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

} // namespace

// An open COM port: its handle, closed with the object.
class SerialPortComponent::Port final {
public:
    explicit Port(HANDLE handle) : handle_(handle) {}
    ~Port() { ::CloseHandle(handle_); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Sets or clears a line; 0 or the system's error.
    DWORD escape(DWORD function) const
    {
        return ::EscapeCommFunction(handle_, function) ? 0 : ::GetLastError();
    }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

void SerialPortComponent::PortFree::operator()(Port* port) const
{
    std::default_delete<Port>()(port);
}

QString SerialPortComponent::defaultDevice(int comNumber)
{
    return QStringLiteral("\\\\.\\COM%1").arg(comNumber);
}

bool SerialPortComponent::portIsOpen() const
{
    return true; // a Port holds an open handle for as long as it exists
}

// Windows' messages name the port as they stand.
QString SerialPortComponent::openingNote(const QString&) const
{
    return {};
}

void SerialPortComponent::openDevice(const QString& named)
{
    const QString device = windowsSerialPortName(named);
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(device.utf16()),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            throw Error(kMissingMessage);
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            throw Error(kHeldMessage);
        throw Error(QStringLiteral("Cannot open %1: %2").arg(device, windowsReason(error)).toStdString());
    }
    port_ = PortPointer(std::make_unique<Port>(handle).release());

    // 19200 8N1 without flow control, RTS and DTR at their remembered
    // levels from the opening on. A device that refuses the line settings
    // (one without a UART) still has its modem lines set below.
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (::GetCommState(handle, &settings)) {
        settings.BaudRate = CBR_19200;
        settings.ByteSize = 8;
        settings.Parity = NOPARITY;
        settings.StopBits = ONESTOPBIT;
        settings.fBinary = TRUE;
        settings.fOutxCtsFlow = FALSE;
        settings.fOutxDsrFlow = FALSE;
        settings.fDsrSensitivity = FALSE;
        settings.fOutX = FALSE;
        settings.fInX = FALSE;
        settings.fDtrControl = dtr_ ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        settings.fRtsControl = rts_ ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        ::SetCommState(handle, &settings);
    }
    const DWORD dtrError = port_->escape(dtr_ ? SETDTR : CLRDTR);
    const DWORD rtsError = port_->escape(rts_ ? SETRTS : CLRRTS);
    deviceLost_ = meansDeviceGone(dtrError) || meansDeviceGone(rtsError);
    closeIfDeviceLost();
}

bool SerialPortComponent::setLine(ModemLine line, bool on)
{
    DWORD function = 0;
    switch (line) {
    case ModemLine::Rts:
        function = on ? SETRTS : CLRRTS;
        break;
    case ModemLine::Dtr:
        function = on ? SETDTR : CLRDTR;
        break;
    }
    const DWORD error = port_->escape(function);
    deviceLost_ = meansDeviceGone(error);
    return error == 0;
}

void SerialPortComponent::readLines()
{
    DWORD status = 0;
    const DWORD error = ::GetCommModemStatus(port_->handle(), &status) ? 0 : ::GetLastError();
    deviceLost_ = meansDeviceGone(error);
}

} // namespace zarvo
