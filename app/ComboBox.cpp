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

void ComboBox::SetItemIndex(int index)
{
    itemIndex_ = index >= 0 && index < count() ? index : -1;
    setCurrentIndex(itemIndex_);
}

void ComboBox::userChanged(const QString& text)
{
    itemIndex_ = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    emit Change();
}

} // namespace zarvo
