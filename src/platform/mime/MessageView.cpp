#include <gmime/gmime.h>

#include "MessageView.h"

#include <QStringList>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>

#include "Charsets.h"
#include "GMimeLibrary.h"

namespace {

QString fromUtf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Owns one reference of a GObject.
template <class T> struct GRef
{
    T* p = nullptr;
    explicit GRef(T* ptr = nullptr)
        : p(ptr)
    {
    }
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
};

QByteArray partContent(GMimePart* part)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return {};
    // Content without an encoding to undo is written out as it stands. The parser keeps each part's
    // content as a window on the message's own buffer: those bytes are taken straight from there,
    // without a stream to write them into.
    switch (g_mime_data_wrapper_get_encoding(wrapper)) {
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE:
        break;
    default:
        if (GMimeStream* s = g_mime_data_wrapper_get_stream(wrapper); s && GMIME_IS_STREAM_MEM(s)) {
            GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(s));
            if (a && g_mime_stream_reset(s) == 0) {
                const gint64 start = g_mime_stream_tell(s);
                const gint64 length = g_mime_stream_length(s);
                if (start >= 0 && length >= 0 && start + length <= gint64(a->len))
                    return QByteArray(reinterpret_cast<const char*>(a->data + start), qsizetype(length));
            }
        }
        break;
    }
    GRef<GMimeStream> mem(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(wrapper, mem.p) < 0)
        return {};
    GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
    return QByteArray(reinterpret_cast<const char*>(a->data), static_cast<qsizetype>(a->len));
}

// The part's text: transfer encoding removed, converted from its declared charset; bytes that
// the charset does not explain (or no charset) are read as UTF-8 when valid, else Windows-1252.
QString partText(GMimeObject* obj)
{
    const QByteArray bytes = partContent(GMIME_PART(obj));
    if (bytes.isEmpty())
        return {};  // a head read alone: no converter is opened for nothing
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    const QString charset =
        fromUtf8(ct ? g_mime_content_type_get_parameter(ct, "charset") : nullptr).trimmed();
    if (!charset.isEmpty()) {
        bool ok = false;
        const QString t = Charsets::toUnicode(bytes, charset, &ok);
        if (ok)
            return MessageView::crlf(t);
    }
    return MessageView::crlf(Charsets::decodeUtf8OrWindows1252(bytes));
}

bool isType(GMimeObject* obj, const char* type, const char* subtype)
{
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    return ct && g_mime_content_type_is_type(ct, type, subtype);
}

// Calls `visit` with every mailbox of an address list that has an address, looking into groups,
// until it answers false; false when it did.
bool forEachMailbox(InternetAddressList* list, const std::function<bool(const QString&)>& visit)
{
    if (!list)
        return true;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            const QString addr = fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
            if (!addr.isEmpty() && !visit(addr))
                return false;
        } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
            if (!forEachMailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), visit))
                return false;
        }
    }
    return true;
}

// The first mailbox of an address list, looking into groups.
QString firstAddress(InternetAddressList* list)
{
    QString first;
    forEachMailbox(list, [&first](const QString& addr) {
        first = addr;
        return false;
    });
    return first;
}

QString firstAddressOfText(const QString& text)
{
    if (text.trimmed().isEmpty())
        return {};
    InternetAddressList* list = internet_address_list_parse(nullptr, text.toUtf8().constData());
    if (!list)
        return {};
    const QString addr = firstAddress(list);
    g_object_unref(list);
    return addr;
}

QString headerOf(const QList<MessageView::HeaderLine>& headers, const QString& name)
{
    for (const MessageView::HeaderLine& h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return {};
}

bool plainAsciiLine(const QByteArray& value)
{
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0 || u == '\r' || u == '\n' || u >= 0x80)
            return false;
    }
    return !value.contains("=?");
}

