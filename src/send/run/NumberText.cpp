/*
 * Reads typed text as a number in two steps. read() copies the characters that belong to the
 * number into a string Qt can convert to a double; toInt16() and toInt32() round a double and
 * check its range through one shared helper. readInt16() and readInt32() chain the two, so "abc"
 * gives 0 while "99999" gives no value as a qint16.
 */
#include "NumberText.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace NumberText {

namespace {

bool ignorable(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

// Whole number nearest to `value`, halves to even (the FPU's default rounding).
std::optional<qint64> roundHalfEven(double value, qint64 low, qint64 high)
{
    // NaN must go first: it compares false with both bounds, so it would pass the range test and
    // reach the cast.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const int saved = std::fegetround();
    // nearbyint() follows the current rounding mode, so that is set for this one call and then put
    // back. 2.5 gives 2 and 3.5 gives 4.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(saved);
    // The range is tested after rounding: for qint16, 32767.4 becomes 32767 and passes, 32767.5
    // becomes 32768 and fails.
    if (r < double(low) || r > double(high)) {
        return std::nullopt;
    }
    return qint64(r);
}

}  // namespace

double read(const QString& text)
{
    QString digits;
    int i = 0;
    const int n = int(text.size());
    auto skip = [&] {
        while (i < n && ignorable(text[i])) {
            ++i;
        }
    };
    skip();
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        digits += text[i];
        ++i;
    }
    // Set by a digit on either side of the point, so ".5" is a number, while "-" or "." alone
    // reads 0.
    bool any = false;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (ignorable(c)) {
            continue;
        }
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += c;
            any = true;
        } else if (c == QLatin1Char('.') && !point) {
            digits += c;
            point = true;
        } else {
            break;
        }
    }
    if (!any) {
        return 0.0;
    }
    // An exponent counts only when digits follow it.
    if (i < n
        && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E') || text[i] == QLatin1Char('d')
            || text[i] == QLatin1Char('D'))) {
        int j = i + 1;
        QString exp = QStringLiteral("e");
        while (j < n && ignorable(text[j])) {
            ++j;
        }
        if (j < n && (text[j] == QLatin1Char('-') || text[j] == QLatin1Char('+'))) {
            exp += text[j];
            ++j;
        }
        bool expDigits = false;
        for (; j < n; ++j) {
            if (ignorable(text[j])) {
                continue;
            }
            if (text[j] >= QLatin1Char('0') && text[j] <= QLatin1Char('9')) {
                exp += text[j];
                expDigits = true;
            } else {
                break;
            }
        }
        if (expDigits) {
            digits += exp;
        }
    }
    bool ok = false;
    const double v = digits.toDouble(&ok);
    return ok ? v : 0.0;
}

std::optional<qint16> toInt16(double value)
{
    const auto r =
        roundHalfEven(value, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
    return r ? std::optional<qint16>(qint16(*r)) : std::nullopt;
}

std::optional<qint32> toInt32(double value)
{
    const auto r =
        roundHalfEven(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    return r ? std::optional<qint32>(qint32(*r)) : std::nullopt;
}

std::optional<qint16> readInt16(const QString& text)
{
    return toInt16(read(text));
}

std::optional<qint32> readInt32(const QString& text)
{
    return toInt32(read(text));
}

QString leadingNumberText(const QString& text)
{
    const double v = read(text);
    // Whole doubles below 1e15 are exact and fit a qint64, so "1e3" gives "1000". Others get up to
    // 15 significant digits: "2.50" gives "2.5".
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        return QString::number(qint64(v));
    }
    return QString::number(v, 'g', 15);
}

}  // namespace NumberText
