// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageFields.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

namespace zarvo {

QComboBox* makeDeviceBox(const QStringList& choices, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // Pressing Enter on typed text must not add it to the offered choices.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(choices);
    return box;
}

void showText(QLineEdit* edit, const QString& value)
{
    edit->setText(value);
    // setText cuts at maxLength, so the whole value is kept beside it for textOr.
    edit->setProperty(kShownValue, value);
}

void showText(QComboBox* box, const QString& value)
{
    box->setCurrentText(value);
    // Stored on the line edit, not the box, because textOr reads it there.
    box->lineEdit()->setProperty(kShownValue, value);
}

QString textOr(const QLineEdit* edit, const QString& fallback)
{
    const QString shown = edit->text();
    const QString value = edit->property(kShownValue).toString();
    // A 40,000-character value shows its first 32,767 and comes back whole while those stand.
    // Deleting one leaves 32,766, below maxLength, so the shown text counts instead.
    if (value.size() > shown.size() && shown.size() == edit->maxLength() && value.startsWith(shown))
        return value;
    const QString text = shown.trimmed();
    return text.isEmpty() ? fallback : text;
}

QString textOr(const QComboBox* box, const QString& fallback)
{
    return textOr(box->lineEdit(), fallback);
}

void setTabOrderOf(std::initializer_list<QWidget*> fields)
{
    QWidget* previous = nullptr;
    for (QWidget* field : fields) {
        // setTabOrder links two widgets at a time: A, B, C becomes A to B, then B to C.
        if (previous)
            QWidget::setTabOrder(previous, field);
        previous = field;
    }
}

QLabel* makeNote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace zarvo
