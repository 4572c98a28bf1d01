// SPDX-License-Identifier: GPL-3.0-or-later
// The keying log: its lines, its file and rotation, and what a folder that
// cannot be written, a full disk and a writer stuck in the file system cost
// (the log, never the caller).
#include "KeyingLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

QDateTime at(int offsetSeconds, QTime time = QTime(21, 40, 15, 4))
{
    // `time` on the clock of a zone `offsetSeconds` ahead of UTC.
    return QDateTime(QDate(2026, 12, 15), time, QTimeZone::utc())
        .addSecs(-offsetSeconds)
        .toOffsetFromUtc(offsetSeconds);
}

KeyingRecord record(KeyingEvent event, KeyingReason reason, QString output = QStringLiteral("COM1"))
{
    KeyingRecord r;
    r.at = at(3600);
    r.output = std::move(output);
    r.event = event;
    r.reason = reason;
    r.late = 4ms;
    return r;
}

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// What a log's signals said, received on the test's thread: the writer
// emits them on its own.
struct Received {
    QObject context;
    QStringList lines;
    QStringList failures;

    explicit Received(KeyingLog& log)
    {
        QObject::connect(&log, &KeyingLog::lineWritten, &context, [this](const QString& line) { lines << line; },
                         Qt::QueuedConnection);
        QObject::connect(&log, &KeyingLog::failed, &context, [this](const QString& message) { failures << message; },
                         Qt::QueuedConnection);
    }
};

TEST(KeyingLogTest, OneLinePerRecord)
{
    struct Case { const char* name; KeyingRecord record; QString line; };
    KeyingRecord failedPort = record(KeyingEvent::OpeningError, KeyingReason::OutputChange, QStringLiteral("COM3"));
    failedPort.detail = QStringLiteral("Cannot open \"/dev/ttyS2\":\nno such file \\ or directory");
    failedPort.late = 1520ms;
    KeyingRecord westOfUtc = record(KeyingEvent::Keyed, KeyingReason::Period);
    westOfUtc.at = at(-(5 * 3600 + 30 * 60), QTime(0, 0, 0, 999));
    KeyingRecord utc = record(KeyingEvent::Released, KeyingReason::EndOfProgram, QStringLiteral("CAT"));
    utc.at = at(0);
    KeyingRecord second = record(KeyingEvent::Keyed, KeyingReason::Lead, QStringLiteral("GPIO"));
    second.step = 2;
    // A device path from the user's settings, with what a terminal obeys.
    KeyingRecord controls = record(KeyingEvent::OpeningError, KeyingReason::Period, QStringLiteral("COM2"));
    controls.detail = QStringLiteral("Cannot open /dev/tty\x1b[2J:\r\tgone\x7f");
    const Case cases[] = {
        {"keyed for the period", record(KeyingEvent::Keyed, KeyingReason::Period),
         "2026-12-15T21:40:15.004+01:00 COM1 step=1 keyed reason=period late=4ms"},
        {"released at its end", record(KeyingEvent::Released, KeyingReason::Period),
         "2026-12-15T21:40:15.004+01:00 COM1 step=1 released reason=period late=4ms"},
        {"PTT Now", record(KeyingEvent::Keyed, KeyingReason::PttNow),
         "2026-12-15T21:40:15.004+01:00 COM1 step=1 keyed reason=ptt-now late=4ms"},
        {"Esc", record(KeyingEvent::Released, KeyingReason::Esc),
         "2026-12-15T21:40:15.004+01:00 COM1 step=1 released reason=esc late=4ms"},
        {"the watchdog", record(KeyingEvent::Released, KeyingReason::Watchdog),
         "2026-12-15T21:40:15.004+01:00 COM1 step=1 released reason=watchdog late=4ms"},
        {"a COM port that fails", failedPort,
         "2026-12-15T21:40:15.004+01:00 COM3 step=1 opening-error reason=output-change late=1520ms "
         "detail=\"Cannot open \\\"/dev/ttyS2\\\":\\nno such file \\\\ or directory\""},
        {"not following", record(KeyingEvent::NotFollowing, KeyingReason::Period),
         "2026-12-15T21:40:15.004+01:00 COM1 step=1 not-following reason=period late=4ms"},
        {"west of UTC", westOfUtc, "2026-12-15T00:00:00.999-05:30 COM1 step=1 keyed reason=period late=4ms"},
        {"at UTC, end of program", utc,
         "2026-12-15T21:40:15.004+00:00 CAT step=1 released reason=end-of-program late=4ms"},
        {"second step of a sequence", second,
         "2026-12-15T21:40:15.004+01:00 GPIO step=2 keyed reason=lead late=4ms"},
        {"control characters", controls,
         "2026-12-15T21:40:15.004+01:00 COM2 step=1 opening-error reason=period late=4ms "
         "detail=\"Cannot open /dev/tty\\x1b[2J:\\r\\tgone\\x7f\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatKeyingRecord(c.record), c.line);
    }
}

TEST(KeyingLogTest, PathFollowsXdgStateHome)
{
    EXPECT_EQ(keyingLogPathFor(QStringLiteral("/var/state"), QStringLiteral("/home/me")),
              "/var/state/zarvo/keying.log");
    EXPECT_EQ(keyingLogPathFor({}, QStringLiteral("/home/me")), "/home/me/.local/state/zarvo/keying.log");
    EXPECT_EQ(keyingLogPathFor(QStringLiteral("state"), QStringLiteral("/home/me")),
              "/home/me/.local/state/zarvo/keying.log")
        << "a relative value is ignored";
}

TEST(KeyingLogTest, RecordsFromSeveralThreadsReachTheFileInTheFolderItMakes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/zarvo/keying.log"));
    {
        KeyingLog log(path);
        Received received(log);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 100; ++i) {
                    KeyingRecord r = record(KeyingEvent::Keyed, KeyingReason::Period);
                    r.output = QStringLiteral("T%1").arg(t);
                    r.step = i + 1;
                    log.add(r);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.lines.size() == 400; }));
        EXPECT_EQ(log.dropped(), 0u);
    }
    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 400);
    // Each thread's records in the order it handed them over.
    for (int t = 0; t < 4; ++t) {
        int step = 0;
        for (const QString& line : lines) {
            if (line.section(u' ', 1, 1) == QStringLiteral("T%1").arg(t)) {
                EXPECT_EQ(line.section(u' ', 2, 2), QStringLiteral("step=%1").arg(++step));
            }
        }
        EXPECT_EQ(step, 100);
    }
}

