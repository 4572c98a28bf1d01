// SPDX-License-Identifier: GPL-3.0-or-later
// The CM108 page of the setup dialog, and the CM108 output's keys in the
// settings file's [CM108].

#include "DevicePicker.h"
#include "OutputPage.h"
#include "PageFields.h"
#include "SettingsKeys.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace zarvo {
namespace {

// Lets the user choose a CM108 device and GPIO pin, and keeps both in the settings file.
// showValues() and storeValues() move them between the page's controls and OutputSetup, while
// load() and save() move the same two fields between OutputSetup and the Device and Pin keys.
class Cm108Page final : public OutputPage {
public:
    explicit Cm108Page(const OutputChoices& choices)
    {
        setWindowTitle(tr("CM108"));
        // The paths are kept because showValues() needs them after the constructor's choices are
        // out of reach.
        for (const DeviceChoice& device : choices.cm108Choices)
            present_ << device.path;
        device_ = new DevicePicker(choices.cm108Choices, QStringLiteral("cm108Device"), this);
        device_->path->setPlaceholderText(tr("No CM108 interface found"));
        pin_ = new QSpinBox(this);
        pin_->setObjectName(QStringLiteral("cm108Pin"));
        // The same range that load() accepts; change both together.
        pin_->setRange(1, 8);

        auto* form = new QFormLayout(this);
        form->addRow(tr("&Device:"), device_->list);
        form->addRow(tr("Pat&h:"), device_->path);
        form->addRow(device_->note);
        form->addRow(tr("GPIO &pin:"), pin_);
        form->addRow(makeNote(tr("Most CM108 interfaces key the transmitter with pin 3."), this));
        setTabOrderOf({device_->list, device_->path, pin_});
    }

    void showValues(const OutputSetup& setup) override
    {
        // Only devices that exist are offered: the default device, never
        // chosen, is not shown where it is not present (and stays stored).
        const bool absentDefault =
            setup.cm108.device == Cm108Settings{}.device && !present_.contains(setup.cm108.device);
        // Only the default is blanked when absent. Another path that is not present is still
        // shown, so a chosen interface that is unplugged keeps its setting.
        device_->show(absentDefault ? QString() : setup.cm108.device);
        pin_->setValue(setup.cm108.pin);
    }
    void storeValues(OutputSetup& setup) const override
    {
        // The default goes along as the fallback for the path that showValues() may have left
        // blank.
        setup.cm108.device = device_->value(Cm108Settings{}.device);
        setup.cm108.pin = pin_->value();
    }

private:
    QStringList present_;
    DevicePicker* device_ = nullptr;
    QSpinBox* pin_ = nullptr;
};

} // namespace

// Values already in `setup` are the fallbacks, so the caller fills it with defaults first. The
// entry number is ignored, as there is one CM108 output.
void Cm108Kind::load(const IniFile& ini, const QString& section, int, OutputSetup& setup)
{
    Cm108Settings& cm108 = setup.cm108;
    cm108.device = keys::textOr(ini, section, u"Device", cm108.device);
    cm108.pin = keys::integerOr(ini, section, u"Pin", cm108.pin, [](int pin) { return pin >= 1 && pin <= 8; });
}

// Appends to the list without clearing it; the key names must match those in load().
void Cm108Kind::save(const OutputSetup& setup, int, const QString& section, QList<IniValue>& values)
{
    values.append({section, QStringLiteral("Device"), setup.cm108.device});
    values.append({section, QStringLiteral("Pin"), keys::number(setup.cm108.pin)});
}

OutputPage* Cm108Kind::makePage(const OutputChoices& choices)
{
    // Made without a parent, so the caller has to take ownership.
    return new Cm108Page(choices);
}

} // namespace zarvo
