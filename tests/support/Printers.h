// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Readable failure messages for Qt types in GoogleTest assertions.

#include <QByteArray>
#include <QString>

#include <concepts>
#include <ostream>

template <class Text>
    requires std::same_as<Text, QString> || std::same_as<Text, QByteArray>
void PrintTo(const Text& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
