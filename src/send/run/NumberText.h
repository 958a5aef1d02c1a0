#pragma once

// How the send page and the run read a number typed into a text box: blanks, tabs, CR and LF
// anywhere are ignored, an optional sign, digits, an optional fraction and an optional exponent
// are taken, and reading stops at the first character that cannot continue the number; an empty
// or non-numeric text reads 0. Converting to a whole number goes to the nearest one with halves
// to the even neighbour; a value outside the target's range is a failure (no value).

#include <QString>

#include <optional>

namespace NumberText {

double read(const QString& text);

std::optional<qint16> toInt16(double value);
std::optional<qint32> toInt32(double value);

// read() and then toInt16()/toInt32().
std::optional<qint16> readInt16(const QString& text);
std::optional<qint32> readInt32(const QString& text);

// The number at the start of `text` written as plain decimal text ("25abc" -> "25", "" -> "0").
QString leadingNumberText(const QString& text);

}  // namespace NumberText
