/*
 * Runs one HTTP/1.1 exchange over a plain or TLS socket and hands the body out piece by piece
 * through signals. start() builds the request and queues the connection; onConnected() then writes
 * it, and onReadyRead() passes what arrives to feed(), a state machine that goes from the head to
 * a body framed by length, by chunks or by the close. When the stream ends first, atEndOfStream()
 * judges from the state reached whether the answer counts as whole, cut or broken. An exchange
 * ends through succeed() or failWith(), which emit finished(), or silently through abort() or
 * destruction; m_ended then stops the steps still on the call stack.
 */
#include "HttpWire.h"

#include <QNetworkReply>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Strips spaces and tabs only, so a stray CR or other control byte stays in the value and can fail
// the checks after it. The result is a view into the caller's bytes and lives no longer than they
// do.
QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front())) {
        v = v.sliced(1);
    }
    while (!v.isEmpty() && isBlank(v.back())) {
        v.chop(1);
    }
    return v;
}

// Field names and coding names are compared without regard to case, as HTTP requires:
// "content-length" matches "Content-Length".
bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A server's bytes in an error text: printable ASCII as it is, the rest written out, and cut short.
QString shown(QByteArrayView bytes)
{
    // The limit of 40 counts input bytes, not output characters: a line feed becomes the four
    // characters \x0a, so 40 such bytes give 160 characters before the dots.
    QString out;
    for (const char c : bytes.first(std::min<qsizetype>(bytes.size(), 40))) {
        const auto u = static_cast<unsigned char>(c);
        out += u >= 0x20 && u < 0x7f ? QString(QChar(u)) : QStringLiteral("\\x%1").arg(u, 2, 16, QChar('0'));
    }
    return bytes.size() > 40 ? out + QStringLiteral("...") : out;
}

// Turns socket errors into QNetworkReply numbers, the numbering failWith() takes. Errors without a
// case of their own become UnknownNetworkError, so their detail survives only in the error text.
int networkErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::UnknownNetworkError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

QString protocolError(const QString& what)
{
    return QStringLiteral("Protocol error: ") + what;
}

}  // namespace

HttpWire::HttpWire(QObject* parent)
    : QObject(parent)
{
}

// Sets m_ended first and emits nothing, so listeners get no finished() from an object being
// destroyed.
HttpWire::~HttpWire()
{
    m_ended = true;
    closeSocket();
}

// Builds the whole request in m_request before any connection exists; onConnected() sends it in
// one write. Nothing here resets the parsing state or m_ended, so every exchange needs an object
// of its own.
void HttpWire::start(
    const QUrl& url, const QByteArray& method, const QByteArray& body, const QByteArray& contentType)
{
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const int defaultPort = tls ? 443 : 80;
    const int port = url.port(defaultPort);
    m_host = url.host(QUrl::FullyEncoded);
    // QUrl gives an IPv6 host without brackets, but the Host field needs them to tell the address
    // from the port: "::1" with port 8080 becomes "[::1]:8080". The port is left out when it is
    // the scheme's default.
    QByteArray hostField = m_host.contains(QChar(':')) ? '[' + m_host.toLatin1() + ']' : m_host.toLatin1();
    if (port != defaultPort) {
        hostField += ':' + QByteArray::number(port);
    }
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/')) {
        target.prepend('/');
    }
    // "identity" asks for an uncompressed body, since nothing here decompresses one. "Connection:
    // close" asks the server to close after this answer, which is what ends a body sent without a
    // length or chunks.
    m_request = method + ' ' + target + " HTTP/1.1\r\nHost: " + hostField
        + "\r\nUser-Agent: Mozilla/5.0\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
    // A POST with an empty body still sends "Content-Length: 0", so the server need not wait for a
    // body.
    if (method == "POST" || !body.isEmpty()) {
        if (!contentType.isEmpty()) {
            m_request += "Content-Type: " + contentType + "\r\n";
        }
        m_request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    m_request += "\r\n" + body;

    if (tls) {
        auto* ssl = new QSslSocket(this);
        ssl->setPeerVerifyName(m_host);
        ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // The errors are only recorded for the text built in onSocketError(). Nothing tells the
        // socket to ignore them, so a certificate that does not verify makes the handshake fail.
        connect(ssl, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError>& errors) { m_sslErrors = errors; });
        // Waits for encrypted(), not connected(): the request must not be written before the
        // handshake has succeeded.
        connect(ssl, &QSslSocket::encrypted, this, &HttpWire::onConnected);
        m_socket = ssl;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &HttpWire::onConnected);
    }
    // The socket holds back what comes beyond this until the pieces before it are taken.
    m_socket->setReadBufferSize(ReadBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpWire::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpWire::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpWire::onDisconnected);
    // From the event loop, so that no signal comes from inside start(), whatever the socket
    // finds out at once.
    QMetaObject::invokeMethod(
        this,
        [this, port] {
            // abort() may have run between start() and this queued call; the socket is then
            // already gone.
            if (!m_socket || m_ended) {
                return;
            }
            if (auto* ssl = qobject_cast<QSslSocket*>(m_socket)) {
                ssl->connectToHostEncrypted(m_host, static_cast<quint16>(port));
            } else {
                m_socket->connectToHost(m_host, static_cast<quint16>(port));
            }
        },
        Qt::QueuedConnection);
}

