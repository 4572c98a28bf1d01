// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An editable drop-down list whose index always names the entry whose text
// equals the field's text exactly, or -1 when none does. Typed text is never
// added as an entry and nothing is completed inline. Every change the user
// makes (picking another entry, typing) updates the index and emits changed()
// with it; setItemIndex from the program emits nothing.

#include <QComboBox>

namespace zarvo {

class ComboBox final : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent);

    int itemIndex() const { return itemIndex_; }
    // An index outside the entries selects none and empties the field.
    void setItemIndex(int index);

signals:
    void changed(int itemIndex);

private:
    void userChanged(const QString& text);

    int itemIndex_ = -1;
    QString shownText_; // the field's text as last reported
};

} // namespace zarvo
