// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrontEnd.h"

#include "ClientStation.h"
#include "RigctlServer.h"
#include "ServerSection.h"

#include <atomic>

namespace zarvo {
namespace {

ClientKeyAnswer answerOf(ClientAnswer answer)
{
    switch (answer) {
    case ClientAnswer::Confirmed: return ClientKeyAnswer::Confirmed;
    case ClientAnswer::Inhibited: return ClientKeyAnswer::Inhibited;
    case ClientAnswer::Failed: return ClientKeyAnswer::Failed;
    }
    return ClientKeyAnswer::Failed;
}

// Why the server ended a client's key, for the keying log.
QString causeText(ClientKeyCause cause)
{
    switch (cause) {
    case ClientKeyCause::Request: return {};
    case ClientKeyCause::Disconnected: return QStringLiteral("its connection closed");
    case ClientKeyCause::Silent: return QStringLiteral("no command for ClientTimeoutS while keyed");
    case ClientKeyCause::MaxKeyed: return QStringLiteral("keyed for MaxKeyedS");
    case ClientKeyCause::ServerStopped: return QStringLiteral("the front end stopped");
    }
    return {};
}

// The station as the server sees it: each request is handed to the keying
// engine's thread and answered from there; the transmitter's confirmed
// state is the value the controller last published, read without waiting.
class EngineClientStation final : public ClientStation {
public:
    explicit EngineClientStation(KeyingEngine& engine) : engine_(engine)
    {
        // Published on the engine's thread; the value outlives this object,
        // as the controller's connection does.
        KeyingController* keying = &engine_.controller();
        QObject::connect(keying, &KeyingController::clientKeyingChanged, keying,
                         [keyed = keyed_](bool confirmed, const QString&) { keyed->store(confirmed); },
                         Qt::DirectConnection);
    }

    void requestClientKey(const QString& client, bool keyed, ClientKeyCause cause, Done done) override
    {
        engine_.post([keying = &engine_.controller(), client, keyed, why = causeText(cause),
                      done = std::move(done)] {
            keying->clientKey(client, keyed, why, [done](ClientAnswer answer) { done(answerOf(answer)); });
        });
    }

    bool confirmedKeyed() const override { return keyed_->load(); }

private:
    KeyingEngine& engine_;
    std::shared_ptr<std::atomic<bool>> keyed_ = std::make_shared<std::atomic<bool>>(false);
};

class RigctlFrontEnd final : public FrontEnd {
public:
    RigctlFrontEnd(const ServerSettings& settings, KeyingEngine& engine) : station_(engine), server_(settings, station_)
    {
    }
    QString start() { return server_.start(); }
    quint16 port() const override { return server_.port(); }

private:
    // Made before the server and gone after it: the server's end releases
    // every client's key through the station.
    EngineClientStation station_;
    RigctlServer server_;
};

} // namespace

std::unique_ptr<FrontEnd> startFrontEnd(const IniFile& ini, KeyingEngine& engine, QStringList& problems)
{
    // Off unless asked for: values of a section that is off say nothing.
    if (ini.readInteger(u"Server", u"Enabled", 0) != 1)
        return nullptr;
    const ServerSection section = loadServerSection(ini);
    problems.append(section.refused);
    if (!section.enabled)
        return nullptr;
    auto frontEnd = std::make_unique<RigctlFrontEnd>(section.settings, engine);
    if (const QString error = frontEnd->start(); !error.isEmpty()) {
        problems.append(QObject::tr("The rigctl front end cannot listen on %1: %2")
                            .arg(clientName(section.settings.listenAddress, section.settings.port), error));
        return nullptr;
    }
    return frontEnd;
}

} // namespace zarvo
