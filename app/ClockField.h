// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The clock field: the time of day on green (released) or red (keyed). A band
// 3 pixels high along its bottom edge, in a darker shade of the field's
// colour, fills through the current period; it lies below the digits. The
// marks of SyncMark.h sit in its corners: the clock not known to be
// synchronised, the TX watchdog stopped, keying inhibited, and an output not
// set up or not following (over the colour of the state wanted, so that
// neither the time nor that state is hidden).
//
// Its hint, read by the accessibility tree as the field's description too,
// says in words what the station does now ("Transmitting, 0:12 left"), then
// the clients it is keyed for, then one line for each of the sync, the
// watchdog, the inhibit and the output.
// Other controls' hints are fixed texts; this one is the field's own and
// follows the second while it is shown.

#include "KeyingView.h"

#include <QLabel>

namespace zarvo {

class ClockField final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Shows what the keying engine sent, as it is: the time's text, the
    // colours, the band, the words, the watchdog, inhibit and trouble marks.
    void showView(const KeyingView& view);
    // Black on bright green, or white on red when `keyed`.
    void showColours(bool keyed);

    // How far the current period has run (0 to below 1; the band's share of
    // the width), and what the station does, in words.
    void showProgress(double fraction, const QString& words);
    // The clock's synchronisation: whether the field carries the sync mark,
    // and the hint that explains it.
    void showSync(bool marked, const QString& hint);
    // The TX watchdog stopped automatic keying, as the engine says in
    // `hint`; an empty hint clears it.
    void showWatchdogStop(const QString& hint);
    // Keying is inhibited, for the reason `hint`; an empty hint clears it.
    void showInhibit(const QString& hint);
    // The output is in trouble, for the reason `hint`; an empty hint clears it.
    void showTrouble(const QString& hint);
    // The station is keyed for other programs' clients ("Keyed for
    // 127.0.0.1:52344"); an empty hint clears it.
    void showClients(const QString& hint);

    // The field's font for `locale`: bold, from `base`, fitting the widest
    // time text between the marks' corner squares of a field `fieldWidth`
    // wide (see clockFont in WindowLooks.h).
    static QFont timeFont(const QFont& base, const QLocale& locale, int fieldWidth);

    // The height of the period band, in pixels.
    static constexpr int kBandHeight = 3;
    // How much darker than the field the band is (QColor::darker's factor).
    static constexpr int kBandDarkness = 170;

    // The band's width in pixels for the progress shown.
    int bandWidth() const;
    bool syncMarked() const { return syncMarked_; }
    bool watchdogMarked() const { return !watchdogHint_.isEmpty(); }
    bool inhibitMarked() const { return !inhibitHint_.isEmpty(); }
    bool troubleShown() const { return !troubleHint_.isEmpty(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateHint();

    double fraction_ = 0;
    QString words_;
    bool syncMarked_ = false;
    QString syncHint_;
    QString watchdogHint_;
    QString inhibitHint_;
    QString troubleHint_;
    QString clientsHint_;
};

} // namespace zarvo
