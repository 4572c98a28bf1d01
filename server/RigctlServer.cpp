// SPDX-License-Identifier: GPL-3.0-or-later
#include "RigctlServer.h"

#include "RigctlProtocol.h"

#include <QNetworkProxy>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <map>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace zarvo {

namespace {

// Answers a client does not read stop here: past this the connection closes.
constexpr qint64 kMaxUnreadAnswers = 64 * 1024;

// Text a rigctl client sends: printable ASCII, tabs, and a CR before the
// newline.
bool isText(const QByteArray& line)
{
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 || byte > 0x7e) && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(std::chrono::duration<double>(duration).count(), 'g', 4) + QStringLiteral(" s");
}

} // namespace

// The station's answers come back on any thread; they reach the listener
// through this, which the listener clears before it goes, so that a late
// answer finds nobody rather than a freed object.
struct AnswerMailbox {
    std::mutex mutex;
    class RigctlListener* listener = nullptr;
};

class RigctlListener : public QObject {
    Q_OBJECT
public:
    RigctlListener(const ServerSettings& settings, ClientStation& station)
        : settings_(settings), station_(station), mailbox_(std::make_shared<AnswerMailbox>())
    {
        mailbox_->listener = this;
        // Clients connect straight to the station's address, never through
        // a proxy of the application's or the system's.
        server_.setProxy(QNetworkProxy::NoProxy);
        connect(&server_, &QTcpServer::newConnection, this, &RigctlListener::accept);
        // Emitted on the station's thread; answered on this one.
        connect(this, &RigctlListener::stationAnswered, this,
                [this](quint64 id, quint64 number, bool keyed, int result) {
                    answered(id, number, keyed, static_cast<ClientKeyAnswer>(result));
                }, Qt::QueuedConnection);
        // Emitted on the rig's thread.
        connect(this, &RigctlListener::rigAnswered, this,
                [this](quint64 id, quint64 number, bool served, int status, const QList<QByteArray>& values) {
                    rigAnswer(id, number, served, status, values);
                }, Qt::QueuedConnection);
        // Emitted on the station's thread, in order with its answers.
        connect(this, &RigctlListener::stationEndedKeys, this, &RigctlListener::keysEnded, Qt::QueuedConnection);
        std::weak_ptr<AnswerMailbox> mailbox = mailbox_;
        station_.watchEndedKeys([mailbox](const QStringList& clients, const QString& why) {
            const auto box = mailbox.lock();
            if (!box)
                return;
            const std::lock_guard lock(box->mutex);
            if (RigctlListener* listener = box->listener)
                emit listener->stationEndedKeys(clients, why);
        });
    }

    ~RigctlListener() override
    {
        for (auto& [id, client] : clients_) {
            if (client->wantsKey)
                release(*client, ClientKeyCause::ServerStopped);
            client->socket->disconnect(this);
            client->socket->abort();
        }
        clients_.clear();
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->listener = nullptr;
    }

    QString listen()
    {
        if (!server_.listen(settings_.listenAddress, settings_.port))
            return server_.errorString();
        return {};
    }

    quint16 port() const { return server_.serverPort(); }

signals:
    void clientsChanged(const QStringList& clients);
    void commandReceived(const QString& client, const QString& line);
    void connectionRefused(const QString& address);
    void clientEvent(const QString& client, const QString& text);
    // The station's answer to request `number` of client `id`.
    void stationAnswered(quint64 id, quint64 number, bool keyed, int result);
    // The station's rig's answer to request `number` of client `id`.
    void rigAnswered(quint64 id, quint64 number, bool served, int status, const QList<QByteArray>& values);
    // The station ended these clients' keys of its own accord.
    void stationEndedKeys(const QStringList& clients, const QString& why);

private:
    struct Client {
        quint64 id = 0;
        QString name;
        // Deleted later when dropped, as that may be within one of its own
        // signals.
        std::unique_ptr<QTcpSocket> socket;
        bool wantsKey = false;        // the last request made for it was to key
        bool keyed = false;           // the station confirmed that key
        std::optional<RigctlCommand> awaiting; // a T or rig command the station has not answered
        quint64 awaitedRequest = 0;
        bool quitting = false; // sent q: closing once its answer is out
        QTimer silence;
        QTimer keyLimit;
    };

