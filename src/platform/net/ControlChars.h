#pragma once

// Rewriting the control characters of a text: each character a rule picks is handed to a writer,
// which appends what stands for it (or nothing); the rest is copied. A text without any is
// answered as it is, without a copy.

#include <QString>

namespace ControlChars {

// `isControl(char16_t)` picks the characters; `write(QString& out, char16_t u)` appends what
// stands for `u`.
template <class IsControl, class Write> QString rewrite(const QString& text, IsControl isControl, Write write)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && !isControl(text.at(i).unicode()))
        ++i;
    if (i == n)
        return text;
    QString out = text.left(i);
    for (; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (isControl(u))
            write(out, u);
        else
            out += text.at(i);
    }
    return out;
}

}  // namespace ControlChars
