// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComboBox.h"

#include <QLineEdit>

namespace zarvo {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, &ComboBox::userChanged);
    connect(this, &QComboBox::textActivated, this, &ComboBox::userChanged);
}

void ComboBox::setItemIndex(int index)
{
    itemIndex_ = index >= 0 && index < count() ? index : -1;
    setCurrentIndex(itemIndex_);
    shownText_ = currentText();
}

void ComboBox::userChanged(const QString& text)
{
    // Qt also activates the entry that matches the field when the field
    // loses its focus; that changes nothing and is no change.
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index == itemIndex_ && text == shownText_)
        return;
    itemIndex_ = index;
    shownText_ = text;
    emit changed(itemIndex_);
}

} // namespace zarvo
