// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialPortComponent.h"

#include "Error.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zarvo {

namespace {

constexpr qint32 kBaudRate = 19200;

QString userName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid)
{
    const group* entry = ::getgrgid(gid);
    return entry != nullptr ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

// The usual fix is membership of the device's group (dialout for serial
// ports on Debian); where the group may not write either, the message says
// who may.
std::string noPermissionMessage(const QString& device)
{
    QString message = QStringLiteral("No permission to open %1").arg(device);
    struct stat status {};
    if (::stat(QFile::encodeName(device).constData(), &status) == 0) {
        if ((status.st_mode & S_IWGRP) != 0) {
            const QString group = groupName(status.st_gid);
            message += QStringLiteral(": add your user to the group %1 (sudo usermod -aG %1 $USER)"
                                      " and log in again")
                           .arg(group);
        } else {
            message += QStringLiteral(": only its owner %1 may write to it; serial ports are"
                                      " usually writable for the group dialout, and your user"
                                      " needs to be in that group")
                           .arg(userName(status.st_uid));
        }
    }
    return message.toStdString();
}

// Sets the device's hang-up on close (HUPCL) before Qt opens it, at every
// opening: Qt keeps the settings it finds at opening and puts them back when
// it closes, and the device keeps its settings between openings, so a flag
// cleared for an inverted line would otherwise stay cleared for every later
// run with normal polarity.
//
// The descriptor used for it is held until Qt's own is open, so that its
// close is not the device's last (a last close with HUPCL set drops both
// lines). When Qt's opening fails, the flag goes back to what it was, and a
// port held by someone else is left as its holder set it. Best effort: where
// the device cannot be opened or set here, Qt's opening reports why or goes
// on with the flag as it is.
class HangUpOnCloseSetting {
public:
    HangUpOnCloseSetting(const QString& device, bool hangUp)
        : fd_(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        termios settings {};
        if (fd_ < 0 || ::tcgetattr(fd_, &settings) != 0)
            return;
        foundFlags_ = settings.c_cflag;
        if (hangUp)
            settings.c_cflag |= HUPCL;
        else
            settings.c_cflag &= ~tcflag_t(HUPCL);
        changed_ = settings.c_cflag != foundFlags_ && ::tcsetattr(fd_, TCSANOW, &settings) == 0;
    }
    ~HangUpOnCloseSetting()
    {
        if (fd_ < 0)
            return;
        termios now {};
        if (changed_ && !kept_ && ::tcgetattr(fd_, &now) == 0) {
            now.c_cflag = (now.c_cflag & ~tcflag_t(HUPCL)) | (foundFlags_ & HUPCL);
            ::tcsetattr(fd_, TCSANOW, &now);
        }
        ::close(fd_);
    }
    HangUpOnCloseSetting(const HangUpOnCloseSetting&) = delete;
    HangUpOnCloseSetting& operator=(const HangUpOnCloseSetting&) = delete;

    // Qt's opening succeeded: the setting stays when this one closes.
    void keep() { kept_ = true; }

private:
    int fd_ = -1;
    tcflag_t foundFlags_ = 0;
    bool changed_ = false;
    bool kept_ = false;
};

} // namespace

class SerialPortComponent::Port final : public QSerialPort {
public:
    using QSerialPort::QSerialPort;
};

QString SerialPortComponent::defaultDevice(int comNumber)
{
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
}

void SerialPortComponent::PortFree::operator()(Port* port) const
{
    std::default_delete<Port>()(port);
}

SerialPortComponent::PortPointer SerialPortComponent::makePort()
{
    PortPointer port(std::make_unique<Port>().release());
    // Applied by Qt at every opening. Qt leaves HUPCL as it finds it (set
    // just before) and puts the device's own settings back when it closes.
    port->setBaudRate(kBaudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);

    // Closing here, inside Qt's own call, would pull the descriptor from
    // under it; the flag is acted on when that call has returned. With a
    // write-only port that never writes, Qt has no notifier that could
    // report an error from the event loop, so every report arrives inside
    // one of this class's calls.
    QObject::connect(port.get(), &QSerialPort::errorOccurred, port.get(),
                     [this](QSerialPort::SerialPortError error) {
                         if (error == QSerialPort::ResourceError)
                             deviceLost_ = true;
                     });
    return port;
}

bool SerialPortComponent::portIsOpen() const
{
    return port_->isOpen();
}

QString SerialPortComponent::openingNote(const QString& named) const
{
    return QStringLiteral("COM%1 is %2").arg(comNumber_).arg(named.isEmpty() ? QStringLiteral("no device") : named);
}

void SerialPortComponent::openDevice(const QString& named)
{
    // Opened under its real name, so that every link to one device leads to
    // the same lock file.
    const QString device = QFileInfo(named).canonicalFilePath();
    if (device.isEmpty())
        throw Error(kMissingMessage);

    // Checked before opening, so that Qt's permission error below can only
    // mean a lock file or an exclusive opening by someone else.
    if (::faccessat(AT_FDCWD, QFile::encodeName(device).constData(), W_OK, AT_EACCESS) != 0
        && errno == EACCES)
        throw Error(noPermissionMessage(device));

    HangUpOnCloseSetting hangUpSetting(device, hangUpOnClose_);

    // Made by the thread that opens it, which is the thread that uses it.
    port_ = makePort();
    port_->setPortName(device);
    deviceLost_ = false;
    if (!port_->open(QIODevice::WriteOnly)) {
        const QSerialPort::SerialPortError error = port_->error();
        const std::string reason = port_->errorString().toStdString();
        port_.reset();
        if (error == QSerialPort::DeviceNotFoundError)
            throw Error(kMissingMessage);
        if (error == QSerialPort::PermissionError)
            throw Error(kHeldMessage);
        throw Error(reason);
    }
    hangUpSetting.keep();

    // The kernel raises DTR and RTS when it opens a serial device; both take
    // their remembered levels at once. A device without modem lines refuses
    // both, which is not an opening error.
    port_->setDataTerminalReady(dtr_);
    port_->setRequestToSend(rts_);
    closeIfDeviceLost();
}

bool SerialPortComponent::setLine(ModemLine line, bool on)
{
    switch (line) {
    case ModemLine::Rts:
        return port_->setRequestToSend(on);
    case ModemLine::Dtr:
        return port_->setDataTerminalReady(on);
    }
    return false;
}

void SerialPortComponent::readLines()
{
    // A device that has gone away fails the reading with a resource error.
    port_->pinoutSignals();
}

} // namespace zarvo
