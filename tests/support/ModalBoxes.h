// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Answers the program's modal message boxes the way a user would: whenever a
// box is up, it records caption, text and icon, and clicks its "OK" button.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <vector>

namespace zarvo::test {

struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    QRect frame; // where it stood, window frame included
};

class ModalBoxes {
public:
    ModalBoxes()
    {
        timer_.setInterval(std::chrono::milliseconds(5));
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            QStringList buttons;
            for (QAbstractButton* button : box->buttons())
                buttons << button->text().remove(QLatin1Char('&'));
            shown.push_back({box->windowTitle(), box->text(), box->icon(), buttons, box->frameGeometry()});
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        timer_.start();
    }

    std::vector<ShownBox> shown;

private:
    QTimer timer_;
};

} // namespace zarvo::test
