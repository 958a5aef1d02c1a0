#include "MailMessage.h"

#include <gmime/gmime.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "AddressList.h"
#include "CharacterReferences.h"
#include "Charsets.h"
#include "GMimeLibrary.h"
#include "HtmlToText.h"
#include "MailAddress.h"

namespace {

// Owns one GObject reference.
template <typename T> class Ref
{
public:
    explicit Ref(T* p = nullptr)
        : m_p(p)
    {
    }
    ~Ref()
    {
        if (m_p)
            g_object_unref(m_p);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p;
};

constexpr int kMaxLine = 998;
constexpr int kFoldAt = 78;
constexpr qint64 kMaxEmbeddedImage = 32 * 1024 * 1024;

bool isStructureHeader(const QByteArray& lowerName)
{
    return lowerName == "mime-version" || lowerName.startsWith("content-");
}

bool isAddressHeader(const QString& name)
{
    static const QSet<QString> names = {"to", "from", "reply-to", "sender", "cc", "bcc", "resent-to",
        "resent-from", "resent-cc", "resent-sender"};
    return names.contains(name.toLower());
}

bool isValidHeaderName(const QString& name)
{
    if (name.isEmpty() || name.size() > 76)
        return false;
    for (QChar c : name) {
        const ushort u = c.unicode();
        if (u < 33 || u > 126 || u == ':')
            return false;
    }
    return true;
}

bool hasLineBreakOrNul(const QString& s)
{
    for (QChar c : s) {
        if (c == QChar('\r') || c == QChar('\n') || c == QChar(u'\0'))
            return true;
    }
    return false;
}

bool isAscii(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() > 126 || (c.unicode() < 32 && c != QChar('\t')))
            return false;
    }
    return true;
}

QString toLf(QString s)
{
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

QByteArray toLf(QByteArray s)
{
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    return s;
}

QByteArray memBytes(GMimeStream* stream)
{
    GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return a ? QByteArray(reinterpret_cast<const char*>(a->data), static_cast<qsizetype>(a->len))
             : QByteArray();
}

QByteArray decodedContent(GMimePart* part)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return {};
    Ref<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(wrapper, mem.get());
    return memBytes(mem.get());
}

QString fromUtf8(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The whole file; false with the reason in *error when it cannot be opened or read to its end.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open %1: %2").arg(path, f.errorString());
        return false;
    }
    *bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// ---- RFC 2047 words ------------------------------------------------------------------------

bool isQLiteral(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*'
        || c == '+' || c == '-' || c == '/';
}

QByteArray qEncode(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ')
            out += '_';
        else if (isQLiteral(ch))
            out += ch;
        else {
            out += '=';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

QByteArray encodedWord(const QByteArray& bytes, const QByteArray& charset, MailMessage::HeaderEncoding form)
{
    const QByteArray payload = form == MailMessage::BEncoding ? bytes.toBase64() : qEncode(bytes);
    return "=?" + charset + (form == MailMessage::BEncoding ? "?B?" : "?Q?") + payload + "?=";
}

// Splits the text into encoded words of at most 75 characters each, never inside a character
// (each word is converted on its own, so stateful charsets end every word in their initial state).
// The first word also fits in what `firstLineUsed` characters (the header's name, ": ") leave of
// a 78-character line, since nothing can be folded before it.
bool encodeWords(const QString& text, const QString& charset, MailMessage::HeaderEncoding form,
    QByteArray* out, qsizetype firstLineUsed = 0)
{
    qsizetype limit = std::clamp<qsizetype>(kFoldAt - firstLineUsed, 20, 75);
    const QByteArray cs = charset.toLatin1();
    QList<uint> cps = text.toUcs4();
    QList<QByteArray> words;
    qsizetype start = 0;
    while (start < cps.size()) {
        QByteArray best;
        qsizetype end = start;
        while (end < cps.size()) {
            const QString chunk = QString::fromUcs4(
                reinterpret_cast<const char32_t*>(cps.constData() + start), end - start + 1);
            bool ok = false;
            const QByteArray bytes = Charsets::fromUnicode(chunk, charset, &ok);
            if (!ok)
                return false;
            const QByteArray word = encodedWord(bytes, cs, form);
            if (word.size() > limit && end > start)
                break;
            best = word;
            ++end;
            if (word.size() > limit)
                break;  // a single character that does not fit: written alone all the same
        }
        words.append(best);
        start = end;
        limit = 75;
    }
    *out = words.join(' ');
    return true;
}

// "Name: value" with the value folded at blanks into lines of at most 78 characters where the
// words allow. Values read from a file keep the folding they came with.
QByteArray foldHeader(const QByteArray& name, const QByteArray& raw)
{
    if (raw.contains('\n'))
        return raw;
    const QList<QByteArray> words = raw.split(' ');
    QByteArray out;
    qsizetype lineLen = name.size() + 2;
    bool first = true;
    for (const QByteArray& w : words) {
        if (first) {
            out += w;
            lineLen += w.size();
            first = false;
            continue;
        }
        if (lineLen + 1 + w.size() > kFoldAt && lineLen > 1 && !w.isEmpty()) {
            out += "\n ";
            lineLen = 1;
        } else {
            out += ' ';
            lineLen += 1;
        }
        out += w;
        lineLen += w.size();
    }
    return out;
}

bool linesFit(const QByteArray& name, const QByteArray& folded)
{
    const QList<QByteArray> lines = folded.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const qsizetype len = lines[i].size() + (i == 0 ? name.size() + 2 : 0);
        if (len > kMaxLine)
            return false;
    }
    return true;
}

// GMime joins the payloads of adjacent B words of one charset before decoding them, and stops at
// the padding of the first: "=?utf-8?B?0L4=?= =?utf-8?B?0YA=?=" reads as one letter. Such runs are
// given to it as one word (the blank between encoded words means nothing, so this is the same
// text).
QByteArray joinBWords(const QByteArray& flat)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?\\s]+)\\?[Bb]\\?([A-Za-z0-9+/=]*)\\?="));
    const QString text = QString::fromLatin1(flat);
    if (!text.contains(QLatin1String("?=")))
        return flat;
    QString out;
    qsizetype last = 0;
    QString runCharset;
    QByteArray runBytes;
    qsizetype runStart = -1, runEnd = -1;
    int runWords = 0;
    auto closeRun = [&] {
        if (runStart < 0)
            return;
        out += QStringView(text).mid(last, runStart - last);
        if (runWords > 1)
            out += QStringLiteral("=?") + runCharset + QStringLiteral("?B?")
                + QString::fromLatin1(runBytes.toBase64()) + QStringLiteral("?=");
        else
            out += QStringView(text).mid(runStart, runEnd - runStart);
        last = runEnd;
        runStart = -1;
        runWords = 0;
        runBytes.clear();
    };
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const bool adjacent = runStart >= 0 && m.captured(1).compare(runCharset, Qt::CaseInsensitive) == 0
            && QStringView(text).mid(runEnd, m.capturedStart() - runEnd).trimmed().isEmpty();
        if (!adjacent) {
            closeRun();
            runStart = m.capturedStart();
            runCharset = m.captured(1);
        }
        runBytes += QByteArray::fromBase64(m.captured(2).toLatin1());
        runEnd = m.capturedEnd();
        ++runWords;
    }
    closeRun();
    out += QStringView(text).mid(last);
    return out.toLatin1();
}

