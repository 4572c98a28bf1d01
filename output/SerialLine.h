// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The line of a COM entry: RTS, DTR or both of the serial component
// ApdComPort_COM, with either polarity (SerialLineOptions).
//
// The component is told the released levels before it opens, so the port
// comes up released: the only pulse at opening is the kernel's own raise of
// the lines, which the component undoes at once. An inverted line ("keyed =
// line off") would key the transmitter when the port hangs up, so such a
// port is left as it is when it closes; a port with normal polarity drops
// its lines at close, and at the end of the process whatever ends it.

#include "OutputSetup.h"
#include "PttLine.h"
#include "PttOutput.h"

#include <memory>

namespace zarvo {

class SerialLine final : public PttLine {
public:
    SerialLine(std::unique_ptr<SerialComponent> component, int comNumber, SerialLineOptions options);
    ~SerialLine() override;

    void open() override;
    // Raises Error when the device has gone away (the component closed the
    // port itself) or refused to change a line.
    void setKeyed(bool keyed) override;
    void close() noexcept override;
    // Raises Error when the device has gone away.
    void check() override;

private:
    // False when the open port refused a change.
    bool setLevels(bool keyed);

    std::unique_ptr<SerialComponent> ApdComPort_COM;
    int comNumber_;
    SerialLineOptions options_;
};

} // namespace zarvo
