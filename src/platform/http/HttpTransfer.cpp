#include "HttpTransfer.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QVariant>

#include <algorithm>

namespace {

constexpr qint64 kSinkReadBuffer = 1024 * 1024;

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
    if (QNetworkReply* reply = m_reply.data()) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

QNetworkAccessManager* HttpTransfer::manager()
{
    // One manager per thread, so its connection cache is shared by every request of that thread.
    thread_local QPointer<QNetworkAccessManager> manager;
    if (manager.isNull()) {
        QObject* owner = QThread::currentThread() == qApp->thread() ? static_cast<QObject*>(qApp) : nullptr;
        manager = new QNetworkAccessManager(owner);
    }
    return manager.data();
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
    if (isRunning()) {
        abort();
    }
    m_options = options;
    m_options.timeoutMs = std::max(1, options.timeoutMs);
    m_options.maxBytes = std::max<qint64>(0, options.maxBytes);
    m_options.maxRedirects = method == "POST" ? 0 : std::max(0, options.maxRedirects);
    m_sink = sink;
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

    if (!isAllowedUrl(url)) {
        m_error = Error::BadAddress;
        m_errorString = QStringLiteral("Not an http or https address: %1").arg(url.toDisplayString());
        return false;
    }
    send(url);
    m_timer.start(m_options.timeoutMs);
    return true;
}

void HttpTransfer::send(const QUrl& url)
{
    QNetworkRequest request(url);
    // The network layer follows nothing: every hop is judged in followRedirect().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Bodies come as they are, so their length is the one announced and the cap counts what the
    // server sent.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!m_requestType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, m_requestType);
    }
    m_statusChecked = false;
    m_status = 0;
    m_announced = -1;
    m_contentType.clear();

    QNetworkReply* reply = m_method == "POST" ? manager()->post(request, m_requestBody) : manager()->get(request);
    // The network thread may run at most this far ahead of our reads, so memory stays within the
    // cap (plus this buffer) whatever the server sends. An answer with an announced length that
    // fits the cap is read at full speed; one without a length is held to the buffer.
    reply->setReadBufferSize(kSinkReadBuffer);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpTransfer::onMetaData);
    connect(reply, &QIODevice::readyRead, this, &HttpTransfer::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpTransfer::onFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64) {
        if (m_options.idleTimeout) {
            m_timer.start(m_options.timeoutMs);
        }
    });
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

bool HttpTransfer::acceptStatus()
{
    if (!m_reply) {
        return false;
    }
    if (!m_statusChecked) {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            return false;
        }
        m_status = status.toInt();
        m_statusChecked = true;
    }
    return m_status >= 200 && m_status < 300;
}

void HttpTransfer::onMetaData()
{
    if (!m_reply || m_failed) {
        return;
    }
    if (m_options.idleTimeout) {
        m_timer.start(m_options.timeoutMs);
    }
    m_statusChecked = false;
    if (!acceptStatus()) {
        return;   // a redirect about to be followed, or an error status: judged at the end
    }
    m_contentType = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    bool known = false;
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    m_announced = known && announced >= 0 ? announced : -1;
    if (known && announced > m_options.maxBytes) {
        fail(Error::TooLarge, QStringLiteral("The answer is larger than %1 bytes").arg(m_options.maxBytes));
        return;
    }
    if (m_announced > 0 && !m_hasSink) {
        m_body.reserve(m_announced);
        // The whole announced body fits the cap: no need to hold the network thread back.
        m_reply->setReadBufferSize(0);
    }
}

void HttpTransfer::onReadyRead()
{
    if (!m_reply || m_failed) {
        return;
    }
    if (m_options.idleTimeout) {
        m_timer.start(m_options.timeoutMs);
    }
    const qint64 available = m_reply->bytesAvailable();
    if (available <= 0) {
        return;
    }
    const QString tooLarge = QStringLiteral("The answer is larger than %1 bytes").arg(m_options.maxBytes);
    if (!acceptStatus()) {
        // The page of an error status or of a redirect is nobody's answer, but it is read (so the
        // connection can serve the next hop) and held to the same cap.
        m_discarded += available;
        if (m_discarded > m_options.maxBytes) {
            fail(Error::TooLarge, tooLarge);
            return;
        }
        m_scratch.resize(std::min<qint64>(available, kSinkReadBuffer));
        while (m_reply && m_reply->read(m_scratch.data(), m_scratch.size()) > 0) {
        }
        return;
    }
    if (m_received + available > m_options.maxBytes) {
        fail(Error::TooLarge, tooLarge);
        return;
    }
    if (m_hasSink) {
        const QByteArray piece = m_reply->readAll();
        m_received += piece.size();
        if (!m_sink || m_sink->write(piece) != piece.size()) {
            const QString why = m_sink ? m_sink->errorString() : QStringLiteral("The target file is gone");
            fail(Error::WriteFailed, why.isEmpty() ? QStringLiteral("The file could not be written") : why);
            return;
        }
    } else {
        // Straight into the body: one copy out of the network layer's buffer.
        const qsizetype old = m_body.size();
        m_body.resize(old + available);
        const qint64 got = m_reply->read(m_body.data() + old, available);
        m_body.resize(old + std::max<qint64>(0, got));
        if (got <= 0) {
            return;
        }
        m_received += got;
        if (m_observer) {
            m_observer(QByteArrayView(m_body.constData() + old, got));
        }
    }
    Q_EMIT progress(m_received, std::max<qint64>(0, m_announced));
}