// Every line of the message's header, in order: continuation lines joined to their header,
// values unfolded and RFC 2047 words decoded. The MIME headers are among them, where GMime keeps
// them apart. With `only`, the lines of that name alone (letter case ignored).
QList<MessageView::HeaderLine> headerLines(const QByteArray& raw, const char* only = nullptr)
{
    QList<MessageView::HeaderLine> out;
    QList<std::pair<QByteArray, QByteArray>> fields;
    qsizetype pos = 0;
    while (pos < raw.size()) {
        qsizetype nl = raw.indexOf('\n', pos);
        if (nl < 0)
            nl = raw.size();
        QByteArray line = raw.mid(pos, nl - pos);
        pos = nl + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;  // the end of the header
        if ((line.startsWith(' ') || line.startsWith('\t'))) {
            if (!fields.isEmpty())
                fields.last().second += "\r\n" + line;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;  // not a header line; the parsers skip it too
        QByteArray name = line.left(colon).trimmed();
        if (only && name.compare(only, Qt::CaseInsensitive) != 0) {
            // Its continuation lines must not join the field before it.
            fields.append({QByteArray(), QByteArray()});
            continue;
        }
        fields.append({std::move(name), line.mid(colon + 1)});
    }
    for (const auto& [name, value] : fields) {
        if (name.isEmpty())
            continue;
        // A one-line value of plain ASCII without an encoded word is its own decoded form (the
        // unfolding only trims it); GMime is asked about the others.
        if (plainAsciiLine(value)) {
            out.append({QString::fromLatin1(name), QString::fromLatin1(value).trimmed()});
            continue;
        }
        char* unfolded = g_mime_utils_header_unfold(value.constData());
        char* decoded = g_mime_utils_header_decode_text(nullptr, unfolded);
        out.append({QString::fromLatin1(name), fromUtf8(decoded).trimmed()});
        g_free(decoded);
        g_free(unfolded);
    }
    return out;
}

struct DeliveryStatus
{
    QStringList failed;  // every failed recipient of the report, in its order, each once
    QStringList delayed;  // every delayed one
    QStringList other;  // every one with another Action (delivered, relayed, expanded)
    QStringList headerFailed;  // every address of the X-Failed-Recipients headers
    bool found = false;  // a delivery-status part was read
    bool failedFromHeader = false;  // failed() is empty and headerFailed() names the recipient
};

// A recipient field "rfc822; user@host" (RFC 3464): the address, without its type, comments or
// angle brackets. A field without a type is read as the address alone.
QString recipientAddress(const QString& field)
{
    QString v = field;
    const qsizetype semi = v.indexOf(QChar(';'));
    if (semi >= 0)
        v = v.mid(semi + 1);
    v = v.trimmed();
    // A trailing comment, as some servers add: "user@host (expanded from list@host)".
    if (v.endsWith(QChar(')'))) {
        const qsizetype open = v.lastIndexOf(QChar('('));
        if (open > 0)
            v = v.left(open).trimmed();
    }
    if (v.startsWith(QChar('<')) && v.endsWith(QChar('>')))
        v = v.mid(1, v.size() - 2).trimmed();
    return v;
}

// The Action values real servers write for a message they gave up on, and for one still being
// retried. A missing Action with a permanent Status (5.x.x) is a failure too.
enum class Verdict { Other, Failed, Delayed };

Verdict verdictOf(const QString& action, const QString& status)
{
    static const QStringList failedWords = {QStringLiteral("failed"), QStringLiteral("failure"),
        QStringLiteral("fail"), QStringLiteral("expired"), QStringLiteral("expire"),
        QStringLiteral("undeliverable"), QStringLiteral("undelivered"), QStringLiteral("bounced"),
        QStringLiteral("bounce"), QStringLiteral("rejected"), QStringLiteral("permanent-failure"),
        QStringLiteral("abandoned")};
    static const QStringList delayedWords = {QStringLiteral("delayed"), QStringLiteral("delay"),
        QStringLiteral("deferred"), QStringLiteral("transient-failure")};
    QString a = action.section(QChar('('), 0, 0).section(QChar(';'), 0, 0).trimmed().toLower();
    if (a.isEmpty()) {
        const QString s = status.trimmed();
        return s.startsWith(QLatin1String("5.")) ? Verdict::Failed : Verdict::Other;
    }
    if (failedWords.contains(a))
        return Verdict::Failed;
    if (delayedWords.contains(a))
        return Verdict::Delayed;
    return Verdict::Other;
}

void addOnce(QStringList& list, const QString& who)
{
    for (const QString& s : list) {
        if (s.compare(who, Qt::CaseInsensitive) == 0)
            return;
    }
    list << who;
}

// The groups of a delivery-status body: fields separated by blank lines, continuation lines
// unfolded. A group that holds a Final-Recipient, Original-Recipient or Action field is about a
// recipient wherever it stands (some servers write no group about the message, or open the part
// with a blank line); a field that the group already holds begins the next recipient's group, for
// the writers that leave out the blank line between recipients.
void parseDeliveryStatus(const QString& content, DeliveryStatus& out)
{
    struct Recipient
    {
        QString action, status, finalRecipient, originalRecipient;
        bool any = false;
    };
    QList<Recipient> recipients;
    Recipient cur;
    QString lastName;
    auto close = [&] {
        if (cur.any)
            recipients << cur;
        cur = Recipient();
        lastName.clear();
    };
    const QStringList lines = content.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) {
            close();
            continue;
        }
        if ((line.startsWith(QChar(' ')) || line.startsWith(QChar('\t')))) {
            if (lastName == QLatin1String("final-recipient"))
                cur.finalRecipient += line.trimmed();
            else if (lastName == QLatin1String("original-recipient"))
                cur.originalRecipient += line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(QChar(':'));
        if (colon <= 0)
            continue;
        const QString name = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        lastName.clear();
        if (name == QLatin1String("action")) {
            if (!cur.action.isEmpty())
                close();
            cur.action = value.isEmpty() ? QStringLiteral("?") : value;
            cur.any = true;
        } else if (name == QLatin1String("final-recipient")) {
            if (!cur.finalRecipient.isEmpty())
                close();
            cur.finalRecipient = value;
            cur.any = true;
            lastName = name;
        } else if (name == QLatin1String("original-recipient")) {
            // It stands before or after the Final-Recipient of its own group; a second one opens
            // the next group.
            if (!cur.originalRecipient.isEmpty() || (!cur.action.isEmpty() && !cur.finalRecipient.isEmpty()))
                close();
            cur.originalRecipient = value;
            cur.any = true;
            lastName = name;
        } else if (name == QLatin1String("status") && cur.any) {
            if (!cur.status.isEmpty())
                close();
            cur.status = value;
        }
    }
    close();
    for (const Recipient& r : recipients) {
        QString who = recipientAddress(r.finalRecipient);
        if (who.isEmpty())
            who = recipientAddress(r.originalRecipient);
        if (who.isEmpty())
            continue;
        switch (verdictOf(r.action == QLatin1String("?") ? QString() : r.action, r.status)) {
        case Verdict::Failed:
            addOnce(out.failed, who);
            break;
        case Verdict::Delayed:
            addOnce(out.delayed, who);
            break;
        case Verdict::Other:
            addOnce(out.other, who);
            break;
        }
    }
}

