// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrontEnd.h"

#include "ClientStation.h"
#include "RigctlServer.h"
#include "ServerSection.h"

#include <atomic>
#include <mutex>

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
// state is the value the controller last published, read without waiting;
// the keys the controller ends of its own accord are told from its thread,
// after the answers that end gave.
class EngineClientStation final : public ClientStation {
public:
    explicit EngineClientStation(KeyingEngine& engine) : engine_(engine)
    {
        // Run on the engine's thread; what they use outlives this object, as
        // a call already under way may end after the disconnection.
        KeyingController* keying = &engine_.controller();
        keyedConnection_ = QObject::connect(
            keying, &KeyingController::clientKeyingChanged, keying,
            [keyed = keyed_](bool confirmed, const QString&) { keyed->store(confirmed); }, Qt::DirectConnection);
        endedConnection_ = QObject::connect(
            keying, &KeyingController::clientKeysEnded, keying,
            [watch = watch_](const QStringList& clients, const QString& why) {
                const std::lock_guard lock(watch->mutex);
                if (watch->ended)
                    watch->ended(clients, why);
            },
            Qt::DirectConnection);
    }
    ~EngineClientStation() override
    {
        QObject::disconnect(keyedConnection_);
        QObject::disconnect(endedConnection_);
    }

    void requestClientKey(const QString& client, bool keyed, ClientKeyCause cause, Done done) override
    {
        engine_.post([keying = &engine_.controller(), client, keyed, why = causeText(cause),
                      done = std::move(done)] {
            keying->clientKey(client, keyed, why, [done](ClientAnswer answer) { done(answerOf(answer)); });
        });
    }

    bool confirmedKeyed() const override { return keyed_->load(); }

    void requestRig(const QByteArray& command, const QList<QByteArray>& args, RigDone done) override
    {
        RigCommand rig{command.toStdString(), {}};
        for (const QByteArray& arg : args)
            rig.args.push_back(arg.toStdString());
        engine_.post([keying = &engine_.controller(), rig = std::move(rig), done = std::move(done)]() mutable {
            keying->rigCommand(std::move(rig), [done](const zarvo::RigAnswer& answer) {
                RigAnswer given{answer.served, answer.status, {}};
                for (const std::string& value : answer.values)
                    given.values.append(QByteArray::fromStdString(value));
                done(given);
            });
        });
    }

    void watchEndedKeys(Ended ended) override
    {
        const std::lock_guard lock(watch_->mutex);
        watch_->ended = std::move(ended);
    }

private:
    struct Watch {
        std::mutex mutex;
        Ended ended;
    };
    KeyingEngine& engine_;
    std::shared_ptr<std::atomic<bool>> keyed_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Watch> watch_ = std::make_shared<Watch>();
    QMetaObject::Connection keyedConnection_;
    QMetaObject::Connection endedConnection_;
};

class RigctlFrontEnd final : public FrontEnd {
public:
    RigctlFrontEnd(const ServerSettings& settings, KeyingEngine& engine)
        : engine_(engine), station_(engine), server_(settings, station_)
    {
        // Emitted on the server's thread; taken in on this object's.
        connect(&server_, &RigctlServer::clientsChanged, this, [this](const QStringList& clients) {
            status_.clients = clients;
            emit statusChanged(status_);
        });
        connect(&server_, &RigctlServer::commandReceived, this, [this](const QString& client, const QString& line) {
            status_.lastCommand = client + QStringLiteral(": ") + line;
            emit statusChanged(status_);
        });
        connect(&server_, &RigctlServer::clientEvent, this, [this](const QString&, const QString& text) {
            status_.lastEvent = text;
            emit statusChanged(status_);
        });
        connect(&server_, &RigctlServer::connectionRefused, this, [this](const QString& address) {
            engine_.post([keying = &engine_.controller(), address] { keying->logConnectionRefused(address); });
            status_.refused.append(address);
            emit statusChanged(status_);
        });
    }
    QString start(const ServerSettings& settings)
    {
        QString error = server_.start();
        if (error.isEmpty())
            status_.listening = clientName(settings.listenAddress, server_.port());
        return error;
    }
    quint16 port() const override { return server_.port(); }

private:
    KeyingEngine& engine_;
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
    if (const QString error = frontEnd->start(section.settings); !error.isEmpty()) {
        problems.append(QObject::tr("The rigctl front end cannot listen on %1: %2")
                            .arg(clientName(section.settings.listenAddress, section.settings.port), error));
        return nullptr;
    }
    return frontEnd;
}

} // namespace zarvo
