#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// What the mailbox windows read from a message fetched over POP3: one definition of each view,
// computed once from the message's bytes with GMime. Every view is a text that may be empty;
// text views have CR LF line ends.
//
//   subject()      the Subject, RFC 2047 words decoded
//   from(), to()   the From and To header texts, decoded
//   fromEmail()    the address of the first mailbox of From; toEmail() likewise of To
//   date()         the Date as a value; invalid when the message has none or it cannot be read
//   header(name)   the first header of that name (letter case ignored), unfolded and decoded
//   headers()      every header line in the message's order, name as written, value as header()
//   plainText()    the first text/plain leaf, transfer encoding removed, converted from its charset
//   htmlText()     the first text/html leaf, the same way
//   text()         every text leaf (text/*) in order, each as plainText(), joined by CR LF
//   decodedBody()  a single-part message: its content decoded as plainText(); a multipart
//                  message: the body after the header as it stands (UTF-8, else Windows-1252)
//   body()         plainText(), else decodedBody()
//   deliveryFailedRecipients(), deliveryDelayedRecipients(): for a delivery report, every
//                  recipient whose Action says the message was given up on ("failed", "expired" and
//                  the other spellings real servers write; no Action but a 5.x.x Status) or is
//                  still retried ("delayed"), in the report's order, each once (letter case
//                  ignored): its Final-Recipient, else its Original-Recipient, without the address
//                  type, as written (it need not be an address). The delivery-status part is
//                  looked for anywhere in the message's tree, and in an attached message when the
//                  message has none of its own; any group with a recipient field or an Action is
//                  read as a recipient's group.
//   deliveryOtherRecipients(): every recipient the report names with another Action (delivered,
//                  relayed, expanded), read the same way
//   hasDeliveryStatus(): such a part was found
//   failedRecipientsHeader(): every address of the X-Failed-Recipients headers
//   deliveryFailed(), deliveryDelayed(): the first of those lists; deliveryFailed() falls back on
//                  the first address of failedRecipientsHeader(). Empty when there is none.
//   deliveryFailedFromHeader(): deliveryFailed() came from that header alone (no failed
//                  recipient in a delivery-status part stands behind it; any sender can write one)
//
// The bytes are read when the first view is asked for; messageId() alone reads only the Message-ID
// lines of a well-formed header.
//
// Leaves are the parts of the message's own MIME tree; a message attached to it (message/rfc822)
// is a part of its own and is not looked into, but for its delivery-status part.
class MessageView
{
public:
    struct HeaderLine
    {
        QString name;
        QString value;
    };

    MessageView();
    explicit MessageView(const QByteArray& raw);
    ~MessageView();
    MessageView(const MessageView&);
    MessageView& operator=(const MessageView&);

    // False when the bytes are not a message (nothing but empty views then).
    bool isValid() const;
    // Whether the views have been read from the bytes already (by whichever thread asked first).
    bool isParsed() const;
    // Whether `other` is a copy of this view (they share one parse).
    bool shares(const MessageView& other) const { return d == other.d; }
    // Whether no other view shares this one's parse: its memory goes with this view.
    bool soleHolder() const { return d.use_count() == 1; }
    QByteArray raw() const;

    // The Message-ID without its angle brackets; empty when the message has none.
    QString messageId() const;
    QString subject() const;
    QString from() const;
    QString to() const;
    QString fromEmail() const;
    QString toEmail() const;
    QString dateText() const;
    QDateTime date() const;
    QString header(const QString& name) const;
    bool hasHeader(const QString& name) const;
    const QList<HeaderLine>& headers() const;
    QString plainText() const;
    QString htmlText() const;
    QString text() const;
    QString decodedBody() const;
    QString body() const;
    QString deliveryFailed() const;
    bool deliveryFailedFromHeader() const;
    QString deliveryDelayed() const;
    bool hasDeliveryStatus() const;
    QStringList deliveryFailedRecipients() const;
    QStringList deliveryDelayedRecipients() const;
    QStringList deliveryOtherRecipients() const;
    QStringList failedRecipientsHeader() const;

    // The bare address of the first mailbox in a header text ("" when there is none).
    static QString bareAddress(const QString& headerText);
    // CR LF, CR and LF all become CR LF.
    static QString crlf(const QString& text);

private:
    struct Data;
    struct Source;
    // The views, read from the bytes the first time one is asked for.
    const Data& view() const;
    std::shared_ptr<Source> d;
};
