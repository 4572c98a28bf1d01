// SPDX-License-Identifier: GPL-3.0-or-later
// GpioChip through libgpiod 2.x (Debian 13): the library opens a chip by
// its path only, so a chip named by neither number nor path that is not a
// file in /dev/ is looked for among the chips by its label, as libgpiod 1.6
// did. A request is an object of its own, beside the chip.

#include "GpioChip.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <utility>

#include <gpiod.h>

namespace zarvo {

namespace {

// Whether the chip open at `chip` carries the label `label`.
bool hasLabel(gpiod_chip* chip, const QByteArray& label)
{
    // The info is a snapshot that the caller must free. The label points into it, so the
    // comparison has to come before the free.
    gpiod_chip_info* info = gpiod_chip_get_info(chip);
    if (info == nullptr)
        return false;
    const bool same = label == gpiod_chip_info_get_label(info);
    gpiod_chip_info_free(info);
    return same;
}

// The chip among /dev/gpiochip* whose label is `label`, opened; null with
// ENOENT when none has it.
gpiod_chip* openByLabel(const QString& label)
{
    const QByteArray wanted = QFile::encodeName(label);
    // QDir::System is what lets device files into the listing. Names sort as text, so gpiochip10
    // comes before gpiochip2, and the first match wins when two chips share a label.
    const QStringList names = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("gpiochip*")},
                                                                    QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(QStringLiteral("/dev/") + name);
        // Passes over names that match the pattern but are not GPIO chips, without opening them.
        if (!gpiod_is_gpiochip_device(path.constData()))
            continue;
        gpiod_chip* chip = gpiod_chip_open(path.constData());
        // The matching chip is returned open and the caller must close it. Chips that do not match
        // are closed below, and one that cannot be opened is skipped.
        if (chip != nullptr && hasLabel(chip, wanted))
            return chip;
        if (chip != nullptr)
            gpiod_chip_close(chip);
    }
    // The calls in the loop may have left another errno, so the result of the whole search is set
    // last.
    errno = ENOENT;
    return nullptr;
}

// The settings of a requested line, freed with it.
struct Settings {
    // Each of these three may be null when memory runs out; requestLine() checks them all before
    // it uses them.
    gpiod_line_settings* line = gpiod_line_settings_new();
    gpiod_line_config* lines = gpiod_line_config_new();
    gpiod_request_config* request = gpiod_request_config_new();

    // A granted request does not refer to these objects, so they can go as soon as the request
    // method returns.
    ~Settings()
    {
        gpiod_request_config_free(request);
        gpiod_line_config_free(lines);
        gpiod_line_settings_free(line);
    }
};

} // namespace

// Owns the chip, the request and the event buffer; the GpioChip destructor frees them. The request
// stays null until requestLine() succeeds, and the buffer exists only after requestBothEdges().
struct GpioChip::Handles {
    gpiod_chip* chip = nullptr;
    gpiod_line_request* request = nullptr;
    unsigned int offset = 0; // of the requested line
    gpiod_edge_event_buffer* events = nullptr;

    // Requests `line` with `settings` once the caller has set its direction
    // (and its edges or its output value) on settings.line.
    bool requestLine(unsigned int line, bool activeLow, const char* consumer, Settings& settings)
    {
        if (settings.line == nullptr || settings.lines == nullptr || settings.request == nullptr) {
            // Callers read the cause from errno, so it is set here by hand.
            errno = ENOMEM;
            return false;
        }
        gpiod_line_settings_set_active_low(settings.line, activeLow);
        // Copies the settings into the configuration for a single offset, so everything on
        // settings.line must be set before this call.
        if (gpiod_line_config_add_line_settings(settings.lines, &line, 1, settings.line) != 0)
            return false;
        gpiod_request_config_set_consumer(settings.request, consumer);
        // The kernel grants or refuses the line here. On refusal the request stays null and errno
        // holds the reason, such as EBUSY for a line in use.
        request = gpiod_chip_request_lines(chip, settings.request, settings.lines);
        offset = line;
        return request != nullptr;
    }
};

std::unique_ptr<GpioChip> GpioChip::open(const QString& chip)
{
    const QString path = gpioChipPath(chip);
    errno = 0;
    gpiod_chip* opened = gpiod_chip_open(QFile::encodeName(path).constData());
    // True only for a bare name: "abc" becomes /dev/abc and may be a label, while "0" becomes
    // /dev/gpiochip0, which differs from /dev/0, and is never looked up as one.
    const bool byLabel = path == QStringLiteral("/dev/") + chip && !chip.startsWith(QLatin1String("/dev/"));
    // Only a missing file leads to the label search. Any other failure, such as denied access, is
    // reported as it is.
    if (opened == nullptr && errno == ENOENT && byLabel)
        opened = openByLabel(chip);
    if (opened == nullptr) {
        if (errno == 0)
            errno = ENOENT;
        return nullptr;
    }
    auto handles = std::make_unique<Handles>();
    handles->chip = opened;
    return std::unique_ptr<GpioChip>(new GpioChip(std::move(handles)));
}

