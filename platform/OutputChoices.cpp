#include "OutputChoices.h"

#include "Cm108Line.h"
#include "HamlibAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace zarvo {

namespace {

QString pathBelow(const QString& root, const QString& relative)
{
    return QDir::cleanPath(QDir(root).filePath(relative));
}

// "ttyS2" before "ttyS10": names compare by their text, then by the number
// they end in.
bool naturalLess(const QString& a, const QString& b)
{
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*?)(\\d+)$"));
    const QRegularExpressionMatch ma = trailingNumber.match(a);
    const QRegularExpressionMatch mb = trailingNumber.match(b);
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1))
        return ma.captured(2).toULongLong() < mb.captured(2).toULongLong();
    return a < b;
}

// The entries of `folder` whose names match `filters`, links (also broken
// ones) and device nodes included, in natural order.
QStringList entries(const QString& folder, const QStringList& filters)
{
    QStringList names = QDir(folder).entryList(filters, QDir::AllEntries | QDir::System
                                                            | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

QString readTrimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

// Links in `folder` and the devices they lead to (canonical paths).
QList<std::pair<QString, QString>> links(const QString& folder)
{
    QList<std::pair<QString, QString>> found;
    for (const QString& name : entries(folder, {})) {
        const QString link = QDir(folder).filePath(name);
        const QString target = QFileInfo(link).canonicalFilePath();
        if (!target.isEmpty())
            found.append({link, target});
    }
    return found;
}

} // namespace

QList<RigModel> findRigModels()
{
    const HamlibAccess access; // reads the list, the first time in the process
    return HamlibAccess::knownRigModels().value_or(QList<RigModel>{});
}

QStringList findSerialPorts(const QString& root)
{
    QStringList ports;
    QSet<QString> named;
    for (const auto& [link, target] : links(pathBelow(root, QStringLiteral("dev/serial/by-id")))) {
        ports << link;
        named << target;
    }

    const QString dev = pathBelow(root, QStringLiteral("dev"));
    for (const QString& name : entries(dev, {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")})) {
        const QString device = QDir(dev).filePath(name);
        if (!named.contains(QFileInfo(device).canonicalFilePath()))
            ports << device;
    }
    for (const QString& name : entries(dev, {QStringLiteral("ttyS*")})) {
        // Type 0 is "no UART": a node the kernel makes for every possible port.
        const QString type = readTrimmed(pathBelow(root, QStringLiteral("sys/class/tty/%1/type").arg(name)));
        if (type != QLatin1String("0"))
            ports << QDir(dev).filePath(name);
    }
    return ports;
}

QStringList findCm108Devices(const QString& root)
{
    static const QRegularExpression hidId(
        QStringLiteral("^HID_ID=([0-9A-Fa-f]+):([0-9A-Fa-f]+):([0-9A-Fa-f]+)$"),
        QRegularExpression::MultilineOption);

    const QString dev = pathBelow(root, QStringLiteral("dev"));
    const auto stableNames = links(pathBelow(root, QStringLiteral("dev/cm108/by-path")));
    const QString classFolder = pathBelow(root, QStringLiteral("sys/class/hidraw"));

    QStringList devices;
    for (const QString& name : entries(classFolder, {QStringLiteral("hidraw*")})) {
        const QString uevent = readTrimmed(QDir(classFolder).filePath(name + QStringLiteral("/device/uevent")));
        const QRegularExpressionMatch match = hidId.match(uevent);
        if (!match.hasMatch())
            continue;
        const auto vendor = static_cast<std::uint16_t>(match.captured(2).toUInt(nullptr, 16));
        const auto product = static_cast<std::uint16_t>(match.captured(3).toUInt(nullptr, 16));
        if (!Cm108Line::isSupportedDevice(vendor, product))
            continue;

        const QString node = QDir(dev).filePath(name);
        const QString target = QFileInfo(node).canonicalFilePath();
        if (target.isEmpty())
            continue; // known to the kernel, but no device node (yet)
        bool linked = false;
        for (const auto& [link, linkTarget] : stableNames) {
            if (linkTarget == target) {
                devices << link;
                linked = true;
            }
        }
        if (!linked)
            devices << node;
    }
    return devices;
}

QStringList findGpioChips(const QString& root)
{
    return entries(pathBelow(root, QStringLiteral("dev")), {QStringLiteral("gpiochip*")});
}

OutputChoices findOutputChoices(const QString& root)
{
    OutputChoices choices{{}, {}, findSerialPorts(root), findCm108Devices(root), findGpioChips(root)};
    if (std::optional<QList<RigModel>> models = HamlibAccess::knownRigModels())
        choices.rigModels = std::move(*models);
    else
        choices.loadRigModels = &findRigModels;
    return choices;
}

} // namespace zarvo
