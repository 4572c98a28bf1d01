#pragma once

// Recording fakes for the platform behind the keying core. Every fake appends
// its calls to one shared log, so a test can state the order that matters
// ("line released before the port is closed").

#include "Error.h"
#include "KeyingController.h"
#include "PttOutput.h"
#include "Schedule.h"
#include "support/Printers.h"

#include <QString>
#include <QTime>

#include <cstdio>
#include <string>
#include <vector>

namespace zarvo::fake {

using CallLog = std::vector<std::string>;

inline std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

class PortIo final : public zarvo::PortIo {
public:
    explicit PortIo(CallLog& log) : log_(log) {}
    void PortWriteByte(std::uint32_t address, std::uint8_t value) override
    {
        log_.push_back("write " + Hex(address) + " " + Hex(value));
    }

private:
    CallLog& log_;
};

class Serial final : public zarvo::SerialComponent {
public:
    explicit Serial(CallLog& log) : log_(log) {}
    void SetComNumber(std::uint16_t comNumber) override
    {
        log_.push_back("com " + std::to_string(comNumber));
    }
    void SetOpen(bool open) override
    {
        if (open && !openError.empty())
            throw Error(openError);
        log_.push_back(open ? "open" : "close");
    }
    void SetRTS(bool on) override { log_.push_back(on ? "rts 1" : "rts 0"); }

    std::string openError; // when set, opening raises it

private:
    CallLog& log_;
};

class Clock final : public zarvo::Clock {
public:
    QTime LocalTime() const override { return now; }
    QTime now{12, 0, 0};
};

// The window's controls; colour changes are logged, the rest is plain state.
class Controls final : public zarvo::KeyingControls {
public:
    explicit Controls(CallLog& log) : log_(log) {}
    bool AutoPTTChecked() const override { return autoPTT; }
    void SetAutoPTTChecked(bool checked) override { autoPTT = checked; }
    bool FirstChecked() const override { return first; }
    void SetFirstChecked(bool checked) override { first = checked; }
    int OutputPortIndex() const override { return outputPort; }
    int PeriodIndex() const override { return period; }
    void SetTimeText(const QString& value) override { text = value; }
    void SetTimeTextColor(const QColor& color) override
    {
        textColor = color;
        log_.push_back(color == kKeyedText ? "text white" : "text black");
    }
    void SetTimeBackgroundColor(const QColor& color) override
    {
        background = color;
        log_.push_back(color == kKeyedBackground ? "field red" : "field green");
    }

    bool autoPTT = false;
    bool first = false;
    int outputPort = 0;
    int period = 1;
    QString text = QStringLiteral("00:00:00");
    QColor textColor = kReleasedText;
    QColor background = kReleasedBackground;

private:
    CallLog& log_;
};

} // namespace zarvo::fake
