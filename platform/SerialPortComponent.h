// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The real serial component: COM1..COM8 over Qt's serial port module on
// Linux, over the system's communications functions on Windows, where the
// differences are told (SerialPortComponent_win.cpp).
//
// The port is opened 19200 8N1 without flow control (hardware flow control
// would take RTS away from us), write-only (no data ever passes, so nothing
// is buffered and no read notifier runs). The last RTS and DTR levels are
// remembered, also while closed (RTS on and DTR off at start), and applied
// right after every opening. HUPCL is set at every opening unless the
// hang-up on close is turned off, so by default the kernel drops both lines
// should the process die with the port open, whatever an earlier run with
// the hang-up off left on the device.
//
// A device that goes away while open (a USB adapter pulled, the far side of a
// pseudo-terminal closed) shows up as a resource error at the next line
// change. The component then closes the port itself: the level is still
// remembered, isOpen() turns false, and the next opening reports why the
// device cannot be opened.

#include "PttOutput.h"

#include <QString>

#include <functional>
#include <memory>

namespace zarvo {

class SerialPortComponent final : public SerialComponent {
public:
    // Names the device behind a COM number (1..8).
    using DeviceResolver = std::function<QString(int comNumber)>;

    // COM n is /dev/ttyS<n-1>, as other Linux tools map it.
    static QString defaultDevice(int comNumber);

    explicit SerialPortComponent(DeviceResolver resolver = defaultDevice);
    ~SerialPortComponent() override; // closes an open port

    // Only stored, open or not: the number names the device at the next
    // opening; an open port stays on its device.
    void SetComNumber(std::uint16_t comNumber) override;
    // Opening an open port and closing a closed one do nothing.
    // Opening errors, as Error messages:
    //   device missing      -> "ie_BadId - Specified comport doesn't exist"
    //   held by another     -> "ie_Open - device already open"
    //   no permission       -> a message naming the device and the usual fix
    //   anything else       -> Qt's own error text
    // and a second line that names the entry and its device as the resolver
    // gave it: "COM2 is /dev/ttyS1".
    void SetOpen(bool open) override;
    bool SetRTS(bool on) override;
    bool SetDTR(bool on) override;
    // Off: the port's hang-up on close (HUPCL) is cleared at every opening
    // and Qt does not put the device's old settings back when it closes, so
    // an ordinary close, and the end of the program, leave both lines where
    // they were. On: HUPCL is set at every opening, and both lines drop.
    // Applies from the next opening.
    void SetHangUpOnClose(bool hangUp) override;
    bool isOpen() const override;
    bool checkDevice() override;

    std::uint16_t ComNumber() const { return comNumber_; }
    bool RTS() const { return rts_; }
    bool DTR() const { return dtr_; }

private:
    enum class ModemLine { Rts, Dtr };

    // The opening errors every system gives in the same words.
    static constexpr const char* kMissingMessage = "ie_BadId - Specified comport doesn't exist";
    static constexpr const char* kHeldMessage = "ie_Open - device already open";

    // Sets `level`, remembered, and the line of an open port to it.
    bool setRemembered(bool& level, ModemLine line, bool on);
    void closePort();
    // Closes the port when its device was found gone since the flag was
    // last cleared.
    void closeIfDeviceLost();

    // The system's operations (SerialPortComponent_linux.cpp,
    // SerialPortComponent_win.cpp), each on an open port but openDevice.
    // Opens `named` (the resolver's name) with the settings above, the
    // remembered levels applied; raises the opening error's first line.
    void openDevice(const QString& named);
    // The opening error's second line, naming the entry and its device, or
    // none.
    QString openingNote(const QString& named) const;
    bool portIsOpen() const;
    // Sets one line; false when the device refused. A device found gone
    // sets deviceLost_.
    bool setLine(ModemLine line, bool on);
    // Reads the port's lines; a device found gone sets deviceLost_.
    void readLines();

    // The open port, of each system's own kind (Qt's serial port on Linux),
    // closed when it is freed; only the system's half knows it whole.
    class Port;
    struct PortFree {
        void operator()(Port* port) const;
    };
    using PortPointer = std::unique_ptr<Port, PortFree>;
    PortPointer makePort();

    DeviceResolver resolver_;
    PortPointer port_; // exists while the port is open
    std::uint16_t comNumber_ = 0;
    bool rts_ = true;
    bool dtr_ = false;
    bool hangUpOnClose_ = true;
    bool deviceLost_ = false;
};

} // namespace zarvo