QByteArray unfold(QByteArray raw)
{
    raw.replace("\r\n", "\n");
    static const QRegularExpression fold(QStringLiteral("\n(?=[ \t])"));
    QString s = QString::fromLatin1(raw);
    s.remove(fold);
    return s.toLatin1();
}

// ---- local pictures of an HTML file ---------------------------------------------------------

bool isInsideFolder(const QString& canonicalFile, const QString& folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFolder.isEmpty())
        return false;
    const QString prefix =
        canonicalFolder.endsWith(QChar('/')) ? canonicalFolder : canonicalFolder + QChar('/');
    return canonicalFile.startsWith(prefix);
}

QString sniffImageType(const QByteArray& head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (head.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    if (head.startsWith("BM"))
        return QStringLiteral("image/bmp");
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return {};
}

QString detectHtmlCharset(const QByteArray& bytes)
{
    static const QRegularExpression re(
        QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_:.\\-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(bytes.left(8192)));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString newContentId()
{
    return QStringLiteral("part%1.%2@velmora.local")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar('0'))
        .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
}

// ---- building the MIME tree -----------------------------------------------------------------

// Quoted-printable of LF-separated text, lines of at most 76 characters. A text that does not end
// with a line break ends with a soft break, so that no line end is added to it on the way.
QByteArray quotedPrintable(const QByteArray& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size() * 11 / 10 + 16);
    // Written straight into the output, without a buffer per character: a mailing encodes every
    // recipient's bodies.
    const char* p = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start <= n) {
        const char* nl = static_cast<const char*>(memchr(p + start, '\n', static_cast<size_t>(n - start)));
        const qsizetype end = nl ? nl - p : n;
        const bool last = !nl;
        if (last && end == start)
            break;  // the text ended with a line break
        int col = 0;
        for (qsizetype i = start; i < end; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            const bool atEnd = i == end - 1;
            const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atEnd);
            const int width = literal ? 1 : 3;
            // Keep room for the soft break "=" unless this is the line's last piece.
            // The last piece of a text without a final line break ends in a soft break, which
            // must fit as well.
            if (col + width > (atEnd && !last ? 76 : 75)) {
                out += "=\n";
                col = 0;
            }
            if (literal) {
                out += static_cast<char>(c);
            } else {
                const char enc[3] = {'=', hex[c >> 4], hex[c & 15]};
                out.append(enc, 3);
            }
            col += width;
        }
        out += last ? "=\n" : "\n";
        if (last)
            break;
        start = end + 1;
    }
    return out;
}

GMimeContentEncoding gmimeEncoding(MailMessage::TransferEncoding e)
{
    return e == MailMessage::Base64 ? GMIME_CONTENT_ENCODING_BASE64 : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
}

// A text part in exactly the charset and transfer encoding asked for: the bytes are converted by
// us and handed over as a stream, so GMime neither picks a charset nor an encoding of its own.
GMimeObject* makeTextPart(const char* subtype, const QString& text, const QString& charset,
    MailMessage::TransferEncoding encoding, QString* error)
{
    const bool html = qstrcmp(subtype, "html") == 0;
    QString lf = toLf(text);
    // Charsets whose bytes are not ASCII-compatible (UTF-16) only survive Base64.
    const bool asciiCompatible = Charsets::fromUnicode(QStringLiteral("\n"), charset) == "\n";
    if (!asciiCompatible)
        encoding = MailMessage::Base64;
    // Base64 carries the canonical form of text, CR LF; quoted-printable gets LF lines, which
    // the CR LF output turns into CR LF line ends.
    if (encoding == MailMessage::Base64)
        lf.replace(QChar('\n'), QLatin1String("\r\n"));
    bool ok = false;
    const QByteArray bytes = Charsets::fromUnicode(
        lf, charset, &ok, html ? Charsets::Unencodable::HtmlReference : Charsets::Unencodable::QuestionMark);
    if (!ok) {
        *error = QStringLiteral("The text cannot be written in the charset %1").arg(charset);
        return nullptr;
    }
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    // Quoted-printable is encoded here, so that a text without a final line break keeps it off.
    const bool qp = encoding == MailMessage::QuotedPrintable;
    const QByteArray content = qp ? quotedPrintable(bytes) : bytes;
    Ref<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(content.constData(), static_cast<size_t>(content.size())));
    Ref<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(
        stream.get(), qp ? GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE : GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(part), wrapper.get());
    g_mime_text_part_set_charset(part, charset.toLatin1().constData());
    g_mime_part_set_content_encoding(GMIME_PART(part), gmimeEncoding(encoding));
    return GMIME_OBJECT(part);
}

GMimeObject* makeBinaryPart(const MailMessage::Attachment& a)
{
    QByteArray type = a.contentType.toLatin1();
    if (!type.contains('/'))
        type = "application/octet-stream";
    const QList<QByteArray> ts = type.split('/');
    GMimePart* part = g_mime_part_new_with_type(ts.value(0).constData(), ts.value(1).constData());
    Ref<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(a.data.constData(), static_cast<size_t>(a.data.size())));
    Ref<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(
        GMIME_OBJECT(part), a.isInline ? GMIME_DISPOSITION_INLINE : GMIME_DISPOSITION_ATTACHMENT);
    if (!a.fileName.isEmpty())
        g_mime_part_set_filename(part, a.fileName.toUtf8().constData());
    if (!a.contentId.isEmpty())
        g_mime_object_set_content_id(GMIME_OBJECT(part), a.contentId.toLatin1().constData());
    return GMIME_OBJECT(part);
}

GMimeObject* wrapMultipart(const char* subtype, const QList<GMimeObject*>& children)
{
    GMimeMultipart* mp = g_mime_multipart_new_with_subtype(subtype);
    for (GMimeObject* child : children) {
        g_mime_multipart_add(mp, child);
        g_object_unref(child);
    }
    return GMIME_OBJECT(mp);
}

}  // namespace

// ================================================================================================

MailMessage::MailMessage() = default;
MailMessage::~MailMessage() = default;

void MailMessage::clear()
{
    *this = MailMessage();
}

int MailMessage::codePage() const
{
    return Charsets::codePage(m_charset);
}

// ---- headers -----------------------------------------------------------------------------------

int MailMessage::findHeader(const QString& name) const
{
    // Names are ASCII; compared without a lower-cased copy of each, as this runs several times
    // for every message of a run.
    const QByteArray n = name.toLatin1();
    auto asciiLower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    for (int i = 0; i < m_headers.size(); ++i) {
        const QByteArray& h = m_headers[i].name;
        if (h.size() != n.size())
            continue;
        qsizetype k = 0;
        while (k < n.size() && asciiLower(h[k]) == asciiLower(n[k]))
            ++k;
        if (k == n.size())
            return i;
    }
    return -1;
}