// Ends the exchange without emitting finished(), so the caller has to do its own reporting.
void HttpWire::abort()
{
    m_ended = true;
    closeSocket();
}

// Returns the first field of that name. An absent field and one with an empty value both give an
// empty array, and repeated fields are not joined; takeHead() walks m_fields itself where repeats
// matter.
QByteArray HttpWire::header(QByteArrayView name) const
{
    for (const auto& field : m_fields) {
        if (sameName(field.first, name)) {
            return field.second;
        }
    }
    return QByteArray();
}

void HttpWire::onConnected()
{
    if (m_socket && !m_ended) {
        m_socket->write(m_request);
    }
}

// Drains the socket in pieces of at most ReadBufferBytes. It is also called from onSocketError()
// and onDisconnected(), so that bytes still buffered at the close are parsed before the end is
// judged.
void HttpWire::onReadyRead()
{
    QByteArray piece;
    while (m_socket && !m_ended && m_socket->bytesAvailable() > 0) {
        piece.resize(std::min<qint64>(m_socket->bytesAvailable(), ReadBufferBytes));
        const qint64 got = m_socket->read(piece.data(), piece.size());
        if (got <= 0) {
            return;
        }
        // A slot may abort the exchange here, so m_ended is checked again before the bytes are
        // parsed. It must not delete this object outright, because members are read after the
        // signal returns; the same holds for the other signals.
        Q_EMIT activity();
        if (m_ended || !feed(piece.constData(), got)) {
            return;
        }
    }
}

void HttpWire::onSocketError()
{
    if (!m_socket || m_ended) {
        return;
    }
    // Taken before onReadyRead(), since parsing the remaining bytes may end the exchange and set
    // m_socket to null.
    const QAbstractSocket::SocketError error = m_socket->error();
    // What came before the close is read first: it may hold the end of the answer.
    onReadyRead();
    if (m_ended) {
        return;
    }
    // The peer closing is not a failure by itself: for a body that runs to the close it is the
    // normal end, so atEndOfStream() decides by state.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        atEndOfStream();
        return;
    }
    QString text = m_socket->errorString();
    if (error == QAbstractSocket::SslHandshakeFailedError) {
        QStringList reasons;
        for (const QSslError& e : std::as_const(m_sslErrors)) {
            reasons << e.errorString();
        }
        text = QStringLiteral("SSL handshake failed: ")
            + (reasons.isEmpty() ? text : reasons.join(QStringLiteral("; ")));
    }
    failWith(Failure::Network, networkErrorOf(error), text);
}

void HttpWire::onDisconnected()
{
    if (!m_socket || m_ended) {
        return;
    }
    // May follow onSocketError() for the same close; m_ended then makes this a no-op, so
    // finished() is not emitted twice.
    onReadyRead();
    if (!m_ended) {
        atEndOfStream();
    }
}

