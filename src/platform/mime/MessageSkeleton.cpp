#include "MessageSkeleton.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Charsets.h"
#include "GMimeLibrary.h"
#include "MailMessage.h"
#include "SmtpData.h"

namespace {

// The content a quoted-printable text part writes, with CR LF line ends: the same bytes as the
// message's own quoted-printable text parts written through GMime, made in one pass into `out`.
// A mailing writes this for every recipient, so runs of plain characters are copied whole and
// nothing is allocated but the output. Line ends of any kind (CR LF, CR, LF) end a line.
void appendQuotedPrintableCrlf(const char* p, qsizetype n, QByteArray& out)
{
    static const char hex[] = "0123456789ABCDEF";
    enum Kind : unsigned char { Literal, Blank, Encoded, Break };
    static const std::array<unsigned char, 256> kinds = [] {
        std::array<unsigned char, 256> k{};
        for (int c = 0; c < 256; ++c)
            k[static_cast<size_t>(c)] = (c >= 33 && c <= 126 && c != '=') ? Literal : Encoded;
        k[' '] = k['\t'] = Blank;
        k['\r'] = k['\n'] = Break;
        return k;
    }();
    auto kind = [&](qsizetype j) { return kinds[static_cast<unsigned char>(p[j])]; };
    // At most three bytes per byte, a soft break per 24 of them, two bytes per line end.
    const qsizetype at = out.size();
    out.resize(at + n * 3 + n / 8 + 16);
    char* const base = out.data();
    char* o = base + at;
    auto softBreak = [&] {
        o[0] = '=';
        o[1] = '\r';
        o[2] = '\n';
        o += 3;
    };
    int col = 0;
    qsizetype i = 0;
    while (i < n) {
        const unsigned char k = kind(i);
        if (k == Break) {
            *o++ = '\r';
            *o++ = '\n';
            col = 0;
            i += (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (k != Encoded) {
            // A run written as it stands, but for a blank that ends a line.
            qsizetype j = i + 1;
            while (j < n && kind(j) <= Blank)
                ++j;
            const bool hardBreakAfter = j < n && kind(j) == Break;
            const qsizetype literalEnd = ((j == n || hardBreakAfter) && kind(j - 1) == Blank) ? j - 1 : j;
            while (i < literalEnd) {
                // Every character keeps room for the soft break "=", except the last of a line
                // that a line end follows, which may take column 76.
                const qsizetype left = literalEnd - i;
                const qsizetype room = 75 - col;
                const qsizetype take =
                    (literalEnd == j && hardBreakAfter && left == room + 1) ? left : std::min(left, room);
                std::memcpy(o, p + i, static_cast<size_t>(take));
                o += take;
                col += static_cast<int>(take);
                i += take;
                if (i < literalEnd) {
                    softBreak();
                    col = 0;
                }
            }
            if (i == j)
                continue;
            // i is the blank that ends the line: encoded below.
        }
        const auto c = static_cast<unsigned char>(p[i]);
        const bool hardBreakAfter = i + 1 < n && kind(i + 1) == Break;
        if (col + 3 > (hardBreakAfter ? 76 : 75)) {
            softBreak();
            col = 0;
        }
        o[0] = '=';
        o[1] = hex[c >> 4];
        o[2] = hex[c & 15];
        o += 3;
        col += 3;
        ++i;
    }
    if (n > 0 && kind(n - 1) != Break)
        softBreak();
    out.truncate(o - base);
}

// The content a Base64 text part writes: the text's canonical form (CR LF line ends) in lines
// of 76 characters, each ending with CR LF, as GMime writes it.
void appendBase64Crlf(const char* p, qsizetype n, QByteArray& out)
{
    QByteArray canonical;
    canonical.reserve(n + n / 32 + 2);
    for (qsizetype i = 0; i < n;) {
        const char* cr = static_cast<const char*>(std::memchr(p + i, '\r', static_cast<size_t>(n - i)));
        const char* lf = static_cast<const char*>(std::memchr(p + i, '\n', static_cast<size_t>(n - i)));
        const char* q = !cr ? lf : !lf ? cr : std::min(cr, lf);
        if (!q) {
            canonical.append(p + i, n - i);
            break;
        }
        canonical.append(p + i, q - (p + i));
        canonical.append("\r\n", 2);
        i = (q - p) + ((*q == '\r' && q + 1 < p + n && q[1] == '\n') ? 2 : 1);
    }
    const QByteArray b64 = canonical.toBase64();
    const qsizetype lines = (b64.size() + 75) / 76;
    out.reserve(out.size() + b64.size() + lines * 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        out.append(b64.constData() + i, std::min<qsizetype>(76, b64.size() - i));
        out.append("\r\n", 2);
    }
}

QByteArray crlf(QByteArray bytes)
{
    return bytes.replace("\n", "\r\n");
}

}  // namespace

struct MessageSkeleton::BodyLines
{
    std::vector<QString> text;
    // Every line's DATA form, one after the other: line i is data[start[i], start[i + 1]), so
    // that a run of unchanged lines is copied in one piece.
    QByteArray data;
    std::vector<qsizetype> start{0};
    std::unordered_map<size_t, size_t> byHash;  // a line's hash: its first index

    static std::shared_ptr<const BodyLines> of(const QString& body)
    {
        auto lines = std::make_shared<BodyLines>();
        const QStringView t(body);
        qsizetype start = 0;
        for (qsizetype nl; (nl = t.indexOf(u'\n', start)) >= 0; start = nl + 1) {
            const QStringView line = t.sliced(start, nl + 1 - start);
            lines->byHash.emplace(qHash(line), lines->text.size());
            lines->text.emplace_back(line.toString());
            lines->data += stuffedQuotedPrintable(line);
            lines->start.push_back(lines->data.size());
        }
        return lines;
    }
    // Whole lines in UTF-8 quoted-printable and the DATA form.
    static QByteArray stuffedQuotedPrintable(QStringView lines)
    {
        const QByteArray bytes = lines.toUtf8();
        QByteArray qp;
        appendQuotedPrintableCrlf(bytes.constData(), bytes.size(), qp);
        QByteArray out;
        out.reserve(qp.size() + 8);
        bool lineStart = true;
        SmtpData::appendStuffed(qp, out, lineStart);
        return out;
    }
};

struct MessageSkeleton::BodyTemplate
{
    struct Span
    {
        qsizetype from = 0, to = 0;  // whole lines of the base text
        Places places;
    };
    QString base;
    std::vector<QByteArray> fixed;
    std::vector<Span> spans;
    size_t placeCount = 0;
    qsizetype fixedSize = 0;
    qsizetype spanChars = 0;  // the base text of the spans
};

MessageSkeleton MessageSkeleton::of(const MailMessage& model, const QStringList& openHeaders)
{
    MessageSkeleton sk;
    QList<QByteArray> open;
    for (const QString& n : openHeaders)
        open.append(n.toLatin1().toLower());
    QList<MailMessage::SlotToken> tokens;
    const QByteArray src = model.buildSource(&open, &tokens);
    if (src.isEmpty())
        return sk;
    // Where each token stands; a header token's place is its whole line, so that a header a
    // message leaves out leaves no line.
    struct Cut
    {
        qsizetype from, to;
        int token;
    };
    QList<Cut> cuts;
    for (int i = 0; i < tokens.size(); ++i) {
        const MailMessage::SlotToken& t = tokens[i];
        const qsizetype at = src.indexOf(t.token);
        if (at < 0 || src.indexOf(t.token, at + 1) >= 0)
            return sk;
        qsizetype from = at, to = at + t.token.size();
        if (src.mid(to, 2) != "\r\n")
            return sk;
        to += 2;
        if (t.kind != Slot::Body && t.kind != Slot::AltBody) {
            from = src.lastIndexOf('\n', at) + 1;
            if (src.mid(from, t.header.size() + 2) != t.header + ": ")
                return sk;
        }
        cuts.append({from, to, i});
    }
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.from < b.from; });
    qsizetype pos = 0;
    for (const Cut& c : cuts) {
        sk.m_pieces.append(src.mid(pos, c.from - pos));
        sk.m_slots.append(tokens[c.token].kind);
        sk.m_slotHeader.append(tokens[c.token].header);
        pos = c.to;
    }
    sk.m_pieces.append(src.mid(pos));
    sk.m_openNames = open;
    sk.m_hasBodySlot = sk.m_slots.contains(Slot::Body);
    sk.m_hasAltBodySlot = sk.m_slots.contains(Slot::AltBody);
    sk.m_model = std::make_shared<const MailMessage>(model);
    sk.m_utf8 =
        Charsets::iconvName(model.m_charset.isEmpty() ? QStringLiteral("utf-8") : model.m_charset) == "UTF-8";
    // Every slot writes whole lines, so a piece that ends a line is stuffed alone as it would be
    // within the message.
    bool piecesEndLines = true;
    for (qsizetype i = 0; i + 1 < sk.m_pieces.size(); ++i)
        piecesEndLines = piecesEndLines && (sk.m_pieces[i].isEmpty() || sk.m_pieces[i].endsWith('\n'));
    if (piecesEndLines) {
        for (const QByteArray& piece : std::as_const(sk.m_pieces)) {
            QByteArray stuffed;
            stuffed.reserve(piece.size() + piece.size() / 64 + 8);
            bool lineStart = true;
            SmtpData::appendStuffed(piece, stuffed, lineStart);
            sk.m_stuffedPieces.append(stuffed);
            sk.m_lastPieceEndsLine = lineStart;
        }
        sk.m_stuffedTail = sk.m_stuffedPieces.constLast();
        SmtpData::appendEnd(sk.m_stuffedTail, sk.m_lastPieceEndsLine);
    }
    if (sk.m_utf8) {
        if (model.m_bodyEncoding == MailMessage::QuotedPrintable)
            sk.m_bodyLines = BodyLines::of(model.m_body);
        if (model.m_altEncoding == MailMessage::QuotedPrintable)
            sk.m_altBodyLines = BodyLines::of(model.m_altBody);
    }
    return sk;
}