bool HttpTransfer::followRedirect(QNetworkReply* reply)
{
    static const int kFollowed[] = {301, 302, 303, 307, 308};
    if (std::find(std::begin(kFollowed), std::end(kFollowed), m_status) == std::end(kFollowed)
        || m_options.maxRedirects <= 0) {
        return false;
    }
    const QByteArray location = reply->rawHeader("Location").trimmed();
    if (location.isEmpty()) {
        return false;   // a redirect to nowhere is the error status it carries
    }
    const QUrl next = m_currentUrl.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    const QString from = m_currentUrl.scheme().toLower();
    const QString to = next.scheme().toLower();
    if (!next.isValid()) {
        fail(Error::Redirect, QStringLiteral("Redirect refused: the target address is not valid: %1")
                                  .arg(QString::fromLatin1(location.left(200))));
    } else if (!isAllowedUrl(next)) {
        fail(Error::Redirect,
             QStringLiteral("Redirect refused: not an http or https address: %1").arg(next.toDisplayString()));
    } else if (from == QLatin1String("https") && to != QLatin1String("https")) {
        fail(Error::Redirect,
             QStringLiteral("Redirect refused: from https to plain http: %1").arg(next.toDisplayString()));
    } else if (m_redirects >= m_options.maxRedirects) {
        fail(Error::Redirect, QStringLiteral("Too many redirects (more than %1)").arg(m_options.maxRedirects));
    } else {
        ++m_redirects;
        m_currentUrl = next;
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
    QNetworkReply* reply = m_reply.data();
    if (!reply || m_failed) {
        return;
    }
    onReadyRead();
    if (m_failed) {
        return;
    }
    m_reply.clear();
    reply->disconnect(this);
    reply->deleteLater();
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if ((reply->error() == QNetworkReply::NoError || m_status >= 300) && followRedirect(reply)) {
        return;   // the next hop runs, or its refusal has been reported
    }
    m_timer.stop();
    if (m_status >= 300) {
        m_error = Error::HttpStatus;
        m_errorCode = m_status;
        m_errorString = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
        if (m_errorString.isEmpty()) {
            m_errorString = QStringLiteral("HTTP status %1").arg(m_status);
        }
        m_body.clear();
    } else if (reply->error() != QNetworkReply::NoError || m_status < 200) {
        m_error = Error::Network;
        m_errorCode = static_cast<int>(reply->error());
        m_errorString = reply->errorString();
        m_body.clear();
    } else if (m_announced >= 0 && m_received != m_announced) {
        m_error = Error::Incomplete;
        m_errorString = QStringLiteral("The answer ended after %1 of its %2 bytes").arg(m_received).arg(m_announced);
        m_body.clear();
    } else if (m_announced >= 0) {
        m_endConfirmed = true;
    } else {
        const bool chunked = reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
        m_endNote = chunked ? QStringLiteral("The answer came in chunks without a length: its end cannot be told "
                                             "from a connection that broke off")
                            : QStringLiteral("The answer came without a length, up to the close of the "
                                             "connection: its end cannot be told from a connection that broke off");
    }
    m_elapsedMs = m_clock.elapsed();
    Q_EMIT finished();
}

void HttpTransfer::fail(Error error, const QString& text, int code)
{
    m_failed = true;
    m_timer.stop();
    m_error = error;
    m_errorString = text;
    m_errorCode = code;
    m_body.clear();
    m_endConfirmed = false;
    m_endNote.clear();
    if (QNetworkReply* reply = m_reply.data()) {
        m_reply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_elapsedMs = m_clock.elapsed();
    Q_EMIT finished();
}
