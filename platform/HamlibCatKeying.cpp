// What the CAT output does the same on every system: a key or release as one
// PTT command, a key confirmed by reading the rig back, and Test CAT's text.
// The commands and readings themselves are the system's (sendPtt, readPtt).

#include "HamlibCatLine.h"

#include "Error.h"
#include "OutputChoices.h"

#include <thread>

namespace zarvo {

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
    if (keyed)
        confirmKey();
    else
        mayBeKeyed_ = false;
}

// A rig that cannot report its PTT state counts as keyed.
void HamlibCatLine::confirmKey()
{
    const auto deadline = std::chrono::steady_clock::now() + kConfirmBound;
    for (;;) {
        QString failure;
        switch (readPtt(failure)) {
        case PttReading::Keyed:
        case PttReading::CannotSay:
            return;
        case PttReading::Failed:
            throw Error(QStringLiteral("CAT %1 did not take the key command: %2")
                            .arg(describe(), failure)
                            .toStdString());
        case PttReading::Released:
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Released as well, should the key come late; close() tries
            // again when this fails.
            if (sendPtt(false).isEmpty())
                mayBeKeyed_ = false;
            throw Error(QStringLiteral("CAT %1 reads back released: the rig did not take the key command")
                            .arg(describe())
                            .toStdString());
        }
        std::this_thread::sleep_for(kConfirmInterval);
    }
}

QString readCatState(const CatSettings& settings)
{
    const HamlibCatLine::State state = HamlibCatLine::readState(settings);
    return QStringLiteral("%1 MHz, PTT %2")
        .arg(state.frequencyHz / 1e6, 0, 'f', 6)
        .arg(state.keyed ? QStringLiteral("on") : QStringLiteral("off"));
}

} // namespace zarvo