    void accept()
    {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            const QString name = clientName(socket->peerAddress(), socket->peerPort());
            if (!admits(settings_, socket->peerAddress())) {
                const QString address = addressName(socket->peerAddress());
                if (!refused_.contains(address)) {
                    refused_.insert(address);
                    emit connectionRefused(address);
                }
                socket->abort();
                socket->deleteLater();
                continue;
            }
            if (clients_.size() >= ServerSettings::kMaxClients) {
                emit clientEvent(name, QStringLiteral("Refused: %1 clients are connected").arg(ServerSettings::kMaxClients));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            auto client = std::make_unique<Client>();
            client->id = ++lastId_;
            client->name = name;
            socket->setParent(nullptr);
            client->socket.reset(socket);
            socket->setReadBufferSize(2 * ServerSettings::kMaxLine);
            client->silence.setSingleShot(true);
            client->silence.setInterval(settings_.clientTimeout);
            client->keyLimit.setSingleShot(true);
            client->keyLimit.setInterval(settings_.maxKeyed);
            const quint64 id = client->id;
            connect(socket, &QTcpSocket::readyRead, this, [this, id] { process(id); });
            connect(socket, &QTcpSocket::disconnected, this, [this, id] { drop(id, {}); });
            connect(&client->silence, &QTimer::timeout, this, [this, id] {
                Client& silent = *clients_.at(id);
                emit clientEvent(silent.name, QStringLiteral("No command from %1 for %2 while keyed: released")
                                                  .arg(silent.name, seconds(settings_.clientTimeout)));
                release(silent, ClientKeyCause::Silent);
            });
            connect(&client->keyLimit, &QTimer::timeout, this, [this, id] {
                Client& long_ = *clients_.at(id);
                emit clientEvent(long_.name, QStringLiteral("Keyed for %1 for %2: released")
                                                 .arg(long_.name, seconds(settings_.maxKeyed)));
                release(long_, ClientKeyCause::MaxKeyed);
            });
            clients_.emplace(id, std::move(client));
            emitClients();
            process(id); // what came with the connection
        }
    }

    // Ends a connection; `why` empty when the client closed it.
    void drop(quint64 id, const QString& why)
    {
        const auto found = clients_.find(id);
        if (found == clients_.end())
            return;
        Client& client = *found->second;
        if (!why.isEmpty())
            emit clientEvent(client.name, why);
        if (client.wantsKey)
            release(client, ClientKeyCause::Disconnected);
        QTcpSocket* socket = client.socket.release();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        clients_.erase(found);
        emitClients();
    }

    void emitClients()
    {
        QStringList names;
        for (const auto& [id, client] : clients_)
            names.append(client->name);
        emit clientsChanged(names);
    }

    // Answers the client's complete lines in order, up to a T command the
    // station has yet to answer.
    void process(quint64 id)
    {
        const auto found = clients_.find(id);
        if (found == clients_.end())
            return;
        Client& client = *found->second;
        QTcpSocket& socket = *client.socket;
        while (!client.awaiting && !client.quitting) {
            if (!socket.canReadLine()) {
                if (socket.bytesAvailable() >= ServerSettings::kMaxLine)
                    return drop(id, QStringLiteral("Closed: a line longer than %1 bytes").arg(ServerSettings::kMaxLine));
                return;
            }
            const QByteArray line = socket.readLine(ServerSettings::kMaxLine + 1);
            if (!line.endsWith('\n'))
                return drop(id, QStringLiteral("Closed: a line longer than %1 bytes").arg(ServerSettings::kMaxLine));
            if (!isText(line))
                return drop(id, QStringLiteral("Closed: not rigctl's text"));
            const std::optional<RigctlCommand> command = parseRigctlLine(line);
            if (!command)
                continue;
            // A password goes nowhere, not even to the window.
            emit commandReceived(client.name, command->name == "password"
                                                  ? QStringLiteral("\\password ...")
                                                  : QString::fromLatin1(line.trimmed()));
            if (client.wantsKey)
                client.silence.start();
            if (command->verb == RigctlVerb::SetPtt) {
                const std::optional<bool> keyed = rigctlPttRequest(*command);
                if (!keyed) {
                    answer(client, rigctlStatus(*command, RigctlCode::InvalidParameter));
                    continue;
                }
                client.awaiting = command;
                client.wantsKey = *keyed;
                if (*keyed) {
                    client.silence.start();
                } else {
                    // Its limits end with its release, not with the answer.
                    client.silence.stop();
                    client.keyLimit.stop();
                }
                client.awaitedRequest = request(client, *keyed, ClientKeyCause::Request);
                continue;
            }
            if (rigctlForTheRig(*command)) {
                if (!rigctlArgumentsValid(*command)) {
                    answer(client, rigctlStatus(*command, RigctlCode::InvalidParameter));
                    continue;
                }
                // The station's rig answers where it has one; the held
                // state where it has not (rigAnswer).
                client.awaiting = command;
                client.awaitedRequest = requestRig(client, *command);
                continue;
            }
            answer(client, rigctlAnswer(*command, rig_, station_.confirmedKeyed(),
                                        static_cast<long>(settings_.answerBound.count())));
            if (command->verb == RigctlVerb::Quit) {
                // Closed once the answer is out; the rest of the input is not
                // read, and the key (if any) goes with the connection.
                client.quitting = true;
                client.socket->disconnectFromHost();
                return;
            }
        }
    }

