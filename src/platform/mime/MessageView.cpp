#include <gmime/gmime.h>

#include "MessageView.h"

#include <QStringList>

#include <functional>

#include "Charsets.h"
#include "GMimeLibrary.h"

namespace {

QString fromUtf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Owns one reference of a GObject.
template <class T>
struct GRef
{
    T* p = nullptr;
    explicit GRef(T* ptr = nullptr) : p(ptr) {}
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
    const QString charset = fromUtf8(ct ? g_mime_content_type_get_parameter(ct, "charset") : nullptr).trimmed();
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
// them apart.
QList<MessageView::HeaderLine> headerLines(const QByteArray& raw)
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
            break;   // the end of the header
        if ((line.startsWith(' ') || line.startsWith('\t'))) {
            if (!fields.isEmpty())
                fields.last().second += "\r\n" + line;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;   // not a header line; the parsers skip it too
        fields.append({line.left(colon).trimmed(), line.mid(colon + 1)});
    }
    for (const auto& [name, value] : fields) {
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
    QStringList failed;      // every failed recipient of the report, in its order, each once
    QStringList delayed;     // every delayed one
    QStringList headerFailed;  // every address of the X-Failed-Recipients headers
    bool found = false;      // a delivery-status part was read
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
    static const QStringList failedWords = {
        QStringLiteral("failed"), QStringLiteral("failure"), QStringLiteral("fail"), QStringLiteral("expired"),
        QStringLiteral("expire"), QStringLiteral("undeliverable"), QStringLiteral("undelivered"),
        QStringLiteral("bounced"), QStringLiteral("bounce"), QStringLiteral("rejected"),
        QStringLiteral("permanent-failure"), QStringLiteral("abandoned")};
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

} // namespace

struct MessageView::Data
{
    QByteArray raw;
    bool valid = false;
    QString messageId, subject, from, to, fromEmail, toEmail, dateText;
    QDateTime date;
    QList<HeaderLine> headers;
    QString plain, html, text, decodedBody;
    bool havePlain = false, haveHtml = false;
    DeliveryStatus dsn;
    QList<GMimeObject*> attached;   // the messages attached to this one (not owned)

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
            attached << obj;   // its text is not this message's text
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
};

MessageView::MessageView() : d(std::make_shared<Data>()) {}

MessageView::MessageView(const QByteArray& raw)
{
    GMimeLibrary::ensureInitialised();
    auto data = std::make_shared<Data>();
    data->raw = raw;
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    GRef<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
    if (msg.p) {
        Data& v = *data;
        v.valid = true;
        v.messageId = fromUtf8(g_mime_message_get_message_id(msg.p)).trimmed();
        v.subject = fromUtf8(g_mime_message_get_subject(msg.p));
        v.headers = headerLines(raw);
        v.from = headerOf(v.headers, QStringLiteral("From"));
        v.to = headerOf(v.headers, QStringLiteral("To"));
        v.fromEmail = firstAddress(g_mime_message_get_from(msg.p));
        v.toEmail = firstAddress(g_mime_message_get_to(msg.p));
        v.dateText = headerOf(v.headers, QStringLiteral("Date"));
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
                v.decodedBody = v.textLeaves == 1 && isType(root, "text", "*") && !Data::isDeliveryStatus(root)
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
        for (const HeaderLine& h : v.headers) {
            if (h.name.compare(QLatin1String("X-Failed-Recipients"), Qt::CaseInsensitive) != 0)
                continue;
            InternetAddressList* list = internet_address_list_parse(nullptr, h.value.toUtf8().constData());
            allAddresses(list, v.dsn.headerFailed);
            if (list)
                g_object_unref(list);
        }
        v.dsn.failedFromHeader = v.dsn.failed.isEmpty() && !v.dsn.headerFailed.isEmpty();
    }
    d = data;
}

MessageView::~MessageView() = default;
MessageView::MessageView(const MessageView&) = default;
MessageView& MessageView::operator=(const MessageView&) = default;

bool MessageView::isValid() const { return d->valid; }
QByteArray MessageView::raw() const { return d->raw; }
QString MessageView::messageId() const { return d->messageId; }
QString MessageView::subject() const { return d->subject; }
QString MessageView::from() const { return d->from; }
QString MessageView::to() const { return d->to; }
QString MessageView::fromEmail() const { return d->fromEmail; }
QString MessageView::toEmail() const { return d->toEmail; }
QString MessageView::dateText() const { return d->dateText; }
QDateTime MessageView::date() const { return d->date; }
const QList<MessageView::HeaderLine>& MessageView::headers() const { return d->headers; }
QString MessageView::plainText() const { return d->plain; }
QString MessageView::htmlText() const { return d->html; }
QString MessageView::text() const { return d->text; }
QString MessageView::decodedBody() const { return d->decodedBody; }
QString MessageView::body() const { return d->plain.isEmpty() ? d->decodedBody : d->plain; }
QString MessageView::deliveryFailed() const
{
    if (!d->dsn.failed.isEmpty())
        return d->dsn.failed.first();
    return d->dsn.headerFailed.isEmpty() ? QString() : d->dsn.headerFailed.first();
}
bool MessageView::deliveryFailedFromHeader() const { return d->dsn.failedFromHeader; }
QString MessageView::deliveryDelayed() const { return d->dsn.delayed.isEmpty() ? QString() : d->dsn.delayed.first(); }
bool MessageView::hasDeliveryStatus() const { return d->dsn.found; }
QStringList MessageView::deliveryFailedRecipients() const { return d->dsn.failed; }
QStringList MessageView::deliveryDelayedRecipients() const { return d->dsn.delayed; }
QStringList MessageView::failedRecipientsHeader() const { return d->dsn.headerFailed; }

QString MessageView::header(const QString& name) const
{
    return headerOf(d->headers, name);
}

bool MessageView::hasHeader(const QString& name) const
{
    for (const HeaderLine& h : d->headers) {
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
    if (!text.contains(QChar('\r')) && !text.contains(QChar('\n')))
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QChar('\r')) {
            out += QStringLiteral("\r\n");
            if (i + 1 < text.size() && text.at(i + 1) == QChar('\n'))
                ++i;
        } else if (c == QChar('\n')) {
            out += QStringLiteral("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}
