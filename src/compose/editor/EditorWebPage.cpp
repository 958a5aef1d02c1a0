#include "EditorWebPage.h"

#include <QWebEngineSettings>

EditorWebPage::EditorWebPage(QObject* parent)
    : QWebEnginePage(parent)
{
    QWebEngineSettings* s = settings();
    // The document's own scripts never run; our commands run in an isolated world, which this
    // switch does not affect.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    // A newsletter shows its pictures from the sender's web server.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
}

void EditorWebPage::allowUrl(const QUrl& url)
{
    m_allowed = url;
}

bool EditorWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type);
    if (isMainFrame && !m_allowed.isEmpty()
        && url.adjusted(QUrl::RemoveFragment) == m_allowed.adjusted(QUrl::RemoveFragment)) {
        return true;
    }
    ++m_refused;
    return false;
}

QWebEnginePage* EditorWebPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type);
    return nullptr;
}

void EditorWebPage::javaScriptConsoleMessage(
    JavaScriptConsoleMessageLevel, const QString&, int, const QString&)
{
    // Messages of the document's world are not ours to show.
}
