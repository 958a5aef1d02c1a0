#include "HttpTransfer.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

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
    m_elapsedMs = 0;
    m_clock.start();
    m_currentUrl = url;

    if (!isAllowedUrl(url)) {
        m_error = Error::BadAddress;
        m_errorString = QStringLiteral("Not an http or https address: %1").arg(url.toDisplayString());
        return false;
    }

    QNetworkRequest request(url);
    // Redirects are checked here one by one (scheme, https to http, count); a POST takes none.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         m_options.maxRedirects > 0 ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                    : QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(std::max(1, m_options.maxRedirects + 1));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }

    QNetworkReply* reply = method == "POST" ? manager()->post(request, body) : manager()->get(request);
    // Streamed to a sink, the network thread may run at most this far ahead of the writes, so
    // memory stays flat whatever the size of the body.
    if (m_hasSink) {
        reply->setReadBufferSize(kSinkReadBuffer);
    }
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpTransfer::onMetaData);
    connect(reply, &QIODevice::readyRead, this, &HttpTransfer::onReadyRead);
    connect(reply, &QNetworkReply::redirected, this, &HttpTransfer::onRedirected);
    connect(reply, &QNetworkReply::finished, this, &HttpTransfer::onFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64) {
        if (m_options.idleTimeout) {
            m_timer.start(m_options.timeoutMs);
        }
    });
    m_timer.start(m_options.timeoutMs);
    return true;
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
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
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
    if (!acceptStatus()) {
        return;   // a redirect about to be followed, or an error status: judged at the end
    }
    m_contentType = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    bool known = false;
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && announced > m_options.maxBytes) {
        fail(Error::TooLarge, QStringLiteral("The answer is larger than %1 bytes").arg(m_options.maxBytes));
        return;
    }
    if (known && announced > 0 && !m_hasSink) {
        m_body.reserve(announced);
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
    const QByteArray piece = m_reply->readAll();
    if (piece.isEmpty() || !acceptStatus()) {
        return;   // the page of an error status or of a redirect is nobody's answer
    }
    if (m_received + piece.size() > m_options.maxBytes) {
        fail(Error::TooLarge, QStringLiteral("The answer is larger than %1 bytes").arg(m_options.maxBytes));
        return;
    }
    m_received += piece.size();
    if (m_hasSink) {
        if (!m_sink || m_sink->write(piece) != piece.size()) {
            const QString why = m_sink ? m_sink->errorString() : QStringLiteral("The target file is gone");
            fail(Error::WriteFailed, why.isEmpty() ? QStringLiteral("The file could not be written") : why);
            return;
        }
    } else {
        m_body.append(piece);
    }
    Q_EMIT progress(m_received, m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() : 0);
}

void HttpTransfer::onRedirected(const QUrl& target)
{
    if (!m_reply || m_failed) {
        return;
    }
    const QUrl next = m_currentUrl.resolved(target);
    const QString from = m_currentUrl.scheme().toLower();
    const QString to = next.scheme().toLower();
    if (!isAllowedUrl(next) || (from == QLatin1String("https") && to != QLatin1String("https"))) {
        fail(Error::Redirect, QStringLiteral("Redirect refused: %1").arg(next.toDisplayString()));
        return;
    }
    if (++m_redirects > m_options.maxRedirects) {
        fail(Error::Redirect, QStringLiteral("Too many redirects"));
        return;
    }
    m_currentUrl = next;
    Q_EMIT m_reply->redirectAllowed();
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
    m_timer.stop();
    m_reply.clear();
    reply->disconnect(this);
    reply->deleteLater();
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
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
    if (QNetworkReply* reply = m_reply.data()) {
        m_reply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_elapsedMs = m_clock.elapsed();
    Q_EMIT finished();
}
