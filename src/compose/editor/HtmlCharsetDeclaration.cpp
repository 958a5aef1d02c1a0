#include "HtmlCharsetDeclaration.h"

#include <QRegularExpression>

namespace HtmlCharsetDeclaration {

namespace {

struct Found
{
    qsizetype start = -1;  // position of the value in the text
    qsizetype length = 0;
};

// One attribute of a tag: name, then optional = with a double-quoted, single-quoted or bare value.
const QRegularExpression& attributeRe()
{
    static const QRegularExpression re(
        QStringLiteral("([^\\s\"'>/=]+)(?:\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'=<>`]+)))?"));
    return re;
}

struct MetaTag
{
    qsizetype attrsStart = -1;  // the text between "<meta" and the ">" that ends the tag
    qsizetype attrsEnd = -1;
};

bool isAsciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// The first <meta ...> tag at or after `from`, in any letter case: "<meta" ending a word, up to
// the first ">". Found with plain searches, so the document, which may be megabytes long, is not
// looked at past the tag (a regular expression would check the whole text before each match).
MetaTag nextMetaTag(const QString& html, qsizetype from)
{
    const QStringView text(html);
    for (qsizetype at = text.indexOf(QLatin1String("<meta"), from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(QLatin1String("<meta"), at + 1, Qt::CaseInsensitive)) {
        const qsizetype attrs = at + 5;
        if (attrs < text.size() && isAsciiWordChar(text[attrs])) {
            continue;  // "<metadata" and the like
        }
        const qsizetype gt = text.indexOf(QLatin1Char('>'), attrs);
        if (gt < 0) {
            return {};  // no tag after this one is closed either
        }
        return {attrs, gt};
    }
    return {};
}

Found find(const QString& html)
{
    static const QRegularExpression charsetInContent(
        QStringLiteral("charset\\s*=\\s*[\"']?([^\\s;\"']+)"), QRegularExpression::CaseInsensitiveOption);
    // One tag at a time, from the start: the first tags in the head decide.
    qsizetype from = 0;
    for (;;) {
        const MetaTag meta = nextMetaTag(html, from);
        if (meta.attrsStart < 0) {
            break;
        }
        from = meta.attrsEnd + 1;
        const qsizetype attrsStart = meta.attrsStart;
        const QString attrs = html.mid(meta.attrsStart, meta.attrsEnd - meta.attrsStart);
        bool httpEquivContentType = false;
        Found content;
        Found charset;
        QRegularExpressionMatchIterator it = attributeRe().globalMatch(attrs);
        while (it.hasNext()) {
            const QRegularExpressionMatch a = it.next();
            const QString name = a.captured(1).toLower();
            int group = 0;
            for (int g = 2; g <= 4; ++g) {
                if (a.capturedStart(g) >= 0) {
                    group = g;
                }
            }
            const QString value = group ? a.captured(group) : QString();
            const qsizetype valueStart = group ? attrsStart + a.capturedStart(group) : -1;
            if (name == QLatin1String("charset") && group && charset.start < 0) {
                charset = {valueStart, value.size()};
            } else if (name == QLatin1String("http-equiv")
                && value.trimmed().compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0) {
                httpEquivContentType = true;
            } else if (name == QLatin1String("content") && group && content.start < 0) {
                const QRegularExpressionMatch cm = charsetInContent.match(value);
                if (cm.hasMatch()) {
                    content = {valueStart + cm.capturedStart(1), cm.capturedLength(1)};
                }
            }
        }
        if (charset.start >= 0) {
            return charset;
        }
        if (httpEquivContentType && content.start >= 0) {
            return content;
        }
    }
    return {};
}

}  // namespace

QString declared(const QString& html)
{
    const Found f = find(html);
    return f.start < 0 ? QString() : html.mid(f.start, f.length).trimmed();
}

QString declared(const QByteArray& html)
{
    // Every charset a page may declare itself in writes the ASCII of its <meta> tag as ASCII.
    return declared(QString::fromLatin1(html));
}

QString withCharset(const QString& html, const QString& charset)
{
    const Found f = find(html);
    if (f.start >= 0) {
        QString out = html;
        out.replace(f.start, f.length, charset);
        return out;
    }
    const QString tag =
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">").arg(charset);
    static const QRegularExpression headRe(
        QStringLiteral("<head\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch head = headRe.match(html);
    if (head.hasMatch()) {
        QString out = html;
        out.insert(head.capturedEnd(0), tag);
        return out;
    }
    static const QRegularExpression htmlRe(
        QStringLiteral("<html\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch root = htmlRe.match(html);
    QString out = html;
    if (root.hasMatch()) {
        out.insert(root.capturedEnd(0), QStringLiteral("<head>") + tag + QStringLiteral("</head>"));
    } else {
        out.prepend(tag);
    }
    return out;
}

}  // namespace HtmlCharsetDeclaration
