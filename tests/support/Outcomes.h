#pragma once

// Small readers of what a test's subject left behind: the error a call
// raised, the lines a preloaded shim logged.

#include "Error.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace zarvo::test {

// The message of the Error `call` raises, or "(no error)".
inline std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

// The non-empty lines of the file at `path`; none when it is missing.
inline std::vector<std::string> logLines(const QString& path)
{
    std::vector<std::string> lines;
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    }
    return lines;
}

} // namespace zarvo::test
