// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerSection.h"

#include <QObject>

namespace zarvo {
namespace {

// Turns one section of the settings file into the front end's settings and into the texts that
// Setup edits, and writes the edited texts back. Loading collects problems in two places:
// `refused` switches the server off, while `unread` only marks what a later save should leave
// alone. The keys of `unread` can be passed as `kept` to the save, so both functions must spell
// them alike.
const QString kServerSection = QStringLiteral("Server");
constexpr int kMaxSeconds = 3600;

} // namespace

ServerSection loadServerSection(const IniFile& ini)
{
    ServerSection section;
    const bool wanted = ini.readInteger(kServerSection, u"Enabled", 0) == 1;
    section.values.enabled = wanted;
    // Text other than 0 or 1, such as "2" or "yes", leaves the server off through `wanted` and is
    // noted for Setup without an entry in `refused`. The fallback -1 makes text that is no number
    // fail both comparisons.
    if (const QString enabled = ini.readString(kServerSection, u"Enabled").trimmed();
        !enabled.isEmpty() && strToIntDef(enabled, -1) != 0 && strToIntDef(enabled, -1) != 1)
        section.unread.insert(QStringLiteral("Enabled"), enabled);

    const QString listen = ini.readString(kServerSection, u"Listen");
    // The address and port are still the defaults here, so a blank key shows the address the
    // server would use. This must run before the parsed address replaces them.
    section.values.listen = listen.trimmed().isEmpty() ? clientName(section.settings.listenAddress, section.settings.port)
                                                       : listen.trimmed();
    if (!listen.trimmed().isEmpty()) {
        if (const auto address = parseListen(listen)) {
            section.settings.listenAddress = address->first;
            section.settings.port = address->second;
        } else {
            section.refused.append(QObject::tr("[Server] Listen=%1 is not an address and a port, such as 127.0.0.1:4534")
                                       .arg(listen.trimmed()));
            section.unread.insert(QStringLiteral("Listen"), listen.trimmed());
        }
    }
    const QString allow = ini.readString(kServerSection, u"Allow");
    section.values.allow = allow.trimmed();
    if (const auto allowed = parseAllow(allow)) {
        section.settings.allow = *allowed;
    } else {
        section.refused.append(QObject::tr("[Server] Allow=%1 holds an entry that is neither an address nor a network, "
                                           "such as 192.168.1.0/24")
                                   .arg(allow.trimmed()));
        section.unread.insert(QStringLiteral("Allow"), allow.trimmed());
    }

    // Blank text keeps the default already in `value`. The fallback 0 lies below the range, so
    // text that is no number is refused just like 0 or 3601, while 1 and 3600 pass. Nothing goes
    // into `unread`, as ServerValues has no field for these keys.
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

    // Setup's alone: a budget that cannot be read keys nothing and refuses
    // nothing.
    if (const QString budget = ini.readString(kServerSection, u"TxDelayBudgetMs").trimmed(); !budget.isEmpty()) {
        // Zero is a valid budget, so the fallback here has to be -1. With 5001 the budget stays at
        // its default of 500 ms and the text goes into `unread`.
        const int read = strToIntDef(budget, -1);
        if (read >= 0 && read <= int(ServerValues::kMaxTxDelayBudget.count()))
            section.values.txDelayBudget = std::chrono::milliseconds(read);
        else
            section.unread.insert(QStringLiteral("TxDelayBudgetMs"), budget);
    }

    // With Enabled=1 and a refused Listen, this is false while `values.enabled` stays true, so
    // Setup still shows the user's choice.
    section.enabled = wanted && section.refused.isEmpty();
    return section;
}

void saveServerSection(IniFile& ini, const ServerValues& values, const QStringList& kept)
{
    const QList<IniValue> all{
        {kServerSection, QStringLiteral("Enabled"), values.enabled ? QStringLiteral("1") : QStringLiteral("0")},
        {kServerSection, QStringLiteral("Listen"), values.listen.trimmed()},
        {kServerSection, QStringLiteral("Allow"), values.allow.trimmed()},
        {kServerSection, QStringLiteral("TxDelayBudgetMs"), QString::number(values.txDelayBudget.count())},
    };
    QList<IniValue> written;
    for (const IniValue& value : all) {
        if (!kept.contains(value.key))
            written.append(value);
    }
    ini.writeStrings(written);
}

} // namespace zarvo