    void answer(Client& client, const QByteArray& text)
    {
        client.socket->write(text);
        if (client.socket->bytesToWrite() > kMaxUnreadAnswers)
            QTimer::singleShot(0, this, [this, id = client.id] { drop(id, QStringLiteral("Closed: it does not read its answers")); });
    }

    // Asks the station; returns the request's number, which its answer carries.
    quint64 request(Client& client, bool keyed, ClientKeyCause cause)
    {
        const quint64 number = ++lastRequest_;
        std::weak_ptr<AnswerMailbox> mailbox = mailbox_;
        const quint64 id = client.id;
        station_.requestClientKey(client.name, keyed, cause, [mailbox, id, number, keyed](ClientKeyAnswer result) {
            const auto box = mailbox.lock();
            if (!box)
                return;
            const std::lock_guard lock(box->mutex);
            if (RigctlListener* listener = box->listener)
                emit listener->stationAnswered(id, number, keyed, static_cast<int>(result));
        });
        return number;
    }

    quint64 requestRig(Client& client, const RigctlCommand& command)
    {
        const quint64 number = ++lastRequest_;
        std::weak_ptr<AnswerMailbox> mailbox = mailbox_;
        const quint64 id = client.id;
        station_.requestRig(command.name, command.args, [mailbox, id, number](const ClientStation::RigAnswer& rig) {
            const auto box = mailbox.lock();
            if (!box)
                return;
            const std::lock_guard lock(box->mutex);
            if (RigctlListener* listener = box->listener)
                emit listener->rigAnswered(id, number, rig.served, rig.status, rig.values);
        });
        return number;
    }

    void rigAnswer(quint64 id, quint64 number, bool served, int status, const QList<QByteArray>& values)
    {
        const auto found = clients_.find(id);
        if (found == clients_.end())
            return;
        Client& client = *found->second;
        if (!client.awaiting || client.awaitedRequest != number)
            return;
        const RigctlCommand command = *client.awaiting;
        client.awaiting.reset();
        answer(client, served ? rigctlRigAnswer(command, status, values)
                              : rigctlAnswer(command, rig_, station_.confirmedKeyed(),
                                             static_cast<long>(settings_.answerBound.count())));
        QMetaObject::invokeMethod(this, [this, id] { process(id); }, Qt::QueuedConnection);
    }

    // The server's own release: no client waits for its answer.
    void release(Client& client, ClientKeyCause cause)
    {
        client.wantsKey = false;
        client.keyed = false;
        client.silence.stop();
        client.keyLimit.stop();
        request(client, false, cause);
    }

    // The station no longer keys for these clients (Esc, the watchdog, the
    // inhibit): neither does the server, so that no limit of theirs runs on
    // and no release of theirs is asked for again. A client waiting for the
    // answer to a T command made its request after that end (the answers
    // to those before it came first), and its answer settles it.
    void keysEnded(const QStringList& names, const QString& why)
    {
        for (auto& [id, client] : clients_) {
            const bool awaitsPtt = client->awaiting && client->awaiting->verb == RigctlVerb::SetPtt;
            if (!names.contains(client->name) || awaitsPtt || !client->wantsKey)
                continue;
            client->wantsKey = false;
            client->keyed = false;
            client->silence.stop();
            client->keyLimit.stop();
            emit clientEvent(client->name, QStringLiteral("Released for %1: %2").arg(client->name, why));
        }
    }

