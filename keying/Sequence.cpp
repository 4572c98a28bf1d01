// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sequence.h"

#include "OutputKinds.h"
#include "Schedule.h"

#include <QCoreApplication>

#include <algorithm>

namespace zarvo {

std::chrono::milliseconds stepAdvance(const SequenceSetup& setup, int output)
{
    std::chrono::milliseconds advance{0};
    for (int step = std::max(output, 0); step < int(setup.steps.size()); ++step)
        advance += setup.steps[std::size_t(step)].delay;
    return advance;
}

std::vector<StepTimes> stepTimes(const SequenceSetup& setup)
{
    std::vector<StepTimes> times;
    for (int output = 0; output <= int(setup.steps.size()); ++output) {
        const std::chrono::milliseconds advance = stepAdvance(setup, output);
        times.push_back({setup.lead + advance, setup.tail + advance});
    }
    return times;
}

bool transmitsAt(int periodIndex, bool first, int msOfDay)
{
    if (!isPeriodIndex(periodIndex))
        return false;
    constexpr int kDay = 86'400'000;
    const int ms = ((msOfDay % kDay) + kDay) % kDay;
    return first == IsFirstPeriod(periodIndex, ms / 60'000 % 60, ms / 1000 % 60);
}

std::vector<std::chrono::milliseconds> dueOffsets(const SequenceSetup& setup)
{
    using std::chrono::milliseconds;
    std::vector<milliseconds> offsets;
    auto add = [&](milliseconds at) {
        const milliseconds within{((at.count() % 1000) + 1000) % 1000};
        if (within.count() != 0 && std::find(offsets.begin(), offsets.end(), within) == offsets.end())
            offsets.push_back(within);
    };
    // The keys come ahead of the whole second; the transmitter's release
    // after it. The steps' releases follow the transmitter's by their delays,
    // counted on the steady clock.
    for (const StepTimes& times : stepTimes(setup))
        add(-times.keyBefore);
    add(setup.tail);
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

QString unreadableStepMessage(const SequenceSetup& setup)
{
    if (setup.unreadableStep.isEmpty())
        return {};
    return QCoreApplication::translate("zarvo::SequenceSetup", "The sequence's Step%1=%2 names no output (%3)")
        .arg(setup.steps.size() + 1)
        .arg(setup.unreadableStep, outputListText());
}

} // namespace zarvo
