// SPDX-License-Identifier: GPL-3.0-or-later
// The setup dialog on an 800 x 480 screen (a Raspberry Pi's 7" display)
// under a window manager, run by tests/support/on_virtual_display.sh on X11:
// every page, with device texts as long as a user not in dialout reads, keeps
// Test PTT, OK and Cancel on the screen.
#include "SetupDialog.h"
#include "SequencePage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

const QString kNotPermitted = QStringLiteral(
    "not permitted: join the group dialout (sudo usermod -aG dialout $USER, then log in again)");

OutputChoices LongChoices()
{
    OutputChoices choices;
    choices.rigModels = {{2, "Hamlib", "NET rigctl"}, {3073, "Icom", "IC-7300"}};
    choices.serialPorts = {"/dev/ttyS0", "/dev/ttyUSB0"};
    choices.serialDevices = {
        {"/dev/ttyS0", "Serial port (ttyS0)", kNotPermitted},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1JXA-if00-port0", "FTDI FT232R USB UART (ttyUSB0)",
         kNotPermitted},
    };
    choices.cm108Devices = {"/dev/hidraw0"};
    choices.cm108Choices = {{"/dev/hidraw0", "C-Media Electronics Inc. USB PnP Sound Device (hidraw0)",
                             QStringLiteral("not permitted: join the group plugdev and install the udev rule")}};
    choices.gpioChips = {"gpiochip0"};
    for (const char* address : {"0x378", "0x278", "0x3BC"})
        choices.parallelPorts.append({address, QStringLiteral("LPT at %1: no port access here").arg(address),
                                      QStringLiteral("the kernel has no parallel port at %1; a PCI card's port "
                                                     "has another address")
                                          .arg(address)});
    return choices;
}

TEST(SetupDialogOnSmallScreenTest, EveryPageKeepsTestPttOkAndCancelOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(screen.size(), QSize(800, 480)) << "run on_virtual_display.sh 800x480";

    // Opened from a window at the screen's top left, as Setup is from the
    // main window.
    QWidget owner;
    owner.resize(70, 175);
    owner.move(0, 0);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QTRY_VERIFY_WITH_TIMEOUT(owner.frameGeometry() != owner.geometry(), 5000); // framed

    SetupDialog dialog(LongChoices(), OutputSetup{}, 0, &owner);
    dialog.addSequencePage(new SequencePage(3));
    dialog.showOutput(3); // COM1, on the serial page
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.frameGeometry() != dialog.geometry(), 5000);

    auto* pages = dialog.findChild<QTabWidget*>(QStringLiteral("pages"));
    ASSERT_NE(pages, nullptr);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    const std::pair<const char*, QWidget*> controls[] = {
        {"Test PTT", dialog.findChild<QPushButton*>(QStringLiteral("testPtt"))},
        {"OK", buttons->button(QDialogButtonBox::Ok)},
        {"Cancel", buttons->button(QDialogButtonBox::Cancel)},
    };
    ASSERT_GE(pages->count(), 6);
    for (int page = 0; page < pages->count(); ++page) {
        SCOPED_TRACE(pages->tabText(page).toStdString());
        pages->setCurrentIndex(page);
        QTest::qWait(100); // the window manager's answer to any change of size
        EXPECT_TRUE(screen.contains(dialog.frameGeometry()))
            << "frame " << dialog.frameGeometry().x() << ',' << dialog.frameGeometry().y() << ' '
            << dialog.frameGeometry().width() << 'x' << dialog.frameGeometry().height();
        for (const auto& [name, control] : controls) {
            SCOPED_TRACE(name);
            ASSERT_NE(control, nullptr);
            EXPECT_TRUE(control->isVisible());
            const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
            EXPECT_TRUE(screen.contains(onScreen))
                << onScreen.x() << ',' << onScreen.y() << ' ' << onScreen.width() << 'x' << onScreen.height();
            // Not hidden under the pages or cut off by the dialog's edge.
            EXPECT_EQ(control->visibleRegion().boundingRect(), control->rect());
        }
    }
}

// The serial page's list is no wider than the page, its long texts elided
// on the screen and whole in their hints.
TEST(SetupDialogOnSmallScreenTest, LongDeviceTextsAreElidedInTheListAndWholeInTheHint)
{
    SetupDialog dialog(LongChoices(), OutputSetup{}, 0);
    dialog.showOutput(3);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QComboBox*>(QStringLiteral("comDevices"));
    ASSERT_NE(list, nullptr);
    // COM1's own /dev/ttyS0, listed once, as the default.
    const QString whole = QStringLiteral("Default: Serial port (ttyS0) - ") + kNotPermitted;
    const int item = list->findText(whole);
    ASSERT_GE(item, 0);
    EXPECT_EQ(list->itemData(item, Qt::ToolTipRole).toString(), whole);
    // The device chosen by its path: the list shows it, and its hint says it whole.
    auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("comDevice"));
    ASSERT_NE(path, nullptr);
    path->setText(QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(list->currentIndex(), item);
    EXPECT_EQ(list->toolTip(), whole);
    EXPECT_LT(list->width(), list->fontMetrics().horizontalAdvance(whole));
    EXPECT_LE(dialog.frameGeometry().width(), 800);
}

} // namespace
} // namespace zarvo
