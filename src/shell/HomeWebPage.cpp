#include "HomeWebPage.h"

#include "frmWelcome_mdi.h"
#include "modAPI.h"

HomeWebPage::HomeWebPage(QObject* parent)
    : QWebEnginePage(parent)
{
}

void HomeWebPage::allowRemote(const QUrl& url)
{
    m_remoteAllowed =
        url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

bool HomeWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const bool local = frmWelcome_mdi::isLocalPage(url) || url == QUrl(QStringLiteral("about:blank"));
    if (local) {
        if (isMainFrame) {
            m_remoteAllowed = false;
            m_acceptedUrl = url;
        }
        return true;
    }
    if (type == NavigationTypeLinkClicked) {
        if (isMainFrame) {
            // Links lead out of the program: the desktop's browser shows them (Lancia accepts
            // only web and mail addresses and existing local files).
            modAPI::Lancia(url.toString());
        }
        return false;
    }
    if (isMainFrame && m_remoteAllowed
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
        m_acceptedUrl = url;
        return true;
    }
    return false;
}
