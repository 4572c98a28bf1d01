// SPDX-License-Identifier: GPL-3.0-or-later
#include "HamlibCatLine.h"

#include "Error.h"
#include "HamlibAccess.h"
#include "NetworkReach.h"

#include <hamlib/rig.h>

#include <QByteArray>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace zarvo {

namespace {

// Hamlib's port for a network host given without one (its own default).
constexpr int kDefaultNetworkPort = 4532;

// A rig handle, cleaned up while the access it was made in is alive.
class RigHandle {
public:
    RigHandle(const HamlibAccess& access, RIG* rig) : access_(access), rig_(rig) {}
    ~RigHandle()
    {
        if (rig_ != nullptr)
            access_->rig_cleanup(rig_);
    }
    RigHandle(const RigHandle&) = delete;
    RigHandle& operator=(const RigHandle&) = delete;

    RIG* get() const { return rig_; }
    RIG* release() { return std::exchange(rig_, nullptr); }

private:
    const HamlibAccess& access_;
    RIG* rig_;
};

// Sets one of Hamlib's configuration values by name. Raises Error naming
// what could not be set.
void configure(RIG* rig, const HamlibAccess& access, const QString& output, const char* name,
               const QString& value)
{
    const auto token = access->rig_token_lookup(rig, name);
    const int status = token == RIG_CONF_END
        ? -RIG_EINVAL
        : access->rig_set_conf(rig, token, value.toLocal8Bit().constData());
    if (status != RIG_OK) {
        throw Error(QStringLiteral("Cannot open %1: Hamlib does not take %2 = %3 (%4)")
                        .arg(output, QString::fromLatin1(name), value, access.cause(status))
                        .toStdString());
    }
}

bool isNetworkPort(rig_port_t type)
{
    return type == RIG_PORT_NETWORK || type == RIG_PORT_UDP_NETWORK;
}

} // namespace

QString HamlibCatLine::describe() const
{
    QString name;
    if (rig_ != nullptr && rig_->caps != nullptr)
        name = QStringLiteral(" (%1 %2)").arg(QString::fromLatin1(rig_->caps->mfg_name),
                                              QString::fromLatin1(rig_->caps->model_name));
    return QStringLiteral("rig model %1%2 at %3").arg(settings_.model).arg(name, settings_.port);
}

void HamlibCatLine::open()
{
    if (rig_ != nullptr)
        return;

    // What the model is, from Hamlib's table; no rig is made yet.
    const rig_caps* caps = nullptr;
    {
        const HamlibAccess access;
        caps = access->rig_get_caps(static_cast<rig_model_t>(settings_.model));
    }
    if (caps == nullptr) {
        throw Error(QStringLiteral("Cannot open rig model %1: Hamlib knows no such model")
                        .arg(settings_.model)
                        .toStdString());
    }
    const QString output = QStringLiteral("rig model %1 (%2 %3) at %4")
                               .arg(settings_.model)
                               .arg(QString::fromLatin1(caps->mfg_name),
                                    QString::fromLatin1(caps->model_name), settings_.port);
    if (caps->set_ptt == nullptr) {
        throw Error(QStringLiteral("Cannot open %1: the model has no PTT command")
                        .arg(output)
                        .toStdString());
    }

    // A network model's server is looked up and reached first, within the
    // opening's bound and without the Hamlib access (nothing else waits for
    // it); Hamlib is then given the address reached, as numbers. The
    // connection made stays open until Hamlib has made its own.
    QString port = settings_.port;
    std::optional<NetworkReach> reach;
    if (isNetworkPort(caps->port_type)) {
        try {
            reach.emplace(splitHostAndPort(settings_.port, kDefaultNetworkPort),
                          caps->port_type == RIG_PORT_NETWORK ? NetworkReach::Transport::Stream
                                                              : NetworkReach::Transport::Datagram,
                          kNetworkOpeningBound);
        } catch (const Error& error) {
            throw Error(QStringLiteral("Cannot open %1: %2")
                            .arg(output, QString::fromStdString(error.what()))
                            .toStdString());
        }
        port = reach->numericPort();
    }

    const HamlibAccess access;
    RigHandle rig(access, access->rig_init(static_cast<rig_model_t>(settings_.model)));
    if (rig.get() == nullptr) {
        throw Error(QStringLiteral("Cannot open %1: Hamlib cannot set up the rig (%2)")
                        .arg(output, access.cause(-RIG_EINTERNAL))
                        .toStdString());
    }
    configure(rig.get(), access, output, "rig_pathname", port);
    if (caps->port_type == RIG_PORT_SERIAL) {
        if (settings_.speed > 0)
            configure(rig.get(), access, output, "serial_speed", QString::number(settings_.speed));
        if (settings_.dataBits > 0)
            configure(rig.get(), access, output, "data_bits", QString::number(settings_.dataBits));
        if (settings_.stopBits > 0)
            configure(rig.get(), access, output, "stop_bits", QString::number(settings_.stopBits));
        if (!settings_.handshake.isEmpty())
            configure(rig.get(), access, output, "serial_handshake", settings_.handshake);
        if (!settings_.dtrState.isEmpty())
            configure(rig.get(), access, output, "dtr_state", settings_.dtrState);
        if (!settings_.rtsState.isEmpty())
            configure(rig.get(), access, output, "rts_state", settings_.rtsState);
    }
    if (caps->ptt_type != RIG_PTT_RIG && caps->ptt_type != RIG_PTT_RIG_MICDATA)
        configure(rig.get(), access, output, "ptt_type", QStringLiteral("RIG"));
    // Hamlib's default waits 10 s for a rigctld that stopped answering.
    // Set before the opening, which it bounds, and again after it: Hamlib
    // 4.6's network model takes the timeout rigctld reports as it opens.
    const auto boundNetworkCommands = [&] {
        configure(rig.get(), access, output, "timeout", QString::number(kNetworkTimeout.count()));
        configure(rig.get(), access, output, "retry", QStringLiteral("0"));
    };
    if (isNetworkPort(caps->port_type))
        boundNetworkCommands();

    const int status = access->rig_open(rig.get());
    if (status != RIG_OK) {
        throw Error(QStringLiteral("Cannot open %1: %2")
                        .arg(output, access.cause(status))
                        .toStdString());
    }
    if (isNetworkPort(caps->port_type)) {
        try {
            boundNetworkCommands();
        } catch (const Error&) {
            access->rig_close(rig.get());
            throw;
        }
    }
    rig_ = rig.release();
    mayBeKeyed_ = false;
}

