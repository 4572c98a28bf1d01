// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keying log's records as the controller hands them over, each as its
// line in the log without the time, which is the real clock's:
// "COM1 step=1 keyed reason=period late=4ms".

#include "KeyingController.h"
#include "support/Fakes.h"

namespace zarvo::test {

struct LogRecords {
    fake::Lines lines;

    KeyingController::LogSink sink()
    {
        return [this](const KeyingRecord& record) {
            const QString line = formatKeyingRecord(record);
            lines.push_back(line.mid(line.indexOf(u' ') + 1).toStdString());
        };
    }
};

} // namespace zarvo::test
