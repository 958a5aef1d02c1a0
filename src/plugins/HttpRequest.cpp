/*
 * Sends a request through a frmInternet window and waits for its answer, and builds on that to
 * fetch a short link. The link routine reads its settings, posts the home page address and checks
 * the reply strictly. Missing settings, a failed request or a doubtful reply all lead to the
 * fallback link.
 */
#include "HttpRequest.h"

#include <QRegularExpression>
#include <QUrl>

#include "ErrorTrap.h"
#include "Settings.h"
#include "frmInternet.h"

namespace Module1 {

QString GetUrlResponse(const QString& URL, const QString& Query, int Timeout, bool NoErrors)
{
    VBW_PROC("Module1", "GetUrlResponse", VBW_ARG(URL), VBW_ARG(Timeout), VBW_ARG(NoErrors));
    frmInternet window;
    window.Query(URL, Query, Timeout, NoErrors);
    window.waitDone();
    return window.Response();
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
    // Encoding keeps an "&" in the home page inside the url value. A failure comes back as "",
    // which can't begin with the non-empty base.
    QString answer = Module1::GetUrlResponse(
        endpoint, QStringLiteral("url=") + QString::fromLatin1(QUrl::toPercentEncoding(home)), 5, true);
    answer.remove(QLatin1Char('\r'));
    answer.remove(QLatin1Char('\n'));
    answer = answer.trimmed();
    // Exactly one link of the service: it begins with the link base and holds nothing else.
    static const QRegularExpression space(QStringLiteral("\\s"));
    const QUrl link(answer, QUrl::StrictMode);
    if (!answer.startsWith(base) || answer.size() <= base.size() || answer.contains(space) || !link.isValid()
        || answer.indexOf(QLatin1String("://"), 8) >= 0) {
        return fallback;
    }
    return answer;
}

}  // namespace Release2
