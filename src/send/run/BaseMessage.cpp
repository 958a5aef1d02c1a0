/*
 * Prepares the template message that recipients' copies are made from, and judges whether a
 * message has any visible content. load() has to come first, because applyRunHeaders() edits the
 * headers it leaves in the message and may read the charset from them. applyRunHeaders() also
 * writes to the settings it is given: it fills in an empty charset and strips quotes from the
 * sender name, so later users of the same settings see the changed values. The name predicates
 * decide which headers are dropped on load and which custom ones are refused.
 */
#include "BaseMessage.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include "MailMessage.h"
#include "Module1Mail.h"
#include "RecipientMerge.h"
#include "RunSettings.h"

namespace BaseMessage {

bool isReservedHeader(const QString& name)
{
    static const QSet<QString> reserved = {
        QStringLiteral("from"),
        QStringLiteral("to"),
        QStringLiteral("cc"),
        QStringLiteral("bcc"),
        QStringLiteral("subject"),
        QStringLiteral("date"),
        QStringLiteral("message-id"),
        QStringLiteral("mime-version"),
        QStringLiteral("sender"),
        QStringLiteral("reply-to"),
        QStringLiteral("return-path"),
    };
    const QString n = name.trimmed().toLower();
    // The prefix test reserves the whole Content- family, so "Content-Type" and " content-id " are
    // both refused whatever their case or outer blanks.
    return reserved.contains(n) || n.startsWith(QLatin1String("content-"));
}

bool isTraceHeader(const QString& name)
{
    static const QSet<QString> trace = {
        QStringLiteral("date"),
        QStringLiteral("message-id"),
        QStringLiteral("received"),
        QStringLiteral("return-path"),
        QStringLiteral("dkim-signature"),
        QStringLiteral("authentication-results"),
    };
    const QString n = name.trimmed().toLower();
    return trace.contains(n) || n.startsWith(QLatin1String("arc-"));
}

bool isValidHeaderName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        const ushort u = c.unicode();
        // Control characters, the blank, DEL and everything beyond ASCII fail here, and so does
        // the colon, which would end the name early. Nothing is trimmed, so "X-Tag " is invalid.
        if (u <= 32 || u >= 127 || u == ':')
            return false;
    }
    return true;
}

bool load(MailMessage& message, const RunSettings& settings, const QString& file)
{
    if (file.isEmpty() || !Module1::MsgImportFromFile(message, file))
        return false;
    // The file is a template: every message made of it gets its own Date and Message-ID when it
    // is written, and carries none of the trace headers an earlier delivery left in the file.
    for (const QString& name : message.headerNames()) {
        if (isTraceHeader(name))
            message.removeHeader(name);
    }
    const auto enc = settings.Encoding == 1 ? MailMessage::Base64 : MailMessage::QuotedPrintable;
    message.setBodyEncoding(enc);
    message.setAltBodyEncoding(enc);
    return true;
}

QString mailtoAddress(const QString& address)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(address, "@.-_+"));
}

void applySenderHeaders(MailMessage& message, const RunSettings& s)
{
    const auto form = s.Encoding == 1 ? MailMessage::BEncoding : MailMessage::QEncoding;
    message.setFrom(RecipientMerge::senderMailbox(message, s.SenderName, s.Sender, s.MessageCharset, form));
    message.setReplyTo(RecipientMerge::cleanHeaderValue(s.ReplyTo));
}

void applyRunHeaders(MailMessage& message, RunSettings& s, QStringList* warnings)
{
    // This must precede applySenderHeaders(), which passes the charset on for the From line.
    if (s.MessageCharset.isEmpty())
        s.MessageCharset = Module1::GetMailCharset(message);
    s.SenderName.remove(QChar('"'));
    applySenderHeaders(message, s);

    // Removed first so that the template's own X-Mailer does not survive when the setting is
    // blank.
    message.removeHeader(QStringLiteral("X-Mailer"));
    const QString xm = RecipientMerge::cleanHeaderValue(s.XMailer).trimmed();
    if (!xm.isEmpty())
        message.setHeader(QStringLiteral("X-Mailer"), xm);
    if (!s.MessageCharset.isEmpty())
        message.setCharset(s.MessageCharset);

    // HeaderName and HeaderValue are parallel lists: HeaderValue needs an entry for every
    // non-empty, accepted name.
    for (size_t i = 0; i < s.HeaderName.size(); ++i) {
        const QString name = s.HeaderName[i];
        if (name.isEmpty())
            continue;
        if (!isValidHeaderName(name) || isReservedHeader(name)) {
            if (warnings)
                warnings->append(QStringLiteral("Custom header \"%1\" is not allowed and was left out.")
                                     .arg(RecipientMerge::cleanHeaderValue(name)));
            continue;
        }
        const QString value = RecipientMerge::cleanHeaderValue(s.HeaderValue[i]);
        // A blank value is a request to delete: "X-Campaign" with "  " takes that header out of
        // the template, without a warning.
        if (value.trimmed().isEmpty())
            message.removeHeader(name);
        else
            message.setHeader(name, value);
    }
    if (s.DeliveryNotification)
        message.setHeader(QStringLiteral("Disposition-Notification-To"), QChar('<') + s.Sender + QChar('>'));
    if (s.HighPriority) {
        message.setHeader(QStringLiteral("X-Priority"), QStringLiteral("1"));
        message.setHeader(QStringLiteral("X-MSMail-Priority"), QStringLiteral("High"));
    }
    if (s.ListUnsubscribe) {
        if (s.SubscriptionAddress.trimmed().isEmpty()) {
            if (warnings)
                warnings->append(QStringLiteral(
                    "The list has no subscription mailbox: the List-Unsubscribe header was left out."));
        } else {
            message.setHeader(QStringLiteral("List-Unsubscribe"),
                QStringLiteral("<mailto:") + mailtoAddress(s.SubscriptionAddress.trimmed())
                    + QStringLiteral("?subject=Unsubscribe>"));
        }
    }
}

bool saysNothing(const MailMessage& message)
{
    if (!message.subject().trimmed().isEmpty() || message.attachmentCount() > 0)
        return false;
    const auto blank = [](const QString& text) {
        for (const QChar c : text) {
            if (!c.isSpace() && c != QChar(0x00A0))
                return false;
        }
        return true;
    };
    if (!blank(message.altBodyText()))
        return false;
    QString html = message.bodyText();
    static const QRegularExpression picture(
        QStringLiteral("<(img|object|embed|video|svg)\\b"), QRegularExpression::CaseInsensitiveOption);
    // Tested before the tags are stripped, since the replacement below would erase the picture's
    // tag and make a picture-only message look empty.
    if (picture.match(html).hasMatch())
        return false;
    // What a reader sees of the HTML: its text outside head, scripts, styles, comments and tags.
    static const QRegularExpression hidden(
        QStringLiteral("<!--.*?-->|<(head|script|style|title)\\b.*?</\\1\\s*>|<[^>]*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // The alternatives are tried in order, so "<style>p{}</style>" goes as a whole; were the plain
    // tag tried first, "p{}" would remain and count as text.
    html.replace(hidden, QStringLiteral(" "));
    static const QRegularExpression spaces(
        QStringLiteral("&(nbsp|#160|#xa0|ensp|emsp|thinsp);"), QRegularExpression::CaseInsensitiveOption);
    // Only these blank entities are turned into spaces, so "<p>&nbsp;</p>" ends up blank, while
    // "<p>&amp;</p>" still counts as text.
    html.replace(spaces, QStringLiteral(" "));
    return blank(html);
}

}  // namespace BaseMessage
