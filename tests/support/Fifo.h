// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A FIFO standing in for a device file whose opening can wait for ever: a
// writer's blocking opening waits until a reader comes.

#include <QFile>
#include <QString>

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::test {

class Fifo {
public:
    explicit Fifo(QString path) : path_(std::move(path))
    {
        made_ = ::mkfifo(QFile::encodeName(path_).constData(), 0600) == 0;
    }
    ~Fifo()
    {
        if (reader_ >= 0)
            ::close(reader_);
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool isValid() const { return made_; }
    const QString& path() const { return path_; }

    // Opens the reading end, without waiting, and keeps it open until the
    // FIFO is destroyed: a writer's opening then goes through.
    void openReader()
    {
        if (reader_ < 0)
            reader_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }

private:
    QString path_;
    bool made_ = false;
    int reader_ = -1;
};

} // namespace zarvo::test