// Consumes a piece of the stream, which may be cut at any byte; what a state needs from earlier
// pieces is kept in members. Returns false once the exchange has ended, and the caller must then
// stop reading.
bool HttpWire::feed(const char* data, qint64 size)
{
    qint64 pos = 0;
    while (pos < size && !m_ended) {
        switch (m_state) {
        case Body::Head: {
            qint64 used = 0;
            if (!readHead(data + pos, size - pos, &used)) {
                return false;
            }
            pos += used;
            break;
        }
        case Body::Length:
        case Body::ChunkData: {
            // m_left is above zero in both states, because a zero length and a zero chunk are
            // handled before they are entered; each pass therefore makes progress.
            const qint64 n = std::min(m_left, size - pos);
            if (!emitPiece(data + pos, n)) {
                return false;
            }
            pos += n;
            m_left -= n;
            if (m_left == 0) {
                if (m_state == Body::Length) {
                    // Ends at the announced length without waiting for the close. Bytes beyond it
                    // are dropped.
                    succeed(End::Length);
                    return false;
                }
                m_state = Body::ChunkDataEnd;
                m_sawCr = false;
            }
            break;
        }
        case Body::ChunkDataEnd: {
            const char c = data[pos++];
            // Accepts CR LF or a bare LF after a chunk's data. A second CR or any other byte means
            // the chunk's size did not match its data.
            if (c == '\r' && !m_sawCr) {
                m_sawCr = true;
            } else if (c == '\n') {
                m_state = Body::ChunkSize;
            } else {
                failWith(Failure::Protocol, QNetworkReply::ProtocolFailure,
                    protocolError(QStringLiteral("a chunk of the answer is not followed by its line end")));
                return false;
            }
            break;
        }
        case Body::ChunkSize:
        case Body::Trailer: {
            // A line may be spread over several reads, so it gathers in m_line: "1a" and then
            // "3\r\n" give "1a3\r", and the CR is taken off below.
            const char* end = static_cast<const char*>(memchr(data + pos, '\n', size_t(size - pos)));
            const qint64 upTo = end ? end - data : size;
            m_line.append(data + pos, upTo - pos);
            pos = end ? upTo + 1 : size;
            // A size line has its own limit, while the trailers share one budget that shrinks with
            // each line. The check runs even when no line end has come, so an endless line cannot
            // grow m_line without bound.
            const int cap = m_state == Body::ChunkSize ? ChunkLineCap : TrailerCap - m_trailerBytes;
            if (m_line.size() > cap) {
                failWith(Failure::Protocol, QNetworkReply::ProtocolFailure,
                    protocolError(m_state == Body::ChunkSize
                            ? QStringLiteral("a chunk's size line is longer than %1 bytes").arg(ChunkLineCap)
                            : QStringLiteral("the answer's trailers are longer than %1 bytes")
                                  .arg(TrailerCap)));
                return false;
            }
            if (!end) {
                break;
            }
            QByteArrayView line(m_line);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            if (m_state == Body::ChunkSize) {
                if (!readChunkSize(line)) {
                    return false;
                }
            } else if (line.isEmpty()) {
                succeed(End::Chunks);
                return false;
            } else {
                // The added 1 is the LF, which is never stored in m_line; the CR is already
                // counted.
                m_trailerBytes += int(m_line.size()) + 1;
            }
            // Cleared only after use, since the view above points into it. atEndOfStream() also
            // relies on an empty m_line to recognise the boundary between chunks.
            m_line.clear();
            break;
        }
        case Body::Close:
            if (!emitPiece(data + pos, size - pos)) {
                return false;
            }
            pos = size;
            break;
        case Body::Done:
            return false;
        }
    }
    return !m_ended;
}

