// SPDX-License-Identifier: GPL-3.0-or-later
// The serial lines' page of the setup dialog, and the COM entries' keys in
// the settings file: [COM1] to [COM8], their devices in [Devices].

#include "DevicePicker.h"
#include "OutputPage.h"
#include "OutputSettings.h"
#include "PageFields.h"
#include "SerialPortComponent.h"
#include "SettingsKeys.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <cstddef>

namespace zarvo {
namespace {

// Edits the COM entries through one set of fields that shows a single entry at a time, and moves
// each entry's values between the settings file and the setup. The page works on its own copy of
// all entries: showValues() fills it, an edit goes at once into the entry chosen, and
// storeValues() hands the whole copy back, so switching entries loses nothing. While the fields
// are filled for another entry their signals are blocked, since the edit handler reads all of them
// together. Loading and saving handle one entry per call and do without the page.
class SerialPage final : public OutputPage {
public:
    explicit SerialPage(const OutputChoices& choices);

    void showValues(const OutputSetup& setup) override;
    void storeValues(OutputSetup& setup) const override { setup.com = com_; }
    int entry() const override { return comEntry_->currentIndex(); }
    // `entry` counts from 0 and must lie within com_, as a change of the index makes
    // showComEntry() use it to index the array.
    void showEntry(int entry) override { comEntry_->setCurrentIndex(entry); }

private:
    void showComEntry();
    void storeComEntry();

