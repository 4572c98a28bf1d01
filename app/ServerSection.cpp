// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerSection.h"

#include <QObject>

namespace zarvo {
namespace {

const QString kServerSection = QStringLiteral("Server");
constexpr int kMaxSeconds = 3600;

} // namespace

ServerSection loadServerSection(const IniFile& ini)
{
    ServerSection section;
    const bool wanted = ini.readInteger(kServerSection, u"Enabled", 0) == 1;

    const QString listen = ini.readString(kServerSection, u"Listen");
    if (!listen.trimmed().isEmpty()) {
        if (const auto address = parseListen(listen)) {
            section.settings.listenAddress = address->first;
            section.settings.port = address->second;
        } else {
            section.refused.append(QObject::tr("[Server] Listen=%1 is not an address and a port, such as 127.0.0.1:4534")
                                       .arg(listen.trimmed()));
        }
    }
    const QString allow = ini.readString(kServerSection, u"Allow");
    if (const auto allowed = parseAllow(allow))
        section.settings.allow = *allowed;
    else
        section.refused.append(QObject::tr("[Server] Allow=%1 holds an entry that is neither an address nor a network, "
                                           "such as 192.168.1.0/24")
                                   .arg(allow.trimmed()));

    const auto seconds = [&](QStringView key, std::chrono::milliseconds& value) {
        const QString text = ini.readString(kServerSection, key);
        if (text.trimmed().isEmpty())
            return;
        const int read = strToIntDef(text, 0);
        if (read >= 1 && read <= kMaxSeconds)
            value = std::chrono::seconds(read);
        else
            section.refused.append(QObject::tr("[Server] %1=%2 is not a number of seconds from 1 to %3")
                                       .arg(key.toString(), text.trimmed())
                                       .arg(kMaxSeconds));
    };
    seconds(u"ClientTimeoutS", section.settings.clientTimeout);
    seconds(u"MaxKeyedS", section.settings.maxKeyed);

    section.enabled = wanted && section.refused.isEmpty();
    return section;
}

} // namespace zarvo
