// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program's icon as <folder>/zarvo-<size>.png for each size given,
// and all of them in one Windows icon file, <folder>/zarvo.ico:
//     render-icon <folder> <size>...
// Run at build time on Qt's offscreen platform; exits non-zero when a size is
// not a positive number or above 256 (an icon file's limit), or a file cannot
// be written.

#include "MainIcon.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// An icon file whose images are PNG data, as Windows reads them since
// Vista: the header, one directory entry per image, then the images.
QByteArray iconFile(const std::vector<std::pair<int, QByteArray>>& images)
{
    QByteArray file;
    {
        QDataStream out(&file, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out << quint16(0) << quint16(1) << quint16(images.size()); // reserved, type icon, count
        quint32 offset = 6 + 16 * quint32(images.size());
        for (const auto& [size, png] : images) {
            const quint8 side = size >= 256 ? 0 : quint8(size); // 0 stands for 256
            out << side << side << quint8(0) << quint8(0)      // no palette, reserved
                << quint16(1) << quint16(32)                    // planes, bits per pixel
                << quint32(png.size()) << offset;
            offset += quint32(png.size());
        }
    }
    for (const auto& image : images)
        file.append(image.second);
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: render-icon <folder> <size>...\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "render-icon: cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    std::vector<std::pair<int, QByteArray>> pngs;
    for (const QString& argument : arguments.mid(2)) {
        bool ok = false;
        const int size = argument.toInt(&ok);
        if (!ok || size < 1 || size > 256) {
            std::fprintf(stderr, "render-icon: not a size from 1 to 256: %s\n", qPrintable(argument));
            return 2;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const QString path = folder.filePath(QStringLiteral("zarvo-%1.png").arg(size));
        QFile file(path);
        if (!zarvo::drawMainIcon(size).save(&buffer, "PNG") || !file.open(QIODevice::WriteOnly)
            || file.write(png) != png.size() || !file.flush()) {
            std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
        pngs.emplace_back(size, png);
    }
    const QString path = folder.filePath(QStringLiteral("zarvo.ico"));
    QFile ico(path);
    const QByteArray data = iconFile(pngs);
    if (!ico.open(QIODevice::WriteOnly) || ico.write(data) != data.size() || !ico.flush()) {
        std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