bool MailMessage::hasHeader(const QString& name) const
{
    return findHeader(name) >= 0;
}

QStringList MailMessage::headerNames() const
{
    QStringList names;
    for (const Header& h : m_headers)
        names.append(QString::fromLatin1(h.name));
    return names;
}

QByteArray MailMessage::rawHeader(const QString& name) const
{
    const int i = findHeader(name);
    return i >= 0 ? m_headers[i].raw : QByteArray();
}

QString MailMessage::header(const QString& name) const
{
    const int i = findHeader(name);
    if (i < 0)
        return {};
    if (isAddressHeader(name)) {
        // Shown in the form setHeader() reads back: a name that holds a comma comes quoted.
        QList<AddressList::Item> items;
        if (AddressList::readHeader(joinBWords(unfold(m_headers[i].raw).trimmed()), &items))
            return AddressList::display(items);
    }
    return decodeHeader(m_headers[i].raw);
}

QString MailMessage::decodeHeader(const QByteArray& raw)
{
    GMimeLibrary::ensureInitialised();
    const QByteArray flat = joinBWords(unfold(raw).trimmed());
    char* decoded = g_mime_utils_header_decode_text(nullptr, flat.constData());
    const QString text = fromUtf8(decoded);
    g_free(decoded);
    return text;
}

bool MailMessage::setHeader(const QString& name, const QString& value)
{
    if (!isValidHeaderName(name) || isStructureHeader(name.toLatin1().toLower()) || hasLineBreakOrNul(value))
        return false;
    if (value.trimmed().isEmpty())
        return removeHeader(name), true;

    QByteArray raw;
    if (isAddressHeader(name)) {
        // Mailboxes are always rebuilt, ASCII ones too: a name with a comma must be quoted.
        QString cs = m_charset;
        if (!Charsets::hasConverter(cs) || !Charsets::canEncode(value, cs))
            cs = QStringLiteral("utf-8");
        bool cut = false;
        const QString built = buildAddressHeader(name, value, cs, QEncoding, &cut);
        if (built.isEmpty())
            return false;
        raw = built.toLatin1();
        for (qsizetype i = m_cutNames.size() - 1; i >= 0; --i) {
            if (m_cutNames[i].compare(name, Qt::CaseInsensitive) == 0)
                m_cutNames.removeAt(i);
        }
        if (cut)
            m_cutNames << name;
    } else if (isAscii(value)) {
        raw = value.toLatin1();
    } else {
        QString cs = m_charset;
        if (!Charsets::hasConverter(cs) || !Charsets::canEncode(value, cs))
            cs = QStringLiteral("utf-8");
        const QString encoded = encodeHeader(name, value, cs, QEncoding);
        if (encoded.isEmpty())
            return false;
        raw = encoded.toLatin1();
    }
    const int i = findHeader(name);
    if (i >= 0) {
        m_headers[i].raw = raw;
        // One value per name: later duplicates would contradict the one just set.
        for (int j = static_cast<int>(m_headers.size()) - 1; j > i; --j) {
            if (m_headers[j].name.toLower() == m_headers[i].name.toLower())
                m_headers.removeAt(j);
        }
    } else {
        m_headers.append({name.toLatin1(), raw});
    }
    return true;
}

bool MailMessage::removeHeader(const QString& name)
{
    bool removed = false;
    const QByteArray n = name.toLatin1().toLower();
    for (int i = static_cast<int>(m_headers.size()) - 1; i >= 0; --i) {
        if (m_headers[i].name.toLower() == n) {
            m_headers.removeAt(i);
            removed = true;
        }
    }
    return removed;
}

QString MailMessage::messageId() const
{
    QString id = header(QStringLiteral("Message-ID")).trimmed();
    if (id.startsWith(QChar('<')) && id.endsWith(QChar('>')))
        id = id.mid(1, id.size() - 2);
    return id;
}

QDateTime MailMessage::dateValue() const
{
    GMimeLibrary::ensureInitialised();
    const QByteArray raw = unfold(rawHeader(QStringLiteral("Date"))).trimmed();
    if (raw.isEmpty())
        return {};
    GDateTime* dt = g_mime_utils_header_decode_date(raw.constData());
    if (!dt)
        return {};
    const qint64 secs = g_date_time_to_unix(dt);
    const int offset = static_cast<int>(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
    g_date_time_unref(dt);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset);
}

QString MailMessage::encodeHeader(
    const QString& headerName, const QString& text, const QString& charset, HeaderEncoding form)
{
    if (hasLineBreakOrNul(text) || !Charsets::hasConverter(charset))
        return {};
    auto needsWords = [](const QString& s) { return !isAscii(s) || s.contains(QLatin1String("=?")); };
    auto encodePhrase = [&](const QString& phrase, QString* out) {
        QByteArray words;
        if (!encodeWords(phrase, charset, form, &words, headerName.size() + 2))
            return false;
        *out = QString::fromLatin1(words);
        return true;
    };

    if (!isAddressHeader(headerName)) {
        if (!needsWords(text))
            return text;
        QString out;
        return encodePhrase(text, &out) ? out : QString();
    }

    return buildAddressHeader(headerName, text, charset, form);
}

