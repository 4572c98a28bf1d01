// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What an end-to-end test keeps when it fails, so that a failure on a
// machine nobody watched can be told apart afterwards: did the program not
// do it, or did the test's input not reach it?
//
// At the moment of a test's first failure (a listener on GoogleTest's
// results, so while the programs are still as the failure found them):
//   - screen.png, a picture of the whole virtual display;
//   - stacks-<pid>.txt, the stacks of every thread of each program the test
//     started that is still running (gdb, where the system lets it attach).
// When the test has ended, its whole folder is copied (the executables
// left out) to $ZARVO_TEST_EVIDENCE/<suite>.<test>, by default
// test-evidence/ in the build folder: each run's standard output and error
// (<folder>/zarvo.stdout, zarvo.stderr), the keying log, the settings files
// and the shims' logs. The output names that folder and shows each run's
// standard error.

#include "support/XwdImage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <iostream>
#include <utility>
#include <vector>

#include <signal.h>

namespace zarvo::test {

class Evidence final : public ::testing::EmptyTestEventListener {
public:
    // `folder`: the test's own folder; `env`: names the test's display.
    Evidence(QString folder, QProcessEnvironment env) : folder_(std::move(folder)), env_(std::move(env)) {}

    // Listens for the current test's failures until released.
    static Evidence* keep(const QString& folder, const QProcessEnvironment& env)
    {
        auto* evidence = new Evidence(folder, env);
        ::testing::UnitTest::GetInstance()->listeners().Append(evidence); // takes ownership
        return evidence;
    }
    // Stops listening; when the test failed, copies its folder out.
    static void release(Evidence* evidence)
    {
        if (!evidence)
            return;
        ::testing::UnitTest::GetInstance()->listeners().Release(evidence);
        evidence->keepFolder();
        delete evidence;
    }

    // A program of the test's: its stacks are taken should the test fail
    // while it runs. Its standard output and error go to files in `folder`.
    void watch(QProcess& program, const QString& folder)
    {
        program.setStandardOutputFile(folder + "/zarvo.stdout", QIODevice::Append);
        program.setStandardErrorFile(folder + "/zarvo.stderr", QIODevice::Append);
        stderrFiles_.push_back(folder + "/zarvo.stderr");
    }
    void started(const QProcess& program) { pids_.push_back(program.processId()); }

    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed() || failed_)
            return;
        failed_ = true;
        takePicture();
        for (const qint64 pid : std::as_const(pids_)) {
            if (pid > 0 && ::kill(pid_t(pid), 0) == 0)
                takeStacks(pid);
        }
    }

private:
    void keepFolder() const
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (!failed_ || !test)
            return;
        const QString name = QString::fromLatin1(test->test_suite_name()) + '.' + QLatin1String(test->name());
        QString root = qEnvironmentVariable("ZARVO_TEST_EVIDENCE");
        if (root.isEmpty())
            root = QStringLiteral(ZARVO_TEST_EVIDENCE_DIR);
        const QString kept = root + '/' + name;
        QDir(kept).removeRecursively();
        QDirIterator files(folder_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).fileName() == QLatin1String("zarvo")) // the executable's copy
                continue;
            const QString target = kept + '/' + QDir(folder_).relativeFilePath(path);
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(path, target);
        }
        std::cout << "[ evidence ] " << name.toStdString() << ": kept in " << kept.toStdString() << '\n';
        for (const QString& path : std::as_const(stderrFiles_)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.size() > 0)
                std::cout << "[ evidence ] " << QDir(folder_).relativeFilePath(path).toStdString() << ":\n"
                          << file.readAll().right(8192).toStdString() << '\n';
        }
    }

    // The whole screen as the display shows it: a dump of the root window.
    void takePicture() const
    {
        QProcess xwd;
        xwd.setProcessEnvironment(env_);
        xwd.start(QStringLiteral("xwd"), {"-silent", "-root"});
        // A stopped X server gives no picture; the test goes on without.
        if (!xwd.waitForFinished(5000)) {
            xwd.kill();
            xwd.waitForFinished();
            return;
        }
        const std::optional<XwdImage> picture = readXwd(xwd.readAllStandardOutput());
        if (!picture)
            return;
        QImage image(picture->width, picture->height, QImage::Format_RGB32);
        for (int y = 0; y < picture->height; ++y) {
            for (int x = 0; x < picture->width; ++x)
                image.setPixel(x, y, picture->pixel(x, y));
        }
        image.save(folder_ + "/screen.png");
    }

    void takeStacks(qint64 pid) const
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
            return;
        QProcess gdb;
        gdb.setStandardOutputFile(folder_ + QStringLiteral("/stacks-%1.txt").arg(pid));
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.start(QStringLiteral("gdb"), {"-p", QString::number(pid), "-batch", "-nx", "-ex",
                                          "thread apply all bt"});
        if (!gdb.waitForFinished(30000)) {
            gdb.kill();
            gdb.waitForFinished();
        }
    }

    QString folder_;
    QProcessEnvironment env_;
    std::vector<qint64> pids_;
    std::vector<QString> stderrFiles_;
    bool failed_ = false;
};

} // namespace zarvo::test
