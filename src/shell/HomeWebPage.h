#pragma once

// The home page's browser page: decides where a navigation may go. Local pages of the page
// folders load in place; a clicked link to anything else opens in the desktop's browser; the
// online video page (asked for by the program) and its redirects load in place with page scripts
// off; every other navigation is refused.

#include <QUrl>
#include <QWebEnginePage>

class HomeWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit HomeWebPage(QObject* parent = nullptr);

    // The next main-frame load of `url` (and its redirects) is the program's own remote page.
    void allowRemote(const QUrl& url);
    void forbidRemote() { m_remoteAllowed = false; }

    // The last address a navigation was accepted for.
    QUrl acceptedUrl() const { return m_acceptedUrl; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    bool m_remoteAllowed = false;
    QUrl m_acceptedUrl;
};
