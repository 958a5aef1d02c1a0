/*
 * Fills the merge tags of a message with one recipient's values and writes the To line, the
 * subject and both bodies back into it. The first merge keeps the message's texts in the object as
 * templates, and later merges start from those rather than from the previous recipient's result,
 * so one object serves one message text. Each value is cleaned or escaped for the place it goes to
 * before it replaces a tag, and header text outside ASCII is encoded after the tags are filled.
 */
#include "RecipientMerge.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

#include "Charsets.h"
#include "FieldNames.h"
#include "Messages.h"
#include "Module1Mail.h"
#include "Module1Tracking.h"
#include "StoreGlobals.h"

namespace {

// A header value loses its control characters, so a line break in it cannot start another header
// line. A value for the HTML body is escaped, so a "<" in a name shows as text. Plain text takes
// the value as it is.
QString valueFor(const QString& value, RecipientMerge::Context context)
{
    switch (context) {
    case RecipientMerge::Context::Header:
        return RecipientMerge::cleanHeaderValue(value);
    case RecipientMerge::Context::HtmlBody:
        return RecipientMerge::htmlEscape(value);
    case RecipientMerge::Context::PlainBody:
        break;
    }
    return value;
}

void replaceNoCase(QString& text, const QString& tag, const QString& value)
{
    // An empty tag would match between the characters of the text and put the value everywhere, so
    // a field without a tag name is skipped.
    if (!tag.isEmpty())
        text.replace(tag, value, Qt::CaseInsensitive);
}

bool isAscii(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() >= 128)
            return false;
    }
    return true;
}

bool looksEncodedWord(const QString& s)
{
    return s.startsWith(QLatin1String("=?")) && s.endsWith(QLatin1String("?="));
}

QString encodeOnce(const QString& headerName, const QString& text, const QString& charset,
                   MailMessage::HeaderEncoding form)
{
    // The requested charset is used only when it has a converter and holds the whole text;
    // otherwise UTF-8 takes its place.
    QString cs = charset;
    if (!Charsets::hasConverter(cs) || !Charsets::canEncode(text, cs))
        cs = QStringLiteral("utf-8");
    return MailMessage::encodeHeader(headerName, text, cs, form);
}

}  // namespace

QString RecipientMerge::cleanHeaderValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        // Tabs go as well as line breaks: "A", CR, LF, "Bcc: x" becomes "ABcc: x" on one line.
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            out += c;
    }
    return out;
}

QString RecipientMerge::htmlEscape(const QString& value)
{
    // Qt's escaping covers "<", ">", "&" and the double quote. The single quote is added so that a
    // value can also stand inside a single-quoted attribute.
    return value.toHtmlEscaped().replace(QChar('\''), QLatin1String("&#39;"));
}

QString RecipientMerge::applyTags(const QString& text, const Values& v, Context context,
                                  const std::array<QString, 15>* fieldTags)
{
    if (text.isEmpty())
        return text;
    const std::array<QString, 15>& tags = fieldTags ? *fieldTags : Module1::FieldTags;
    auto field = [&](int index) -> QString {
        if (index == 0)
            return v.email;
        if (index == 1)
            return v.name;
        // The 15 fields are the address, the name and 13 info values: field 2 is info[0] and field
        // 14 is info[12].
        return v.info[static_cast<size_t>(index - 2)];
    };

    QString t = text;
    for (int i = 0; i < 15; ++i)
        replaceNoCase(t, tags[static_cast<size_t>(i)], valueFor(field(i), context));
    // The numbered form counts from 1, so "#1#" is the address and "#3#" is info[0]. The closing
    // "#" keeps "#1#" from matching inside "#12#".
    for (int i = 0; i < 15; ++i)
        t.replace(QStringLiteral("#%1#").arg(i + 1), valueFor(field(i), context), Qt::CaseSensitive);
    replaceNoCase(t, QStringLiteral("#email#"), valueFor(v.email, context));
    const QString encoded = valueFor(Module1::EncodeForTracking(v.email), context);
    replaceNoCase(t, QStringLiteral("[encodedemail]"), encoded);
    replaceNoCase(t, QStringLiteral("[emailencoded]"), encoded);
    replaceNoCase(t, Module1::Messaggio(52), valueFor(v.listName, context));
    replaceNoCase(t, Module1::Messaggio(53), valueFor(v.listCode, context));
    replaceNoCase(t, Module1::Messaggio(54), valueFor(v.listAddress, context));
    const QString date = v.date.isEmpty()
        ? QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat)
        : v.date;
    replaceNoCase(t, Module1::Messaggio(101), valueFor(date, context));
    return t;
}

