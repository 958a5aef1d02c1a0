#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "MessageSkeleton.h"

// One e-mail message: top-level headers, an HTML or plain body with an optional plain-text
// alternative, inline parts (pictures the HTML refers to by "cid:") and regular attachments.
// Files are read with GMime and written through it with CR LF line ends; the charset of the text
// parts, their transfer encoding and the RFC 2047 form of header words are always our choice,
// never the library's.
class MailMessage
{
public:
    enum BodyFormat { PlainText = 0, Html = 1 };
    enum TransferEncoding { QuotedPrintable = 2, Base64 = 3 };
    enum HeaderEncoding { QEncoding = 2, BEncoding = 3 };

    struct Attachment
    {
        QString fileName;  // base name as the message names it (may be empty)
        QString contentType;  // e.g. "image/png"
        QString contentId;  // without angle brackets; empty for most regular attachments
        bool isInline = false;
        QByteArray data;  // decoded content
    };

    MailMessage();
    ~MailMessage();
    MailMessage(const MailMessage&) = default;
    MailMessage& operator=(const MailMessage&) = default;

    // Empties the message (headers, bodies, parts, charset).
    void clear();

    // Replaces the whole message with the file's. On failure the message is left empty and
    // errorText() tells why.
    bool loadFromFile(const QString& path);
    bool loadFromBytes(const QByteArray& bytes);
    // The whole message as written to a file: CR LF line ends, no line over 998 octets.
    // Empty when it cannot be written (errorText() says why).
    QByteArray rawSource() const;
    // The merge skeleton of this message, with `openHeaders` left open (MessageSkeleton.h says
    // what it is): a mailing writes one message many times over, each differing only in a few
    // headers and the texts of its bodies.
    using Skeleton = MessageSkeleton;
    Skeleton skeleton(const QStringList& openHeaders) const;
    // How many attachment and inline parts were encoded by this process, for those who check
    // that a mailing encodes them once.
    static quint64 binaryPartsEncoded();

    // Writes rawSource() atomically; an older file is replaced only on success.
    bool saveToFile(const QString& path) const;
    QString errorText() const { return m_error; }
    // The last load read a file that was cut short: it ends inside its headers, or before the
    // closing line of a multipart. What could be read is loaded all the same.
    bool wasTruncated() const { return m_truncated; }
    // A part of the last load whose content could not be decoded: Base64 that is not Base64 (a
    // character outside its alphabet, padding inside the text, a dangling character). Its content
    // was loaded as the library read it, which is not what the writer sent.
    struct UnreadablePart
    {
        QString number;  // its place in the message, as mail programs number parts: "1", "2.1"
        QString contentType;  // e.g. "text/html"
        QString charset;  // the charset it declares, empty when none
    };
    QList<UnreadablePart> unreadableParts() const { return m_unreadable; }
    // The bytes the message was loaded from; empty for a message made here.
    QByteArray loadedSource() const { return m_loadedSource; }

    // Headers. Getters give the decoded text. Setters take either text (non-ASCII is encoded by
    // us as Q words in the message charset) or a value already encoded with encodeHeader(); an
    // empty value removes the header. CR, LF and NUL are refused (false, nothing changed), and so
    // are names that are not plain header names and the MIME structure headers.
    QString header(const QString& name) const;
    QByteArray rawHeader(const QString& name) const;
    bool setHeader(const QString& name, const QString& value);
    bool removeHeader(const QString& name);
    bool hasHeader(const QString& name) const;
    QStringList headerNames() const;

    QString to() const { return header(QStringLiteral("To")); }
    bool setTo(const QString& v) { return setHeader(QStringLiteral("To"), v); }
    QString subject() const { return header(QStringLiteral("Subject")); }
    bool setSubject(const QString& v) { return setHeader(QStringLiteral("Subject"), v); }
    QString from() const { return header(QStringLiteral("From")); }
    bool setFrom(const QString& v) { return setHeader(QStringLiteral("From"), v); }
    QString replyTo() const { return header(QStringLiteral("Reply-To")); }
    bool setReplyTo(const QString& v) { return setHeader(QStringLiteral("Reply-To"), v); }
    QString sender() const { return header(QStringLiteral("Sender")); }
    bool setSender(const QString& v) { return setHeader(QStringLiteral("Sender"), v); }
    QString messageId() const;
    QString dateText() const { return header(QStringLiteral("Date")); }
    QDateTime dateValue() const;

    // Bodies. bodyText() is the HTML when the format is Html, else the plain text; line ends
    // are given back as LF and written as CR LF.
    BodyFormat bodyFormat() const { return m_format; }
    void setBodyFormat(BodyFormat f) { m_format = f; }
    QString bodyText() const { return m_body; }
    void setBodyText(const QString& text) { m_body = text; }
    QString altBodyText() const { return m_altBody; }
    void setAltBodyText(const QString& text) { m_altBody = text; }
    TransferEncoding bodyEncoding() const { return m_bodyEncoding; }
    void setBodyEncoding(TransferEncoding e) { m_bodyEncoding = e; }
    TransferEncoding altBodyEncoding() const { return m_altEncoding; }
    void setAltBodyEncoding(TransferEncoding e) { m_altEncoding = e; }

