// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keying log: one line for every change of every output line, and for
// every failure of an output and its recovery, in
// $XDG_STATE_HOME/zarvo/keying.log (~/.local/state/zarvo/keying.log when
// XDG_STATE_HOME is unset, empty or relative, as the XDG base directory
// rules say); on Windows in %LOCALAPPDATA%\ZARVO\keying.log. At 1 MB the
// file becomes keying.log.1 (the older ones .2 and .3; the oldest is
// dropped), and a new one is begun.
//
// The log writes on a thread of its own. add() hands a record over without
// waiting for the disk: it takes a lock that the writer holds only to swap
// the queue out, never across a write. The queue holds kQueueCapacity
// records; a record that finds it full is dropped and counted, and the next
// line written says how many were lost. A folder that cannot be made, a file
// that cannot be opened, a full disk: each costs the log, never the caller.
// The first such failure of a run is reported once through failed(); the log
// tries its file again at most every kRetryInterval, and says on its first
// line back how many records were lost.

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zarvo {

// What happened to the line, or to the output behind it.
enum class KeyingEvent {
    Keyed,
    Released,
    NotFollowing,              // the output did not take a key or release
    OpeningError,              // the output could not be set up
    SetUpAgain,                // an output in trouble was set up again and follows
    ReleaseNotConfirmedAtExit, // the program ended before the output confirmed the release
    Refused,                   // a client's key that the inhibit refused
    ConnectionRefused,         // the rigctl front end refused a connection (once per address)
};

// Why the line changed.
enum class KeyingReason {
    Period,
    Lead,
    Tail,
    PttNow,
    Esc,
    AutoPttOff,
    Watchdog,
    Inhibit,
    TestPtt,
    SetupChange,
    OutputChange,
    EndOfProgram,
    StepFailed, // a step of the sequence did not follow: the station is released
    Client, // another program's client (the rigctl front end)
};

struct KeyingRecord {
    QDateTime at;         // the wall-clock time of the change; UTC is written as local
    QString output;       // "COM1", "CAT"
    int step = 1;         // the step of the station's sequence; 1 without one
    KeyingEvent event = KeyingEvent::Keyed;
    KeyingReason reason = KeyingReason::Period;
    std::chrono::milliseconds late{0}; // after the instant the change was due
    QString detail;       // a failure's message; empty otherwise
};

// The words of the log line: "keyed", "not-following", "ptt-now", ...
QString keyingEventWord(KeyingEvent event);
QString keyingReasonWord(KeyingReason reason);

// One record as its line, without the line end:
//   2026-12-15T21:40:15.004+01:00 COM1 step=1 keyed reason=period late=4ms
//   2026-12-15T21:40:30.120+01:00 CAT step=1 not-following reason=period late=120ms detail="CAT is not following: ..."
// The time in the local zone, to the millisecond, with its UTC offset; a
// detail in double quotes, with '"' and '\' escaped by '\', line ends and
// tabs written as \n, \r and \t and every other control character as \xNN,
// so that every record stays one line and writes nothing a terminal obeys.
QString formatKeyingRecord(const KeyingRecord& record);

// The log's file for these surroundings: touches nothing on disk.
// `stateHome` is $XDG_STATE_HOME, on Windows %LOCALAPPDATA%.
QString keyingLogPathFor(const QString& stateHome, const QString& home);
// The log's file for this process's environment.
QString keyingLogPath();
// Opens `file` (its name set) for appending, creating it: on Linux never
// through a symbolic link and never in a folder that a user other than this
// one (or root) owns, where the file could be swapped for a link into files
// this user may write (run as root with another user's state folder).
// False with `problem` saying why.
bool openKeyingLogFile(QFile& file, QString& problem);

class KeyingLog final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRotateSize = 1024 * 1024;
    static constexpr int kOldFiles = 3;
    static constexpr std::size_t kQueueCapacity = 4096;
    static constexpr std::chrono::seconds kRetryInterval{60};
    // How long the destructor waits for the writer to write what is queued.
    static constexpr std::chrono::milliseconds kFinishBound{1000};

    explicit KeyingLog(QString path, QObject* parent = nullptr);
    // Writes what is queued, within kFinishBound; a writer stuck in the file
    // system after that is left to the end of the process, with what it uses.
    ~KeyingLog() override;

    KeyingLog(const KeyingLog&) = delete;
    KeyingLog& operator=(const KeyingLog&) = delete;

    const QString& path() const { return path_; }

    // Hands `record` to the writer; never waits for the disk. Any thread.
    void add(KeyingRecord record);
    // Records dropped because the queue was full, since the start.
    std::uint64_t dropped() const;

signals:
    // The log could not be written (once per run), with the reason:
    // "The keying log cannot be written to /path/keying.log: No space left on device".
    // Emitted on the writer's thread.
    void failed(const QString& message);
    // A line was written to the file. Emitted on the writer's thread.
    void lineWritten(const QString& line);

private:
    struct Shared;
    // The writer's loop: uses only what it is given, never this object.
    static void run(QString path, std::shared_ptr<Shared> shared);

    QString path_;
    std::shared_ptr<Shared> shared_;
    std::thread writer_;
};

} // namespace zarvo
