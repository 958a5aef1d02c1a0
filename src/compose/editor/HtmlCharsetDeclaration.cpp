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

Found find(const QString& html)
{
    static const QRegularExpression metaRe(QStringLiteral("<meta\\b([^>]*)>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression charsetInContent(
        QStringLiteral("charset\\s*=\\s*[\"']?([^\\s;\"']+)"), QRegularExpression::CaseInsensitiveOption);
    // One tag at a time: an iterator would look for the next <meta> before the first one is
    // judged, a search through the rest of a document that may be megabytes long, when the
    // first tag in its head already decides.
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch meta = metaRe.match(html, from);
        if (!meta.hasMatch()) {
            break;
        }
        from = meta.capturedEnd(0);
        const qsizetype attrsStart = meta.capturedStart(1);
        const QString attrs = meta.captured(1);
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
    const QString tag = QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">")
                            .arg(charset);
    static const QRegularExpression headRe(QStringLiteral("<head\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch head = headRe.match(html);
    if (head.hasMatch()) {
        QString out = html;
        out.insert(head.capturedEnd(0), tag);
        return out;
    }
    static const QRegularExpression htmlRe(QStringLiteral("<html\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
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