QString MailMessage::buildAddressHeader(const QString& headerName, const QString& text,
    const QString& charset, HeaderEncoding form, bool* nameCut)
{
    if (nameCut)
        *nameCut = false;
    // A header line holds at most 998 characters and folds only at blanks: a run of a name
    // without a blank must fit a line of its own with the quotes and separators around it (and,
    // on the first line, the header's name).
    const qsizetype longestRun = kMaxLine - headerName.size() - 8;
    auto fitName = [&](const QString& name) {
        QString out;
        qsizetype run = 0;
        bool cut = false;
        for (QChar c : name) {
            // A backslash or quote is written escaped, in two characters.
            run = c == QChar(' ') ? 0 : run + (c == QChar('\\') || c == QChar('"') ? 2 : 1);
            if (run > longestRun) {
                cut = true;
                continue;
            }
            out += c;
        }
        if (cut && nameCut)
            *nameCut = true;
        return cut ? out.trimmed() : name;
    };
    static const QRegularExpression encodedWords(
        QStringLiteral("^=\\?[^?\\s]+\\?[QqBb]\\?[^?\\s]*\\?=(\\s+=\\?[^?\\s]+\\?[QqBb]\\?[^?\\s]*\\?=)*$"));
    bool ok = true;
    bool first = true;
    auto phrase = [&](const QString& name, bool quoted, bool* quoteViaMailbox) -> QString {
        // A name already given as encoded words (by encodeHeader) stays as it is; a quoted name
        // is text, whatever it looks like.
        *quoteViaMailbox = false;
        const auto notFirstAfter = qScopeGuard([&] { first = false; });
        if (!quoted && encodedWords.match(name).hasMatch()) {
            bool fits = true;
            for (const QString& w : name.split(QChar(' '), Qt::SkipEmptyParts))
                fits = fits && w.size() <= 75;
            if (fits)
                return name;
            // Words longer than a header allows are written anew from their text.
            QByteArray words;
            const qsizetype used = first ? headerName.size() + 2 : 0;
            if (!encodeWords(decodeHeader(name.toLatin1()), charset, form, &words, used))
                ok = false;
            return QString::fromLatin1(words);
        }
        if (!isAscii(name) || name.contains(QLatin1String("=?"))) {
            QByteArray words;
            // Only the very first word shares its line with the header's name.
            const qsizetype used = first ? headerName.size() + 2 : 0;
            if (!encodeWords(name, charset, form, &words, used))
                ok = false;
            return QString::fromLatin1(words);
        }
        *quoteViaMailbox = true;
        return fitName(name);
    };
    auto mailbox = [&](const AddressList::Mailbox& mb) -> QString {
        // An address itself cannot be an encoded word, and what the wire rule refuses in it (a
        // blank, a bracket, a control character) would change what the header says.
        const MailAddress::Problem problem = MailAddress::check(mb.address);
        if (!isAscii(mb.address) || problem == MailAddress::Problem::LineBreak
            || problem == MailAddress::Problem::Control || problem == MailAddress::Problem::BlankOrBracket) {
            ok = false;
            return {};
        }
        if (mb.name.isEmpty()) {
            first = false;
            return mb.address;
        }
        bool plain = false;
        const QString p = phrase(mb.name, mb.quoted, &plain);
        if (!plain)
            return p + QStringLiteral(" <") + mb.address + QChar('>');
        if (p.isEmpty())
            return mb.address;
        // An ASCII name stays text: as it is when it is made of atoms, else a quoted string. It
        // never becomes an encoded word, whatever its length (a line may then exceed 78
        // characters, never 998).
        static const QRegularExpression atoms(
            QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+( [A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*$"));
        if (atoms.match(p).hasMatch())
            return p + QStringLiteral(" <") + mb.address + QChar('>');
        return QChar('"')
            + QString(p)
                  .replace(QChar('\\'), QLatin1String("\\\\"))
                  .replace(QChar('"'), QLatin1String("\\\""))
            + QStringLiteral("\" <") + mb.address + QChar('>');
    };
    auto groupText = [&](const QString& groupName) {
        bool plain = false;
        QString name = phrase(groupName, false, &plain);
        if (plain) {
            static const QRegularExpression atoms(QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~ -]*$"));
            if (!atoms.match(name).hasMatch())
                name = QChar('"')
                    + QString(name)
                          .replace(QChar('\\'), QLatin1String("\\\\"))
                          .replace(QChar('"'), QLatin1String("\\\""))
                    + QChar('"');
        }
        return name;
    };
    const QString out = AddressList::join(AddressList::parse(text), mailbox, groupText);
    return ok ? out : QString();
}

QString MailMessage::bareAddress(const QString& headerText)
{
    for (const AddressList::Item& item : AddressList::parse(headerText)) {
        for (const AddressList::Mailbox& mb : item.mailboxes) {
            if (MailAddress::soleAt(mb.address) >= 0)
                return mb.address;
        }
    }
    return {};
}

QString MailMessage::safeFileName(const QString& name)
{
    QString base = name;
    base.replace(QChar('\\'), QChar('/'));
    base = base.section(QChar('/'), -1);
    QString out;
    for (QChar c : base) {
        if (c.unicode() < 32 || c == QChar(0x7f) || c == QChar(':') || c == QChar('*') || c == QChar('?')
            || c == QChar('"') || c == QChar('<') || c == QChar('>') || c == QChar('|'))
            out += QChar('_');
        else
            out += c;
    }
    // Cut first (keeping the end, where the extension is), then strip: a cut made after the
    // strip could start the name with a dot again and hide the file.
    if (out.size() > 200)
        out = out.right(200);
    while (out.startsWith(QChar('.')) || out.startsWith(QChar(' ')))
        out.remove(0, 1);
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("attachment") : out;
}

// ---- load ----------------------------------------------------------------------------------------

namespace {

struct LoadState
{
    bool haveHtml = false, havePlain = false;
    QString html, plain;
    QString htmlCharset, plainCharset;
    MailMessage::TransferEncoding htmlEnc = MailMessage::QuotedPrintable;
    MailMessage::TransferEncoding plainEnc = MailMessage::QuotedPrintable;
    QList<MailMessage::Attachment> parts;
    QList<MailMessage::UnreadablePart> unreadable;
};

// Whether a part's content, as it stands in the file, is Base64 a decoder takes as it stands: the
// alphabet and line breaks or blanks only, padding only at the end, and no group of one character
// left over. Padding left out is taken: many writers drop it. The library's decoder skips whatever
// is not Base64, so damaged text decodes into other bytes, or none, without a word. The content is
// read in pieces: an attachment may be large.
bool isBase64Content(GMimePart* part)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    GMimeStream* raw = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
    if (!raw)
        return true;
    qsizetype count = 0;
    int padding = 0;
    bool valid = true;
    char buffer[16384];
    g_mime_stream_reset(raw);
    for (ssize_t n = 0; valid && (n = g_mime_stream_read(raw, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n && valid; ++i) {
            const char c = buffer[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                continue;
            if (c == '=')
                valid = ++padding <= 2;
            else
                valid = padding == 0
                    && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
                        || c == '/');
            ++count;
        }
    }
    g_mime_stream_reset(raw);
    return valid && (padding > 0 ? count % 4 == 0 : count % 4 != 1);
}

MailMessage::TransferEncoding ourEncoding(GMimePart* part)
{
    return g_mime_part_get_content_encoding(part) == GMIME_CONTENT_ENCODING_BASE64
        ? MailMessage::Base64
        : MailMessage::QuotedPrintable;
}

QString decodeText(const QByteArray& bytes, const QString& charset)
{
    if (!charset.isEmpty()) {
        bool ok = false;
        const QString t = Charsets::toUnicode(bytes, charset, &ok);
        if (ok)
            return t;
    }
    return Charsets::decodeUtf8OrWindows1252(bytes);
}

// `number` is the part's place, as mail programs number parts; empty for the message's body.
void walk(GMimeObject* obj, bool inRelated, LoadState& st, const QString& number = QString())
{
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        GMimeContentType* ct = g_mime_object_get_content_type(obj);
        const bool related =
            inRelated || g_ascii_strcasecmp(g_mime_content_type_get_media_subtype(ct), "related") == 0;
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            walk(g_mime_multipart_get_part(mp, i), related, st,
                number.isEmpty() ? QString::number(i + 1) : number + QChar('.') + QString::number(i + 1));
        return;
    }
    if (GMIME_IS_MESSAGE_PART(obj)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        if (!inner)
            return;
        Ref<GMimeStream> mem(g_mime_stream_mem_new());
        GMimeFormatOptions* fo = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(fo, GMIME_NEWLINE_FORMAT_DOS);
        g_mime_object_write_to_stream(GMIME_OBJECT(inner), fo, mem.get());
        g_mime_format_options_free(fo);
        MailMessage::Attachment a;
        a.fileName = QStringLiteral("message.eml");
        a.contentType = QStringLiteral("message/rfc822");
        a.data = memBytes(mem.get());
        st.parts.append(a);
        return;
    }
    if (!GMIME_IS_PART(obj))
        return;
    GMimePart* part = GMIME_PART(obj);
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    const QString type = fromUtf8(g_mime_content_type_get_media_type(ct)).toLower();
    const QString subtype = fromUtf8(g_mime_content_type_get_media_subtype(ct)).toLower();
    GMimeContentDisposition* disp = g_mime_object_get_content_disposition(obj);
    const bool attachmentDisposition = disp && g_mime_content_disposition_is_attachment(disp);
    const QString charset = fromUtf8(g_mime_content_type_get_parameter(ct, "charset")).trimmed();
    if (g_mime_part_get_content_encoding(part) == GMIME_CONTENT_ENCODING_BASE64 && !isBase64Content(part))
        st.unreadable.append(
            {number.isEmpty() ? QStringLiteral("1") : number, type + QChar('/') + subtype, charset});

    if (type == QLatin1String("text") && !attachmentDisposition) {
        if (subtype == QLatin1String("html") && !st.haveHtml) {
            st.haveHtml = true;
            st.html = toLf(decodeText(decodedContent(part), charset));
            st.htmlCharset = charset;
            st.htmlEnc = ourEncoding(part);
            return;
        }
        if (subtype == QLatin1String("plain") && !st.havePlain) {
            st.havePlain = true;
            st.plain = toLf(decodeText(decodedContent(part), charset));
            st.plainCharset = charset;
            st.plainEnc = ourEncoding(part);
            return;
        }
    }
    MailMessage::Attachment a;
    a.fileName = fromUtf8(g_mime_part_get_filename(part));
    a.contentType = type + QChar('/') + subtype;
    a.contentId = fromUtf8(g_mime_object_get_content_id(obj));
    a.isInline = !attachmentDisposition && (inRelated || !a.contentId.isEmpty());
    a.data = decodedContent(part);
    st.parts.append(a);
}

}  // namespace

namespace {

// Whether the header section ends with an empty line (any line end form): a file that ends inside
// its headers was cut.
bool hasEndOfHeaders(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        qsizetype j = i + 1;
        if (bytes[i] == '\r' && j < n && bytes[j] == '\n')
            ++j;
        if (j < n && (bytes[j] == '\n' || bytes[j] == '\r'))
            return true;
        if (i == 0)
            return true;  // an empty first line: no headers at all, the parser says so
    }
    return false;
}

// Whether every multipart boundary that is opened ("--b" on a line of its own) is also closed
// ("--b--"): the closing line is the last of a whole multipart, so a file without it was cut.
bool closesEveryMultipart(const QByteArray& bytes)
{
    static const QRegularExpression declared(
        QStringLiteral("boundary\\s*=\\s*(?:\"([^\"\\r\\n]+)\"|([^\\s;\"]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // Only the header lines of the parts declare boundaries; the scan reads the text once per
    // boundary, and a message declares a handful.
    const QString text = QString::fromLatin1(bytes);
    QSet<QString> seen;
    auto it = declared.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString b = m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2);
        if (b.isEmpty() || seen.contains(b))
            continue;
        seen.insert(b);
        // A boundary line starts a line (after LF, CR or at the very start).
        const QByteArray open = "--" + b.toLatin1();
        auto lineStart = [&](qsizetype from, const QByteArray& what) {
            for (qsizetype at = bytes.indexOf(what, from); at >= 0; at = bytes.indexOf(what, at + 1)) {
                if (at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r')
                    return at;
            }
            return qsizetype(-1);
        };
        const qsizetype first = lineStart(0, open);
        if (first < 0)
            continue;  // declared but never used (quoted in a text, say): nothing to close
        if (lineStart(first, open + "--") < 0)
            return false;
    }
    return true;
}

}  // namespace

bool MailMessage::loadFromFile(const QString& path)
{
    QByteArray bytes;
    QString error;
    if (!readWholeFile(path, &bytes, &error)) {
        clear();
        m_error = error;
        return false;
    }
    return loadFromBytes(bytes);
}

bool MailMessage::loadFromBytes(const QByteArray& bytes)
{
    GMimeLibrary::ensureInitialised();
    clear();
    if (bytes.trimmed().isEmpty()) {
        m_error = QStringLiteral("The file holds no message");
        return false;
    }
    Ref<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // The parser takes what it can of a cut file; the cut is noted, so that a caller that must
    // not take a part of a message for the whole one can refuse it.
    GMimeParserOptions* options = g_mime_parser_options_new();
    bool cut = false;
    g_mime_parser_options_set_warning_callback(
        options,
        [](gint64, GMimeParserWarning warning, const gchar*, gpointer data) {
            if (warning == GMIME_WARN_TRUNCATED_MESSAGE)
                *static_cast<bool*>(data) = true;
        },
        &cut);
    Ref<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), options));
    g_mime_parser_options_free(options);
    m_truncated = cut || !hasEndOfHeaders(bytes) || !closesEveryMultipart(bytes);
    if (!msg) {
        m_error = QStringLiteral("The file is not a MIME message");
        return false;
    }
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(msg.get()));
    const int n = g_mime_header_list_get_count(list);
    if (n == 0) {
        m_error = QStringLiteral("The file is not a MIME message: it has no headers");
        return false;
    }
    for (int i = 0; i < n; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const QByteArray name = g_mime_header_get_name(h);
        // A line GMime could not make a header of (an empty or odd name) is dropped: written
        // back it would start the file with a line no reader takes for a header.
        if (!isValidHeaderName(QString::fromLatin1(name)) || isStructureHeader(name.toLower()))
            continue;
        QByteArray raw = toLf(QByteArray(g_mime_header_get_raw_value(h)));
        while (raw.endsWith('\n'))
            raw.chop(1);
        while (raw.startsWith(' ') || raw.startsWith('\t'))
            raw.remove(0, 1);
        m_headers.append({name, raw});
    }

    LoadState st;
    if (GMimeObject* body = g_mime_message_get_mime_part(msg.get()))
        walk(body, false, st);
    if (st.haveHtml) {
        m_format = Html;
        m_body = st.html;
        m_bodyEncoding = st.htmlEnc;
        m_altBody = st.plain;
        m_altEncoding = st.plainEnc;
        m_charset = st.htmlCharset.isEmpty() ? st.plainCharset : st.htmlCharset;
    } else {
        m_format = PlainText;
        m_body = st.plain;
        m_bodyEncoding = st.plainEnc;
        m_charset = st.plainCharset;
    }
    m_parts = st.parts;
    m_unreadable = st.unreadable;
    m_error.clear();
    m_loadedSource = bytes;  // shared with the caller's copy, not copied
    if (!m_charset.isEmpty() && !Charsets::hasConverter(m_charset))
        m_loadedFingerprint = fingerprint();
    return true;
}