TEST(KeyingLogTest, AtOneMegabyteTheFileRotatesKeepingThreeOld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keying.log"));
    const auto write = [](const QString& file, const QByteArray& content) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    QByteArray full(KeyingLog::kRotateSize - 20, 'x');
    full += "\nnewest before\n";
    write(path, full);
    write(path + ".1", "old 1\n");
    write(path + ".2", "old 2\n");
    write(path + ".3", "old 3\n");
    {
        KeyingLog log(path);
        Received received(log);
        log.add(record(KeyingEvent::Keyed, KeyingReason::Period));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.lines.size() == 1; }));
    }
    EXPECT_EQ(fileLines(path), QStringList{formatKeyingRecord(record(KeyingEvent::Keyed, KeyingReason::Period))});
    EXPECT_EQ(fileLines(path + ".1").last(), "newest before");
    EXPECT_EQ(fileLines(path + ".2"), QStringList{"old 1"});
    EXPECT_EQ(fileLines(path + ".3"), QStringList{"old 2"});
    EXPECT_FALSE(QFile::exists(path + ".4")) << "the oldest is dropped";

    // A file below the size only grows.
    {
        KeyingLog log(path);
        Received received(log);
        log.add(record(KeyingEvent::Released, KeyingReason::Period));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.lines.size() == 1; }));
    }
    EXPECT_EQ(fileLines(path).size(), 2);
    EXPECT_EQ(fileLines(path + ".2"), QStringList{"old 1"});
}

// A folder that cannot be made (a file stands where it belongs: root cannot
// write there either) and a full disk: reported once, and add() goes on
// returning at once.
TEST(KeyingLogTest, AnUnwritableFolderOrAFullDiskCostsTheLogAndIsReportedOnce)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("state")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString fullDisk = QStringLiteral("/dev/full");

    struct Case { const char* name; QString path; QString message; };
    const Case cases[] = {
        {"unwritable folder", dir.filePath(QStringLiteral("state/zarvo/keying.log")),
         QStringLiteral("The keying log cannot be written to %1: the folder %2 cannot be made")
             .arg(dir.filePath(QStringLiteral("state/zarvo/keying.log")), dir.filePath(QStringLiteral("state/zarvo")))},
        {"full disk", fullDisk,
         QStringLiteral("The keying log cannot be written to %1: No space left on device").arg(fullDisk)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyingLog log(c.path);
        Received received(log);
        for (int i = 0; i < 50; ++i)
            log.add(record(KeyingEvent::Keyed, KeyingReason::Period));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received.failures.isEmpty(); }));
        QTest::qWait(100);
        log.add(record(KeyingEvent::Released, KeyingReason::Period));
        QTest::qWait(100);
        ASSERT_EQ(received.failures.size(), 1);
        EXPECT_EQ(received.failures.first(), c.message);
        EXPECT_TRUE(received.lines.isEmpty());
    }
}

