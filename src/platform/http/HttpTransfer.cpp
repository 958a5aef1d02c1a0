/*
 * Runs a GET or POST over an HttpWire, holds the answer to a byte cap and a time limit, and keeps
 * the outcome for the caller to read. begin() resets the state and send() makes a fresh wire for
 * each hop, so a followed redirect is a new wire under the same transfer. The wire's head, body
 * and end signals lead to onMetaData(), onPiece() and onFinished(). A started transfer ends either
 * in onFinished(), which judges the whole answer, or in fail(), which cuts it short; both stop the
 * timer, record the elapsed time and emit finished().
 */
#include "HttpTransfer.h"

#include <QIODevice>

#include <algorithm>

#include "HttpWire.h"

namespace {

bool isHttpScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

HttpTransfer::HttpTransfer(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early: a one-second limit would end the wait at 950 ms.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HttpTransfer::onTimer);
}

HttpTransfer::~HttpTransfer()
{
    if (HttpWire* wire = m_wire.data()) {
        // Disconnecting comes first, so that nothing the wire signals while aborting reaches an
        // object being destroyed.
        wire->disconnect(this);
        wire->abort();
        wire->deleteLater();
    }
}

bool HttpTransfer::isAllowedUrl(const QUrl& url)
{
    return url.isValid() && isHttpScheme(url.scheme().toLower()) && !url.host().isEmpty();
}

bool HttpTransfer::get(const QUrl& url, const Options& options, QIODevice* sink)
{
    return begin(url, QByteArrayLiteral("GET"), QByteArray(), QByteArray(), options, sink);
}

bool HttpTransfer::post(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
    const Options& options, QIODevice* sink)
{
    return begin(url, QByteArrayLiteral("POST"), body, contentType, options, sink);
}

bool HttpTransfer::begin(const QUrl& url, const QByteArray& method, const QByteArray& body,
    const QByteArray& contentType, const Options& options, QIODevice* sink)
{
    // The running transfer ends as Aborted, with its own finished(), before its state is
    // overwritten below.
    if (isRunning()) {
        abort();
    }
    m_options = options;
    // A limit of zero or less becomes 1 ms, and a negative cap becomes 0, which admits only an
    // empty body.
    m_options.timeoutMs = std::max(1, options.timeoutMs);
    m_options.maxBytes = std::max<qint64>(0, options.maxBytes);
    // A POST is never repeated at another address: with a limit of 0 followRedirect() declines,
    // and a 3xx answer ends as HttpStatus.
    m_options.maxRedirects = method == "POST" ? 0 : std::max(0, options.maxRedirects);
    m_sink = sink;
    // Remembered apart from the pointer, so a sink that vanishes midway is a write failure and the
    // rest does not go to m_body instead.
    m_hasSink = sink != nullptr;
    m_method = method;
    m_requestBody = body;
    m_requestType = contentType;
    m_error = Error::None;
    m_failed = false;
    m_statusChecked = false;
    m_status = 0;
    m_redirects = 0;
    m_errorString.clear();
    m_errorCode = 0;
    m_contentType.clear();
    m_body.clear();
    m_received = 0;
    m_discarded = 0;
    m_announced = -1;
    m_endConfirmed = false;
    m_endNote.clear();
    m_elapsedMs = 0;
    m_clock.start();
    m_currentUrl = url;

    // A refused address is reported by the return value and the error fields alone; finished() is
    // not emitted.
    if (!isAllowedUrl(url)) {
        m_error = Error::BadAddress;
        m_errorString = QStringLiteral("Not an http or https address: %1").arg(url.toDisplayString());
        return false;
    }
    send(url);
    // Started once for the whole transfer and not by send(), so without idleTimeout the redirects
    // share one limit.
    m_timer.start(m_options.timeoutMs);
    return true;
}

void HttpTransfer::send(const QUrl& url)
{
    m_statusChecked = false;
    m_status = 0;
    m_announced = -1;
    m_contentType.clear();

    auto* wire = new HttpWire(this);
    m_wire = wire;
    connect(wire, &HttpWire::headArrived, this, &HttpTransfer::onMetaData);
    connect(wire, &HttpWire::bodyPiece, this, &HttpTransfer::onPiece);
    connect(wire, &HttpWire::finished, this, &HttpTransfer::onFinished);
    connect(wire, &HttpWire::activity, this, [this] {
        // With idleTimeout each sign of activity restarts the countdown, which then limits the
        // silence and not the total time.
        if (m_options.idleTimeout) {
            m_timer.start(m_options.timeoutMs);
        }
    });
    // Bodies come as they are (no compression asked for), so their length is the one announced
    // and the cap counts what the server sent.
    wire->start(url, m_method, m_requestBody, m_requestType);
}