QByteArray MailMessage::fingerprint() const
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    auto add = [&h](const QByteArray& b) {
        const qint64 size = b.size();
        h.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        h.addData(b);
    };
    for (const Header& x : m_headers) {
        add(x.name);
        add(x.raw);
    }
    add(QByteArray::number(m_format) + ' ' + QByteArray::number(m_bodyEncoding) + ' '
        + QByteArray::number(m_altEncoding));
    add(m_body.toUtf8());
    add(m_altBody.toUtf8());
    add(m_charset.toUtf8());
    for (const Attachment& a : m_parts) {
        add(a.fileName.toUtf8());
        add(a.contentType.toUtf8());
        add(a.contentId.toUtf8());
        add(a.isInline ? "1" : "0");
        add(a.data);
    }
    return h.result();
}

// ---- save ----------------------------------------------------------------------------------------

QByteArray MailMessage::rawSource() const
{
    return buildSource(nullptr, nullptr);
}

namespace {

std::atomic<quint64> g_binaryPartsEncoded{0};

// The content of a text part as the message writes it: the part written alone, without its
// headers.
QByteArray textPartContent(GMimeObject* part)
{
    GMimeFormatOptions* fo = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(fo, GMIME_NEWLINE_FORMAT_DOS);
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    const gint64 written = g_mime_object_write_to_stream(part, fo, out.get());
    g_mime_format_options_free(fo);
    if (written < 0)
        return {};
    const QByteArray bytes = memBytes(out.get());
    const qsizetype at = bytes.indexOf("\r\n\r\n");
    return at < 0 ? QByteArray() : bytes.mid(at + 4);
}

}  // namespace

