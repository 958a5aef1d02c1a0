#pragma once

// The one recipient merge of the program: how a message written with merge tags becomes the
// message of one recipient. The mailing run calls it once per recipient; the composer's preview
// calls the same functions with its preview values, so what the user previews is what is sent.
//
// Tags, every occurrence, in one pass over the text: where two tags could start at the same
// place the one earlier in this list wins, and a merged value is never read again for tags (a
// contact whose name holds "#email#" keeps that text):
//   1. the contact fields' tags (Module1::FieldTags: 0 e-mail, 1 name, 2..14 info1..info13),
//      without regard to case;
//   2. "#1#" .. "#15#" exactly as written: e-mail, name, info1 .. info13;
//   3. "#email#" (any case): the e-mail address;
//   4. "[encodedemail]", then "[emailencoded]" (any case): the address in the URL-safe Base64 of
//      Module1::EncodeForTracking;
//   5. message texts 52, 53, 54 (any case): the list name, the list code, the list address;
//   6. message text 101 (any case): the date of the merge in the short date format.
//
// Values are made safe for where they land: in a header every control character (CR, LF, NUL,
// tab, ...) is removed, so no merged value can start a header of its own; in an HTML body
// "<", ">", "&" and quotes are written as entities; a plain-text body takes the value as it is.
// The To header is built by the merge as a mailbox: the merged display name quoted (or encoded
// when it is not ASCII) before "<address>", so "Doe, John" stays one recipient. A To template
// that holds its own "<...>" keeps that address part and gets no second one. The envelope
// recipient is never taken from this header: the run passes its own address to the queue.
// Subject and display names are merged on decoded text and encoded once afterwards, so a tag
// inside an encoded subject is found.

#include <QString>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "MailMessage.h"

class RecipientMerge
{
public:
    struct Values
    {
        QString email;
        QString name;
        std::array<QString, 13> info;  // info1 .. info13
        QString listName;
        QString listCode;
        QString listAddress;  // the list's subscription mailbox, "" when it has none
        QString date;  // "" : today's date in the short date format
    };

    enum class Context { Header, HtmlBody, PlainBody };

    // The tag sequence applied to one text; values escaped for `context`. `fieldTags` null: the
    // program's Module1::FieldTags.
    static QString applyTags(const QString& text, const Values& values, Context context,
        const std::array<QString, 15>* fieldTags = nullptr);

    // A value for a header: every character below U+0020 and U+007F removed.
    static QString cleanHeaderValue(const QString& value);
    // A value for an HTML body: &, <, >, " and ' as entities.
    static QString htmlEscape(const QString& value);

    // A mailbox for an address header: "address" alone when the display name is empty, else the
    // display name as a quoted string (ASCII) or as RFC 2047 words in `charset` and `form`
    // (UTF-8 when the charset cannot carry it), then " <address>".
    static QString mailbox(const QString& displayName, const QString& address, const QString& charset,
        MailMessage::HeaderEncoding form);
    // The From mailbox a mailing gives its message: the sender name without its double quotes
    // (a stored name never carries them), then as mailbox() in `charset`; an empty `charset`
    // takes the message's own (Module1::GetMailCharset), else UTF-8. The run and the spam check
    // both build their sender here.
    static QString senderMailbox(const MailMessage& message, const QString& senderName,
        const QString& address, const QString& charset, MailMessage::HeaderEncoding form);

    // Merges one recipient into `message`. The first call takes the message's To, Subject and
    // bodies as the base texts; every call starts again from them, so nothing of one recipient
    // reaches the next. `form` is the header encoding (Q with quoted-printable bodies, B with
    // Base64 bodies). The header charset is taken once: the message's charset, else MailCharset,
    // else UTF-8. Returns false when the To or Subject header could not be set (the message then
    // must not be sent).
    bool merge(MailMessage& message, const Values& values, MailMessage::HeaderEncoding form);
    // merge() without the bodies: To and Subject set as merge() sets them, the message's bodies
    // left as they are, and for each tag of the base body and of its text version (in the order
    // of bodyPlaces()) its value as merge() writes it there. A body made of the base text with
    // each place replaced by its value is the body merge() gives.
    bool mergeHeaders(MailMessage& message, const Values& values, MailMessage::HeaderEncoding form,
        std::vector<QString>* bodyValues, std::vector<QString>* altBodyValues);
    // Where the tags stand in the base body (`alt`: its text version): position and length of
    // each, in order; empty before the base is taken.
    std::vector<std::pair<qsizetype, qsizetype>> bodyPlaces(bool alt) const;
    // What the first merge takes of `message` (its base texts, the header charset, where the tags
    // stand, the field tags of the moment); nothing once taken. A merge copied afterwards shares
    // all of it and reads none of the program's settings again, so a copy may merge in another
    // thread.
    void takeBase(const MailMessage& message);

    // The base texts, once taken.
    bool hasBase() const { return m_baseTaken; }
    QString baseTo() const { return m_baseTo; }
    QString baseSubject() const { return m_baseSubject; }
    const QString& baseBody(bool alt) const { return alt ? m_baseAltBody : m_baseBody; }
    QString headerCharset() const { return m_headerCharset; }

    // The display-name part of the merged To of the last merge ("" when the message goes to the
    // bare address).
    QString lastDisplayName() const { return m_lastDisplay; }

private:
    bool mergeHeaders(MailMessage& message, const Values& values, MailMessage::HeaderEncoding form,
        std::array<QString, 20>* table);
    struct Plans;
    std::shared_ptr<Plans> m_plans;
    bool m_baseTaken = false;
    QString m_baseTo;
    QString m_baseSubject;
    QString m_baseBody;
    QString m_baseAltBody;
    QString m_headerCharset;
    QString m_lastDisplay;
};
