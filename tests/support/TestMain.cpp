// SPDX-License-Identifier: GPL-3.0-or-later
// Test programs run inside the application object of the layer they test:
// tests/CMakeLists.txt builds this file three times, against Qt Core (below
// the window), Qt Gui (the icon) and Qt Widgets (the window). Those with a
// display run on the offscreen platform unless the environment names another
// (test discovery runs without ctest's environment, and CI has no display).
#if defined(QT_WIDGETS_LIB)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