QString HamlibCatLine::sendPtt(bool keyed)
{
    const HamlibAccess access;
    const int status = access->rig_set_ptt(rig_, RIG_VFO_CURR, keyed ? RIG_PTT_ON : RIG_PTT_OFF);
    return status == RIG_OK ? QString() : access.statusText(status);
}

HamlibCatLine::PttReading HamlibCatLine::readPtt(QString& failure)
{
    if (rig_->caps->get_ptt == nullptr)
        return PttReading::CannotSay;
    // Each reading takes the access on its own, so that other Hamlib calls
    // of the program go on between the readings.
    const HamlibAccess access;
    // A read-back asks the rig, not Hamlib's cache of what was last set. The
    // cache's timeout is set before each reading: Hamlib 4.6's network model
    // sets it back to a second whenever it reads the state.
    access->rig_set_cache_timeout_ms(rig_, HAMLIB_CACHE_ALL, 0);
    ptt_t ptt = RIG_PTT_OFF;
    const int status = access->rig_get_ptt(rig_, RIG_VFO_CURR, &ptt);
    if (status == -RIG_ENIMPL || status == -RIG_ENAVAIL)
        return PttReading::CannotSay;
    if (status != RIG_OK) {
        failure = access.statusText(status);
        return PttReading::Failed;
    }
    return ptt != RIG_PTT_OFF ? PttReading::Keyed : PttReading::Released;
}

HamlibCatLine::State HamlibCatLine::readState(const CatSettings& settings)
{
    HamlibCatLine line(settings);
    line.open();
    State state;
    const HamlibAccess access;
    freq_t frequency = 0;
    int status = access->rig_get_freq(line.rig_, RIG_VFO_CURR, &frequency);
    if (status != RIG_OK) {
        throw Error(QStringLiteral("CAT %1 did not answer the frequency query: %2")
                        .arg(line.describe(), access.statusText(status))
                        .toStdString());
    }
    state.frequencyHz = frequency;
    ptt_t ptt = RIG_PTT_OFF;
    status = access->rig_get_ptt(line.rig_, RIG_VFO_CURR, &ptt);
    if (status != RIG_OK)
        state.pttUnknown = access.statusText(status);
    else
        state.keyed = ptt != RIG_PTT_OFF;
    return state;
}

