// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The CAT output: a rig of any Hamlib model, keyed by its own PTT command
// over its control port (a serial device, or host:port for a network model
// such as 2, rigctld).
//
// The rig is opened once in open() and stays open until close(); a key or a
// release is one PTT command on that open connection. Every model is keyed
// by command: where the model's own setting would key some other way (or not
// at all, as the dummy rig), the PTT type is set to the rig's command.
//
// Hamlib is not thread-safe: one HamlibCatLine is used from one thread (the
// keying engine's), and every Hamlib call of the program goes through a
// HamlibAccess, which keeps calls from different threads apart.
//
// A key or release is confirmed where the model can report its PTT state
// (Hamlib's get_ptt): the state is read back, uncached, until it reads as
// asked, for up to kConfirmBound. A rig that still reads released has not
// taken the key, and setKeyed() fails (after a release, should the key come
// late); one that still reads keyed has not taken the release, and
// setKeyed() fails with the rig counted as keyed. A rig that answers it
// cannot report its state counts as having taken the command, as a model
// without get_ptt does.
//
// Network models answer within kNetworkTimeout or the command fails: a
// rigctld that stops answering is noticed within that time, one that is gone
// (its connection closed) at once. Their server is looked up and connected
// to within kNetworkOpeningBound before Hamlib opens the rig (see
// NetworkReach.h): a name server or a host that does not answer fails the
// opening within that bound. Serial models keep the timeouts and retries
// Hamlib gives them.

#include "OutputSetup.h"
#include "PttLine.h"

#include <QString>

#include <chrono>

struct s_rig; // Hamlib's RIG

namespace zarvo {

class HamlibCatLine final : public PttLine {
public:
    static constexpr std::chrono::milliseconds kNetworkTimeout{1000};
    // The bound of one PTT command.
    static constexpr std::chrono::milliseconds kCommandBound{1000};
    // How long a key may take to read back keyed, and how often it is read.
    static constexpr std::chrono::milliseconds kConfirmBound{1000};
    static constexpr std::chrono::milliseconds kConfirmInterval{50};
    // The bound of one key or release: the command and its read-back.
    static constexpr std::chrono::milliseconds kPttBound = kCommandBound + kConfirmBound;
    static constexpr std::chrono::milliseconds kNetworkOpeningBound{2000};

    explicit HamlibCatLine(CatSettings settings);
    ~HamlibCatLine() override; // close()

    HamlibCatLine(const HamlibCatLine&) = delete;
    HamlibCatLine& operator=(const HamlibCatLine&) = delete;

    // Opening an open line does nothing. Errors name the model and the port:
    //   "Cannot open rig model 2 (Hamlib NET rigctl) at localhost:4532: connection refused"
    //   "Cannot open rig model 2 (Hamlib NET rigctl) at radio.lan:4532: name lookup took longer than 2 s"
    //   "Cannot open rig model 99999: Hamlib knows no such model"
    //   "Cannot load Hamlib (libhamlib.so.4): ..." (see HamlibLibrary.h)
    // A network port is "host:port", "host" (port 4532, Hamlib's default)
    // or "[IPv6 address]:port".
    // The serial speed and line settings (data bits, stop bits, handshake,
    // DTR, RTS) apply to models on a serial port; a network model ignores
    // them.
    void open() override;
    // One PTT command (on or off), a key confirmed where the model can
    // report its state. A line that is not open raises Error. Errors:
    //   "CAT rig model 2 (Hamlib NET rigctl) at localhost:4532 did not take
    //    the key command: communication timed out"
    //   "CAT rig model 2 (Hamlib NET rigctl) at localhost:4532 reads back
    //    released: the rig did not take the key command"
    void setKeyed(bool keyed) override;
    // Sends the release first when the line may be keyed (a key was sent
    // and no release has been taken since): closing a rig does not release
    // a CAT rig, and rigctld stays keyed when its client goes away.
    void close() noexcept override;

    // A rig takes 50-100 ms for a PTT command, and waits after an unkey; its
    // confirmation may take kConfirmBound more.
    std::chrono::milliseconds commandBound() const override { return kPttBound; }

    // A client's frequency, mode, VFO or split command (the rigctl front
    // end's), on the open rig through Hamlib, bounded as a PTT command is.
    // Where the build speaks to rigctld itself (Windows), it serves none.
    RigAnswer rigCommand(const RigCommand& command) override;

    bool isOpen() const { return rig_ != nullptr; }

    // What Setup's Test CAT reads of a rig.
    struct State {
        double frequencyHz = 0;
        bool keyed = false;
        // Why the PTT state is not known, when the rig answered the
        // frequency but not the PTT query (a rig without a PTT read-back:
        // "feature not available"); empty when it is known.
        QString pttUnknown = {};
    };
    // Opens the rig with `settings` as open() does, reads its frequency and
    // PTT state, and closes it again, keying nothing. A network model is
    // bounded as open() and one command each; a serial model keeps Hamlib's
    // timeouts. Raises Error as open() does, or "CAT <rig> did not answer
    // the frequency query: ..."; a PTT query that fails after it leaves the
    // PTT state unknown (State::pttUnknown).
    static State readState(const CatSettings& settings);
    const CatSettings& settings() const { return settings_; }

private:
    QString describe() const; // "rig model 2 (Hamlib NET rigctl) at localhost:4532"
    // Reads the PTT state back until it reads `keyed`; raises Error when it
    // still reads otherwise after kConfirmBound.
    void confirm(bool keyed);

    // The system's own half: one PTT command, and one reading of the PTT
    // state, through Hamlib (HamlibCatLine_linux.cpp) or to rigctld
    // (HamlibCatLine_win.cpp). setKeyed() and confirm() are the same on
    // every system (HamlibCatLine.cpp).
    // Empty when the rig took the command, else why not.
    QString sendPtt(bool keyed);
    enum class PttReading { Keyed, Released, CannotSay, Failed };
    // CannotSay for a rig or model that cannot report its PTT state; with
    // Failed, `failure` says why.
    PttReading readPtt(QString& failure);

    CatSettings settings_;
    s_rig* rig_ = nullptr; // owned: rig_open succeeded, rig_close + rig_cleanup end it
    bool mayBeKeyed_ = false;
};

} // namespace zarvo