// Collects bytes until the head's empty line and sets used to how many of this piece belong to the
// head, so that feed() can parse the rest as body. Returns true while the head is incomplete, and
// false when the exchange has ended.
bool HttpWire::readHead(const char* data, qint64 size, qint64* used)
{
    const qsizetype before = m_head.size();
    m_head.append(data, size);
    // The head ends at its first empty line; a bare LF ends a line too.
    qsizetype end = -1;
    // Starts slightly before the new bytes, as the empty line may straddle two reads. If "HTTP/1.1
    // 200 OK\r\n\r" (18 bytes) is held and "\n" plus body arrives, end is 19 and used is 1.
    for (qsizetype i = std::max<qsizetype>(0, before - 3); i < m_head.size(); ++i) {
        if (m_head.at(i) != '\n') {
            continue;
        }
        if (i >= 1 && m_head.at(i - 1) == '\n') {
            end = i + 1;
            break;
        }
        if (i >= 2 && m_head.at(i - 1) == '\r' && m_head.at(i - 2) == '\n') {
            end = i + 1;
            break;
        }
    }
    if (end < 0) {
        *used = size;
        if (m_headBytes + m_head.size() > HeadCap) {
            failWith(Failure::Protocol, QNetworkReply::ProtocolFailure,
                protocolError(QStringLiteral("the answer's head is longer than %1 bytes").arg(HeadCap)));
            return false;
        }
        return true;
    }
    *used = end - before;
    m_head.truncate(end);
    // Adds up over interim heads too, so a server sending one 1xx answer after another still
    // reaches HeadCap.
    m_headBytes += int(end);
    if (m_headBytes > HeadCap) {
        failWith(Failure::Protocol, QNetworkReply::ProtocolFailure,
            protocolError(QStringLiteral("the answer's head is longer than %1 bytes").arg(HeadCap)));
        return false;
    }
    return takeHead();
}