// Every mailbox of an address list, looking into groups.
void allAddresses(InternetAddressList* list, QStringList& out)
{
    forEachMailbox(list, [&out](const QString& addr) {
        addOnce(out, addr);
        return true;
    });
}

}  // namespace

struct MessageView::Data
{
    QByteArray raw;
    bool valid = false;
    QString messageId, subject, fromEmail, toEmail;
    QDateTime date;
    // The header lines, read when first asked for (classifying a report seldom needs them).
    struct Lines
    {
        QList<HeaderLine> headers;
        QString from, to, dateText;
    };
    mutable std::once_flag linesOnce;
    mutable Lines lines;
    const Lines& headerLinesView() const
    {
        std::call_once(linesOnce, [this] {
            if (!valid)
                return;
            lines.headers = headerLines(raw);
            lines.from = headerOf(lines.headers, QStringLiteral("From"));
            lines.to = headerOf(lines.headers, QStringLiteral("To"));
            lines.dateText = headerOf(lines.headers, QStringLiteral("Date"));
        });
        return lines;
    }
    QString plain, html, text, decodedBody;
    bool havePlain = false, haveHtml = false;
    DeliveryStatus dsn;
    QList<GMimeObject*> attached;  // the messages attached to this one (not owned)

    static bool isDeliveryStatus(GMimeObject* obj)
    {
        return isType(obj, "message", "delivery-status") || isType(obj, "message", "global-delivery-status");
    }

