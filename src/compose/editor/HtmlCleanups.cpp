#include "HtmlCleanups.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>

#include <optional>

#include "ErrorTrap.h"

namespace HtmlCleanups {

namespace {

bool isWordChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// Whether the tag text [from, to) holds the word "href" or "src" (standing alone: "datasrc" is not
// it, "data-src" is) followed, anywhere after it, by "&amp;". Both in any letter case.
bool hasLinkWithEntity(const QString& text, qsizetype from, qsizetype to)
{
    const QStringView tag = QStringView(text).mid(from, to - from);
    for (qsizetype i = 0; i < tag.size(); ++i) {
        const QChar c = tag.at(i);
        if (c != QLatin1Char('h') && c != QLatin1Char('H') && c != QLatin1Char('s')
            && c != QLatin1Char('S')) {
            continue;
        }
        if (i > 0 && isWordChar(tag.at(i - 1))) {
            continue;
        }
        qsizetype len = 0;
        if (tag.mid(i, 4).compare(QLatin1String("href"), Qt::CaseInsensitive) == 0) {
            len = 4;
        } else if (tag.mid(i, 3).compare(QLatin1String("src"), Qt::CaseInsensitive) == 0) {
            len = 3;
        } else {
            continue;
        }
        if (i + len < tag.size() && isWordChar(tag.at(i + len))) {
            continue;
        }
        // The first such word decides: an entity after it is after every later one too.
        return tag.indexOf(QLatin1String("&amp;"), i + len, Qt::CaseInsensitive) >= 0;
    }
    return false;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `text` holds `needle` (ASCII). A document may be megabytes long: the search runs on the
// needle's first character that is not a letter, found with the fast search for one character,
// and the rest is compared where it stands.
bool holds(QStringView text, QLatin1StringView needle, Qt::CaseSensitivity cs)
{
    qsizetype anchor = 0;
    while (anchor < needle.size() && isAsciiLetter(needle[anchor].toLatin1())) {
        ++anchor;
    }
    if (anchor == needle.size()) {
        return text.contains(needle, cs);
    }
    const QChar first(needle[anchor]);
    for (qsizetype at = text.indexOf(first, anchor); at >= 0; at = text.indexOf(first, at + 1)) {
        const qsizetype start = at - anchor;
        if (start + needle.size() <= text.size() && text.mid(start, needle.size()).compare(needle, cs) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString CorrectHrefBug(const QString& sTesto)
{
    VBW_PROC("HtmlCleanups", "CorrectHrefBug", VBW_ARG(sTesto));
    if (!holds(sTesto, QLatin1String("&amp;"), Qt::CaseSensitive)) {
        return sTesto;
    }
    // One linear pass. A tag runs from a "<" to the first ">" after it; every "<" before that ">"
    // belongs to the same tag (the first one starts it), so each stretch of text is looked at
    // once, however long an unclosed run of "<a href " is. Each tag found is corrected where it
    // stands, the text between tags is copied as it is. A tag equal (in any case) to one found
    // before takes that first tag's correction, as identical tags are corrected together.
    QString result;
    result.reserve(sTesto.size());
    QHash<QString, QString> firstCorrection;
    qsizetype last = 0;
    qsizetype pos = 0;
    const qsizetype n = sTesto.size();
    while (pos < n) {
        const qsizetype lt = sTesto.indexOf(QLatin1Char('<'), pos);
        if (lt < 0) {
            break;
        }
        const qsizetype gt = sTesto.indexOf(QLatin1Char('>'), lt + 1);
        if (gt < 0) {
            break;
        }
        if (hasLinkWithEntity(sTesto, lt + 1, gt)) {
            result += QStringView(sTesto).mid(last, lt - last);
            const QString tag = sTesto.mid(lt, gt + 1 - lt);
            const QString key = tag.toCaseFolded();
            auto known = firstCorrection.constFind(key);
            if (known == firstCorrection.constEnd()) {
                QString corrected = tag;
                corrected.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
                known = firstCorrection.insert(key, corrected);
            }
            result += *known;
            last = gt + 1;
        }
        pos = gt + 1;
    }
    result += QStringView(sTesto).mid(last);
    return result;
}

namespace {

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// Decodes the percent escapes of one path. Runs of escapes are taken as UTF-8; a run that is not
// valid UTF-8, an escape without two hex digits, and escapes of bytes that would break the value
// (control characters, and the characters of `keepEscaped`: the quote that delimits an attribute,
// whatever ends the address inside a style) stay as written.
QString decodePath(const QString& path, const QString& keepEscaped)
{
    QString out;
    out.reserve(path.size());
    int i = 0;
    const int n = int(path.size());
    while (i < n) {
        if (path.at(i) != QLatin1Char('%')) {
            out += path.at(i);
            ++i;
            continue;
        }
        // Collect a run of well-formed, decodable escapes.
        QByteArray bytes;
        int j = i;
        while (j + 2 < n && path.at(j) == QLatin1Char('%') && hexValue(path.at(j + 1)) >= 0
            && hexValue(path.at(j + 2)) >= 0) {
            const int b = hexValue(path.at(j + 1)) * 16 + hexValue(path.at(j + 2));
            if (b < 0x20 || b == 0x7F || keepEscaped.contains(QChar(b))) {
                break;
            }
            bytes += char(b);
            j += 3;
        }
        if (bytes.isEmpty()) {
            out += path.at(i);
            ++i;
            continue;
        }
        const QString decoded = QString::fromUtf8(bytes);
        if (decoded.toUtf8() == bytes && !decoded.contains(QChar::ReplacementCharacter)) {
            out += decoded;
        } else {
            out += path.mid(i, j - i);
        }
        i = j;
    }
    return out;
}

// How a file URL at `i` stands inside a style's url(): "" when it is written bare, the quote
// ("'", "\"" or the entity "&quot;" that the browser writes inside a style attribute) when it is
// quoted; nothing when it is not the address of a url().
std::optional<QString> styleUrlQuote(const QString& text, int i)
{
    QString quote;
    int j = i;
    if (j >= 6 && text.mid(j - 6, 6).compare(QLatin1String("&quot;"), Qt::CaseInsensitive) == 0) {
        quote = text.mid(j - 6, 6);
        j -= 6;
    } else if (j >= 1 && (text.at(j - 1) == QLatin1Char('"') || text.at(j - 1) == QLatin1Char('\''))) {
        quote = text.at(j - 1);
        j -= 1;
    }
    while (j > 0 && text.at(j - 1).isSpace()) {
        --j;
    }
    if (j < 4 || text.at(j - 1) != QLatin1Char('(')
        || text.mid(j - 4, 3).compare(QLatin1String("url"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    if (j > 4) {
        const QChar before = text.at(j - 5);
        if (before.isLetterOrNumber() || before == QLatin1Char('-') || before == QLatin1Char('_')) {
            return std::nullopt;  // another function whose name ends in "url"
        }
    }
    return quote;
}

// The end of a url() address that starts at `start`: its closing quote, or for a bare address the
// first character that ends it.
int styleUrlEnd(const QString& text, int start, const QString& quote)
{
    const int n = int(text.size());
    int end = start;
    while (end < n) {
        const QChar e = text.at(end);
        if (quote.isEmpty()) {
            if (e.isSpace() || e == QLatin1Char(')') || e == QLatin1Char('"') || e == QLatin1Char('\'')
                || e == QLatin1Char('>')) {
                break;
            }
        } else if (quote.size() == 1) {
            if (e == quote.at(0)) {
                break;
            }
        } else if (e == QLatin1Char('"')
            || (e == QLatin1Char('&')
                && text.mid(end, quote.size()).compare(quote, Qt::CaseInsensitive) == 0)) {
            break;  // the closing entity, or the end of the attribute when it is missing
        }
        ++end;
    }
    return end;
}

}  // namespace

QString CorrectFileBug(const QString& Text)
{
    VBW_PROC("HtmlCleanups", "CorrectFileBug", VBW_ARG(Text));
    static const QLatin1String marker("file:///");
    if (!holds(Text, marker, Qt::CaseInsensitive)) {
        return Text;
    }
    QString out;
    out.reserve(Text.size());
    int depth = 0;
    int i = 0;
    const int n = int(Text.size());
    while (i < n) {
        const QChar c = Text.at(i);
        if (c == QLatin1Char('<')) {
            ++depth;
        } else if (c == QLatin1Char('>')) {
            --depth;
        } else if (depth == 1 && (c == QLatin1Char('f') || c == QLatin1Char('F'))
            && Text.mid(i, 8).compare(marker, Qt::CaseInsensitive) == 0) {
            // The path keeps the third slash of the URL: "file:///p" names "/p".
            const int start = i + 7;
            if (const std::optional<QString> quote = styleUrlQuote(Text, i)) {
                // The address of a url() in a style attribute: the path takes its place as it
                // stands, bare or quoted. Escapes that would end the address or the attribute
                // around it, or start a style escape, stay as written.
                const int end = styleUrlEnd(Text, start, *quote);
                QString keep = QStringLiteral("\"'\\");
                if (quote->isEmpty()) {
                    keep += QStringLiteral(" ()");
                } else if (quote->size() > 1) {
                    keep += QLatin1Char('&');
                }
                out += decodePath(Text.mid(start, end - start), keep);
                i = end;
                continue;
            }
            const QChar prev = i > 0 ? Text.at(i - 1) : QChar();
            // Only a URL that starts an attribute value or a style's url() names a local file;
            // "file:///" further inside a value (a remote address that holds it) is not ours to
            // rewrite.
            if (!(prev == QLatin1Char('"') || prev == QLatin1Char('\'') || prev == QLatin1Char('=')
                    || prev.isSpace())) {
                out += c;
                ++i;
                continue;
            }
            const bool quoted = prev == QLatin1Char('"') || prev == QLatin1Char('\'');
            int end = start;
            if (quoted) {
                while (end < n && Text.at(end) != prev) {
                    ++end;
                }
            } else {
                while (end < n) {
                    const QChar e = Text.at(end);
                    if (e.isSpace() || e == QLatin1Char('>') || e == QLatin1Char('"')
                        || e == QLatin1Char('\'')) {
                        break;
                    }
                    ++end;
                }
            }
            const QChar delimiter = quoted ? prev : QChar(QLatin1Char('"'));
            const QString path = decodePath(Text.mid(start, end - start), QString(delimiter));
            if (quoted) {
                out += path;
            } else {
                out += QLatin1Char('"') + path + QLatin1Char('"');
            }
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    // Runs of backspaces were the deletion marks of this rewrite in earlier releases; texts that
    // went through it never kept them, so they are still dropped here.
    out.replace(QString(8, QChar(8)), QString());
    out.replace(QString(7, QChar(8)), QString());
    out.replace(QString(2, QChar(8)), QString());
    return out;
}

QString CorrectTBODY(const QString& Text)
{
    VBW_PROC("HtmlCleanups", "CorrectTBODY", VBW_ARG(Text));
    const Qt::CaseSensitivity ci = Qt::CaseInsensitive;
    if (!holds(Text, QLatin1String("<TBODY>"), ci) || holds(Text, QLatin1String("<TBODY "), ci)
        || holds(Text, QLatin1String("<THEAD>"), ci) || holds(Text, QLatin1String("<TFOOT>"), ci)) {
        return Text;
    }
    QString result = Text;
    // The line end that follows the tag goes with it, in whichever form the serialiser wrote it.
    static const QRegularExpression openTags(
        QStringLiteral("<TBODY>(\\r\\n|\\r|\\n)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression closeTags(
        QStringLiteral("</TBODY>(\\r\\n|\\r|\\n)"), QRegularExpression::CaseInsensitiveOption);
    result.replace(openTags, QString());
    result.replace(closeTags, QString());
    result.replace(QLatin1String("<TBODY>"), QString(), ci);
    result.replace(QLatin1String("</TBODY>"), QString(), ci);
    return result;
}

QString StripHTMLTag(const QString& sTesto)
{
    VBW_PROC("HtmlCleanups", "StripHTMLTag", VBW_ARG(sTesto));
    if (!holds(sTesto, QLatin1String("<HTML>"), Qt::CaseSensitive)) {
        return sTesto;
    }
    QString result = sTesto;
    result.replace(QLatin1String("<HTML>"), QString());
    if (result.size() != sTesto.size()) {
        result.replace(QLatin1String("</HTML>"), QString());
    }
    return result;
}

namespace {

// Whether the text holds "<TBODY>" in any case and "<HTML>" as written, from one pass over the
// starts of its tags (most of them are ruled out by the letter after the "<").
void findTagNames(QStringView text, bool* tbody, bool* upperHtml)
{
    *tbody = false;
    *upperHtml = false;
    const qsizetype n = text.size();
    for (qsizetype at = text.indexOf(QLatin1Char('<')); at >= 0 && at + 1 < n && !(*tbody && *upperHtml);
         at = text.indexOf(QLatin1Char('<'), at + 1)) {
        const char16_t c = text[at + 1].unicode();
        if ((c == u't' || c == u'T') && !*tbody) {
            *tbody = text.mid(at, 7).compare(QLatin1String("<TBODY>"), Qt::CaseInsensitive) == 0;
        } else if (c == u'H' && !*upperHtml) {
            *upperHtml = text.mid(at, 6) == QLatin1String("<HTML>");
        }
    }
}

}  // namespace

QString CleanSerialisation(const QString& text)
{
    VBW_PROC("HtmlCleanups", "CleanSerialisation", VBW_ARG(text));
    QString out = CorrectFileBug(CorrectHrefBug(text));
    bool tbody = false;
    bool upperHtml = false;
    findTagNames(out, &tbody, &upperHtml);
    if (tbody) {
        const qsizetype before = out.size();
        out = CorrectTBODY(out);
        // The rewrite only takes text out; when it took some, the pieces around a tag it took
        // may have joined into an <HTML> that the pass did not see.
        if (out.size() != before) {
            upperHtml = holds(out, QLatin1String("<HTML>"), Qt::CaseSensitive);
        }
    }
    return upperHtml ? StripHTMLTag(out) : out;
}

}  // namespace HtmlCleanups
