// SPDX-License-Identifier: GPL-3.0-or-later
// The setup dialog with the real Hamlib: Test CAT against a real rigctld,
// and the rig models listed while another thread is in Hamlib.
#include "SetupDialog.h"

#include "HamlibAccess.h"
#include "OutputChoices.h"
#include "OutputKinds.h"
#include "support/Rigctld.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace zarvo {
namespace {

constexpr int kCatIndex = firstIndexOf("CAT");

// Test CAT reads the rig with the settings shown, through the real Hamlib and
// a real rigctld serving the dummy rig, off the window's thread; a rig that
// cannot be reached gives the reason. The serial settings of a CAT port are
// kept with the rest.
TEST(SetupDialogCat, TestCatReadsTheRigOrSaysWhyNot)
{
    Rigctld rigctld(freePort());
    ASSERT_TRUE(rigctld.start()) << "rigctld (package libhamlib-utils) did not start";
    OutputChoices choices;
    choices.rigModels = {{2, "Hamlib", "NET rigctl"}};
    choices.readCat = &readCatState;
    OutputSetup setup;
    setup.cat = {2, rigctld.address(), 0};
    SetupDialog dialog(choices, setup, 0);
    dialog.showOutput(kCatIndex);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* test = dialog.findChild<QPushButton*>("testCat");
    auto* result = dialog.findChild<QLabel*>("testCatResult");
    ASSERT_TRUE(test && result);

    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_EQ(result->text(), "Reading the rig...") << "the window does not wait for the rig";
    EXPECT_FALSE(test->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return test->isEnabled(); }, 10000));
    EXPECT_EQ(dialog.focusWidget(), test) << "the focus stays on Test CAT";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^The rig answers: \\d+\\.\\d{6} MHz, PTT off$"))
                    .match(result->text())
                    .hasMatch())
        << result->text().toStdString();

    // A rig that cannot report its PTT state: what was read, and what not.
    Rigctld withoutPtt(freePort(), QStringLiteral("NONE"));
    ASSERT_TRUE(withoutPtt.start());
    auto* port = dialog.findChild<QComboBox*>("catPort");
    port->setCurrentText(withoutPtt.address());
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test->isEnabled(); }, 10000));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^The rig answers: \\d+\\.\\d{6} MHz; it cannot tell its PTT state "
                                                  "\\(feature not available\\)$"))
                    .match(result->text())
                    .hasMatch())
        << result->text().toStdString();

    port->setCurrentText(QStringLiteral("127.0.0.1:%1").arg(freePort()));
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test->isEnabled(); }, 10000));
    EXPECT_TRUE(result->text().startsWith("No answer: Cannot open rig model 2")) << result->text().toStdString();
    EXPECT_TRUE(result->text().endsWith("connection refused")) << result->text().toStdString();

    // The serial settings, as the CAT page keeps them.
    for (const auto& [name, item] : {std::pair{"catDataBits", 1}, {"catStopBits", 2}, {"catHandshake", 3},
                                     {"catDtr", 2}, {"catRts", 1}})
        dialog.findChild<QComboBox*>(name)->setCurrentIndex(item);
    const CatSettings cat = dialog.outputSetup().cat;
    EXPECT_EQ(cat.dataBits, 7);
    EXPECT_EQ(cat.stopBits, 2);
    EXPECT_EQ(cat.handshake, "Hardware");
    EXPECT_EQ(cat.dtrState, "OFF");
    EXPECT_EQ(cat.rtsState, "ON");
}

// The real choices while another thread is in Hamlib (as a rig call that
// hangs): the models, read when Hamlib was loaded, are listed at once, and
// the dialog never waits for that thread. The holder lets go by itself
// after 5 s, so that a dialog that waits is a failure and not a hang.
TEST(SetupDialogWithHamlib, ModelsListedWhileAnotherThreadIsInHamlib)
{
    std::promise<void> held;
    std::promise<void> release;
    std::atomic<bool> letGo = false;
    std::thread holder([&held, &letGo, done = release.get_future()] {
        const HamlibAccess access;
        held.set_value();
        done.wait_for(std::chrono::seconds(5));
        letGo = true;
    });
    held.get_future().wait();

    OutputSetup setup;
    setup.cat.model = 1035;
    SetupDialog dialog(findOutputChoices(QStringLiteral("/nonexistent")), setup, 30);
    dialog.showOutput(kCatIndex);
    dialog.show();
    const QAbstractItemModel* list = dialog.findChild<QListView*>("catModels")->model();
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->rowCount() > 100; }, 3000));
    EXPECT_FALSE(letGo) << "the dialog waited for the thread in Hamlib";
    EXPECT_EQ(dialog.findChild<QLabel*>("catModel")->text(), "Chosen: Yaesu FT-991 (1035)");

    release.set_value();
    holder.join();
}

} // namespace
} // namespace zarvo
