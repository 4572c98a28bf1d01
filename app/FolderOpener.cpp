// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderOpener.h"

#include <QProcess>

#include <memory>

namespace zarvo {

void openFolder(const QString& folder, QObject* context, std::function<void(const QString& why)> failed)
{
    // xdg-open may wait for the file manager it starts: the process is no
    // child of the window, so closing the window does not end the file
    // manager with it; the process object goes once xdg-open has ended.
    auto* opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({folder});
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    auto report = std::make_shared<std::function<void(const QString&)>>(std::move(failed));
    QObject::connect(opener, &QProcess::finished, context, [report](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            (*report)(QObject::tr("xdg-open found no file manager for it (exit status %1)").arg(code));
    });
    QObject::connect(opener, &QProcess::errorOccurred, context, [report](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            (*report)(QObject::tr("xdg-open (package xdg-utils) is not installed"));
    });
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            opener->deleteLater();
    });
    opener->start();
}

} // namespace zarvo
