// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialPortName.h"

#include <QStringView>

namespace zarvo {

namespace {

constexpr QStringView kDevicePrefix = u"\\\\.\\";
// Windows numbers COM ports up to 256 by default and allows more; a number
// of more digits than this is no COM port of any machine.
constexpr qsizetype kMostDigits = 4;

} // namespace

int windowsComNumber(const QString& name)
{
    QStringView text = QStringView(name).trimmed();
    if (text.startsWith(kDevicePrefix))
        text = text.sliced(kDevicePrefix.size());
    if (!text.startsWith(u"COM", Qt::CaseInsensitive))
        return 0;
    text = text.sliced(3);
    if (text.endsWith(u':'))
        text.chop(1);
    // Digits only, without a leading zero: "COM01" and "COM1x" are other
    // names, which the system resolves (or refuses) as they stand.
    if (text.isEmpty() || text.size() > kMostDigits || text.front() == u'0')
        return 0;
    int number = 0;
    for (const QChar digit : text) {
        if (digit < u'0' || digit > u'9')
            return 0;
        number = number * 10 + (digit.unicode() - u'0');
    }
    return number;
}

QString windowsSerialPortName(const QString& name)
{
    const int number = windowsComNumber(name);
    return number > 0 ? kDevicePrefix.toString() + QStringLiteral("COM") + QString::number(number) : name;
}

} // namespace zarvo
