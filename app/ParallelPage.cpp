// SPDX-License-Identifier: GPL-3.0-or-later
// The LPT page of the setup dialog.

#include "OutputPage.h"
#include "PageFields.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace zarvo {
namespace {

// LPT1 to LPT3: no settings; for each entry its address and whether port
// access works here, and if not, why and how to mend it. The entry chosen is
// the one Test PTT keys.
class ParallelPage final : public OutputPage {
public:
    explicit ParallelPage(const OutputChoices& choices)
    {
        setWindowTitle(tr("LPT"));
        entry_ = new QComboBox(this);
        entry_->setObjectName(QStringLiteral("lptEntry"));
        auto* form = new QFormLayout(this);
        form->addRow(tr("&LPT entry:"), entry_);
        for (int entry = 0; entry < LptKind::entries; ++entry) {
            entry_->addItem(QStringLiteral("LPT%1").arg(entry + 1));
            const DeviceChoice port = entry < choices.parallelPorts.size() ? choices.parallelPorts[entry]
                                                                          : DeviceChoice{};
            const QString text = port.label.isEmpty()
                ? tr("LPT%1: port access unknown").arg(entry + 1)
                : port.problem.isEmpty() ? port.label : tr("%1: %2").arg(port.label, port.problem);
            QLabel* state = makeNote(text, this);
            state->setObjectName(QStringLiteral("lptState%1").arg(entry + 1));
            state->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(state);
        }
        form->addRow(makeNote(tr("ZARVO keys by the port's control register: pins 1 and 16 move "
                                 "when the line is keyed."), this));
        connect(entry_, &QComboBox::currentIndexChanged, this, &OutputPage::entryChanged);
    }

    void showValues(const OutputSetup&) override {}
    void storeValues(OutputSetup&) const override {}
    int entry() const override { return entry_->currentIndex(); }
    void showEntry(int entry) override { entry_->setCurrentIndex(entry); }

private:
    QComboBox* entry_ = nullptr;
};

} // namespace

OutputPage* LptKind::makePage(const OutputChoices& choices)
{
    return new ParallelPage(choices);
}

} // namespace zarvo
