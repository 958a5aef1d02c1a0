/*
 * Loads an empty page in a temporary browser page and waits in a local event loop until the load
 * ends or the time runs out.
 */
#include "BrowserCheck.h"

#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace BrowserCheck {

bool run(int timeoutMs)
{
    // An off-the-record profile leaves nothing on disk.
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QEventLoop loop;
    // Stays false if the timer ends the loop first, so a timeout counts as a failed check.
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    page.setHtml(QStringLiteral("<html><body></body></html>"), QUrl(QStringLiteral("about:blank")));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return loaded;
}

}  // namespace BrowserCheck