    ComKind::Settings com_{};
    QComboBox* comEntry_ = nullptr;
    DevicePicker* device_ = nullptr;
    QComboBox* keyLine_ = nullptr;
    QComboBox* polarity_ = nullptr;
    QComboBox* otherLine_ = nullptr;
};

SerialPage::SerialPage(const OutputChoices& choices)
{
    setWindowTitle(tr("Serial lines"));

    comEntry_ = new QComboBox(this);
    comEntry_->setObjectName(QStringLiteral("comEntry"));
    // One item for each element of com_, in the same order, so that the item's index is the
    // entry's index. Only the label counts from 1: index 0 is COM1.
    for (std::size_t i = 0; i < com_.size(); ++i)
        comEntry_->addItem(QStringLiteral("COM%1").arg(i + 1));
    device_ = new DevicePicker(choices.serialDevices, QStringLiteral("comDevice"), this);
    device_->path->setToolTip(tr("A device path, such as a /dev/serial/by-id name on Linux, which stays "
                                 "right when the adapter is plugged into another socket; empty or "
                                 "\"default\" for the entry's own port."));

    // The key line's items follow the order of SerialKeyLine.
    keyLine_ = new QComboBox(this);
    keyLine_->setObjectName(QStringLiteral("keyLine"));
    keyLine_->addItems({tr("RTS"), tr("DTR"), tr("Both (RTS and DTR)")});
    polarity_ = new QComboBox(this);
    polarity_->setObjectName(QStringLiteral("polarity"));
    // Item 0 is keyedLevel true and item 1 is false, the reverse of the other line's box below,
    // where item 1 is true. showComEntry() and storeComEntry() both rely on these orders.
    polarity_->addItems({tr("Keyed = line on"), tr("Keyed = line off")});
    otherLine_ = new QComboBox(this);
    otherLine_->setObjectName(QStringLiteral("otherLine"));
    otherLine_->addItems({tr("Held off"), tr("Held on")});

    auto* form = new QFormLayout(this);
    form->addRow(tr("&COM entry:"), comEntry_);
    form->addRow(tr("&Device:"), device_->list);
    form->addRow(tr("Pat&h:"), device_->path);
    form->addRow(device_->note);
    form->addRow(tr("&Keying line:"), keyLine_);
    form->addRow(tr("Pola&rity:"), polarity_);
    form->addRow(tr("Line that does &not key:"), otherLine_);
    setTabOrderOf({comEntry_, device_->list, device_->path, keyLine_, polarity_, otherLine_});
    form->addRow(makeNote(tr("If ZARVO crashes, an inverted line (keyed = line off) stays as it "
                             "was: released, or keyed if it was keyed at that moment."),
                          this));

    // The box already has the new index when this runs. Nothing of the entry left behind needs
    // storing, as each edit went into com_ when it was made.
    connect(comEntry_, &QComboBox::currentIndexChanged, this, [this] {
        emit entryChanged();
        showComEntry();
    });
    // Connected after the items are added: a box's first item becomes current and emits this
    // signal, and storeComEntry() would then read boxes not yet created.
    for (QComboBox* box : {keyLine_, polarity_, otherLine_})
        connect(box, &QComboBox::currentIndexChanged, this, &SerialPage::storeComEntry);
    connect(device_->path, &QLineEdit::textChanged, this, &SerialPage::storeComEntry);
}

// The entry chosen stays chosen; only the values behind it are replaced, so the fields are filled
// again by hand.
void SerialPage::showValues(const OutputSetup& setup)
{
    com_ = setup.com;
    showComEntry();
}

void SerialPage::showComEntry()
{
    const SerialLineOptions& com = com_[std::size_t(comEntry_->currentIndex())];
    {
        // Without the blockers, the first field to change would run storeComEntry(), which writes
        // all the fields into com_. Going from COM1 to COM2, the fields not yet filled would put
        // COM1's values into COM2, and as `com` refers to that same element, the lines below would
        // then show them.
        const QSignalBlocker keyLineBlocker(keyLine_);
        const QSignalBlocker polarityBlocker(polarity_);
        const QSignalBlocker otherLineBlocker(otherLine_);
        const QSignalBlocker pathBlocker(device_->path);
        // The device is asked for by COM number, which counts from 1: index 2 is COM3.
        const QString defaultDevice = SerialPortComponent::defaultDevice(comEntry_->currentIndex() + 1);
        device_->setEmptyMeaning(tr("Default (%1)").arg(defaultDevice), defaultDevice);
        device_->show(com.device);
        keyLine_->setCurrentIndex(int(com.line));
        polarity_->setCurrentIndex(com.keyedLevel ? 0 : 1);
        otherLine_->setCurrentIndex(com.otherLineOn ? 1 : 0);
    }
    // storeComEntry() does this after an edit, but it was kept from running while the fields were
    // filled, so it is done here as well.
    otherLine_->setEnabled(com.line != SerialKeyLine::Both);
}

// Stores every field, whichever one changed, into the entry now chosen. The fields must therefore
// belong to that entry whenever this runs.
void SerialPage::storeComEntry()
{
    SerialLineOptions& com = com_[std::size_t(comEntry_->currentIndex())];
    com.device = serialDeviceFrom(device_->value());
    com.line = SerialKeyLine(keyLine_->currentIndex());
    com.keyedLevel = polarity_->currentIndex() == 0;
    com.otherLineOn = otherLine_->currentIndex() == 1;
    // With both lines keying, no line is left over.
    otherLine_->setEnabled(com.line != SerialKeyLine::Both);
}

// A text that matches no name, an empty one included, gives `fallback`. load() passes the line the
// entry already has, so an unknown text leaves it as it was.
SerialKeyLine keyLineFrom(const QString& text, SerialKeyLine fallback)
{
    for (const SerialKeyLine line : {SerialKeyLine::Rts, SerialKeyLine::Dtr, SerialKeyLine::Both}) {
        if (text.compare(serialKeyLineName(line), Qt::CaseInsensitive) == 0)
            return line;
    }
    return fallback;
}

// The COM entries' devices stand in [Devices], as COM1 to COM8.
const QString kDevicesSection = QStringLiteral("Devices");

} // namespace

// The line, the keyed level and the other line default to what `setup` already holds, so a missing
// key leaves them alone. The device has no such fallback and is set from the file's text whatever
// that is.
void ComKind::load(const IniFile& ini, const QString& section, int entry, OutputSetup& setup)
{
    SerialLineOptions& com = setup.com[std::size_t(entry)];
    com.line = keyLineFrom(ini.readString(section, u"Line"), com.line);
    com.keyedLevel = ini.readBool(section, u"KeyedLevel", com.keyedLevel);
    com.otherLineOn = ini.readBool(section, u"OtherLine", com.otherLineOn);
    // The entry's section name serves as the key here: the device of [COM3] is the value COM3 in
    // [Devices].
    com.device = serialDeviceFrom(ini.readString(kDevicesSection, section));
}

// Adds to `values` without writing the file. The keys and sections must match those load() reads,
// and the device goes to [Devices], apart from the other three.
void ComKind::save(const OutputSetup& setup, int entry, const QString& section, QList<IniValue>& values)
{
    const SerialLineOptions& com = setup.com[std::size_t(entry)];
    values.append({section, QStringLiteral("Line"), serialKeyLineName(com.line)});
    values.append({section, QStringLiteral("KeyedLevel"), keys::flag(com.keyedLevel)});
    values.append({section, QStringLiteral("OtherLine"), keys::flag(com.otherLineOn)});
    values.append({kDevicesSection, section, com.device});
}

// The page is made without a parent, so the caller has to give it one or delete it.
OutputPage* ComKind::makePage(const OutputChoices& choices)
{
    return new SerialPage(choices);
}

} // namespace zarvo