    // MIME name of the message charset; "" when the message names none (then UTF-8 is written).
    QString charset() const { return m_charset; }
    void setCharset(const QString& mimeName) { m_charset = mimeName.trimmed(); }
    // The Windows code page number of the charset, 0 when unknown.
    int codePage() const;

    // Attachments and inline parts, in message order.
    // The address headers set on this message whose display names were too long for any header
    // line and were cut to fit (a header line holds at most 998 characters, and an address or a
    // name made of ASCII text is never turned into encoded words).
    QStringList cutNameHeaders() const { return m_cutNames; }
    const QList<Attachment>& attachments() const { return m_parts; }
    int attachmentCount() const { return static_cast<int>(m_parts.size()); }
    bool addAttachment(const QString& path);
    void addAttachment(const Attachment& part) { m_parts.append(part); }
    bool removeAttachment(int index);
    // Removes every regular attachment (not inline) of that file name; false when none had it.
    bool removeAttachmentByName(const QString& fileName);
    void removeInlineParts();
    // Writes part `index` into `folder` under its safe base name; false on any failure.
    bool saveAttachment(int index, const QString& folder) const;

    // Makes the HTML file the HTML body. With `embed`, the pictures it refers to become inline
    // parts, but only image files inside the HTML file's own folder (or one of `extraFolders`);
    // any other reference is left as it stands and nothing of it is read.
    bool importHtmlFile(const QString& path, bool embed, const QStringList& extraFolders = QStringList());
    // The same for HTML text already in memory: `charset` is the one it declares (it becomes the
    // message's charset when it has a converter), `folder` the one its relative references are
    // resolved in and that pictures may come from.
    bool importHtmlText(const QString& html, const QString& charset, const QString& folder, bool embed,
        const QStringList& extraFolders = QStringList());
    // Reads a text file (UTF-8, else Windows-1252) as the plain-text alternative.
    bool importTextFileAsAltBody(const QString& path);
    // Writes the inline parts into folder/subFolder (created when missing) and gives the HTML
    // body with its "cid:" references pointing at "subFolder/<file>". Empty on failure.
    QString htmlWithInlinePartsExtracted(const QString& folder, const QString& subFolder) const;

    // Text helpers. textFromHtml() is HtmlToText::convert() (HtmlToText.h).
    static QString textFromHtml(const QString& html);
    static QByteArray toUtf8(const QString& text) { return text.toUtf8(); }
    // RFC 2047 encoding in the given charset and form; in address headers only the display
    // names are encoded and "<address>" parts stay as they are. "" when it cannot be done.
    static QString encodeHeader(
        const QString& headerName, const QString& text, const QString& charset, HeaderEncoding form);
    static QString decodeHeader(const QByteArray& raw);
    // The bare address of the first mailbox in a header text ("" when there is none).
    static QString bareAddress(const QString& headerText);
    // A file name reduced to a base name that is safe to create in a folder of ours.
    static QString safeFileName(const QString& name);

private:
    // The skeleton is this message written in pieces: it writes its open places by the
    // message's own rules.
    friend class MessageSkeleton;

    struct Header
    {
        QByteArray name;
        QByteArray raw;  // as written after "Name: ", LF folding, no final line end
    };

    int findHeader(const QString& name) const;
    // rawSource(), with the skeleton's slots written as tokens when `tokens` is given.
    struct SlotToken
    {
        Skeleton::Slot kind;
        QByteArray header;
        QByteArray token;
    };
    QByteArray buildSource(const QList<QByteArray>* openNames, QList<SlotToken>* tokens) const;
    // A header's value as written after "Name: ", folded, LF line ends.
    static QByteArray foldedHeaderValue(const QByteArray& name, const QByteArray& raw);
    // The content of the body's text part (of the alternative's with `alt`) as rawSource()
    // writes it, without the part's headers; empty when it cannot be written.
    QByteArray writtenTextPart(bool alt) const;
    QByteArray newDateValue() const;
    QByteArray newMessageIdValue() const;
    bool sameShapeAs(const MailMessage& other, const QList<QByteArray>& openNames) const;
    // A digest of everything rawSource() writes, to tell whether a loaded message was changed.
    QByteArray fingerprint() const;
    static QString buildAddressHeader(const QString& headerName, const QString& text, const QString& charset,
        HeaderEncoding form, bool* nameCut = nullptr);

    QList<Header> m_headers;
    BodyFormat m_format = PlainText;
    QString m_body;
    QString m_altBody;
    TransferEncoding m_bodyEncoding = QuotedPrintable;
    TransferEncoding m_altEncoding = QuotedPrintable;
    QString m_charset;
    QList<Attachment> m_parts;
    mutable QString m_error;
    QStringList m_cutNames;  // the address headers whose names were cut to fit a line
    // The bytes as loaded, and (only when their charset has no converter) the digest of the
    // message as it was then.
    QByteArray m_loadedSource;
    QByteArray m_loadedFingerprint;
    bool m_truncated = false;
    QList<UnreadablePart> m_unreadable;
};