QString RecipientMerge::mailbox(const QString& displayName, const QString& address,
                                const QString& charset, MailMessage::HeaderEncoding form)
{
    const QString addr = cleanHeaderValue(address).trimmed();
    QString display = cleanHeaderValue(displayName).trimmed();
    if (display.isEmpty())
        return addr;
    // A name that is already an encoded word stays unquoted, because mail readers do not decode
    // encoded words inside a quoted string.
    if (isAscii(display) && looksEncodedWord(display))
        return display + QStringLiteral(" <") + addr + QChar('>');
    // A quoted string: backslash and double quote escaped, so commas, semicolons and angle
    // brackets of a name are text, never separators.
    QString quoted;
    for (QChar c : display) {
        if (c == QChar('\\') || c == QChar('"'))
            quoted += QChar('\\');
        quoted += c;
    }
    const QString plain = QChar('"') + quoted + QStringLiteral("\" <") + addr + QChar('>');
    if (isAscii(display))
        return plain;
    // When the encoding fails the recipient is still named by the bare address.
    const QString encoded = encodeOnce(QStringLiteral("To"), plain, charset, form);
    return encoded.isEmpty() ? addr : encoded;
}

bool RecipientMerge::merge(MailMessage& message, const Values& values, MailMessage::HeaderEncoding form)
{
    // Taken once only: after the first merge the message holds one recipient's values instead of
    // the tags, so reading it again would lose the template.
    if (!m_baseTaken) {
        m_baseTo = message.to();
        m_baseSubject = message.subject();
        m_baseBody = message.bodyText();
        m_baseAltBody = message.altBodyText();
        m_headerCharset = Module1::GetMailCharset(message);
        if (m_headerCharset.isEmpty())
            m_headerCharset = MailCharset;
        if (m_headerCharset.isEmpty())
            m_headerCharset = QStringLiteral("utf-8");
        m_baseTaken = true;
    }
    Values v = values;
    // Fixed once here so that the headers and both bodies carry the same date, even when midnight
    // passes during the merge.
    if (v.date.isEmpty())
        v.date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);

    // To: a template that only names the address gives no display name.
    QString toTemplate = m_baseTo.trimmed();
    const std::array<QString, 15>& tags = Module1::FieldTags;
    if ((!tags[0].isEmpty() && toTemplate == tags[0]) || toTemplate == QLatin1String("#1#"))
        toTemplate.clear();
    const QString mergedTo = applyTags(toTemplate, v, Context::Header).trimmed();
    QString display = mergedTo;
    QString address = v.email;
    static const QRegularExpression ownAddress(QStringLiteral("^(.*)<([^<>]*)>\\s*$"));
    const QRegularExpressionMatch m = ownAddress.match(mergedTo);
    if (m.hasMatch() && m.captured(2).contains(QChar('@'))) {
        display = m.captured(1).trimmed();
        address = m.captured(2).trimmed();
    }
    // The outer quotes go because mailbox() adds its own and would escape these as part of the
    // name.
    if (display.size() >= 2 && display.startsWith(QChar('"')) && display.endsWith(QChar('"')))
        display = display.mid(1, display.size() - 2);
    m_lastDisplay = display;
    bool ok = message.setTo(mailbox(display, address, m_headerCharset, form));

    const QString subject = applyTags(m_baseSubject, v, Context::Header);
    if (subject.isEmpty()) {
        message.removeHeader(QStringLiteral("Subject"));
    } else if (isAscii(subject)) {
        // The setter stands before "ok" so that the subject is written even when the To line was
        // refused. The same order holds in the encoded branch.
        ok = message.setSubject(subject) && ok;
    } else {
        const QString encoded = encodeOnce(QStringLiteral("Subject"), subject, m_headerCharset, form);
        ok = !encoded.isEmpty() && message.setSubject(encoded) && ok;
    }

    const bool html = message.bodyFormat() == MailMessage::Html;
    message.setBodyText(applyTags(m_baseBody, v, html ? Context::HtmlBody : Context::PlainBody));
    message.setAltBodyText(applyTags(m_baseAltBody, v, Context::PlainBody));
    return ok;
}