    void readDeliveryStatus(GMimeObject* obj)
    {
        dsn.found = true;
        parseDeliveryStatus(crlf(Charsets::decodeUtf8OrWindows1252(partContent(GMIME_PART(obj)))), dsn);
    }

    // The message's own tree: its text leaves, its delivery-status parts wherever they stand (not
    // only inside a multipart/report: gateways put them in multipart/mixed too) and the messages
    // attached to it.
    void walk(GMimeObject* obj)
    {
        if (GMIME_IS_MULTIPART(obj)) {
            GMimeMultipart* mp = GMIME_MULTIPART(obj);
            const int n = g_mime_multipart_get_count(mp);
            for (int i = 0; i < n; ++i)
                walk(g_mime_multipart_get_part(mp, i));
            return;
        }
        if (GMIME_IS_MESSAGE_PART(obj)) {
            attached << obj;  // its text is not this message's text
            return;
        }
        if (!GMIME_IS_PART(obj))
            return;
        if (isDeliveryStatus(obj)) {
            readDeliveryStatus(obj);
            return;
        }
        if (!isType(obj, "text", "*"))
            return;
        const QString t = partText(obj);
        if (textLeaves > 0)
            text += QStringLiteral("\r\n");
        text += t;
        ++textLeaves;
        if (!havePlain && isType(obj, "text", "plain")) {
            plain = t;
            havePlain = true;
        } else if (!haveHtml && isType(obj, "text", "html")) {
            html = t;
            haveHtml = true;
        }
    }

    // A report that a gateway forwards as an attached message: its delivery-status parts, read
    // only when the outer message has none of its own.
    void findAttachedDeliveryStatus(GMimeObject* obj, int depth)
    {
        if (depth > 4 || !obj)
            return;
        if (GMIME_IS_MULTIPART(obj)) {
            GMimeMultipart* mp = GMIME_MULTIPART(obj);
            const int n = g_mime_multipart_get_count(mp);
            for (int i = 0; i < n; ++i)
                findAttachedDeliveryStatus(g_mime_multipart_get_part(mp, i), depth);
        } else if (GMIME_IS_MESSAGE_PART(obj)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
            if (inner)
                findAttachedDeliveryStatus(g_mime_message_get_mime_part(inner), depth + 1);
        } else if (GMIME_IS_PART(obj) && isDeliveryStatus(obj)) {
            readDeliveryStatus(obj);
        }
    }
    int textLeaves = 0;

    // Every view, from the message's bytes.
    void read(const QByteArray& bytes);
};

struct MessageView::Source
{
    QByteArray raw;
    bool hasRaw = false;
    std::once_flag parseOnce;
    std::atomic<bool> parsed{false};
    Data data;
    std::once_flag idOnce;
    bool quickRead = false;  // quickId holds the Message-ID
    QString quickId;
};

namespace {

// One Message-ID field of the usual form "Message-ID: <dot-atom@dot-atom>" (no comment, quote,
// literal or second field): the part between the angle brackets, as any reading of it finds.
// Empty for any other form.
QString plainMessageId(const QByteArray& field)
{
    const qsizetype colon = field.indexOf(':');
    const QByteArray value = field.mid(colon + 1).trimmed();
    if (value.size() < 5 || value.front() != '<' || value.back() != '>')
        return {};
    const QByteArray id = value.mid(1, value.size() - 2);
    const qsizetype at = id.indexOf('@');
    if (at <= 0 || at != id.lastIndexOf('@') || at == id.size() - 1)
        return {};
    // Each side: atoms joined by single dots.
    const auto dotAtom = [](const char* s, qsizetype n) {
        if (n == 0 || s[0] == '.' || s[n - 1] == '.')
            return false;
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '.') {
                if (s[i + 1] == '.')
                    return false;
                continue;
            }
            if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\".[]", c))
                return false;
        }
        return true;
    };
    if (!dotAtom(id.constData(), at) || !dotAtom(id.constData() + at + 1, id.size() - at - 1))
        return {};
    return QString::fromLatin1(id);
}

