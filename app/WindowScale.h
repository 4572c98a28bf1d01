// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's size as the operator chooses it, in percent of its laid-out
// size: [ZARVO] Scale in the settings file (Setup's "Window size"), or
// --scale for one run. It is applied before the application object exists,
// as Qt's scale factor, so that every laid-out pixel size of the window, its
// fonts and its marks grow with it; the desktop's own scaling still applies
// on top.

#include "IniFile.h"

#include <QByteArray>
#include <QStringView>

#include <array>
#include <optional>

namespace zarvo {

inline constexpr std::array<int, 5> kWindowScales{100, 125, 150, 200, 300};
inline constexpr int kDefaultWindowScale = 100;

// The percent `text` names when it is one of kWindowScales ("200", " 200 ",
// "200%"); nothing for any other text.
std::optional<int> windowScaleFrom(QStringView text);

// [ZARVO] Scale; kDefaultWindowScale when missing or not one of kWindowScales.
int loadWindowScale(const IniFile& ini);
void saveWindowScale(IniFile& ini, int percent);

// The scale of this start: `fromCommandLine` when given, else the settings
// file's. Call it before the program's application object exists: it makes a
// short-lived one of its own for the executable's path.
int startWindowScale(int argc, char** argv, std::optional<int> fromCommandLine);

// Sets Qt's scale factor (QT_SCALE_FACTOR, times any factor the environment
// already sets) for the application object made while it lives, and puts the
// environment back as it was once that object exists (restore()), so that
// the programs ZARVO starts (a file manager, a browser) are not scaled by it.
class WindowScaleEnvironment {
public:
    explicit WindowScaleEnvironment(int percent);
    ~WindowScaleEnvironment() { restore(); }
    WindowScaleEnvironment(const WindowScaleEnvironment&) = delete;
    WindowScaleEnvironment& operator=(const WindowScaleEnvironment&) = delete;

    void restore();

private:
    bool changed_ = false;
    bool hadFactor_ = false;
    QByteArray oldFactor_;
};

} // namespace zarvo