QByteArray MessageSkeleton::fill(const MailMessage& message) const
{
    return write(message, false);
}

QByteArray MessageSkeleton::fillData(const MailMessage& message) const
{
    if (m_stuffedPieces.isEmpty()) {
        const QByteArray raw = write(message, false);
        return raw.isEmpty() ? raw : SmtpData::stuffed(raw);
    }
    return write(message, true);
}

QByteArray MessageSkeleton::fillDataHead(const MailMessage& message, QByteArray* tail) const
{
    tail->clear();
    // A short last piece is copied: a write of its own would cost more than the copy.
    constexpr qsizetype kSharedTailFrom = 32 * 1024;
    if (m_stuffedPieces.isEmpty() || m_stuffedTail.size() < kSharedTailFrom)
        return fillData(message);
    QByteArray head = write(message, true, false);
    // Nothing before the last piece (or a message that cannot be written): written whole.
    if (head.isEmpty())
        return fillData(message);
    *tail = m_stuffedTail;
    return head;
}

bool MessageSkeleton::setBodyTemplate(bool alt, const QString& base, const Places& places)
{
    std::shared_ptr<const BodyTemplate>& kept = alt ? m_altBodyTemplate : m_bodyTemplate;
    kept.reset();
    if (!isValid() || m_stuffedPieces.isEmpty() || !m_utf8 || !(alt ? m_hasAltBodySlot : m_hasBodySlot)
        || (alt ? m_model->m_altEncoding : m_model->m_bodyEncoding) != MailMessage::QuotedPrintable)
        return false;
    // A body merged empty is written another way (or leaves its part out): only a base text with
    // text of its own outside the places is taken.
    qsizetype pos = 0, literal = 0;
    for (const auto& [at, length] : places) {
        if (at < pos || length < 0 || at + length > base.size())
            return false;
        literal += at - pos;
        pos = at + length;
    }
    literal += base.size() - pos;
    if (literal == 0)
        return false;
    // A quoted-printable line's encoding depends on nothing but the line, and stuffing on nothing
    // but the line either: the lines that hold no place are encoded once, as the same lines of
    // every merged body are.
    auto t = std::make_shared<BodyTemplate>();
    t->base = base;
    t->placeCount = places.size();
    const QStringView v(t->base);
    qsizetype fixedFrom = 0;
    for (const auto& place : places) {
        const qsizetype from = place.first > 0 ? v.lastIndexOf(u'\n', place.first - 1) + 1 : 0;
        const qsizetype nl = v.indexOf(u'\n', place.first + place.second);
        const qsizetype to = nl < 0 ? v.size() : nl + 1;
        if (!t->spans.empty() && from < t->spans.back().to) {
            t->spans.back().to = std::max(t->spans.back().to, to);
            t->spans.back().places.push_back(place);
            continue;
        }
        t->fixed.push_back(BodyLines::stuffedQuotedPrintable(v.sliced(fixedFrom, from - fixedFrom)));
        t->spans.push_back({from, to, {place}});
        fixedFrom = to;
    }
    t->fixed.push_back(BodyLines::stuffedQuotedPrintable(v.sliced(fixedFrom)));
    for (const QByteArray& f : t->fixed)
        t->fixedSize += f.size();
    for (const BodyTemplate::Span& span : t->spans)
        t->spanChars += span.to - span.from;
    kept = std::move(t);
    return true;
}