void HttpTransfer::abort()
{
    if (isRunning()) {
        fail(Error::Aborted, QStringLiteral("Operation canceled"));
    }
}

QByteArray HttpTransfer::takeBody()
{
    QByteArray out;
    out.swap(m_body);
    return out;
}

// True only for a 2xx status. The status is read from the wire once per head and then kept; before
// the head has arrived the answer is false and nothing is kept.
bool HttpTransfer::acceptStatus()
{
    if (!m_wire) {
        return false;
    }
    if (!m_statusChecked) {
        if (!m_wire->headReceived()) {
            return false;
        }
        m_status = m_wire->status();
        m_statusChecked = true;
    }
    return m_status >= 200 && m_status < 300;
}

void HttpTransfer::onMetaData()
{
    if (!m_wire || m_failed) {
        return;
    }
    m_statusChecked = false;
    if (!acceptStatus()) {
        return;  // a redirect about to be followed, or an error status: judged at the end
    }
    m_contentType = m_wire->header("Content-Type");
    m_announced = m_wire->contentLength();
    // An announced length over the cap ends the transfer before its body is taken: with a cap of
    // 1000, 1001 fails and 1000 passes. An unknown length (-1) passes here and is held to the cap
    // by onPiece().
    if (m_announced > m_options.maxBytes) {
        fail(Error::TooLarge, QStringLiteral("The answer is larger than %1 bytes").arg(m_options.maxBytes));
        return;
    }
    if (m_announced > 0 && !m_hasSink) {
        m_body.reserve(m_announced);
    }
}

void HttpTransfer::onPiece(QByteArrayView piece)
{
    if (!m_wire || m_failed) {
        return;
    }
    const qint64 size = piece.size();
    const QString tooLarge = QStringLiteral("The answer is larger than %1 bytes").arg(m_options.maxBytes);
    if (!acceptStatus()) {
        // The page of an error status or of a redirect is nobody's answer, but it is read (to its
        // end, so the status is judged on a whole answer) and held to the same cap.
        m_discarded += size;
        if (m_discarded > m_options.maxBytes) {
            fail(Error::TooLarge, tooLarge);
        }
        return;
    }
    // Checked before the piece is stored: with a cap of 1000 and 900 received, a piece of 101
    // bytes fails and none of it reaches the sink or the body.
    if (m_received + size > m_options.maxBytes) {
        fail(Error::TooLarge, tooLarge);
        return;
    }
    if (m_hasSink) {
        m_received += size;
        // A short write counts as a failure. Bytes written earlier stay in the sink, as fail()
        // clears only m_body.
        if (!m_sink || m_sink->write(piece.data(), size) != size) {
            const QString why = m_sink ? m_sink->errorString() : QStringLiteral("The target file is gone");
            fail(Error::WriteFailed, why.isEmpty() ? QStringLiteral("The file could not be written") : why);
            return;
        }
    } else {
        const qsizetype old = m_body.size();
        m_body.append(piece.data(), size);
        m_received += size;
        if (m_observer) {
            // The view points into m_body, so it holds only until the body next changes.
            m_observer(QByteArrayView(m_body.constData() + old, size));
        }
    }
    Q_EMIT progress(m_received, std::max<qint64>(0, m_announced));
}

// True means the answer is dealt with: the next hop was sent, or fail() has already emitted
// finished(). False leaves the status for onFinished() to judge.
bool HttpTransfer::followRedirect(const HttpWire& wire)
{
    static const int kFollowed[] = {301, 302, 303, 307, 308};
    if (std::find(std::begin(kFollowed), std::end(kFollowed), m_status) == std::end(kFollowed)
        || m_options.maxRedirects <= 0) {
        return false;
    }
    const QByteArray location = wire.header("Location").trimmed();
    if (location.isEmpty()) {
        return false;  // a redirect to nowhere is the error status it carries
    }
    // Location may be relative, so it is resolved against the address of the current hop, not the
    // first one.
    const QUrl next = m_currentUrl.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    const QString from = m_currentUrl.scheme().toLower();
    const QString to = next.scheme().toLower();
    if (!next.isValid()) {
        fail(Error::Redirect,
            QStringLiteral("Redirect refused: the target address is not valid: %1")
                .arg(QString::fromLatin1(location.left(200))));
    } else if (!isAllowedUrl(next)) {
        fail(Error::Redirect,
            QStringLiteral("Redirect refused: not an http or https address: %1").arg(next.toDisplayString()));
    } else if (from == QLatin1String("https") && to != QLatin1String("https")) {
        fail(Error::Redirect,
            QStringLiteral("Redirect refused: from https to plain http: %1").arg(next.toDisplayString()));
    } else if (m_redirects >= m_options.maxRedirects) {
        // With a limit of 3, three redirects are followed and the fourth fails.
        fail(
            Error::Redirect, QStringLiteral("Too many redirects (more than %1)").arg(m_options.maxRedirects));
    } else {
        ++m_redirects;
        m_currentUrl = next;
        // Each redirect's page is held to the cap on its own.
        m_discarded = 0;
        send(next);
    }
    return true;
}