// Checks a complete head, stores it and chooses how the body is framed. Returns true when feed()
// should go on, either with the body or with another head after an interim answer. False means the
// exchange has ended, which includes success for an answer without a body.
bool HttpWire::takeHead()
{
    const auto refuse = [this](const QString& what) {
        failWith(Failure::Protocol, QNetworkReply::ProtocolFailure, protocolError(what));
        return false;
    };
    // Parsed from a copy of its own: the views below point into it.
    const QByteArray head = std::exchange(m_head, QByteArray());
    QList<QByteArrayView> lines;
    {
        QByteArrayView rest(head);
        while (!rest.isEmpty()) {
            // Always found: readHead() cuts the head just after an LF, so what remains ends with
            // one.
            const qsizetype nl = rest.indexOf('\n');
            QByteArrayView line = rest.first(nl);
            rest = rest.sliced(nl + 1);
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            // Besides the final empty line, this skips an empty line sent ahead of the status
            // line.
            if (!line.isEmpty()) {
                lines << line;
            }
        }
    }
    if (lines.isEmpty()) {
        return refuse(QStringLiteral("the answer has an empty head"));
    }
    // "HTTP/1.1 200 OK": the version, a three-digit status, the reason phrase.
    const QByteArrayView first = lines.first();
    const bool statusLine = first.size() >= 12 && first.startsWith("HTTP/") && std::isdigit(uchar(first[5]))
        && first[6] == '.' && std::isdigit(uchar(first[7])) && first[8] == ' '
        && std::all_of(first.begin() + 9, first.begin() + 12, [](char c) { return std::isdigit(uchar(c)); })
        && (first.size() == 12 || first[12] == ' ');
    if (!statusLine) {
        return refuse(
            QStringLiteral("the answer does not begin with a status line: \"%1\"").arg(shown(first)));
    }
    const int status = first.sliced(9, 3).toInt();
    QList<QPair<QByteArray, QByteArray>> fields;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        if (isBlank(line.front())) {
            // An old-style continuation of the field above.
            if (fields.isEmpty()) {
                return refuse(QStringLiteral("the answer's head begins with a continuation line"));
            }
            fields.last().second += ' ' + trimmed(line).toByteArray();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A missing colon and a colon in first place both give an empty name, which is refused.
        // The name may hold no blank either, so "Content-Length : 5" is refused instead of being
        // read as some other field.
        const QByteArrayView name = colon > 0 ? line.first(colon) : QByteArrayView();
        if (name.isEmpty() || std::any_of(name.begin(), name.end(), [](char c) {
                return uchar(c) <= 0x20 || uchar(c) >= 0x7f;
            })) {
            return refuse(QStringLiteral("a line of the answer's head is no field: \"%1\"").arg(shown(line)));
        }
        fields.append({name.toByteArray(), trimmed(line.sliced(colon + 1)).toByteArray()});
    }
    if (status >= 100 && status < 200) {
        if (status == 101) {
            return refuse(QStringLiteral("the server switched protocols unasked"));
        }
        // The state is still Head and nothing was stored, so an interim status or its fields never
        // show up as the answer's.
        return true;  // an interim answer: the real one follows
    }
    m_status = status;
    m_reason = first.size() > 13 ? first.sliced(13).toByteArray() : QByteArray();
    m_fields = fields;

    QByteArray codings;
    QList<QByteArray> lengths;
    for (const auto& field : std::as_const(m_fields)) {
        if (sameName(field.first, "Transfer-Encoding")) {
            // Repeated fields count as one list in order: "gzip" followed by "chunked" becomes
            // "gzip,chunked", whose last coding decides the framing.
            codings += (codings.isEmpty() ? "" : ",") + field.second;
        } else if (sameName(field.first, "Content-Length")) {
            for (const QByteArray& part : field.second.split(',')) {
                lengths << trimmed(part).toByteArray();
            }
        }
    }
    // The order of the tests is the precedence: 204 and 304 have no body whatever their fields
    // say, Transfer-Encoding overrides Content-Length, and with neither the body runs to the
    // close.
    enum class Framing { None, Length, Chunks, Close } framing = Framing::Close;
    if (status == 204 || status == 304) {
        framing = Framing::None;
    } else if (!codings.isEmpty()) {
        // Chunked when it is the last coding; any other coding runs to the close.
        const QList<QByteArray> list = codings.split(',');
        framing = sameName(trimmed(list.last()), "chunked") ? Framing::Chunks : Framing::Close;
    } else if (!lengths.isEmpty()) {
        for (const QByteArray& v : std::as_const(lengths)) {
            // Eighteen digits stay below the qint64 limit of about 9.2e18, so the conversion
            // cannot overflow. Lengths are compared as text: "5, 5" passes, while "5, 6" and "5,
            // 05" are refused.
            const bool digits = !v.isEmpty() && v.size() <= 18
                && std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(uchar(c)); });
            // Two different lengths leave the body's end to a guess.
            if (!digits || v != lengths.first()) {
                return refuse(QStringLiteral("the answer's Content-Length \"%1\" is no length")
                                  .arg(shown(header("Content-Length"))));
            }
        }
        framing = Framing::Length;
        m_length = lengths.first().toLongLong();
    }
    m_chunked = framing == Framing::Chunks;
    m_headDone = true;
    Q_EMIT headArrived();
    // A slot of headArrived() may have aborted after seeing the status or length; no body state
    // may be entered then.
    if (m_ended) {
        return false;
    }
    switch (framing) {
    case Framing::None:
        m_length = 0;
        // With no body to wait for, the answer is complete at once, and a later close must not be
        // taken for a cut.
        succeed(End::Length);
        return false;
    case Framing::Length:
        if (m_length == 0) {
            succeed(End::Length);
            return false;
        }
        m_state = Body::Length;
        m_left = m_length;
        break;
    case Framing::Chunks:
        m_state = Body::ChunkSize;
        m_line.clear();
        break;
    case Framing::Close:
        m_state = Body::Close;
        break;
    }
    return true;
}

