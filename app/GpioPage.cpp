// SPDX-License-Identifier: GPL-3.0-or-later
// The GPIO page of the setup dialog, and the GPIO output's keys in the
// settings file's [GPIO].

#include "OutputPage.h"
#include "PageFields.h"
#include "SettingsKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>

#include <climits>

namespace zarvo {
namespace {

// The chip chosen from those found, by its label and name ("pinctrl-rp1
// (gpiochip4)", with what keeps the user from opening it), or typed by hand;
// the line chosen by its name ("GPIO17 (line 17)", "in use by" the program
// holding it) or by its offset. A chip chosen from the list is stored by its
// name and its label, so that a renumbered chip is found again; a chip typed
// by hand by what was typed alone.
class GpioPage final : public OutputPage {
public:
    explicit GpioPage(const OutputChoices& choices) : chips_(choices.gpioChipChoices)
    {
        setWindowTitle(tr("GPIO"));
        chip_ = makeDeviceBox({}, this);
        chip_->setObjectName(QStringLiteral("gpioChip"));
        if (chips_.isEmpty()) {
            chip_->addItems(choices.gpioChips);
        } else {
            for (const GpioChipChoice& chip : std::as_const(chips_)) {
                const QString text = chip.device.problem.isEmpty()
                    ? chip.device.label
                    : tr("%1 - %2").arg(chip.device.label, chip.device.problem);
                chip_->addItem(text);
                chip_->setItemData(chip_->count() - 1, text, Qt::ToolTipRole);
            }
        }
        lineName_ = new QComboBox(this);
        lineName_->setObjectName(QStringLiteral("gpioLineName"));
        lineName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        lineName_->setMinimumContentsLength(kDeviceListCharacters);
        line_ = new QSpinBox(this);
        line_->setObjectName(QStringLiteral("gpioLine"));
        line_->setRange(0, INT_MAX);
        activeLow_ = new QCheckBox(tr("&Active low (keyed = line low)"), this);
        activeLow_->setObjectName(QStringLiteral("gpioActiveLow"));

        connect(chip_, &QComboBox::currentTextChanged, this, [this] { fillLines(); });
        connect(lineName_, &QComboBox::activated, this, [this](int item) {
            const QVariant offset = lineName_->itemData(item);
            if (offset.isValid())
                line_->setValue(offset.toInt());
        });
        connect(line_, &QSpinBox::valueChanged, this, [this] { followLine(); });

        auto* form = new QFormLayout(this);
        form->addRow(tr("&Chip:"), chip_);
        form->addRow(tr("L&ine:"), lineName_);
        form->addRow(tr("&Line offset:"), line_);
        form->addRow(activeLow_);
        setTabOrderOf({chip_, lineName_, line_, activeLow_});
        fillLines();
    }

    void showValues(const OutputSetup& setup) override
    {
        // The chip saved with a label is the listed chip of that label, where
        // one has it (the kernel may have numbered it otherwise since).
        const int listed = listedChip(setup.gpio.chip, setup.gpio.chipLabel);
        if (listed >= 0) {
            const QSignalBlocker blocker(chip_);
            chip_->setCurrentIndex(listed);
            chip_->lineEdit()->setProperty(kShownValue, chip_->currentText());
        } else {
            showText(chip_, setup.gpio.chip);
        }
        fillLines();
        line_->setValue(setup.gpio.line);
        followLine();
        activeLow_->setChecked(setup.gpio.activeLow);
    }
    void storeValues(OutputSetup& setup) const override
    {
        if (const GpioChipChoice* chip = chosenChip()) {
            setup.gpio.chip = QFileInfo(chip->device.path).fileName();
            // A chip listed without its label (one this user may not open
            // yet) keeps the label saved with it.
            if (!chip->label.isEmpty() || setup.gpio.chip != shownChip_)
                setup.gpio.chipLabel = chip->label;
        } else {
            setup.gpio.chip = textOr(chip_, GpioSettings{}.chip);
            // A label saved with this chip stays while the chip shown is the
            // one saved; a chip typed anew is that chip alone.
            if (setup.gpio.chip != shownChip_)
                setup.gpio.chipLabel.clear();
        }
        setup.gpio.line = line_->value();
        setup.gpio.activeLow = activeLow_->isChecked();
    }

private:
    // The listed chip whose label is `label`, else the one named `chip`
    // (gpiochip4, /dev/gpiochip4); -1 when none is.
    int listedChip(const QString& chip, const QString& label)
    {
        shownChip_ = chip;
        for (qsizetype i = 0; !label.isEmpty() && i < chips_.size(); ++i) {
            if (chips_[i].label == label)
                return int(i);
        }
        for (qsizetype i = 0; i < chips_.size(); ++i) {
            const QString name = QFileInfo(chips_[i].device.path).fileName();
            if (chip == name || gpioPathOf(chip) == QStringLiteral("/dev/") + name)
                return int(i);
        }
        return -1;
    }