QByteArray MailMessage::foldedHeaderValue(const QByteArray& name, const QByteArray& raw)
{
    QByteArray folded = foldHeader(name, raw);
    // An address header is folded between its parts and never turned into encoded words as a
    // whole: its addresses would end up inside them. Its names were made to fit when it was set.
    if (!linesFit(name, folded) && !isAddressHeader(QString::fromLatin1(name))) {
        // A word too long for one line: as encoded words it can be split anywhere.
        QByteArray words;
        if (encodeWords(MailMessage::decodeHeader(raw), QStringLiteral("utf-8"), MailMessage::QEncoding,
                &words, name.size() + 2))
            folded = foldHeader(name, words);
    }
    return folded;
}

QByteArray MailMessage::writtenTextPart(bool alt) const
{
    const QString charset = m_charset.isEmpty() ? QStringLiteral("utf-8") : m_charset;
    QString error;
    GMimeObject* part = makeTextPart(!alt && m_format == Html ? "html" : "plain", alt ? m_altBody : m_body,
        charset, alt ? m_altEncoding : m_bodyEncoding, &error);
    if (!part)
        return {};
    const QByteArray content = textPartContent(part);
    g_object_unref(part);
    return content;
}

quint64 MailMessage::binaryPartsEncoded()
{
    return g_binaryPartsEncoded.load();
}

QByteArray MailMessage::newDateValue() const
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString date = QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss "));
    const int off = now.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(off < 0 ? QChar('-') : QChar('+'))
                             .arg(qAbs(off) / 60, 2, 10, QChar('0'))
                             .arg(qAbs(off) % 60, 2, 10, QChar('0'));
    return (date + zone).toLatin1();
}

QByteArray MailMessage::newMessageIdValue() const
{
    // A run writes an ID for every message from the same sender: the sender's domain is read
    // from the From line again only when that line, as stored, changes.
    thread_local QByteArray lastFrom;
    thread_local bool known = false;
    thread_local QString domain;
    const int at = findHeader(QStringLiteral("From"));
    const QByteArray fromRaw = at >= 0 ? m_headers[at].raw : QByteArray();
    if (!known || fromRaw != lastFrom) {
        domain = MailAddress::domainOf(bareAddress(from()));
        if (domain.isEmpty() || !isAscii(domain) || domain.contains(QChar('>')))
            domain = QStringLiteral("velmora.local");
        lastFrom = fromRaw;
        known = true;
    }
    return QStringLiteral("<%1.%2@%3>")
        .arg(QDateTime::currentMSecsSinceEpoch(), 0, 36)
        .arg(QRandomGenerator::global()->generate64(), 0, 36)
        .arg(domain)
        .toLatin1();
}

