// SPDX-License-Identifier: GPL-3.0-or-later
// What the CAT output does the same on every system: its making and ending,
// a key or release as one PTT command, confirmed by reading the rig back,
// Test CAT's text, and the CAT kind's back-end. The commands and readings
// themselves, and the closing, are the system's (sendPtt, readPtt, close).

#include "HamlibCatLine.h"

#include "Error.h"
#include "OutputChoices.h"

#include <thread>
#include <utility>

namespace zarvo {

std::unique_ptr<PttLine> CatKind::systemLine(const OutputSetup& setup)
{
    return std::make_unique<HamlibCatLine>(setup.cat);
}

HamlibCatLine::HamlibCatLine(CatSettings settings)
    : settings_(std::move(settings))
{
}

HamlibCatLine::~HamlibCatLine()
{
    close();
}

void HamlibCatLine::setKeyed(bool keyed)
{
    const QString command = keyed ? QStringLiteral("key") : QStringLiteral("release");
    if (rig_ == nullptr) {
        throw Error(QStringLiteral("CAT %1 cannot take the %2 command: it is not open")
                        .arg(describe(), command)
                        .toStdString());
    }
    if (keyed)
        mayBeKeyed_ = true;
    if (const QString failure = sendPtt(keyed); !failure.isEmpty()) {
        throw Error(QStringLiteral("CAT %1 did not take the %2 command: %3")
                        .arg(describe(), command, failure)
                        .toStdString());
    }
    confirm(keyed);
    if (!keyed)
        mayBeKeyed_ = false;
}

// A rig that cannot report its PTT state counts as having taken the command.
void HamlibCatLine::confirm(bool keyed)
{
    const QString command = keyed ? QStringLiteral("key") : QStringLiteral("release");
    const auto deadline = std::chrono::steady_clock::now() + kConfirmBound;
    for (;;) {
        QString failure;
        const PttReading reading = readPtt(failure);
        if (reading == PttReading::CannotSay || reading == (keyed ? PttReading::Keyed : PttReading::Released))
            return;
        if (reading == PttReading::Failed) {
            throw Error(QStringLiteral("CAT %1 did not take the %2 command: %3")
                            .arg(describe(), command, failure)
                            .toStdString());
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // A key not taken is released as well, should it come late;
            // close() tries again when this fails. A release not taken
            // leaves the rig as it may be: keyed.
            if (keyed && sendPtt(false).isEmpty())
                mayBeKeyed_ = false;
            throw Error(QStringLiteral("CAT %1 reads back %2: the rig did not take the %3 command")
                            .arg(describe(), keyed ? QStringLiteral("released") : QStringLiteral("keyed"),
                                 command)
                            .toStdString());
        }
        std::this_thread::sleep_for(kConfirmInterval);
    }
}

QString readCatState(const CatSettings& settings)
{
    const HamlibCatLine::State state = HamlibCatLine::readState(settings);
    const QString frequency = QStringLiteral("%1 MHz").arg(state.frequencyHz / 1e6, 0, 'f', 6);
    if (!state.pttUnknown.isEmpty())
        return QStringLiteral("%1; it cannot tell its PTT state (%2)").arg(frequency, state.pttUnknown);
    return QStringLiteral("%1, PTT %2").arg(frequency, state.keyed ? QStringLiteral("on") : QStringLiteral("off"));
}

} // namespace zarvo