void HttpTransfer::onTimer()
{
    if (isRunning()) {
        fail(Error::TimedOut, QStringLiteral("No answer within %1 ms").arg(m_options.timeoutMs));
    }
}

void HttpTransfer::onFinished()
{
    HttpWire* wire = m_wire.data();
    if (!wire || m_failed) {
        return;
    }
    // Cleared before followRedirect(), which may store the next hop's wire here. The old wire
    // stays readable below because deleteLater() waits for the event loop.
    m_wire.clear();
    wire->disconnect(this);
    wire->deleteLater();
    const bool answered = wire->headReceived();
    m_status = answered ? wire->status() : 0;
    // A redirect needs only its head, so it is followed even when its page broke off.
    if (answered && (wire->failure() == HttpWire::Failure::None || m_status >= 300)
        && followRedirect(*wire)) {
        return;  // the next hop runs, or its refusal has been reported
    }
    m_timer.stop();
    // An error status outranks a wire failure, so a 404 with a broken page is reported as 404.
    if (answered && m_status >= 300) {
        m_error = Error::HttpStatus;
        m_errorCode = m_status;
        m_errorString = QString::fromLatin1(wire->reasonPhrase()).trimmed();
        if (m_errorString.isEmpty()) {
            m_errorString = QStringLiteral("HTTP status %1").arg(m_status);
        }
        m_body.clear();
    } else if (wire->failure() != HttpWire::Failure::None) {
        switch (wire->failure()) {
        case HttpWire::Failure::Protocol:
            m_error = Error::Protocol;
            break;
        case HttpWire::Failure::Incomplete:
            m_error = Error::Incomplete;
            break;
        default:
            m_error = Error::Network;
            break;
        }
        m_errorCode = m_error == Error::Incomplete ? 0 : wire->networkError();
        m_errorString = wire->errorString();
        m_body.clear();
    } else if (m_announced >= 0 && m_received != m_announced) {
        m_error = Error::Incomplete;
        m_errorString =
            QStringLiteral("The answer ended after %1 of its %2 bytes").arg(m_received).arg(m_announced);
        m_body.clear();
    } else {
        // All these ends count as success; only a length or complete chunks confirm that the
        // answer is whole, and the others leave a note.
        switch (wire->end()) {
        case HttpWire::End::Length:
        case HttpWire::End::Chunks:
            m_endConfirmed = true;
            break;
        case HttpWire::End::ChunksCut:
            m_endNote =
                QStringLiteral("The answer came in chunks whose framing was cut off at a chunk's end: its "
                               "end cannot be told from a connection that broke off");
            break;
        default:
            m_endNote =
                QStringLiteral("The answer came without a length, up to the close of the connection: its "
                               "end cannot be told from a connection that broke off");
            break;
        }
    }
    m_elapsedMs = m_clock.elapsed();
    Q_EMIT finished();
}

void HttpTransfer::fail(Error error, const QString& text, int code)
{
    // Set first, so that later wire signals are ignored until begin() resets it.
    m_failed = true;
    m_timer.stop();
    m_error = error;
    m_errorString = text;
    m_errorCode = code;
    m_body.clear();
    m_endConfirmed = false;
    m_endNote.clear();
    if (HttpWire* wire = m_wire.data()) {
        // The wire is let go before it is aborted, so its end is not judged a second time by
        // onFinished().
        m_wire.clear();
        wire->disconnect(this);
        wire->abort();
        wire->deleteLater();
    }
    m_elapsedMs = m_clock.elapsed();
    Q_EMIT finished();
}
