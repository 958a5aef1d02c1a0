#pragma once

// The page behind the editor's design surface. Documents come from outside (templates, received
// messages), so the page never leaves the file the editor loaded: every other navigation (links,
// refresh headers, frames, new windows) is refused.

#include <QUrl>
#include <QWebEnginePage>

class EditorWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit EditorWebPage(QObject* parent = nullptr);

    // The one address the next main-frame navigation may go to.
    void allowUrl(const QUrl& url);
    QUrl allowedUrl() const { return m_allowed; }

    // Number of navigations refused so far (for the curious and for tests).
    int refusedCount() const { return m_refused; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
        const QString& sourceID) override;

private:
    QUrl m_allowed;
    int m_refused = 0;
};
