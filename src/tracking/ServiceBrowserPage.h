#pragma once

// The two service pages of the main window (the tracking service, the analytics account): a
// browser below a collapsible strip of browser buttons. Until the user asks to go straight to
// the service, the page opens a local intro page whose links carry commands in their addresses
// (do not show the intro again, register, log in, read more); the commands are honoured only
// while the page in front is one of our own local pages, never from a page of the web. A
// navigation that fails without a page of its own (the server cannot be reached, its name does not
// resolve, its certificate is refused, it answers an HTTP error with no page) shows the local
// offline page, "The service could not be reached: <reason>" over the address, and its "Try
// again" link goes back to the address that failed; once until the browser goes somewhere else,
// so a failing page never loops.

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>
#include <vector>

#include "PageProtocol.h"
#include "PageRegistry.h"

class QPushButton;
class QWebEngineLoadingInfo;
class QWebEngineView;
class ServiceBrowserPage;

// The browser's page: hands every navigation to the service page before it happens.
class ServiceWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit ServiceWebPage(ServiceBrowserPage* owner, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    ServiceBrowserPage* m_owner;
};

class ServiceBrowserPage : public QWidget, public IPage, public IBrowserPage
{
    Q_OBJECT
public:
    struct Setup
    {
        QString key;  // the page's form name
        QString caption;
        QString doNotShowKey;  // in section Main
        QString introPage;
        QString doNotShowCommand;
        QString registerCommand;
        QString loginCommand;
        QString infoCommand;
        // The service's pages; the analytics page has one address for all.
        std::function<QString()> home, registerPage, loginPage, infoPage;
        bool serviceButtons = false;  // Register, Login, Tollimar url (tracking page)

        // The page `key` headed `caption`, with the intro page `introPage` and the commands its
        // links carry named after `prefix`: <prefix>Donotshow01=1, <prefix>Register01=,
        // <prefix>Login01=, <prefix>Info01=; DoNotShow<prefix>Intro keeps the intro away.
        static Setup named(
            const char* key, const QString& caption, const QString& introPage, const QString& prefix);
    };

    ServiceBrowserPage(const Setup& setup, QWidget* parent);
    ~ServiceBrowserPage() override;

    void RefreshDb() override { }
    void Redraw() override;
    void PageActivated() override { AggiornaDettaglioLista(); }

    void AggiornaDettaglioLista();
    void GoHome();
    void SwitchBrowserButtons();
    void cmdBrowserButtons_Click(int Index);
    void cmdRavenmark_Click(int Index);

    // The page's browser, made (and sent home) on first use.
    QWebEngineView* WebBrowser1();
    QWidget* pageBrowser() const override;
    QPushButton* cmdBrowserButtons(int i) const { return m_buttons.at(size_t(i)); }
    QPushButton* cmdOpenBrowserButtons() const { return m_grip; }
    bool stripExpanded() const;
    bool OfflinePageShown() const { return m_offlineShown; }
    // What the offline page says over the address that failed: that the service could not be
    // reached, and why ("" before any failure).
    QString OfflineReason() const { return m_offlineReason; }

    // The command interception: false when the navigation to `url` is replaced.
    bool BeforeNavigate2(const QUrl& url);
    // What the Tollimar url button shows (default: the own tracking script dialog).
    static std::function<void(QWidget*)>& tollimarDialog();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ensureBrowser();
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void NavigateError(const QUrl& url, const QString& reason);
    void fillOfflinePage();
    void collapseStep();
    bool showingOwnPage() const;
    int doNotShow() const;

    Setup m_setup;
    QWidget* m_strip = nullptr;
    QPushButton* m_grip = nullptr;
    std::vector<QPushButton*> m_buttons;
    std::vector<QPushButton*> m_service;
    QWidget* m_picture = nullptr;
    QWebEngineView* m_browser = nullptr;
    ServiceWebPage* m_page = nullptr;
    QTimer m_timer2;
    bool m_offlineShown = false;
    QUrl m_failedUrl;
    QString m_offlineReason;
};

// A service page class over its Setup: the page is made and registered under that setup's key; the
// class itself names only its setup() (class frmX : public ServicePageOf<frmX>).
template <class Page> class ServicePageOf : public ServiceBrowserPage
{
public:
    explicit ServicePageOf(QWidget* parent = nullptr)
        : ServiceBrowserPage(Page::setup(), parent)
    {
    }

    // Registers the page's factory with the shell's page registry (before the main window loads).
    static void registerPage()
    {
        PageRegistry::registerFactory(
            Page::setup().key, [](QWidget* parent) -> QWidget* { return new Page(parent); });
    }
};
