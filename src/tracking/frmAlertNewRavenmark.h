#pragma once

// The tracking service's one-time announcement: the local page ravenmark_update.htm of the
// interface language in a small window without a context menu. The composer's tracking command
// shows it while it is due (ShowRavenmarkAlert) and then marks it shown.

#include <QDialog>

class QWebEngineView;

class frmAlertNewRavenmark : public QDialog
{
    Q_OBJECT
public:
    explicit frmAlertNewRavenmark(QWidget* parent = nullptr);
    ~frmAlertNewRavenmark() override;

    // Shows the window modally (through the dialog service) until the user closes it.
    static void showAnnouncement(QWidget* parent);

    QWebEngineView* WebBrowser1() const { return m_browser; }

private:
    QWidget* m_panel = nullptr;
    QWebEngineView* m_browser = nullptr;
};
