// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerSettings.h"

#include <QRegularExpression>

namespace zarvo {

namespace {

// An IPv4 address that came in mapped into IPv6 (a dual-stack listener) is
// compared and written as the IPv4 address it is.
QHostAddress plain(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

// Gives nothing unless the text is a literal address and a port from 1 to 65535. The last colon
// splits them, so "[::1]:4532" yields ::1 and 4532, while "::1:4532" is turned down for its
// missing brackets.
std::optional<std::pair<QHostAddress, quint16>> parseListen(const QString& text)
{
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    // -1 means no colon at all, 0 an empty host as in ":4532".
    if (colon <= 0)
        return std::nullopt;
    QString host = trimmed.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return std::nullopt; // an IPv6 address needs its brackets
    bool ok = false;
    const uint port = trimmed.mid(colon + 1).toUInt(&ok);
    QHostAddress address;
    if (!ok || port == 0 || port > 65535 || !address.setAddress(host))
        return std::nullopt;
    return std::pair{address, static_cast<quint16>(port)};
}

std::optional<QList<std::pair<QHostAddress, int>>> parseAllow(const QString& text)
{
    QList<std::pair<QHostAddress, int>> allowed;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& entry : text.split(separators, Qt::SkipEmptyParts)) {
        std::pair<QHostAddress, int> subnet;
        if (entry.contains(QLatin1Char('/'))) {
            subnet = QHostAddress::parseSubnet(entry);
            if (subnet.first.isNull())
                return std::nullopt;
        } else {
            QHostAddress address;
            if (!address.setAddress(entry))
                return std::nullopt;
            subnet = {address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        allowed.append(subnet);
    }
    return allowed;
}

// The order matters: a loopback peer passes whatever the list says, and a loopback listener
// refuses other peers before the list is read.
bool admits(const ServerSettings& settings, const QHostAddress& peer)
{
    const QHostAddress address = plain(peer);
    if (address.isLoopback())
        return true;
    if (plain(settings.listenAddress).isLoopback())
        return false;
    for (const auto& [network, length] : settings.allow) {
        if (address.isInSubnet(plain(network), length))
            return true;
    }
    return false;
}

QString addressName(const QHostAddress& address) { return plain(address).toString(); }

// RigctlListener matches the station's ended keys to its clients by this name, so the port must
// stay in it to tell apart connections from one address.
QString clientName(const QHostAddress& address, quint16 port)
{
    const QHostAddress shown = plain(address);
    if (shown.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(shown.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(shown.toString()).arg(port);
}

} // namespace zarvo