bool MessageSkeleton::takesBodyValues() const
{
    return isValid() && !m_stuffedPieces.isEmpty() && (!m_hasBodySlot || m_bodyTemplate)
        && (!m_hasAltBodySlot || m_altBodyTemplate);
}

QByteArray MessageSkeleton::fillDataHead(const MailMessage& message, QByteArray* tail,
    const std::vector<QString>& bodyValues, const std::vector<QString>& altBodyValues) const
{
    tail->clear();
    if (!takesBodyValues())
        return {};
    constexpr qsizetype kSharedTailFrom = 32 * 1024;
    if (m_stuffedTail.size() >= kSharedTailFrom) {
        QByteArray head = write(message, true, false, &bodyValues, &altBodyValues);
        if (!head.isEmpty()) {
            *tail = m_stuffedTail;
            return head;
        }
    }
    return write(message, true, true, &bodyValues, &altBodyValues);
}

void MessageSkeleton::appendTemplateData(
    const BodyTemplate& t, const std::vector<QString>& values, QByteArray& out)
{
    const QStringView base(t.base);
    size_t k = 0;
    // The thread's own scratch texts, kept from one message to the next: a run writes its
    // messages one after the other on one thread, and their lines reuse the same buffers.
    thread_local QString lines;
    thread_local QByteArray qp;
    for (size_t s = 0; s < t.spans.size(); ++s) {
        out += t.fixed[s];
        const BodyTemplate::Span& span = t.spans[s];
        // Emptied, not freed, and made as large as the span's lines at once: the lines are
        // joined without growing the buffer step by step.
        qsizetype chars = span.to - span.from;
        for (size_t p = 0; p < span.places.size(); ++p)
            chars += values[k + p].size();
        lines.resize(0);
        lines.reserve(chars);
        qsizetype pos = span.from;
        for (const auto& [at, length] : span.places) {
            lines += base.sliced(pos, at - pos);
            lines += values[k++];
            pos = at + length;
        }
        lines += base.sliced(pos, span.to - pos);
        const QByteArray bytes = lines.toUtf8();
        qp.resize(0);
        appendQuotedPrintableCrlf(bytes.constData(), bytes.size(), qp);
        bool lineStart = true;
        SmtpData::appendStuffed(qp, out, lineStart);
    }
    out += t.fixed.back();
}