// The log is never written through a symbolic link, nor in a folder another
// user owns (where the file could be swapped for one): each is reported
// once, and the file linked to is left alone.
TEST(KeyingLogTest, ALinkOrAnotherUsersFolderIsNotWrittenThrough)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("root's own\n");
    targetFile.close();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("linked"))));
    const QString linked = dir.filePath(QStringLiteral("linked/keying.log"));
    ASSERT_TRUE(QFile::link(target, linked));
    const QString foreign = dir.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    // Another user's folder can be made only by root (CI runs as root).
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }

    struct Case { const char* name; QString path; QString reason; };
    std::vector<Case> cases = {
        {"a link", linked, QStringLiteral("it is a symbolic link, which the log does not follow")},
    };
    if (root)
        cases.push_back({"another user's folder", foreign + QStringLiteral("/keying.log"),
                         QStringLiteral("the folder %1 belongs to another user").arg(foreign)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyingLog log(c.path);
        Received received(log);
        log.add(record(KeyingEvent::Keyed, KeyingReason::Period));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received.failures.isEmpty(); }));
        EXPECT_EQ(received.failures, QStringList{QStringLiteral("The keying log cannot be written to %1: %2")
                                                     .arg(c.path, c.reason)});
        EXPECT_TRUE(received.lines.isEmpty());
    }
    EXPECT_EQ(fileLines(target), QStringList{QStringLiteral("root's own")});
    EXPECT_FALSE(QFile::exists(foreign + QStringLiteral("/keying.log")));
    if (!root)
        GTEST_SKIP() << "another user's folder: only root can make one here; the link was checked";
}

// Reads a FIFO without waiting.
class FifoReader {
public:
    explicit FifoReader(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FifoReader() { if (fd_ >= 0) ::close(fd_); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    bool isOpen() const { return fd_ >= 0; }
    int pending() const { int n = 0; ::ioctl(fd_, FIONREAD, &n); return n; }
    int capacity() const { return ::fcntl(fd_, F_GETPIPE_SZ); }
    // Reads what is there into text().
    const QByteArray& read()
    {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            text_.append(buffer, n);
        return text_;
    }
private:
    int fd_;
    QByteArray text_;
};

// The writer waits in the file system (a FIFO whose reader does not read
// yet, as a disk that hangs): records are handed over without waiting, those
// beyond the queue's room are dropped and counted, and the file says so
// once the writer gets on. A log whose writer is stuck at its end lets it
// go, and the writer touches nothing of it afterwards.
TEST(KeyingLogTest, AStuckWriterNeverHoldsTheCallerAndLostRecordsAreSaid)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keying.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    FifoReader reader(path);
    ASSERT_TRUE(reader.isOpen());
    const int pipeSize = reader.capacity();
    KeyingRecord big = record(KeyingEvent::OpeningError, KeyingReason::OutputChange);
    big.detail = QString(pipeSize + 1000, u'x');
    const std::size_t extra = 100;
    {
        KeyingLog log(path);
        log.add(big);
        // The pipe is full: the writer waits inside its write.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reader.pending() >= pipeSize; }));
        for (std::size_t i = 0; i < KeyingLog::kQueueCapacity + extra; ++i)
            log.add(record(KeyingEvent::Keyed, KeyingReason::Period));
        EXPECT_EQ(log.dropped(), extra);

        const std::size_t lines = 1 + 1 + KeyingLog::kQueueCapacity; // the big one, the note, the queue
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::size_t(reader.read().count('\n')) >= lines; }, 10000));
        EXPECT_TRUE(reader.read().contains(" - 100 records were not logged\n"));
    }

    // Stuck again, at the log's end: the destructor returns within its bound.
    {
        KeyingLog log(path);
        log.add(big);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reader.pending() >= pipeSize; }));
        log.add(record(KeyingEvent::Released, KeyingReason::EndOfProgram));
    }
    // The writer left behind gets on and ends on its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.read().contains("end-of-program"); }, 5000));
}

} // namespace
} // namespace zarvo