GpioChip::GpioChip(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

GpioChip::~GpioChip()
{
    // The buffer and the request are objects apart from the chip, so each needs its own release;
    // releasing the request gives the line up.
    if (handles_->events != nullptr)
        gpiod_edge_event_buffer_free(handles_->events);
    if (handles_->request != nullptr)
        gpiod_line_request_release(handles_->request);
    gpiod_chip_close(handles_->chip);
}

unsigned int GpioChip::lineCount() const
{
    gpiod_chip_info* info = gpiod_chip_get_info(handles_->chip);
    // With a count of 0 every offset is out of range for a caller that checks against it.
    if (info == nullptr)
        return 0;
    const auto lines = static_cast<unsigned int>(gpiod_chip_info_get_num_lines(info));
    gpiod_chip_info_free(info);
    return lines;
}

QString GpioChip::label() const
{
    gpiod_chip_info* info = gpiod_chip_get_info(handles_->chip);
    if (info == nullptr)
        return {};
    const char* label = gpiod_chip_info_get_label(info);
    // Copied into a QString before the info that holds the text is freed.
    const QString text = label != nullptr ? QString::fromLocal8Bit(label) : QString();
    gpiod_chip_info_free(info);
    return text;
}

QString GpioChip::lineName(unsigned int offset) const
{
    gpiod_line_info* info = gpiod_chip_get_line_info(handles_->chip, offset);
    if (info == nullptr)
        return {};
    const char* name = gpiod_line_info_get_name(info);
    const QString text = name != nullptr ? QString::fromLocal8Bit(name) : QString();
    gpiod_line_info_free(info);
    return text;
}

bool GpioChip::requestOutput(unsigned int offset, bool activeLow, const char* consumer)
{
    Settings settings;
    // When the allocation failed this check is passed over, and requestLine() reports ENOMEM. The
    // output value is logical, so INACTIVE is the released level for either polarity, in force
    // from the moment of the grant.
    if (settings.line != nullptr
        && (gpiod_line_settings_set_direction(settings.line, GPIOD_LINE_DIRECTION_OUTPUT) != 0
            || gpiod_line_settings_set_output_value(settings.line, GPIOD_LINE_VALUE_INACTIVE) != 0))
        return false;
    return handles_->requestLine(offset, activeLow, consumer, settings);
}

bool GpioChip::requestBothEdges(unsigned int offset, bool activeLow, const char* consumer)
{
    // Room for 16 events, reused by every discardEvents(). The handles own it at once, so the
    // destructor frees it even when the request below fails.
    handles_->events = gpiod_edge_event_buffer_new(16);
    Settings settings;
    if (handles_->events == nullptr) {
        errno = ENOMEM;
        return false;
    }
    // Edge detection needs an input line, so both are set before the request is made.
    if (settings.line != nullptr
        && (gpiod_line_settings_set_direction(settings.line, GPIOD_LINE_DIRECTION_INPUT) != 0
            || gpiod_line_settings_set_edge_detection(settings.line, GPIOD_LINE_EDGE_BOTH) != 0))
        return false;
    return handles_->requestLine(offset, activeLow, consumer, settings);
}

QString GpioChip::consumer(unsigned int offset) const
{
    gpiod_line_info* info = gpiod_chip_get_line_info(handles_->chip, offset);
    if (info == nullptr)
        return {};
    // A consumer is read only for a line in use; a free line gives an empty string.
    const char* name = gpiod_line_info_is_used(info) ? gpiod_line_info_get_consumer(info) : nullptr;
    const QString consumer = name != nullptr ? QString::fromLocal8Bit(name) : QString();
    gpiod_line_info_free(info);
    return consumer;
}

bool GpioChip::setValue(int value)
{
    // Needs a granted request. The value is logical: on an active-low line ACTIVE drives the pin
    // low.
    return gpiod_line_request_set_value(handles_->request, handles_->offset,
                                        value != 0 ? GPIOD_LINE_VALUE_ACTIVE : GPIOD_LINE_VALUE_INACTIVE)
        == 0;
}

int GpioChip::value()
{
    // The library's values match the plain numbers: 1 for active, 0 for inactive and -1 for an
    // error.
    return gpiod_line_request_get_value(handles_->request, handles_->offset);
}

int GpioChip::eventFd() const
{
    return gpiod_line_request_get_fd(handles_->request);
}

void GpioChip::discardEvents()
{
    // Reads up to 16 pending events in one call and drops them; further ones stay queued for the
    // next call. It blocks when none is pending, so wait for eventFd() first.
    gpiod_line_request_read_edge_events(handles_->request, handles_->events, 16);
}

} // namespace zarvo
