#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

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
//   deliveryFailed(), deliveryDelayed(): for a delivery report (a multipart/report holding a
//                  message/delivery-status part), the recipient of the first per-recipient group
//                  whose Action is "failed" (or "delayed"): its Final-Recipient, else its
//                  Original-Recipient, without the address type; deliveryFailed() falls back on the
//                  first address of an X-Failed-Recipients header. Empty when there is none.
//   deliveryFailedFromHeader(): deliveryFailed() came from that header alone (any sender can
//                  write one; no delivery-status part stands behind it)
//
// Leaves are the parts of the message's own MIME tree; a message attached to it (message/rfc822)
// is a part of its own and is not looked into.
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

    // The bare address of the first mailbox in a header text ("" when there is none).
    static QString bareAddress(const QString& headerText);
    // CR LF, CR and LF all become CR LF.
    static QString crlf(const QString& text);

private:
    struct Data;
    std::shared_ptr<const Data> d;
};
