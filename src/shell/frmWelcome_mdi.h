#pragma once

// The home page: a page whose whole surface is a browser on the local page welcome_pro.htm (the
// intro video page welcome_video.htm at the very first start). Links "#<word>" of the local page
// are program commands:
//
//   compose send schedule history google ravenmark lists import export blacklist subscriptions
//   bounces fields settings security   bring their page to the front
//   filter duplicates                  the contacts page, then its query builder / duplicate finder
//   showtips                           the tip of the day, switched on again
//   plugin                             the plug-in picker
//   videointro videoonline welcome     switch what the home page shows
//
// A same-document "#word" jump never becomes a navigation the page could intercept, so the words
// travel over a channel of their own: a script of ours, in an isolated script world of the local
// page only, reports each link click to the page (HomeLinkBridge); the page's own scripts are off
// and cannot reach that channel. The word is what follows the first "#", compared exactly (case
// included): "#Compose" and "#compose#top" run nothing. Any other link opens in the desktop's
// browser; nothing remote is loaded inside the page except the online video page it is asked for.
// There is no context menu.
//
// The first activation arms the start-up follow-ups (Timer1, 100 ms, once): the other pages are
// restyled, Main\FirstRun is stored, the tip of the day is shown (not over a video page, not in
// scheduler mode), the browser takes the focus and an HTML file handed in by a second start is
// taken over.

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "PageProtocol.h"

class IHomeCommands;
class QLabel;
class QWebChannel;
class QWebEngineView;
class HomeWebPage;
class HomeLinkBridge;

class frmWelcome_mdi : public QWidget, public IPage, public IBrowserPage
{
    Q_OBJECT
public:
    explicit frmWelcome_mdi(QWidget* parent = nullptr);
    ~frmWelcome_mdi() override;

    void RefreshDb() override;
    Q_INVOKABLE void Redraw() override;
    void PageActivated() override;

    Q_INVOKABLE void ShowWelcomePage();
    Q_INVOKABLE void ShowVideoIntroPage();
    Q_INVOKABLE void ShowVideoOnlinePage();
    // What the page shows in place of the online video page when that cannot be reached.
    void ShowVideoOfflineText();
    static constexpr int VideoOfflineText = 64123;
    // The activation of the page: arms the start-up follow-ups once, clears the status details.
    Q_INVOKABLE void Form_Activate();
    void Timer1_Timer();

    // Runs the command of `word` (exact); false when the word names none.
    bool RunCommandWord(const QString& word);
    // The command word of an address: what follows its first "#", else the whole address.
    static QString commandWordOf(const QString& address);
    // True for a file: address inside one of the page folders (the language's and the built-in).
    static bool isLocalPage(const QUrl& url);

    // The commands' target (not owned); nullptr restores the program's own.
    void setCommands(IHomeCommands* commands);
    bool followUpsDone() const { return m_followUpsDone; }
    QWebEngineView* WebBrowser1() const { return m_browser; }
    QWidget* pageBrowser() const override;
    QWidget* Picture1() const { return m_picture1; }
    QTimer* Timer1() { return &m_timer1; }
    // The address of the last navigation that was asked for (LocationURL until the page loads).
    QUrl LocationURL() const;

Q_SIGNALS:
    // A command word ran (after its action).
    void commandRun(const QString& word);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class HomeLinkBridge;
    void Form_Load();
    void AggiornaDettaglioLista();
    void navigate(const QString& path);
    void onLocalLink(const QString& href);
    IHomeCommands* commands() const;

    QWidget* m_picture1 = nullptr;
    QLabel* m_picWaiting = nullptr;
    QWebEngineView* m_browser = nullptr;
    HomeWebPage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    HomeLinkBridge* m_bridge = nullptr;
    IHomeCommands* m_commands = nullptr;
    QTimer m_timer1;
    bool m_followUpsDone = false;
    QLabel* m_offline = nullptr;
    bool m_onlineRequested = false;
};