// Reads the size digit by digit and sets the next state: data for a size above zero, trailers for
// zero. "1a3" goes 1, 26, 419.
bool HttpWire::readChunkSize(QByteArrayView line)
{
    const auto refuse = [this](const QString& what) {
        failWith(Failure::Protocol, QNetworkReply::ProtocolFailure, protocolError(what));
        return false;
    };
    // "1a3;name=value": the size in hexadecimal, then extensions, which carry nothing for us.
    const qsizetype semicolon = line.indexOf(';');
    const QByteArrayView size = trimmed(semicolon >= 0 ? line.first(semicolon) : line);
    if (size.isEmpty()) {
        return refuse(QStringLiteral("a chunk's size line holds no size: \"%1\"").arg(shown(line)));
    }
    qint64 value = 0;
    for (const char c : size) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return refuse(QStringLiteral("a chunk's size \"%1\" is no hexadecimal number").arg(shown(size)));
        }
        // Checked before multiplying, as signed overflow is undefined. The limit is 2^59 - 1;
        // times 16 plus a digit of 15 gives exactly the largest qint64, so no valid size is turned
        // away.
        if (value > (std::numeric_limits<qint64>::max() >> 4)) {
            return refuse(QStringLiteral("a chunk's size \"%1\" overflows").arg(shown(size)));
        }
        value = value * 16 + digit;
    }
    if (value == 0) {
        m_state = Body::Trailer;
        m_trailerBytes = 0;
    } else {
        m_state = Body::ChunkData;
        m_left = value;
    }
    return true;
}

// The view points into onReadyRead()'s buffer and holds only during the signal; a slot that wants
// the bytes later must copy them. Returns false when a slot ended the exchange.
bool HttpWire::emitPiece(const char* data, qint64 size)
{
    if (size <= 0) {
        return true;
    }
    m_bodyBytes += size;
    Q_EMIT bodyPiece(QByteArrayView(data, size));
    return !m_ended;
}

// Judges a closed stream by the state reached, so it must run after the buffered bytes have been
// parsed.
void HttpWire::atEndOfStream()
{
    switch (m_state) {
    case Body::Head:
        failWith(Failure::Network, QNetworkReply::RemoteHostClosedError,
            m_head.isEmpty() && m_headBytes == 0
                ? QStringLiteral("Connection closed")
                : QStringLiteral("Connection closed inside the answer's head"));
        break;
    case Body::Length:
        failWith(Failure::Incomplete, 0,
            QStringLiteral("The answer ended after %1 of its %2 bytes").arg(m_bodyBytes).arg(m_length));
        break;
    case Body::ChunkData:
        failWith(Failure::Incomplete, 0,
            QStringLiteral("The answer ended inside a chunk, after %1 bytes of its body").arg(m_bodyBytes));
        break;
    case Body::ChunkSize:
        // An empty line buffer means the stream stopped exactly between chunks: all data announced
        // so far came, but not the last chunk. A partial size line shows that more was on its way.
        if (m_line.isEmpty()) {
            succeed(End::ChunksCut);
        } else {
            failWith(Failure::Incomplete, 0,
                QStringLiteral("The answer ended inside a chunk's size line, after %1 bytes of its body")
                    .arg(m_bodyBytes));
        }
        break;
    case Body::ChunkDataEnd:
    case Body::Trailer:
        // Every announced body byte has arrived in these two states; only a line end or the end of
        // the trailers is missing. The answer therefore succeeds, marked as cut.
        succeed(End::ChunksCut);
        break;
    case Body::Close:
        succeed(End::Close);
        break;
    case Body::Done:
        break;
    }
}

// Sets the outcome and closes the socket before emitting, so that slots of finished() see the
// final state.
void HttpWire::succeed(End end)
{
    m_ended = true;
    m_end = end;
    m_state = Body::Done;
    closeSocket();
    Q_EMIT finished();
}

void HttpWire::failWith(Failure failure, int networkError, const QString& text)
{
    m_ended = true;
    m_failure = failure;
    m_networkError = networkError;
    m_errorString = text;
    m_end = End::None;
    m_state = Body::Done;
    closeSocket();
    Q_EMIT finished();
}

void HttpWire::closeSocket()
{
    // May run inside one of the socket's own signals, hence deleteLater(). m_socket is cleared and
    // the signals are disconnected before abort(), because abort() can emit disconnected() and
    // would otherwise call back into this object.
    if (QTcpSocket* socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}
