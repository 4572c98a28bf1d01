// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineView.h"

#include "OutputKinds.h"
#include "PttOutput.h"

#include <QCoreApplication>

namespace zarvo {
namespace {

// Free functions have no tr() of their own, so the context is named here; translations are looked
// up under exactly this string.
QString tr(const char* text)
{
    return QCoreApplication::translate("zarvo::LineView", text);
}

QString nameOf(int index)
{
    return QString::fromLatin1(outputName(index));
}

// The trouble of the station's steps and its inhibit; none once one is found.
void stationView(const StationReading& station, LineView& view)
{
    // Any trouble found here replaces the transmitter's confirmed state in the view: the colour
    // becomes what was asked for and the line NotKnown.
    auto trouble = [&](const QString& hint, const QString& output = {}, bool keysNothing = true) {
        view.troubles.push_back({output, hint, keysNothing});
        view.keyed = station.pttOn;
        view.line = ConfirmedLine::NotKnown;
    };
    // An asserted inhibit has a mark of its own (KeyingView::inhibit); an
    // input that cannot be read is trouble of the station.
    if (!station.inhibited && !station.inhibitHint.isEmpty()) {
        trouble(station.inhibitHint, {}, false);
        return;
    }
    if (!station.unreadableStep.isEmpty()) {
        trouble(tr("%1: nothing is keyed").arg(station.unreadableStep));
        return;
    }
    // Compared by entry before any state is read: steps 3 and 5 with entry 5 listed is trouble
    // even when both outputs follow.
    for (const StationReading::Step& step : station.steps) {
        if (step.index == station.listed) {
            trouble(tr("%1 is both a step of the sequence and the transmitter: nothing is keyed")
                        .arg(nameOf(step.index)));
            return;
        }
    }
    for (std::size_t at = 0; at < station.steps.size(); ++at) {
        const StationReading::Step& step = station.steps[at];
        const OutputReading& output = step.output;
        // failedStep is -1 when no step failed, which matches no position.
        const bool failed = int(at) == station.failedStep;
        const QString name = nameOf(step.index);
        const QString reason = failed ? station.failedReason : QString::fromStdString(output.reason);
        const auto withReason = [&](const QString& text) {
            return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
        };
        // A failed step whose output is unavailable passes on to the next test, where it can be
        // named as not set up. keysNothing is set only for the failed step, not for another one
        // that merely stopped following.
        if ((failed && !output.unavailable) || output.state == LineState::NotFollowing) {
            trouble(withReason(tr("%1 is not following").arg(name)), name, failed);
            return;
        }
        // An empty reason means no opening error so far, so the loop goes on to the next step.
        if (output.state == LineState::NotSetUp && !output.reason.empty()) {
            trouble(withReason(tr("%1 is not set up").arg(name)), name, false);
            return;
        }
    }
}

} // namespace

// The values are matched to OutputReading's members by position. The three bools would change
// places without a compile error, so a change of the struct's order must be made here too.
OutputReading OutputReading::of(const PttOutput& output)
{
    return {output.setUpIndex(), output.state(),       output.reason(),           output.awaiting(),
            output.unavailable(), output.closingMayBeKeyed(), output.releaseFailures()};
}

// Works in layers: the transmitter's own state, then the steps and inhibit if that gave no
// trouble, then outputs taken down, which can override the colour and the line set before.
LineView lineView(const StationReading& station)
{
    LineView view;
    const OutputReading& output = station.transmitter;
    const int listed = station.listed;
    // The transmitter may still be set up for another entry than the listed one. Its state and
    // reason then say nothing about the listed entry, which counts as not set up.
    const bool own = output.setUpIndex == listed;
    const LineState state = own ? output.state : LineState::NotSetUp;
    const std::string reason = own ? output.reason : std::string();
    // An output being set up for the first time is not in trouble until its
    // opening fails or passes its bound.
    const bool settingUp = state == LineState::NotSetUp && reason.empty() && output.awaiting;
    // Stands for an output being set up, which leaves the switch with keyed false and no trouble.
    view.line = ConfirmedLine::NotKnown;
    switch (state) {
    case LineState::Released:
    case LineState::Keyed:
        view.keyed = state == LineState::Keyed;
        view.line = view.keyed ? ConfirmedLine::Keyed : ConfirmedLine::Released;
        // An outage adds its trouble but keeps the confirmed colour and line, since the output
        // does answer now.
        if (station.outage && isOutputIndex(listed)) {
            const QString name = nameOf(listed);
            view.troubles.push_back(
                {name, tr("%1 has not followed a key and its release since it failed: %2")
                           .arg(name, station.outageReason)});
        }
        break;
    case LineState::NotSetUp:
    case LineState::NotFollowing:
        if (settingUp)
            break;
        // Nothing is confirmed here, so the colour shows the state last asked for.
        view.keyed = station.pttOn;
        if (!isOutputIndex(listed)) {
            view.troubles.push_back({{}, tr("No output is chosen: nothing is keyed"), true});
        } else {
            const QString name = nameOf(listed);
            QString text = state == LineState::NotSetUp ? tr("%1 is not set up").arg(name)
                                                        : tr("%1 is not following").arg(name);
            if (!reason.empty())
                text += QStringLiteral(": ") + QString::fromStdString(reason);
            view.troubles.push_back({name, text});
        }
        break;
    }

    // The steps are looked at only when the transmitter has no trouble, so the first cause found
    // is the one shown.
    if (view.troubles.empty() && !settingUp)
        stationView(station, view);

    // A line taken down is shown keyed until its release is confirmed.
    if (output.closingMayBeKeyed) {
        // Must follow the switch and stationView(): with entry 4 taken down keyed and entry 5
        // already confirmed released, the field stays keyed and the line NotKnown.
        view.keyed = true;
        view.line = ConfirmedLine::NotKnown;
    }

    // An output taken down whose release was not confirmed stays in trouble
    // until its device confirms one (PttOutput tries again meanwhile).
    auto unconfirmed = [&](const std::vector<std::string>& failures) {
        // Added to whatever troubles stand already, one for each name; the colour is left as it
        // was.
        for (const std::string& failed : failures) {
            const QString name = QString::fromStdString(failed);
            view.troubles.push_back({name, tr("%1: the release was not confirmed").arg(name)});
            view.line = ConfirmedLine::NotKnown;
        }
    };
    unconfirmed(output.releaseFailures);
    unconfirmed(station.stepReleaseFailures);
    return view;
}

} // namespace zarvo
