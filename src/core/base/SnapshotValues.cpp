/*
 * Turns texts into a form without line breaks and back, and reads the number at the start of a
 * text. unescapeValue() undoes escapeValue() exactly, so the two must be changed together.
 */
#include "SnapshotValues.h"

namespace modSnapshot {

// The backslash is doubled so that one already in the text cannot be taken for an escape: "C:\new"
// becomes "C:\\new" and does not come back with a line feed.
QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        if (c == QLatin1Char('\\')) {
            out += QLatin1String("\\\\");
        } else if (c == QLatin1Char('\r')) {
            out += QLatin1String("\\r");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end, or before another character as in "\t", is kept as it
        // stands.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
            if (next == QLatin1Char('r')) {
                out += QLatin1Char('\r');
                ++i;
                continue;
            }
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// " -12.5 kg" gives 12, then 12 + 5 * 0.1 = 12.5, then -12.5. The decimal separator is the point
// whatever the locale, and exponents are not read: "1e3" gives 1.
double leadingNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'))) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    double value = 0;
    bool any = false;
    while (i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        value = value * 10 + (text.at(i).unicode() - '0');
        any = true;
        ++i;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        double scale = 0.1;
        while (i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
            value += (text.at(i).unicode() - '0') * scale;
            scale /= 10;
            any = true;
            ++i;
        }
    }
    // Without a digit, as in "abc", "-" or ".", the result is 0.
    if (!any) {
        return 0;
    }
    return negative ? -value : value;
}

}  // namespace modSnapshot
