// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small readers of what a test's subject left behind: the error a call
// raised (also of a call that might wait), the lines a preloaded shim logged.

#include "Error.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <functional>
#include <future>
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

// errorOf(call), with `call` run on a thread of its own: a call still
// running after `limit` gives "(still waiting after N ms)", and `unblock` is
// run to let it end, so that a call that waits fails the test instead of
// hanging it.
inline std::string errorWithin(std::chrono::milliseconds limit, const std::function<void()>& call,
                               const std::function<void()>& unblock)
{
    std::future<std::string> result = std::async(std::launch::async, [&call] { return errorOf(call); });
    if (result.wait_for(limit) == std::future_status::ready)
        return result.get();
    unblock();
    result.wait();
    return "(still waiting after " + std::to_string(limit.count()) + " ms)";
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
