/*
 * Runs one form-encoded POST at a time for the whole program and turns its outcome into a single
 * text answer. Query starts the transfer, whose pieces go to a decoder as they arrive;
 * onTransferFinished picks the answer and finish publishes it. Refusals and time-outs end in
 * finish too, so a caller can rely on the signal or on waitDone.
 */
#include "frmInternet.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "Charsets.h"
#include "DownloadCap.h"
#include "ErrorTrap.h"
#include "HttpTransfer.h"
#include "Settings.h"

namespace {

// Shared by all instances. m_ownsBusy marks the one that set it, so a refused instance going away
// does not release another's request.
bool g_busy = false;

// The charset the Content-Type names; empty when it names none.
QString charsetOf(const QByteArray& contentType)
{
    // Takes the name with or without quotes: text/html; Charset="utf-8" gives utf-8.
    static const QRegularExpression charset(
        QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9._:-]+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charset.match(QString::fromLatin1(contentType));
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

frmInternet::frmInternet(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("frmInternet"));
}

frmInternet::~frmInternet()
{
    // Goes first, since the piece observer uses this object and its decoder.
    m_transfer.reset();  // cancels a request still running
    if (m_ownsBusy) {
        g_busy = false;
    }
}

bool frmInternet::isBusy()
{
    return g_busy;
}

qint64 frmInternet::maxAnswerBytes()
{
    return DownloadCap::maxBytes();
}

QString frmInternet::failureAnswer(const QString& description, int code) const
{
    // With NoErrors a failure reads the same as an empty body. Without it, a refused second
    // request gives "ALERT=Another request is running (0)".
    if (m_noErrors) {
        return QString();
    }
    return QStringLiteral("ALERT=") + description + QStringLiteral(" (") + QString::number(code)
        + QLatin1Char(')');
}

bool frmInternet::Query(const QString& URL, const QString& Query, int Timeout, bool NoErrors)
{
    VBW_PROC("frmInternet", "Query", VBW_ARG(URL), VBW_ARG(Timeout), VBW_ARG(NoErrors));
    m_done = false;
    m_noErrors = NoErrors;
    m_response.clear();
    // Seconds become milliseconds after clamping: 0 gives 1000, 500 gives 300000.
    m_timeoutMs = std::clamp(Timeout, 1, 300) * 1000;
    if (g_busy) {
        // Never nested: the running request keeps going, this one ends at once.
        m_response = failureAnswer(QStringLiteral("Another request is running"), 0);
        // Put off to the next turn of the loop, so a caller that connects to finished after Query
        // returns still gets the signal.
        QTimer::singleShot(0, this, [this] { finish(m_response); });
        return false;
    }
    m_transfer = std::make_unique<HttpTransfer>();
    connect(m_transfer.get(), &HttpTransfer::finished, this, &frmInternet::onTransferFinished);
    // The answer is decoded while it streams in, so its end costs no second pass over the body.
    m_decoder.reset();
    m_transfer->setPieceObserver([this](QByteArrayView piece) {
        // Made at the first piece, when the answer's headers are in and the charset can be read.
        if (!m_decoder) {
            m_decoder = std::make_unique<Charsets::StreamDecoder>(charsetOf(m_transfer->contentType()));
            if (m_transfer->announcedBytes() > 0) {
                m_decoder->reserve(m_transfer->announcedBytes());
            }
        }
        m_decoder->feed(piece);
    });
    HttpTransfer::Options options;
    options.timeoutMs = m_timeoutMs;
    options.idleTimeout = false;
    options.maxBytes = maxAnswerBytes();
    options.maxRedirects = 0;
    const QUrl url(URL.trimmed(), QUrl::StrictMode);
    if (!m_transfer->post(
            url, Query.toUtf8(), QByteArrayLiteral("application/x-www-form-urlencoded"), options)) {
        m_response = failureAnswer(m_transfer->errorString(), 0);
        QTimer::singleShot(0, this, [this] { finish(m_response); });
        return false;
    }
    g_busy = true;
    m_ownsBusy = true;
    return true;
}

void frmInternet::onTransferFinished()
{
    VBW_PROC("frmInternet", "Inet1_StateChanged");
    // Released before finish emits, so a slot on finished can start the next request at once.
    if (m_ownsBusy) {
        g_busy = false;
        m_ownsBusy = false;
    }
    switch (m_transfer->error()) {
    case HttpTransfer::Error::None:
        finish(decodedAnswer());
        break;
    case HttpTransfer::Error::TimedOut:
        // Given even with NoErrors, unlike the other failures.
        finish(QStringLiteral("Timeout"));
        break;
    default:
        finish(failureAnswer(m_transfer->errorString(), m_transfer->errorCode()));
        break;
    }
}

QString frmInternet::decodedAnswer()
{
    VBW_PROC("frmInternet", "decodedAnswer");
    const QByteArray body = m_transfer->takeBody();
    std::unique_ptr<Charsets::StreamDecoder> decoder = std::move(m_decoder);
    if (!decoder) {
        return QString();  // no piece came: the answer is empty
    }
    QString text = decoder->finish(body);
    // A charset the answer names wrongly (or that has no converter): the bytes read as text of
    // unknown origin.
    return decoder->ok() ? text : Charsets::decodeUtf8OrWindows1252(body);
}

void frmInternet::finish(const QString& response)
{
    // The first outcome wins; a later call neither changes the answer nor emits again.
    if (m_done) {
        return;
    }
    // Stored before the signal, as slots read Response() and Done().
    m_response = response;
    m_done = true;
    Q_EMIT finished();
}

bool frmInternet::waitDone()
{
    VBW_PROC("frmInternet", "waitDone");
    if (m_done) {
        return true;
    }
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(this, &frmInternet::finished, &loop, &QEventLoop::quit);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The transfer's own time-out ends it first; this bound only guards against a lost signal.
    limit.start(std::max(m_timeoutMs, 1000) + 2000);
    // A timeout of 30 seconds gives a bound of 32000 ms. Before any Query m_timeoutMs is 0 and the
    // bound is 3000 ms.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!m_done) {
        // Dropping the transfer cancels it, so onTransferFinished will not run and the busy flag
        // has to be released here.
        m_transfer.reset();
        if (m_ownsBusy) {
            g_busy = false;
            m_ownsBusy = false;
        }
        finish(QStringLiteral("Timeout"));
    }
    return m_done;
}
