#include "HtmlToText.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "CharacterReferences.h"

namespace {

QString decodeEntities(const QString& s)
{
    return CharacterReferences::decode(s, QChar(' '), CharacterReferences::Names::Text);
}

// The value of attribute `name` in the inside of a tag (what follows its name), quoted or bare;
// "" when the tag has none.
QString attributeValue(QStringView tag, QLatin1String name)
{
    const qsizetype n = tag.size();
    qsizetype i = 0;
    auto blank = [](QChar c) {
        return c == QChar(' ') || c == QChar('\t') || c == QChar('\n') || c == QChar('\r');
    };
    while (i < n) {
        while (i < n && (blank(tag.at(i)) || tag.at(i) == QChar('/')))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && !blank(tag.at(i)) && tag.at(i) != QChar('=') && tag.at(i) != QChar('/'))
            ++i;
        const QStringView attr = tag.mid(nameStart, i - nameStart);
        while (i < n && blank(tag.at(i)))
            ++i;
        QStringView value;
        if (i < n && tag.at(i) == QChar('=')) {
            ++i;
            while (i < n && blank(tag.at(i)))
                ++i;
            if (i < n && (tag.at(i) == QChar('"') || tag.at(i) == QChar('\''))) {
                const QChar q = tag.at(i);
                const qsizetype end = tag.indexOf(q, i + 1);
                const qsizetype stop = end < 0 ? n : end;
                value = tag.mid(i + 1, stop - i - 1);
                i = end < 0 ? n : end + 1;
            } else {
                const qsizetype start = i;
                while (i < n && !blank(tag.at(i)))
                    ++i;
                value = tag.mid(start, i - start);
            }
        }
        if (attr.compare(name, Qt::CaseInsensitive) == 0)
            return value.toString();
        if (attr.isEmpty() && i < n && value.isEmpty())
            ++i;  // a stray character: step over it
    }
    return QString();
}

}  // namespace

