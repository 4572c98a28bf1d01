// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a network port as the user writes it, the same on every system.

#include "NetworkReach.h"

#include "Error.h"

namespace zarvo {

HostAndPort splitHostAndPort(const QString& text, int defaultPort)
{
    QString host = text.trimmed();
    QString port;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close > 0) {
            const QString rest = host.mid(close + 1);
            if (rest.startsWith(u':'))
                port = rest.mid(1);
            host = host.mid(1, close - 1);
        }
    } else if (host.count(u':') == 1) {
        const qsizetype colon = host.indexOf(u':');
        port = host.mid(colon + 1);
        host.truncate(colon);
    }
    if (port.isEmpty())
        return HostAndPort{host, defaultPort};
    bool isNumber = false;
    const int number = port.toInt(&isNumber);
    if (!isNumber || number < 1 || number > 65535)
        throw Error(QStringLiteral("the port \"%1\" is not a number from 1 to 65535").arg(port).toStdString());
    return HostAndPort{host, number};
}

} // namespace zarvo