// The Message-ID as the whole parse finds it, read from the Message-ID lines of the header alone
// (GMime given those lines and nothing else, so its reading of the value is the same). Only a header
// whose every line is a field or a continuation is read so; for any other *ok is false.
QString quickMessageId(const QByteArray& raw, bool* ok)
{
    *ok = false;
    QByteArray idLines;
    bool inId = false;
    qsizetype pos = 0;
    while (pos < raw.size()) {
        qsizetype nl = raw.indexOf('\n', pos);
        const qsizetype next = nl < 0 ? raw.size() : nl + 1;
        qsizetype end = nl < 0 ? raw.size() : nl;
        if (end > pos && raw.at(end - 1) == '\r')
            --end;
        const char* line = raw.constData() + pos;
        const qsizetype length = end - pos;
        if (length == 0)
            break;  // the end of the header
        if (std::memchr(line, 0, size_t(next - pos)))
            return {};
        if (line[0] == ' ' || line[0] == '\t') {
            if (pos == 0)
                return {};
            if (inId)
                idLines.append(line, next - pos);
            pos = next;
            continue;
        }
        qsizetype colon = 0;
        while (colon < length && line[colon] != ':') {
            const unsigned char c = static_cast<unsigned char>(line[colon]);
            if (c <= 32 || c >= 127)
                return {};  // no field name: GMime may read the header otherwise
            ++colon;
        }
        if (colon == 0 || colon == length)
            return {};
        inId = qstrnicmp(line, colon, "Message-ID", 10) == 0;
        if (inId)
            idLines.append(line, next - pos);
        pos = next;
    }
    *ok = true;
    if (idLines.isEmpty())
        return {};
    if (const QString plain = plainMessageId(idLines); !plain.isEmpty())
        return plain;
    idLines.append("\r\n");
    GRef<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(idLines.constData(), static_cast<size_t>(idLines.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    GRef<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
    if (!msg.p) {
        *ok = false;
        return {};
    }
    return fromUtf8(g_mime_message_get_message_id(msg.p)).trimmed();
}

}  // namespace

MessageView::MessageView()
    : d(std::make_shared<Source>())
{
}

MessageView::MessageView(const QByteArray& raw)
    : d(std::make_shared<Source>())
{
    d->raw = raw;
    d->hasRaw = true;
}

const MessageView::Data& MessageView::view() const
{
    Source* s = d.get();
    std::call_once(s->parseOnce, [s] {
        if (s->hasRaw)
            s->data.read(s->raw);
        s->parsed.store(true, std::memory_order_release);
    });
    return s->data;
}

void MessageView::Data::read(const QByteArray& bytes)
{
    GMimeLibrary::ensureInitialised();
    Data& v = *this;
    const QByteArray& raw = bytes;
    v.raw = raw;
    GRef<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    GRef<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
    if (msg.p) {
        v.valid = true;
        v.messageId = fromUtf8(g_mime_message_get_message_id(msg.p)).trimmed();
        v.subject = fromUtf8(g_mime_message_get_subject(msg.p));
        v.fromEmail = firstAddress(g_mime_message_get_from(msg.p));
        v.toEmail = firstAddress(g_mime_message_get_to(msg.p));
        if (GDateTime* dt = g_mime_message_get_date(msg.p)) {
            const qint64 secs = g_date_time_to_unix(dt);
            const int offset = static_cast<int>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
            v.date = QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset);
        }
        if (GMimeObject* root = g_mime_message_get_mime_part(msg.p)) {
            v.walk(root);
            if (!v.dsn.found) {
                for (GMimeObject* m : v.attached)
                    v.findAttachedDeliveryStatus(m, 0);
            }
            if (GMIME_IS_PART(root) && !GMIME_IS_MULTIPART(root)) {
                // A text leaf was read by the walk already.
                v.decodedBody =
                    v.textLeaves == 1 && isType(root, "text", "*") && !Data::isDeliveryStatus(root)
                    ? v.text
                    : partText(root);
            } else {
                qsizetype start = raw.indexOf("\r\n\r\n");
                qsizetype skip = 4;
                const qsizetype lf = raw.indexOf("\n\n");
                if (lf >= 0 && (start < 0 || lf < start)) {
                    start = lf;
                    skip = 2;
                }
                if (start >= 0)
                    v.decodedBody = crlf(Charsets::decodeUtf8OrWindows1252(raw.mid(start + skip)));
            }
        }
        for (const HeaderLine& h : headerLines(raw, "X-Failed-Recipients")) {
            InternetAddressList* list = internet_address_list_parse(nullptr, h.value.toUtf8().constData());
            allAddresses(list, v.dsn.headerFailed);
            if (list)
                g_object_unref(list);
        }
        v.dsn.failedFromHeader = v.dsn.failed.isEmpty() && !v.dsn.headerFailed.isEmpty();
    }
}