    // "4" and "/dev/gpiochip4" name gpiochip4, as GpioLine reads them.
    static QString gpioPathOf(const QString& chip)
    {
        static const QRegularExpression number(QStringLiteral("^\\d+$"));
        if (number.match(chip).hasMatch())
            return QStringLiteral("/dev/gpiochip%1").arg(chip.toULongLong());
        return chip.startsWith(QLatin1String("/dev/")) ? chip : QStringLiteral("/dev/") + chip;
    }

    // The listed chip the box shows, or null for a chip typed by hand.
    const GpioChipChoice* chosenChip() const
    {
        const QString text = chip_->currentText();
        for (int i = 0; i < chip_->count() && i < chips_.size(); ++i) {
            if (chip_->itemText(i) == text)
                return &chips_[i];
        }
        return nullptr;
    }

    void fillLines()
    {
        const QSignalBlocker blocker(lineName_);
        lineName_->clear();
        if (const GpioChipChoice* chip = chosenChip()) {
            for (qsizetype offset = 0; offset < chip->lines.size(); ++offset) {
                const GpioLineChoice& line = chip->lines[offset];
                QString text = line.name.isEmpty() ? tr("Line %1").arg(offset)
                                                   : tr("%1 (line %2)").arg(line.name).arg(offset);
                if (!line.consumer.isEmpty())
                    text = tr("%1 - in use by %2").arg(text, line.consumer);
                lineName_->addItem(text, int(offset));
                lineName_->setItemData(lineName_->count() - 1, text, Qt::ToolTipRole);
            }
        }
        lineName_->addItem(tr("Other (the offset below)"));
        followLine();
    }

    void followLine()
    {
        const int item = lineName_->findData(line_->value());
        const QSignalBlocker blocker(lineName_);
        lineName_->setCurrentIndex(item >= 0 ? item : lineName_->count() - 1);
        lineName_->setToolTip(lineName_->currentText());
    }

    QList<GpioChipChoice> chips_;
    QString shownChip_;
    QComboBox* chip_ = nullptr;
    QComboBox* lineName_ = nullptr;
    QSpinBox* line_ = nullptr;
    QCheckBox* activeLow_ = nullptr;
};

} // namespace

void GpioKind::load(const IniFile& ini, const QString& section, int, OutputSetup& setup)
{
    GpioSettings& gpio = setup.gpio;
    gpio.chip = keys::textOr(ini, section, u"Chip", gpio.chip);
    gpio.chipLabel = keys::textOr(ini, section, u"ChipLabel", gpio.chipLabel);
    gpio.line = keys::integerOr(ini, section, u"Line", gpio.line, [](int line) { return line >= 0; });
    gpio.activeLow = ini.readBool(section, u"ActiveLow", gpio.activeLow);
}

void GpioKind::save(const OutputSetup& setup, int, const QString& section, QList<IniValue>& values)
{
    values.append({section, QStringLiteral("Chip"), setup.gpio.chip});
    values.append({section, QStringLiteral("ChipLabel"), setup.gpio.chipLabel});
    values.append({section, QStringLiteral("Line"), keys::number(setup.gpio.line)});
    values.append({section, QStringLiteral("ActiveLow"), keys::flag(setup.gpio.activeLow)});
}

OutputPage* GpioKind::makePage(const OutputChoices& choices)
{
    return new GpioPage(choices);
}

} // namespace zarvo