void MessageSkeleton::appendBodyData(const QString& text, const BodyLines* lines, QByteArray& out) const
{
    // The lines the model holds are copied as they were encoded; the others are encoded in runs.
    const QStringView t(text);
    const qsizetype n = t.size();
    qsizetype runStart = 0, start = 0;
    size_t next = 0;  // the model's line expected next
    // Model lines found one after the other, not copied yet: [knownFirst, knownEnd).
    size_t knownFirst = 0, knownEnd = 0;
    auto flushKnown = [&] {
        if (knownEnd > knownFirst)
            out.append(lines->data.constData() + lines->start[knownFirst],
                lines->start[knownEnd] - lines->start[knownFirst]);
        knownFirst = knownEnd = 0;
    };
    auto flushRun = [&](qsizetype to) {
        if (to > runStart) {
            const QByteArray bytes = t.sliced(runStart, to - runStart).toUtf8();
            QByteArray qp;
            appendQuotedPrintableCrlf(bytes.constData(), bytes.size(), qp);
            bool lineStart = true;
            SmtpData::appendStuffed(qp, out, lineStart);
        }
    };
    while (start < n) {
        qsizetype end = -1;  // one past the line's "\n"
        size_t known = 0;
        bool found = false;
        // Most lines are the model's next one: every model line ends with its only "\n", so a text
        // that starts with it holds that very line here.
        if (lines && next < lines->text.size()) {
            const QString& expected = lines->text[next];
            if (expected.size() <= n - start && t.sliced(start, expected.size()) == expected) {
                end = start + expected.size();
                known = next;
                found = true;
            }
        }
        if (!found) {
            const qsizetype nl = t.indexOf(u'\n', start);
            if (nl < 0)
                break;
            end = nl + 1;
            if (lines) {
                const QStringView line = t.sliced(start, end - start);
                const auto it = lines->byHash.find(qHash(line));
                if (it != lines->byHash.end() && lines->text[it->second] == line) {
                    known = it->second;
                    found = true;
                }
            }
        }
        if (found) {
            if (runStart == start && knownEnd > knownFirst && known == knownEnd) {
                ++knownEnd;
            } else {
                flushKnown();
                flushRun(start);
                knownFirst = known;
                knownEnd = known + 1;
            }
            next = known + 1;
            runStart = end;
        }
        start = end;
    }
    flushKnown();
    flushRun(n);
}