QByteArray MailMessage::buildSource(const QList<QByteArray>* openNames, QList<SlotToken>* tokens) const
{
    GMimeLibrary::ensureInitialised();
    m_error.clear();
    const QString charset = m_charset.isEmpty() ? QStringLiteral("utf-8") : m_charset;
    if (!Charsets::hasConverter(charset)) {
        if (tokens)
            return {};
        // A message loaded in a charset we cannot convert is written back as it came, as long
        // as nothing of it was changed: its text was only guessed at, never re-encoded.
        if (!m_loadedFingerprint.isEmpty() && fingerprint() == m_loadedFingerprint)
            return m_loadedSource;
        m_error = QStringLiteral("There is no converter for the charset %1").arg(charset);
        return {};
    }
    // A skeleton's open places are written as tokens no text of the message can hold.
    const QByteArray tokenStem = tokens
        ? QByteArray("VelmoraSlot") + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
        : QByteArray();
    auto newToken = [&](Skeleton::Slot kind, const QByteArray& header) {
        const QByteArray t = tokenStem + 'x' + QByteArray::number(tokens->size());
        tokens->append({kind, header, t});
        return t;
    };
    auto textPart = [&](const char* subtype, const QString& text, TransferEncoding enc, Skeleton::Slot kind) {
        GMimeObject* part = makeTextPart(subtype, text, charset, enc, &m_error);
        if (part && tokens) {
            // The content stands in as already encoded, so it is written as it is.
            const QByteArray t = newToken(kind, {}) + '\n';
            Ref<GMimeStream> stream(
                g_mime_stream_mem_new_with_buffer(t.constData(), static_cast<size_t>(t.size())));
            Ref<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(
                stream.get(), g_mime_part_get_content_encoding(GMIME_PART(part))));
            g_mime_part_set_content(GMIME_PART(part), wrapper.get());
        }
        return part;
    };

    // Body tree: [mixed: [alternative: plain, [related: html, inline...]], attachments...]
    QList<GMimeObject*> inlineParts, regularParts;
    for (const Attachment& a : m_parts) {
        (a.isInline && m_format == Html ? inlineParts : regularParts).append(makeBinaryPart(a));
        ++g_binaryPartsEncoded;
    }
    auto dropAll = [&] {
        for (GMimeObject* o : inlineParts + regularParts)
            g_object_unref(o);
    };

    GMimeObject* body = nullptr;
    if (m_format == Html) {
        GMimeObject* html = textPart("html", m_body, m_bodyEncoding, Skeleton::Slot::Body);
        if (!html)
            return dropAll(), QByteArray();
        if (!inlineParts.isEmpty()) {
            inlineParts.prepend(html);
            html = wrapMultipart("related", inlineParts);
            inlineParts.clear();
        }
        if (!m_altBody.isEmpty()) {
            GMimeObject* plain = textPart("plain", m_altBody, m_altEncoding, Skeleton::Slot::AltBody);
            if (!plain) {
                g_object_unref(html);
                return dropAll(), QByteArray();
            }
            body = wrapMultipart("alternative", {plain, html});
        } else {
            body = html;
        }
    } else {
        body = textPart("plain", m_body, m_bodyEncoding, Skeleton::Slot::Body);
        if (!body)
            return dropAll(), QByteArray();
    }
    if (!regularParts.isEmpty()) {
        regularParts.prepend(body);
        body = wrapMultipart("mixed", regularParts);
    }

    Ref<GMimeMessage> msg(g_mime_message_new(FALSE));
    GMimeObject* mobj = GMIME_OBJECT(msg.get());
    GMimeHeaderList* list = g_mime_object_get_header_list(mobj);
    auto appendRaw = [&](const QByteArray& name, const QByteArray& folded) {
        g_mime_object_append_header(mobj, name.constData(), "", nullptr);
        GMimeHeader* h = g_mime_header_list_get_header_at(list, g_mime_header_list_get_count(list) - 1);
        g_mime_header_set_raw_value(h, (" " + folded + "\n").constData());
    };
    for (const Header& h : m_headers) {
        if (tokens && openNames->contains(h.name.toLower()))
            appendRaw(h.name, newToken(Skeleton::Slot::Header, h.name));
        else
            appendRaw(h.name, foldedHeaderValue(h.name, h.raw));
    }
    // Every message written gets its own date and id unless the caller gave them.
    if (!hasHeader(QStringLiteral("Date")))
        appendRaw("Date",
            tokens ? newToken(Skeleton::Slot::Date, "Date") : foldedHeaderValue("Date", newDateValue()));
    if (!hasHeader(QStringLiteral("Message-ID")))
        appendRaw("Message-ID",
            tokens ? newToken(Skeleton::Slot::MessageId, "Message-ID")
                   : foldedHeaderValue("Message-ID", newMessageIdValue()));
    g_mime_object_append_header(mobj, "MIME-Version", "1.0", nullptr);
    g_mime_message_set_mime_part(msg.get(), body);
    g_object_unref(body);

    GMimeFormatOptions* fo = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(fo, GMIME_NEWLINE_FORMAT_DOS);
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    const gint64 written = g_mime_object_write_to_stream(mobj, fo, out.get());
    g_mime_format_options_free(fo);
    if (written < 0) {
        m_error = QStringLiteral("The message could not be written");
        return {};
    }
    return memBytes(out.get());
}

MailMessage::Skeleton MailMessage::skeleton(const QStringList& openHeaders) const
{
    return Skeleton::of(*this, openHeaders);
}

bool MailMessage::sameShapeAs(const MailMessage& o, const QList<QByteArray>& open) const
{
    if (m_format != o.m_format || m_bodyEncoding != o.m_bodyEncoding || m_altEncoding != o.m_altEncoding
        || m_charset != o.m_charset || m_altBody.isEmpty() != o.m_altBody.isEmpty())
        return false;
    if (m_parts.size() != o.m_parts.size())
        return false;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        const Attachment& a = m_parts[i];
        const Attachment& b = o.m_parts[i];
        if (a.fileName != b.fileName || a.contentType != b.contentType || a.contentId != b.contentId
            || a.isInline != b.isInline || (a.data.constData() != b.data.constData() && a.data != b.data))
            return false;
    }
    // The fixed headers the same and in the same order; an open header may be left out. The
    // names are compared without a lower-case copy of each: a message is compared for every
    // recipient of a run.
    const auto asciiLower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const auto sameName = [&](const QByteArray& a, const QByteArray& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
            return asciiLower(x) == asciiLower(y);
        });
    };
    // As open.contains(name.toLower()): an open name with an upper-case letter matches nothing.
    const auto isOpen = [&](const QByteArray& name) {
        return std::any_of(open.begin(), open.end(), [&](const QByteArray& n) {
            return sameName(name, n)
                && std::none_of(n.begin(), n.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        });
    };
    qsizetype j = 0;
    for (const Header& h : o.m_headers) {
        const bool hOpen = isOpen(h.name);
        while (j < m_headers.size() && isOpen(m_headers[j].name) && !sameName(m_headers[j].name, h.name))
            ++j;
        if (j >= m_headers.size() || m_headers[j].name != h.name || (!hOpen && m_headers[j].raw != h.raw))
            return false;
        ++j;
    }
    for (; j < m_headers.size(); ++j) {
        if (!isOpen(m_headers[j].name))
            return false;
    }
    return hasHeader(QStringLiteral("Date")) == o.hasHeader(QStringLiteral("Date"))
        && hasHeader(QStringLiteral("Message-ID")) == o.hasHeader(QStringLiteral("Message-ID"));
}

bool MailMessage::saveToFile(const QString& path) const
{
    const QByteArray bytes = rawSource();
    if (bytes.isEmpty())
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(path, f.errorString());
        f.cancelWriting();
        return false;
    }
    return true;
}

// ---- attachments ---------------------------------------------------------------------------------

bool MailMessage::addAttachment(const QString& path)
{
    Attachment a;
    if (!readWholeFile(path, &a.data, &m_error))
        return false;
    a.fileName = QFileInfo(path).fileName();
    a.contentType = QMimeDatabase().mimeTypeForFileNameAndData(path, a.data).name();
    a.isInline = false;
    m_parts.append(a);
    return true;
}

bool MailMessage::removeAttachment(int index)
{
    if (index < 0 || index >= m_parts.size())
        return false;
    m_parts.removeAt(index);
    return true;
}

bool MailMessage::removeAttachmentByName(const QString& fileName)
{
    bool removed = false;
    for (int i = static_cast<int>(m_parts.size()) - 1; i >= 0; --i) {
        if (!m_parts[i].isInline && m_parts[i].fileName == fileName) {
            m_parts.removeAt(i);
            removed = true;
        }
    }
    return removed;
}

void MailMessage::removeInlineParts()
{
    m_parts.removeIf([](const Attachment& a) { return a.isInline; });
}

bool MailMessage::saveAttachment(int index, const QString& folder) const
{
    if (index < 0 || index >= m_parts.size())
        return false;
    const Attachment& a = m_parts[index];
    QSaveFile f(QDir(folder).filePath(safeFileName(a.fileName)));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(a.data) != a.data.size())
        return f.cancelWriting(), false;
    return f.commit();
}

