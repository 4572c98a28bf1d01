// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fields the setup dialog's pages are made of, as every page shows and
// reads them: a value from the settings file comes back whole, however long,
// while the user leaves it as shown.

#include <QString>
#include <QStringList>

#include <initializer_list>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace zarvo {

// The device lists' width, in characters, whatever their texts' length.
inline constexpr int kDeviceListCharacters = 30;

// The property that holds the value a field was last shown, which may be
// longer than its line edit holds (32,767 characters).
inline constexpr const char* kShownValue = "shownValue";

// An editable combo box offering `choices`.
QComboBox* makeDeviceBox(const QStringList& choices, QWidget* parent);

// Shows `value` in a line edit, or an editable box's.
void showText(QLineEdit* edit, const QString& value);
void showText(QComboBox* box, const QString& value);

// The field's text, or `fallback` when it is empty. A value too long for the
// line edit, which shows it cut, is given whole while the user leaves it as
// shown: Setup never cuts a value from the settings file.
QString textOr(const QLineEdit* edit, const QString& fallback);
QString textOr(const QComboBox* box, const QString& fallback);

// Sets the tab order of a page's fields to the order given, top to bottom.
void setTabOrderOf(std::initializer_list<QWidget*> fields);

// A label of wrapped text.
QLabel* makeNote(const QString& text, QWidget* parent);

} // namespace zarvo