namespace HtmlToText {

QString convert(const QString& html)
{
    // One pass over the markup. Scripts, styles, the head and the title are dropped with their
    // content, comments too; runs of blanks become one; line breaks, list items, blocks and
    // table cells give their line ends and tabs; every other tag goes. A search that found no
    // end once (no "-->", no ">", no closing tag of a name) is not repeated, so text full of
    // unclosed openings stays linear.
    const QString src = [&] {
        QString lf = html;
        lf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lf.replace(QChar('\r'), QChar('\n'));
        return lf;
    }();
    const qsizetype n = src.size();
    QString s;
    s.reserve(n);
    bool inBlanks = false;
    qsizetype noCommentEndFrom = -1, noGtFrom = -1;
    QHash<QString, qsizetype> noCloseFrom;
    static const QSet<QString> dropped = {
        QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("head"), QStringLiteral("title")};
    static const QSet<QString> blocks = {QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("h1"),
        QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
        QStringLiteral("h6"), QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("table"),
        QStringLiteral("tr"), QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("hr")};
    auto isBlank = [](QChar c) { return c == QChar(' ') || c == QChar('\t') || c == QChar('\n'); };
    auto isNameChar = [](QChar c) {
        return (c >= QChar('a') && c <= QChar('z')) || (c >= QChar('A') && c <= QChar('Z'))
            || (c >= QChar('0') && c <= QChar('9')) || c == QChar('_');
    };
    // The end of the closing tag "</name\s*>" at or after `from`, -1 when there is none.
    auto findClose = [&](const QString& name, qsizetype from) -> qsizetype {
        const auto known = noCloseFrom.constFind(name);
        if (known != noCloseFrom.constEnd() && from >= *known)
            return -1;
        const QString opening = QStringLiteral("</") + name;
        for (qsizetype at = src.indexOf(opening, from, Qt::CaseInsensitive); at >= 0;
             at = src.indexOf(opening, at + 1, Qt::CaseInsensitive)) {
            qsizetype j = at + opening.size();
            while (j < n && isBlank(src.at(j)))
                ++j;
            if (j < n && src.at(j) == QChar('>'))
                return j + 1;
        }
        noCloseFrom.insert(name, from);
        return -1;
    };

    // A link keeps its address for the reader of the plain text: "text (address)", or the address
    // alone when the text already is it. The address stays written as in the markup (entities
    // are decoded with the rest of the text below).
    QString linkHref;
    qsizetype linkTextFrom = -1;
    auto closeLink = [&]() {
        if (linkTextFrom < 0) {
            return;
        }
        const QString href = linkHref.trimmed();
        const QString text = decodeEntities(s.mid(linkTextFrom)).trimmed();
        const QString address = decodeEntities(href);
        linkTextFrom = -1;
        linkHref.clear();
        if (address.isEmpty() || address.startsWith(QChar('#'))
            || address.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive)) {
            return;
        }
        const QString bare =
            address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) ? address.mid(7) : address;
        if (text.compare(address, Qt::CaseInsensitive) == 0 || text.compare(bare, Qt::CaseInsensitive) == 0) {
            return;
        }
        if (text.isEmpty()) {
            s += href;
        } else {
            if (!s.endsWith(QChar(' ')))
                s += QChar(' ');
            s += QChar('(') + href + QChar(')');
        }
        inBlanks = false;
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = src.at(i);
        if (c != QChar('<')) {
            if (isBlank(c)) {
                if (!inBlanks)
                    s += QChar(' ');
                inBlanks = true;
            } else {
                s += c;
                inBlanks = false;
            }
            ++i;
            continue;
        }
        if (QStringView(src).mid(i, 4) == QLatin1String("<!--")
            && (noCommentEndFrom < 0 || i < noCommentEndFrom)) {
            const qsizetype end = src.indexOf(QLatin1String("-->"), i + 4);
            if (end >= 0) {
                i = end + 3;  // dropped with what it holds; blanks around it stay one run
                continue;
            }
            noCommentEndFrom = i;
        }
        const qsizetype gt = (noGtFrom >= 0 && i >= noGtFrom) ? -1 : src.indexOf(QChar('>'), i + 1);
        if (gt < 0) {
            noGtFrom = i;
            s += c;  // not a tag: the "<" is text
            inBlanks = false;
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        const bool closing = j < gt && src.at(j) == QChar('/');
        if (closing)
            ++j;
        const qsizetype nameStart = j;
        while (j < gt && isNameChar(src.at(j)))
            ++j;
        const QString name = src.mid(nameStart, j - nameStart).toLower();
        if (!closing && dropped.contains(name)) {
            const qsizetype end = findClose(name, gt + 1);
            if (end >= 0) {
                i = end;
                continue;
            }
        }
        inBlanks = false;
        if (name == QLatin1String("a")) {
            if (!closing) {
                closeLink();
                linkHref = attributeValue(QStringView(src).mid(j, gt - j), QLatin1String("href"));
                linkTextFrom = s.size();
            } else {
                closeLink();
            }
        }
        if (!closing && name == QLatin1String("br"))
            s += QChar('\n');
        else if (!closing && name == QLatin1String("li"))
            s += QStringLiteral("\n- ");
        else if (blocks.contains(name))
            s += QStringLiteral("\n\n");
        else if (closing && (name == QLatin1String("td") || name == QLatin1String("th"))) {
            bool onlyBlanks = true;
            for (qsizetype k = j; k < gt && onlyBlanks; ++k)
                onlyBlanks = isBlank(src.at(k));
            if (onlyBlanks)
                s += QChar('\t');
        }
        i = gt + 1;
    }
    closeLink();
    s = decodeEntities(s);
    QStringList lines = s.split(QChar('\n'));
    for (QString& l : lines)
        l = l.trimmed();
    s = lines.join(QChar('\n'));
    static const QRegularExpression manyBreaks(QStringLiteral("\n{3,}"));
    s.replace(manyBreaks, QStringLiteral("\n\n"));
    return s.trimmed();
}

}  // namespace HtmlToText
