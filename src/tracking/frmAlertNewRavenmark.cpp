/*
 * Runs a fixed-size modal dialog around a web view that loads a local page. showAnnouncement keeps
 * the dialog on its own stack, so the window and its view are gone once the modal call returns.
 */
#include "frmAlertNewRavenmark.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "LanguagePaths.h"
#include "ShellGlobals.h"

frmAlertNewRavenmark::frmAlertNewRavenmark(QWidget* parent)
    : QDialog(parent)
{
    VBW_PROC("frmAlertNewRavenmark", "Form_Load");
    setObjectName(QStringLiteral("frmAlertNewRavenmark"));
    setWindowTitle(QString());
    setWindowFlags(
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Shell::px(5970), Shell::px(3210));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("picHTML"));
    m_panel->setGeometry(0, 0, width(), height());
    m_panel->hide();
    m_browser = new QWebEngineView(m_panel);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    // The right button opens no menu; the other buttons are the page's.
    m_browser->setContextMenuPolicy(Qt::NoContextMenu);
    m_browser->page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // The view overhangs the panel by 2 pixels on the left, top and bottom and by 19 on the right
    // (-2 + width + 21); the panel clips that strip.
    m_browser->setGeometry(-2, -2, width() + 4 + 17, height() + 4);
    const QString page = Module1::PagePath(QStringLiteral("ravenmark_update.htm"));
    // The blank page is an address, not a file: fromLocalFile would turn it into a path.
    m_browser->setUrl(page == QLatin1String("about:blank") ? QUrl(page) : QUrl::fromLocalFile(page));
    m_panel->show();
}

frmAlertNewRavenmark::~frmAlertNewRavenmark() = default;

void frmAlertNewRavenmark::showAnnouncement(QWidget* parent)
{
    VBW_PROC("frmAlertNewRavenmark", "showAnnouncement");
    frmAlertNewRavenmark window(parent);
    DialogService::instance().modalWindow(window);
}
