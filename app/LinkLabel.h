// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A label that acts as a link: a left click on it emits clicked(). The mouse
// pointer keeps its normal shape over it.

#include <QLabel>

namespace zarvo {

class LinkLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace zarvo