QByteArray MessageSkeleton::write(const MailMessage& message, bool data, bool withTail,
    const std::vector<QString>* bodyValues, const std::vector<QString>* altBodyValues) const
{
    if (!isValid() || !m_model->sameShapeAs(message, m_openNames))
        return {};
    const bool fromValues = bodyValues || altBodyValues;
    if (fromValues
        && (!data || !takesBodyValues() || !bodyValues || !altBodyValues
            || (m_bodyTemplate && bodyValues->size() != m_bodyTemplate->placeCount)
            || (m_altBodyTemplate && altBodyValues->size() != m_altBodyTemplate->placeCount)))
        return {};
    GMimeLibrary::ensureInitialised();
    const QList<QByteArray>& pieces = data ? m_stuffedPieces : m_pieces;
    QByteArray out;
    qsizetype bodies = 4 * message.m_body.size();
    if (fromValues) {
        bodies = 1024;
        for (const BodyTemplate* t : {m_bodyTemplate.get(), m_altBodyTemplate.get()}) {
            if (t)
                bodies += t->fixedSize + 4 * t->spanChars;
        }
    }
    out.reserve(pieces.constFirst().size() + (withTail ? pieces.constLast().size() : 0) + bodies);
    // In the DATA form a slot is written apart, then stuffed onto the message.
    QByteArray slotBytes;
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        out += pieces[i];
        QByteArray& into = data ? slotBytes : out;
        slotBytes.clear();
        switch (m_slots[i]) {
        case Slot::Header: {
            const int at = message.findHeader(QString::fromLatin1(m_slotHeader[i]));
            if (at >= 0) {
                const MailMessage::Header& h = message.m_headers[at];
                into += h.name + ": " + crlf(MailMessage::foldedHeaderValue(h.name, h.raw)) + "\r\n";
            }
            break;
        }
        case Slot::Date: {
            const qint64 second = QDateTime::currentSecsSinceEpoch();
            if (second != m_dateSecond || m_dateLine.isEmpty()) {
                m_dateLine =
                    "Date: " + crlf(MailMessage::foldedHeaderValue("Date", message.newDateValue())) + "\r\n";
                m_dateSecond = second;
            }
            into += m_dateLine;
            break;
        }
        case Slot::MessageId:
            into += "Message-ID: "
                + crlf(MailMessage::foldedHeaderValue("Message-ID", message.newMessageIdValue())) + "\r\n";
            break;
        case Slot::Body:
        case Slot::AltBody: {
            const bool alt = m_slots[i] == Slot::AltBody;
            if (fromValues) {
                appendTemplateData(
                    *(alt ? m_altBodyTemplate : m_bodyTemplate), *(alt ? altBodyValues : bodyValues), out);
                break;
            }
            const QString& text = alt ? message.m_altBody : message.m_body;
            const MailMessage::TransferEncoding encoding =
                alt ? message.m_altEncoding : message.m_bodyEncoding;
            if (m_utf8 && !text.isEmpty()) {
                if (data && encoding == MailMessage::QuotedPrintable) {
                    appendBodyData(text, (alt ? m_altBodyLines : m_bodyLines).get(), out);
                    break;
                }
                const QByteArray bytes = text.toUtf8();
                if (encoding == MailMessage::QuotedPrintable)
                    appendQuotedPrintableCrlf(bytes.constData(), bytes.size(), into);
                else
                    appendBase64Crlf(bytes.constData(), bytes.size(), into);
                break;
            }
            const QByteArray content = message.writtenTextPart(alt);
            if (content.isEmpty() || !content.endsWith("\r\n"))
                return {};
            into += content;
            break;
        }
        }
        if (data && !slotBytes.isEmpty()) {
            // Every slot ends its last line (the checks above), so the next piece starts a line.
            if (!slotBytes.endsWith('\n'))
                return {};
            bool lineStart = true;
            SmtpData::appendStuffed(slotBytes, out, lineStart);
        }
    }
    if (!withTail)
        return out;
    out += pieces.constLast();
    if (data)
        SmtpData::appendEnd(out, m_lastPieceEndsLine);
    return out;
}