MessageView::~MessageView() = default;
MessageView::MessageView(const MessageView&) = default;
MessageView& MessageView::operator=(const MessageView&) = default;

bool MessageView::isValid() const
{
    return view().valid;
}
bool MessageView::isParsed() const
{
    return d->parsed.load(std::memory_order_acquire);
}
QByteArray MessageView::raw() const
{
    return d->raw;
}
QString MessageView::messageId() const
{
    Source* s = d.get();
    if (s->parsed.load(std::memory_order_acquire) || !s->hasRaw)
        return view().messageId;
    std::call_once(s->idOnce, [s] {
        GMimeLibrary::ensureInitialised();
        s->quickId = quickMessageId(s->raw, &s->quickRead);
    });
    return s->quickRead ? s->quickId : view().messageId;
}
QString MessageView::subject() const
{
    return view().subject;
}
QString MessageView::from() const
{
    return view().headerLinesView().from;
}
QString MessageView::to() const
{
    return view().headerLinesView().to;
}
QString MessageView::fromEmail() const
{
    return view().fromEmail;
}
QString MessageView::toEmail() const
{
    return view().toEmail;
}
QString MessageView::dateText() const
{
    return view().headerLinesView().dateText;
}
QDateTime MessageView::date() const
{
    return view().date;
}
const QList<MessageView::HeaderLine>& MessageView::headers() const
{
    return view().headerLinesView().headers;
}
QString MessageView::plainText() const
{
    return view().plain;
}
QString MessageView::htmlText() const
{
    return view().html;
}
QString MessageView::text() const
{
    return view().text;
}
QString MessageView::decodedBody() const
{
    return view().decodedBody;
}
QString MessageView::body() const
{
    return view().plain.isEmpty() ? view().decodedBody : view().plain;
}
QString MessageView::deliveryFailed() const
{
    if (!view().dsn.failed.isEmpty())
        return view().dsn.failed.first();
    return view().dsn.headerFailed.isEmpty() ? QString() : view().dsn.headerFailed.first();
}
bool MessageView::deliveryFailedFromHeader() const
{
    return view().dsn.failedFromHeader;
}
QString MessageView::deliveryDelayed() const
{
    return view().dsn.delayed.isEmpty() ? QString() : view().dsn.delayed.first();
}
bool MessageView::hasDeliveryStatus() const
{
    return view().dsn.found;
}
QStringList MessageView::deliveryFailedRecipients() const
{
    return view().dsn.failed;
}
QStringList MessageView::deliveryDelayedRecipients() const
{
    return view().dsn.delayed;
}
QStringList MessageView::deliveryOtherRecipients() const
{
    return view().dsn.other;
}
QStringList MessageView::failedRecipientsHeader() const
{
    return view().dsn.headerFailed;
}

QString MessageView::header(const QString& name) const
{
    return headerOf(view().headerLinesView().headers, name);
}

bool MessageView::hasHeader(const QString& name) const
{
    for (const HeaderLine& h : view().headerLinesView().headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString MessageView::bareAddress(const QString& headerText)
{
    GMimeLibrary::ensureInitialised();
    return firstAddressOfText(headerText);
}

QString MessageView::crlf(const QString& text)
{
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    // Most texts have CR LF throughout already: they are returned as they are, uncopied.
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c == u'\r') {
            if (i + 1 < n && p[i + 1].unicode() == u'\n') {
                ++i;
                continue;
            }
            break;
        }
        if (c == u'\n')
            break;
    }
    if (i == n)
        return text;
    QString out;
    out.reserve(n + n / 32 + 2);
    out.append(p, i);
    qsizetype run = i;  // the start of the run not yet copied
    for (; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        out.append(p + run, i - run);
        out.append(QLatin1String("\r\n"));
        if (c == u'\r' && i + 1 < n && p[i + 1].unicode() == u'\n')
            ++i;
        run = i + 1;
    }
    out.append(p + run, n - run);
    return out;
}