RigAnswer HamlibCatLine::rigCommand(const RigCommand& command)
{
    RigAnswer answer{true, -RIG_ENAVAIL, {}};
    if (rig_ == nullptr)
        return {};
    const auto arg = [&](std::size_t at) { return at < command.args.size() ? command.args[at] : std::string(); };
    // The front end has checked each argument's form; a text Hamlib still
    // does not take (a mode it knows no name for) is its invalid parameter.
    // Read in the C locale, whatever the user's.
    const auto frequency = [&](std::size_t at) { return QByteArray::fromStdString(arg(at)).toDouble(); };
    const auto width = [&](std::size_t at) { return pbwidth_t(QByteArray::fromStdString(arg(at)).toLong()); };
    const auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", value);
        return std::string(text);
    };
    const HamlibAccess access;
    const auto modeOf = [&](std::size_t at, rmode_t& mode) {
        mode = access->rig_parse_mode(arg(at).c_str());
        return mode != RIG_MODE_NONE;
    };
    const auto vfoOf = [&](std::size_t at, vfo_t& vfo) {
        vfo = access->rig_parse_vfo(arg(at).c_str());
        return vfo != RIG_VFO_NONE;
    };
    const vfo_t current = RIG_VFO_CURR;
    const std::string& name = command.name;
    if (name == "get_freq") {
        freq_t hz = 0;
        answer.status = access->rig_get_freq(rig_, current, &hz);
        answer.values = {number(hz)};
    } else if (name == "set_freq") {
        answer.status = access->rig_set_freq(rig_, current, frequency(0));
    } else if (name == "get_mode" || name == "get_split_mode") {
        rmode_t mode = RIG_MODE_NONE;
        pbwidth_t passband = 0;
        answer.status = name == "get_mode" ? access->rig_get_mode(rig_, current, &mode, &passband)
                                           : access->rig_get_split_mode(rig_, current, &mode, &passband);
        answer.values = {access->rig_strrmode(mode), std::to_string(passband)};
    } else if (name == "set_mode" || name == "set_split_mode") {
        rmode_t mode = RIG_MODE_NONE;
        if (!modeOf(0, mode))
            answer.status = -RIG_EINVAL;
        else if (name == "set_mode")
            answer.status = access->rig_set_mode(rig_, current, mode, width(1));
        else
            answer.status = access->rig_set_split_mode(rig_, current, mode, width(1));
    } else if (name == "get_vfo") {
        vfo_t vfo = RIG_VFO_NONE;
        answer.status = access->rig_get_vfo(rig_, &vfo);
        answer.values = {access->rig_strvfo(vfo)};
    } else if (name == "set_vfo") {
        vfo_t vfo = RIG_VFO_NONE;
        answer.status = vfoOf(0, vfo) ? access->rig_set_vfo(rig_, vfo) : -RIG_EINVAL;
    } else if (name == "get_split_vfo") {
        split_t split = RIG_SPLIT_OFF;
        vfo_t tx = RIG_VFO_NONE;
        answer.status = access->rig_get_split_vfo(rig_, current, &split, &tx);
        answer.values = {split == RIG_SPLIT_ON ? "1" : "0", access->rig_strvfo(tx)};
    } else if (name == "set_split_vfo") {
        vfo_t tx = RIG_VFO_NONE;
        answer.status = vfoOf(1, tx)
            ? access->rig_set_split_vfo(rig_, current, arg(0) == "1" ? RIG_SPLIT_ON : RIG_SPLIT_OFF, tx)
            : -RIG_EINVAL;
    } else if (name == "get_split_freq") {
        freq_t hz = 0;
        answer.status = access->rig_get_split_freq(rig_, current, &hz);
        answer.values = {number(hz)};
    } else if (name == "set_split_freq") {
        answer.status = access->rig_set_split_freq(rig_, current, frequency(0));
    }
    if (answer.status != RIG_OK)
        answer.values.clear();
    return answer;
}

void HamlibCatLine::close() noexcept
{
    if (rig_ == nullptr)
        return;
    try {
        const HamlibAccess access;
        if (mayBeKeyed_)
            access->rig_set_ptt(rig_, RIG_VFO_CURR, RIG_PTT_OFF); // best effort: the rig may be gone
        access->rig_close(rig_);
        access->rig_cleanup(rig_);
    } catch (...) {
        // Only taking the access lock can throw; the rig is given up all the same.
    }
    rig_ = nullptr;
    mayBeKeyed_ = false;
}

} // namespace zarvo
