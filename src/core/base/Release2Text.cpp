/*
 * Encodes text for URLs, formats byte sizes, collects e-mail addresses and edits HTML by plain
 * text search. The functions share no state and return new strings. CalcTotalSize stays in
 * integers throughout and relies on roundHalfEven for each division that must round. The HTML
 * functions act on the first match only, ignore case and do not parse, so a nested block ends at
 * the first end tag after its start.
 */
#include "Release2Text.h"

#include <QLocale>
#include <QSet>
#include <QStringList>

#include "AddressHarvest.h"
#include "ErrorTrap.h"
#include "LikeMatcher.h"
#include "Module1Text.h"

namespace Release2 {
namespace {

// Rounds num / den to the nearest integer, halves to the even one.
__int128 roundHalfEven(__int128 num, __int128 den)
{
    // Division truncates toward zero and den must be positive. 5 / 2 gives q = 2 with an exact
    // half and stays at 2, while 7 / 2 gives q = 3, which is odd, and becomes 4.
    __int128 q = num / den;
    __int128 r = num % den;
    if (r < 0) {
        r = -r;
    }
    const __int128 twice = 2 * r;
    if (twice > den || (twice == den && (q % 2 != 0))) {
        // The direction comes from num because q may already be 0 and have lost the sign: -3 / 4
        // gives q = 0 and must become -1.
        q += (num < 0) ? -1 : 1;
    }
    return q;
}

}  // namespace

QString URLEncode(const QString& Text)
{
    VBW_PROC("Release2", "URLEncode");
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = Text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Where char is signed, bytes from 128 up would be negative, and hex[b >> 4] would index
        // before the array.
        const auto b = static_cast<unsigned char>(ch);
        // Only ASCII letters and digits pass unchanged. A blank becomes "%20", "-" becomes "%2D"
        // and "é", two bytes in UTF-8, becomes "%C3%A9".
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out += QLatin1Char(static_cast<char>(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

QString CalcTotalSize(qint64 N1, qint64 N2)
{
    VBW_PROC("Release2", "CalcTotalSize");
    // Four decimal places, as a fixed-point number of ten-thousandths.
    constexpr __int128 Scale = 10000;
    // Equals 9223372036854775807, the largest qint64, read as ten-thousandths. A total outside
    // this range is set to 0 and shows as "0 bytes".
    constexpr __int128 MaxScaled = static_cast<__int128>(922337203685477) * Scale + 5807;
    __int128 total = static_cast<__int128>(N1) * N2 * Scale;
    if (total > MaxScaled || total < -MaxScaled - 1) {
        total = 0;
    }
    static const char* const units[] = {"bytes", "K", "M", "G", "T"};
    int unit = 0;
    // The test is strict, so exactly 1024 stays "1024 bytes", while 1536 is 15360000 scaled,
    // becomes 15000 after one division and ends as 1.5 K. Negative totals never pass it and stay
    // in bytes; beyond T there is no further unit.
    while (unit < 4 && total > 1024 * Scale) {
        total = roundHalfEven(total, 1024);
        ++unit;
    }
    const __int128 hundredths = roundHalfEven(total, 100);
    const bool negative = hundredths < 0;
    const __int128 absValue = negative ? -hundredths : hundredths;
    const qint64 whole = static_cast<qint64>(absValue / 100);
    const int fraction = static_cast<int>(absValue % 100);
    QString text = (negative ? QStringLiteral("-") : QString()) + QString::number(whole);
    if (fraction != 0) {
        // Padding to two digits keeps 5 hundredths as "05"; without it 1.05 would read as 1.5. A
        // final zero is then dropped, so 50 hundredths show as "5".
        QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
        if (digits.endsWith(QLatin1Char('0'))) {
            digits.chop(1);
        }
        text += QLocale().decimalPoint() + digits;
    }
    return text + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString ExtractAddresses(const QString& sTesto, const QString& ExcludePatterns)
{
    VBW_PROC("Release2", "ExtractAddresses");
    std::vector<vdb::LikePattern> patterns;
    // Splitting an empty text would still give one empty pattern, hence the test. The patterns are
    // put in lower case because the addresses are too when they are compared.
    if (!ExcludePatterns.isEmpty()) {
        for (const QString& p : ExcludePatterns.toLower().split(QLatin1Char('|'))) {
            patterns.emplace_back(p);  // compiled once, not for every address
        }
    }
    QStringList found;
    QSet<QString> seen;  // beside the ordered list: a message with many addresses stays linear
    AddressHarvest harvest(sTesto, AddressHarvest::Ends::SentenceTrimmed);
    QStringView candidate;
    while (harvest.next(&candidate)) {
        if (candidate.size() > 254 || !Module1::IsValidEmail(candidate.toString())) {
            continue;
        }
        const QString address = candidate.toString().toLower();
        if (seen.contains(address)) {
            continue;
        }
        bool excluded = false;
        for (const vdb::LikePattern& pattern : patterns) {
            if (pattern.matches(address)) {
                excluded = true;
                break;
            }
        }
        // Excluded addresses are remembered too, so a repeated one is not matched against the
        // patterns again.
        seen.insert(address);
        if (!excluded) {
            found.append(address);
        }
    }
    return found.join(QLatin1Char('|'));
}

QString HTMLExtractBlock(const QString& HTML, const QString& StartTag, const QString& EndTag)
{
    VBW_PROC("Release2", "HTMLExtractBlock");
    if (StartTag.isEmpty() || EndTag.isEmpty()) {
        return QString();
    }
    const qsizetype start = HTML.indexOf(StartTag, 0, Qt::CaseInsensitive);
    if (start < 0) {
        return QString();
    }
    const qsizetype from = start + StartTag.size();
    // The search starts behind the start tag, so equal start and end tags work and an end tag
    // standing earlier is ignored. In "a<b>x</b>" from is 4 and end is 5, which gives "x". Two
    // adjacent tags give an empty text, just as a missing tag does.
    const qsizetype end = HTML.indexOf(EndTag, from, Qt::CaseInsensitive);
    if (end < 0) {
        return QString();
    }
    return HTML.mid(from, end - from);
}

QString HTMLReplaceTag(const QString& HTML, const QString& FindTag, const QString& ReplaceBlock)
{
    VBW_PROC("Release2", "HTMLReplaceTag");
    if (FindTag.isEmpty()) {
        return HTML;
    }
    const qsizetype at = HTML.indexOf(FindTag, 0, Qt::CaseInsensitive);
    if (at < 0) {
        return HTML;
    }
    QString out = HTML;
    // Replaces by position, once; a FindTag inside ReplaceBlock is not expanded again.
    out.replace(at, FindTag.size(), ReplaceBlock);
    return out;
}

QString HTMLRemoveBlock(
    const QString& HTML, const QString& StartTag, const QString& EndTag, const QString& ReplaceTag)
{
    VBW_PROC("Release2", "HTMLRemoveBlock");
    if (StartTag.isEmpty() || EndTag.isEmpty()) {
        return HTML;
    }
    const qsizetype start = HTML.indexOf(StartTag, 0, Qt::CaseInsensitive);
    if (start < 0) {
        return HTML;
    }
    const qsizetype from = start + StartTag.size();
    const qsizetype end = HTML.indexOf(EndTag, from, Qt::CaseInsensitive);
    // Covers a missing end tag (-1) and an empty block (end equal to from): in both cases the page
    // comes back unchanged and ReplaceTag is not inserted.
    if (end <= from) {
        return HTML;
    }
    // By position: the same text standing elsewhere in the page stays untouched.
    QString out = HTML;
    // Both tags stay in place and only the text between them goes: "x<b>y</b>z" with "-" gives
    // "x<b>-</b>z".
    out.replace(from, end - from, ReplaceTag);
    return out;
}

QString FixMultipart(const QString&)
{
    VBW_PROC("Release2", "FixMultipart");
    return QString();
}

}  // namespace Release2
