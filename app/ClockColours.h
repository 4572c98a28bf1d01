// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The clock field's two states, also the two halves of the program's icon.

#include <QColor>

namespace zarvo {

inline constexpr QColor kReleasedText{0, 0, 0};
inline constexpr QColor kReleasedBackground{0, 255, 0};
inline constexpr QColor kKeyedText{255, 255, 255};
inline constexpr QColor kKeyedBackground{255, 0, 0};

} // namespace zarvo