    void answered(quint64 id, quint64 number, bool keyed, ClientKeyAnswer result)
    {
        const auto found = clients_.find(id);
        if (found == clients_.end())
            return;
        Client& client = *found->second;
        if (!client.awaiting || client.awaitedRequest != number)
            return; // a release of the server's own
        const RigctlCommand command = *client.awaiting;
        client.awaiting.reset();
        RigctlCode code = RigctlCode::Ok;
        if (keyed && client.wantsKey) {
            switch (result) {
            case ClientKeyAnswer::Confirmed:
                if (!client.keyed)
                    client.keyLimit.start();
                client.keyed = true;
                break;
            case ClientKeyAnswer::Inhibited:
                // The inhibit has released everything: this client holds nothing.
                client.wantsKey = false;
                client.keyed = false;
                client.silence.stop();
                client.keyLimit.stop();
                code = RigctlCode::Rejected;
                emit clientEvent(client.name, QStringLiteral("Not keyed for %1: the inhibit holds").arg(client.name));
                break;
            case ClientKeyAnswer::Failed:
                // A key the client takes for failed must not stay asked for.
                release(client, ClientKeyCause::Request);
                code = RigctlCode::Timeout;
                break;
            }
        } else if (keyed) {
            code = RigctlCode::Rejected; // released by the server meanwhile
        } else {
            client.keyed = false;
            client.silence.stop();
            client.keyLimit.stop();
            code = result == ClientKeyAnswer::Failed ? RigctlCode::Timeout : RigctlCode::Ok;
        }
        answer(client, rigctlStatus(command, code));
        QMetaObject::invokeMethod(this, [this, id] { process(id); }, Qt::QueuedConnection);
    }

    ServerSettings settings_;
    ClientStation& station_;
    std::shared_ptr<AnswerMailbox> mailbox_;
    QTcpServer server_;
    std::map<quint64, std::unique_ptr<Client>> clients_;
    QSet<QString> refused_;
    HeldRig rig_;
    quint64 lastId_ = 0;
    quint64 lastRequest_ = 0;
};

RigctlServer::RigctlServer(ServerSettings settings, ClientStation& station, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), station_(station)
{
    thread_.setObjectName(QStringLiteral("rigctl server"));
    // The listener is made and destroyed on the server's thread, which owns
    // it: made as the thread starts, destroyed as its event loop has ended.
    connect(&thread_, &QThread::started, &thread_, [this] {
        auto listener = std::make_unique<RigctlListener>(settings_, station_);
        connect(listener.get(), &RigctlListener::clientsChanged, this, &RigctlServer::clientsChanged);
        connect(listener.get(), &RigctlListener::commandReceived, this, &RigctlServer::commandReceived);
        connect(listener.get(), &RigctlListener::connectionRefused, this, &RigctlServer::connectionRefused);
        connect(listener.get(), &RigctlListener::clientEvent, this, &RigctlServer::clientEvent);
        QString error = listener->listen();
        const std::lock_guard lock(startMutex_);
        port_ = listener->port();
        error_ = std::move(error);
        listener_ = std::move(listener);
        startDone_ = true;
        started_.notify_all();
    }, Qt::DirectConnection);
    connect(&thread_, &QThread::finished, &thread_, [this] {
        listener_.reset();
        const std::lock_guard lock(startMutex_);
        stopDone_ = true;
        started_.notify_all();
    }, Qt::DirectConnection);
}

RigctlServer::~RigctlServer()
{
    if (!thread_.isRunning())
        return;
    thread_.quit();
    // The listener's end is handed over under the lock, as its start was.
    std::unique_lock lock(startMutex_);
    started_.wait(lock, [this] { return stopDone_; });
    lock.unlock();
    thread_.wait();
}

QString RigctlServer::start()
{
    if (thread_.isRunning())
        return {};
    thread_.start();
    std::unique_lock lock(startMutex_);
    started_.wait(lock, [this] { return startDone_; });
    return error_;
}

} // namespace zarvo

#include "RigctlServer.moc"