// ---- HTML import and extraction ----------------------------------------------------------------

bool MailMessage::importHtmlFile(const QString& path, bool embed, const QStringList& extraFolders)
{
    QByteArray bytes;
    if (!readWholeFile(path, &bytes, &m_error))
        return false;
    const QString declared = detectHtmlCharset(bytes);
    QString html;
    bool ok = false;
    if (!declared.isEmpty())
        html = Charsets::toUnicode(bytes, declared, &ok);
    if (!ok)
        html = Charsets::decodeUtf8OrWindows1252(bytes);
    return importHtmlText(html, declared, QFileInfo(path).absolutePath(), embed, extraFolders);
}

bool MailMessage::importHtmlText(const QString& text, const QString& charset, const QString& folder,
    bool embed, const QStringList& extraFolders)
{
    QString html = text;
    if (!charset.isEmpty() && Charsets::hasConverter(charset))
        m_charset = charset;

    removeInlineParts();
    if (embed) {
        const QString base = QDir(folder).absolutePath();
        QStringList folders = extraFolders;
        folders.prepend(base);
        QHash<QString, QString> cidByFile;
        static const QRegularExpression ref(
            QStringLiteral("(\\b(?:src|background)\\s*=\\s*)(\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"
                           "|(url\\(\\s*)(\"([^\"]*)\"|'([^']*)'|([^)\"'\\s]+))"),
            QRegularExpression::CaseInsensitiveOption);
        QString out;
        qsizetype last = 0;
        auto it = ref.globalMatch(html);
        while (it.hasNext()) {
            const auto m = it.next();
            const bool isUrl = m.capturedStart(6) >= 0;
            const int valueGroup = isUrl ? 7 : 2;
            QString value;
            for (int g = isUrl ? 8 : 3; g <= (isUrl ? 10 : 5); ++g) {
                if (m.capturedStart(g) >= 0) {
                    value = m.captured(g);
                    break;
                }
            }
            QString replacement;
            const QString decodedValue =
                CharacterReferences::decode(value.trimmed(), QChar(' '), CharacterReferences::Names::Text);
            const QUrl url(decodedValue);
            QString local;
            if (url.isLocalFile())
                local = url.toLocalFile();
            else if (url.scheme().isEmpty() || (url.scheme().size() == 1 && decodedValue.size() > 2))
                local = QUrl::fromPercentEncoding(decodedValue.section(QChar('?'), 0, 0).toUtf8());
            if (!local.isEmpty()) {
                const QString absolute = QDir(base).absoluteFilePath(local);
                const QFileInfo fi(absolute);
                const QString canonical = fi.canonicalFilePath();
                bool allowed = !canonical.isEmpty() && fi.isFile() && fi.size() <= kMaxEmbeddedImage;
                if (allowed) {
                    allowed = false;
                    for (const QString& folder : folders)
                        allowed = allowed || isInsideFolder(canonical, folder);
                }
                if (allowed) {
                    QString cid = cidByFile.value(canonical);
                    if (cid.isEmpty()) {
                        QFile img(canonical);
                        if (img.open(QIODevice::ReadOnly)) {
                            Attachment a;
                            a.data = img.readAll();
                            a.contentType = sniffImageType(a.data.left(16));
                            if (!a.contentType.isEmpty() && img.error() == QFileDevice::NoError) {
                                cid = newContentId();
                                a.contentId = cid;
                                a.fileName = fi.fileName();
                                a.isInline = true;
                                m_parts.append(a);
                                cidByFile.insert(canonical, cid);
                            }
                        }
                    }
                    if (!cid.isEmpty())
                        replacement = QStringLiteral("cid:") + cid;
                }
            }
            out += html.mid(last, m.capturedStart(valueGroup) - last);
            if (replacement.isEmpty()) {
                out += m.captured(valueGroup);
            } else {
                const QString quote = m.captured(valueGroup).left(1);
                const bool quoted = quote == QLatin1String("\"") || quote == QLatin1String("'");
                out += quoted ? quote + replacement + quote : replacement;
            }
            last = m.capturedEnd(valueGroup);
        }
        out += html.mid(last);
        html = out;
    }
    m_format = Html;
    m_body = toLf(html);
    m_error.clear();
    return true;
}

bool MailMessage::importTextFileAsAltBody(const QString& path)
{
    QByteArray bytes;
    if (!readWholeFile(path, &bytes, &m_error))
        return false;
    m_altBody = toLf(Charsets::decodeUtf8OrWindows1252(bytes));
    return true;
}

QString MailMessage::htmlWithInlinePartsExtracted(const QString& folder, const QString& subFolder) const
{
    const QString sub = safeFileName(subFolder);
    QDir dir(folder);
    if (!dir.mkpath(sub)) {
        m_error = QStringLiteral("Cannot create the folder %1").arg(dir.filePath(sub));
        return {};
    }
    const QString html = m_body;
    QSet<QString> used;
    QHash<QString, QString> targets;  // Content-ID, lower case -> the file's reference
    for (const Attachment& a : m_parts) {
        if (!a.isInline)
            continue;
        QString name = safeFileName(a.fileName.isEmpty() ? QStringLiteral("image") : a.fileName);
        const QString stem = QFileInfo(name).completeBaseName();
        const QString suffix = QFileInfo(name).suffix();
        for (int n = 2; used.contains(name.toLower()); ++n)
            name = suffix.isEmpty() ? QStringLiteral("%1-%2").arg(stem).arg(n)
                                    : QStringLiteral("%1-%2.%3").arg(stem).arg(n).arg(suffix);
        used.insert(name.toLower());
        QSaveFile f(dir.filePath(sub + QChar('/') + name));
        if (!f.open(QIODevice::WriteOnly) || f.write(a.data) != a.data.size() || !f.commit()) {
            m_error = QStringLiteral("Cannot write %1").arg(f.fileName());
            return {};
        }
        if (!a.contentId.isEmpty()) {
            const QString target =
                QString::fromUtf8(QUrl::toPercentEncoding(sub) + '/' + QUrl::toPercentEncoding(name));
            targets.insert(a.contentId.toLower(), target);
        }
    }
    if (targets.isEmpty())
        return html;
    // Whole references only: "cid:img1" must not rewrite the start of "cid:img10". A reference
    // is an attribute value (quoted or not) or a CSS url(), percent-encoded or not.
    static const QRegularExpression ref(QStringLiteral("(?<=[\"'=(])cid:([^\"'\\s>)]+)(?=[\"'\\s>)])"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto it = ref.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString id = m.captured(1);
        auto found = targets.constFind(id.toLower());
        if (found == targets.constEnd())
            found = targets.constFind(QUrl::fromPercentEncoding(id.toUtf8()).toLower());
        if (found == targets.constEnd())
            continue;
        out += QStringView(html).mid(last, m.capturedStart() - last);
        out += *found;
        last = m.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
}

QString MailMessage::textFromHtml(const QString& html)
{
    return HtmlToText::convert(html);
}
