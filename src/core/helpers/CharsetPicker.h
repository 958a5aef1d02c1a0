#pragma once

// The rows of a character set picker: a row whose character set no message can be written in is
// greyed, so that the arrow keys and the list pass over it, and its tooltip says why.

#include <QString>

#include <functional>

class QComboBox;

namespace CharsetPicker {

// Greys row `row` of `picker` when `mimeName` has no converter; its tooltip is `why()`.
void greyIfUnwritable(
    QComboBox* picker, int row, const QString& mimeName, const std::function<QString()>& why);

}  // namespace CharsetPicker
