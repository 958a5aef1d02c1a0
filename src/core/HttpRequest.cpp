/*
 * Posts a form over HTTP, waits for the answer in a nested event loop, and builds a short link
 * from such an answer. GetUrlResponse flattens the structured result of PostForm into one text;
 * GetTinyUrlForRavenmark sends the home page address through it and checks the text before handing
 * it on. One flag marks a waiting request for the whole process, because the nested loop delivers
 * other events and their handlers can call PostForm again.
 */
#include "HttpRequest.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include "Charsets.h"
#include "ErrorTrap.h"
#include "Settings.h"

namespace Module1 {
namespace {

// A plain bool: it guards against re-entry on one thread, not against calls from several threads.
bool g_busy = false;

QString decodeBody(const QByteArray& bytes, const QByteArray& contentType)
{
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9._:-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // "text/html; charset=\"ISO-8859-1\"" captures ISO-8859-1 without the quote; a plain
    // "text/html" has no match and goes to the fallback, as does a charset whose conversion
    // reports failure.
    const QRegularExpressionMatch m = charset.match(QString::fromLatin1(contentType));
    if (m.hasMatch()) {
        bool ok = false;
        const QString text = Charsets::toUnicode(bytes, m.captured(1), &ok);
        if (ok) {
            return text;
        }
    }
    return Charsets::decodeUtf8OrWindows1252(bytes);
}

}  // namespace

UrlResponse PostForm(const QString& URL, const QString& Query, int Timeout)
{
    VBW_PROC("Module1", "PostForm", VBW_ARG(URL), VBW_ARG(Timeout));
    UrlResponse result;
    if (g_busy) {
        result.kind = UrlResponse::Refused;
        return result;
    }
    const QUrl url(URL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Leaves with the default kind TransferError, before the busy flag is set, so there is nothing
    // to reset.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return result;
    }
    // No return may be added between here and the reset at the end, or each later request would be
    // refused.
    g_busy = true;
    // A Timeout of 0 becomes 1 and 1000 becomes 300, so the timer gets at most 300000 ms.
    const int seconds = std::clamp(Timeout, 1, 300);

    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = manager.post(request, Query.toUtf8());

    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    watchdog.start(seconds * 1000);
    if (!reply->isFinished()) {
        loop.exec();
    }
    // The reply can finish in the same loop pass in which the timer fires; its answer is then used
    // and not thrown away.
    if (timedOut && !reply->isFinished()) {
        reply->abort();
        result.kind = UrlResponse::TimedOut;
    } else {
        // Without an HTTP answer the attribute is invalid and converts to 0, which separates a
        // failed transfer from an error page.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An error status still carries its page: that is the answer too.
        if (result.status > 0) {
            result.kind = UrlResponse::Body;
            result.body = decodeBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
        } else {
            result.kind = UrlResponse::TransferError;
        }
    }
    delete reply;
    g_busy = false;
    return result;
}

QString GetUrlResponse(const QString& URL, const QString& Query, int Timeout, bool)
{
    VBW_PROC("Module1", "GetUrlResponse");
    const UrlResponse r = PostForm(URL, Query, Timeout);
    switch (r.kind) {
    case UrlResponse::Body: return r.body;
    case UrlResponse::TimedOut: return QStringLiteral("Timeout");
    default: return QString();
    }
}

}  // namespace Module1

namespace Release2 {

QString GetTinyUrlForRavenmark()
{
    VBW_PROC("Release2", "GetTinyUrlForRavenmark");
    const QString app = QString::fromLatin1(Module1::AppName);
    const QString section = QStringLiteral("Tracking");
    const QString home = Module1::GetSettingX(app, section, QStringLiteral("HomePage"));
    const QString endpoint = Module1::GetSettingX(app, section, QStringLiteral("ShortLinkEndpoint"));
    const QString base = Module1::GetSettingX(app, section, QStringLiteral("ShortLinkBase"));
    const QString fallback = Module1::GetSettingX(app, section, QStringLiteral("ShortLinkFallback"));
    if (home.isEmpty() || endpoint.isEmpty() || base.isEmpty()) {
        return fallback;
    }
    QString answer = Module1::GetUrlResponse(
        endpoint, QStringLiteral("url=") + QString::fromLatin1(QUrl::toPercentEncoding(home)), 5, true);
    // Joining the lines makes a second link on its own line show up as a second "://" in the check
    // below.
    answer.remove(QLatin1Char('\r'));
    answer.remove(QLatin1Char('\n'));
    answer = answer.trimmed();
    // Exactly one link of the service: it begins with the link base and holds nothing else.
    static const QRegularExpression space(QStringLiteral("\\s"));
    // The search from position 8 skips the link's own "://", at 4 for http and 5 for https. An
    // empty answer fails the prefix test, as the base is not empty here.
    const QUrl link(answer, QUrl::StrictMode);
    if (!answer.startsWith(base) || answer.size() <= base.size() || answer.contains(space) || !link.isValid() ||
        answer.indexOf(QLatin1String("://"), 8) >= 0) {
        return fallback;
    }
    return answer;
}

}  // namespace Release2
