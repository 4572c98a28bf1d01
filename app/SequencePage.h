// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The setup dialog's "Sequence" page: the steps keyed before the listed
// output (each an output list entry, with its delay to the next), the lead
// and tail of the transmitter, and the TX inhibit input with its polarity.
// It shows and edits values only; conflict() says why the values shown
// cannot be kept (an output in two places, a step or an inhibit input that
// names none), and the dialog keeps OK from closing while it does. A step
// the settings file names wrongly is shown as written until it is chosen
// anew.

#include "InhibitInput.h"
#include "Sequence.h"

#include <QMap>
#include <QStringList>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace zarvo {

class SequencePage : public QWidget {
    Q_OBJECT

public:
    // `transmitter`: the output list's index of the listed output.
    explicit SequencePage(int transmitter, QWidget* parent = nullptr);

    // `unread`: the file's values that no field can show (StationSettings),
    // shown beside their fields as not understood.
    void showValues(const SequenceSetup& sequence, const InhibitSource& inhibit,
                    const QMap<QString, QString>& unread = {});
    // The output list's index of the listed output, the station's transmitter.
    int transmitter() const { return transmitter_; }
    // The values shown; the steps up to the first that is empty (or shown
    // as written because it names no output: unreadableStep).
    SequenceSetup sequence() const;
    InhibitSource inhibit() const;
    // Why the values shown cannot be kept; empty when they can.
    QString conflict() const;
    // The keys whose values the file keeps as written: not understood, and
    // their fields not changed since.
    QStringList keptKeys() const { return unread_.keys(); }
    // The time the sequence shown takes before the transmitter keys: the
    // steps' delays and the lead.
    std::chrono::milliseconds timeBeforeTransmitter() const;

signals:
    // A step, a delay or the lead changed.
    void timeChanged();

private:
    void showConflict();
    // A field the user changed: its value is the field's from now on.
    void changed(const QString& key);
    QLabel* unreadLabel();

    struct StepRow {
        QComboBox* output = nullptr;
        QSpinBox* delay = nullptr;
    };
    const int transmitter_;
    std::array<StepRow, SequenceSetup::kMaxSteps> steps_{};
    QSpinBox* lead_ = nullptr;
    QSpinBox* tail_ = nullptr;
    QComboBox* inhibitInput_ = nullptr;
    QCheckBox* inhibitActiveLow_ = nullptr;
    QLabel* conflict_ = nullptr;
    QMap<QString, QString> unread_;
    QMap<QString, QLabel*> unreadLabels_; // by key
    bool showing_ = false;                // showValues() is filling the fields
    bool inhibitRtsOn_ = false;           // kept from the file (InhibitSource)
    bool inhibitDtrOn_ = false;
};

} // namespace zarvo
