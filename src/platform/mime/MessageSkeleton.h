// The merge skeleton of a mailing's message: the message written once with the places that
// differ from one recipient to the next left open, then filled for each recipient, in the form
// of a file or of the DATA phase of an SMTP session. MailMessage::skeleton() makes one.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class MailMessage;

// A mailing writes one message many times over, each differing only in a few headers and the
// texts of its bodies. A skeleton is the message written once with those left open: the MIME
// structure, the fixed headers and every attachment and inline part are encoded once; fill()
// then writes only what is each message's own. `openHeaders` are the headers that change; Date
// and Message-ID are always left open when the message has none of its own, so every message
// still gets its own date and id.
class MessageSkeleton
{
public:
    bool isValid() const { return !m_pieces.isEmpty(); }
    // The source of `message`, the same as its rawSource() (apart from the multipart
    // boundaries, which are the skeleton's). Empty when the message differs from the one
    // the skeleton was made of in anything but the open headers and the body texts, or
    // cannot be written: the caller then writes it with rawSource().
    QByteArray fill(const MailMessage& message) const;
    // fill() in the form the DATA phase of an SMTP session sends, SmtpData::stuffed() of it:
    // the fixed pieces are stuffed once, when the skeleton is made, and of a UTF-8
    // quoted-printable body only the lines that the message the skeleton was made of does not
    // hold are encoded and stuffed for each message. Empty when fill() would be.
    QByteArray fillData(const MailMessage& message) const;
    // fillData() in two parts that joined are the same bytes: what is the message's own,
    // returned, and in `tail` the skeleton's last fixed piece with the closing line, stuffed
    // once and shared by every message (a large attachment is then neither copied nor
    // written again for each recipient). Empty, with `tail` empty, when fillData() would
    // be; when the skeleton has no stuffed pieces, or its last piece is short, the whole
    // message is returned and `tail` is empty.
    QByteArray fillDataHead(const MailMessage& message, QByteArray* tail) const;

    // The places of a body text that hold something of each message's own: (position, length)
    // in the text, in order, apart from one another.
    using Places = std::vector<std::pair<qsizetype, qsizetype>>;
    // A mailing's body is its base text with a value at each of a few places. Given the base
    // text of a body (`alt`: the text version) and its places, the lines without a place are
    // encoded and stuffed once here, and fillDataHead() with values writes each message's body
    // from them, encoding only the lines that hold a place: the same bytes as the body merged
    // whole. False (and nothing kept) when this skeleton cannot write that body so (not UTF-8
    // quoted-printable, no DATA form, or a base text whose merge could be empty).
    bool setBodyTemplate(bool alt, const QString& base, const Places& places);
    // Whether every body of the message is written from its template: fillDataHead() with
    // values then needs no body text in the message.
    bool takesBodyValues() const;
    // fillDataHead() with each body's values (one for each of its places, in the form the text
    // takes) in place of the message's body texts.
    QByteArray fillDataHead(const MailMessage& message, QByteArray* tail,
        const std::vector<QString>& bodyValues, const std::vector<QString>& altBodyValues) const;

private:
    friend class MailMessage;
    enum class Slot { Header, Date, MessageId, Body, AltBody };
    // The lines of a body of the model (each with its LF) and their quoted-printable form in
    // the DATA form: a line's encoding depends on nothing but the line.
    struct BodyLines;
    // A body's base text in the lines that no place touches, encoded and stuffed (`fixed`, one
    // more than `spans`), and the spans of whole lines that hold places, with their places.
    struct BodyTemplate;
    // The skeleton of `model` with `openHeaders` left open; invalid when it cannot be made.
    static MessageSkeleton of(const MailMessage& model, const QStringList& openHeaders);
    // `withTail` false: the DATA form without its last piece and closing line.
    QByteArray write(const MailMessage& message, bool data, bool withTail = true,
        const std::vector<QString>* bodyValues = nullptr,
        const std::vector<QString>* altBodyValues = nullptr) const;
    static void appendTemplateData(
        const BodyTemplate& t, const std::vector<QString>& values, QByteArray& out);
    void appendBodyData(const QString& text, const BodyLines* lines, QByteArray& out) const;
    // The pieces in the DATA form, each starting a line; empty when a piece does not end a
    // line (it could not be stuffed apart from what follows it).
    QList<QByteArray> m_stuffedPieces;
    bool m_lastPieceEndsLine = true;
    QByteArray m_stuffedTail;  // the last stuffed piece and the closing line
    std::shared_ptr<const BodyLines> m_bodyLines, m_altBodyLines;
    std::shared_ptr<const BodyTemplate> m_bodyTemplate, m_altBodyTemplate;
    bool m_hasBodySlot = false, m_hasAltBodySlot = false;
    QList<QByteArray> m_pieces;  // one more than m_slots: piece, slot, piece, ...
    QList<Slot> m_slots;
    QList<QByteArray> m_slotHeader;  // header name of each Header slot
    QList<QByteArray> m_openNames;  // lower case
    // The message the skeleton was made of: what a filled message must still be.
    std::shared_ptr<const MailMessage> m_model;
    // The text parts are UTF-8: their bytes are the text's own, written by us without a
    // converter or the library.
    bool m_utf8 = false;
    // The Date value of the second it was made for: messages written within one second
    // share it.
    mutable qint64 m_dateSecond = -1;
    mutable QByteArray m_dateLine;
};
