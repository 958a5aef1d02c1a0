#pragma once

// The main window: hosts every page of the program in a scroll area around a stack of pages,
// with the explorer bar and header strip (explorer-bar style) or the ribbon and status bar
// (ribbon style). It lives from the end of start-up to the end of the program.
//
// Start-up makes it once the list database is open and current:
//
//     auto* w = new MDIForm1;      // one per run; MDIForm1::instance() finds it
//     w->MDIForm_Load();           // data connections, page flags, every page, placement
//     if (SchedulerMode) w->SchedulerOn(true); else w->show();
//
// The first activation (or first show) builds the explorer bar and the ribbon. Closing the
// window ends the program: Quit(true) restarts it, QuitNoReload() ends it without the exit
// plug-ins.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

class ExplorerBar;
class ExplorerBarGroup;
class ExplorerBarItem;
class QAbstractButton;
class QFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolButton;

namespace vdb {
class Database;
}

class MDIForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit MDIForm1(QWidget* parent = nullptr);
    ~MDIForm1() override;

    // The main window of the run, nullptr before it was made and after it was destroyed.
    static MDIForm1* instance();

    // ---- start-up
    void MDIForm_Load();
    // Makes every page (its registered factory, else a placeholder) and registers it.
    void LoadForms();
    // The first activation: pushes field names and settings to the pages, builds the explorer
    // bar and the ribbon. Later calls do nothing.
    void MDIForm_Activate();

    // ---- pages
    // Brings page `Key` to the front; with Force re-lays out the page already selected.
    void SelectKey(const QString& Key, bool Force);
    // Size of the selected page in logical pixels: a page whose minimum height exceeds the area
    // gets its minimum height and the area width less 17 pixels (room for the scroll bar).
    int CalcolaLarghezza(QWidget* f, bool MainResize) const;
    int CalcolaAltezza(QWidget* f, bool MainResize) const;
    // Re-sizes the selected page to the page area (its top back at 0).
    void MDIForm_Resize();
    // One wheel notch: only the sign of Rotation counts; moves a tall page by 60 pixels.
    void MouseWheel(int MouseKeys, int Rotation, int Xpos, int Ypos);
    QString selectedPageKey() const { return m_selectedPageKey; }
    // The page in front (nullptr while a key naming no page was selected first).
    QWidget* activePage() const;
    // A page's minimum height in logical pixels from its Tag (0 for none).
    static int tagPixels(const QWidget* page);
    QScrollArea* pageArea() const { return m_pageArea; }
    QStackedWidget* pageStack() const { return m_pageStack; }

    // ---- window style and navigation
    void ShowToolbar(bool Flag);
    void ShowExplorerBar(bool Flag);
    void DesignExplorerBar1();
    void UpdateRavenmarkGO();
    void CollapseDetails();
    void InitRibbon();
    void PopUpPluginsMenu();
    void ExplorerBar1_ItemClick(ExplorerBarItem* oItem);
    void cmdToolbar_Click(int Index);
    void cmdToolbar_MouseEnter(int Index);
    void cmdToolbar_MouseExit(int Index);
    // The navigation commands by key, shared by the explorer bar and the ribbon.
    void runNavigationKey(const QString& key);
    ExplorerBar* explorerBar() const { return m_explorerBar; }
    QWidget* ribbon() const { return m_picRibbon; }
    QWidget* headerStrip() const { return m_picToolbar; }
    QToolButton* ribbonButton(int index) const;
    QFrame* ribbonGroup(int g) const;

    // ---- header buttons
    void cmdHome_Click();
    void cmdHelp_Click();
    void cmdVelmy_Click();
    void Timer1_Timer();

    // ---- status details
    void WriteDetails(const QString& t1, const QString& t2);
    void WriteExtendedDetails(const QString& t3, const QString& t4);
    QWidget* detailsBox() const { return m_picDetails; }
    QLabel* detailLine(int n) const;  // 1 to 4
    // What the details box shows while no page has a detail for it: what it would show.
    QLabel* noDetailsNote() const { return m_noDetails; }
    static constexpr int NoDetailsText = 64160;
    // The program's site address, as the interface language gives it.
    QString siteAddress() const;
    QString statusText() const;

    // ---- scheduler mode, shut-down and restart
    void SchedulerOn(bool on);
    // The strip at the top of the window that says, while scheduler mode keeps the window in view,
    // that the scheduler runs and what is due next; "" hides it.
    void setSchedulerNotice(const QString& text);
    QLabel* schedulerNotice() const { return m_lblSchedulerNotice; }
    // The close request: true keeps the window open. UnloadMode 0 = the user's close box,
    // 1 = the program's own code, 2 = the session ends.
    bool MDIForm_QueryUnload(int UnloadMode);
    // The unload: placement, clean-up of list.db, password change, restart or exit plug-ins,
    // every window closed.
    void MDIForm_Unload();
    void Quit(bool bForced);
    void QuitNoReload();
    // The desktop session ends (the application's commit-data request): the window closes with
    // UnloadMode 2, so no scheduler offer, and the unload runs as for the close box.
    void endSession();
    bool quitRequested() const { return m_quitRequested; }
    // True once the program was told to end (QuitNoReload, the session's end) or the window has
    // unloaded: nothing may open a modal window after that, or its loop would outlive the end.
    bool endingRequested() const { return m_endingRequested || m_unloaded; }
    // The main window's connection to list.db (nullptr when it could not be opened).
    vdb::Database* listDb() const { return m_listDb.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRibbon();
    void buildHeaderStrip();
    void buildDetails();
    // Shows detail line n (1 to 4) within the details panel's width; a line cut short keeps its
    // whole text in the tooltip.
    void fitDetail(int n);
    // Detail line n takes `text`; false when it held that text already.
    bool showDetail(int n, const QString& text);
    // The note in place of the detail lines while all four are empty, over the whole box.
    void updateNoDetailsNote();
    void placePage(QWidget* page);
    void restorePlacement();
    void savePlacement();
    // Once the window manager has framed the shown window, its frame is kept inside the screen's
    // available area (ScreenFit): before that the frame's size is not known.
    void fitFramedWindow();
    void cleanUpListDb();
    // Deletes every page, and with them the connections they hold (the end of a run only).
    void releasePages();
    QWidget* makePage(const QString& key);

    QString m_selectedPageKey;
    bool m_fieldsAndSettingsLoaded = false;
    bool m_navigationBuilt = false;
    bool m_schedulerOnFlag = false;
    bool m_quitRequested = false;
    bool m_endingRequested = false;
    bool m_forcedRestart = false;
    bool m_codeClose = false;
    bool m_sessionEnding = false;
    bool m_noExitPlugins = false;  // QuitNoReload: the exit plug-ins do not run
    bool m_unloaded = false;
    bool m_wheelHooked = false;
    bool m_fitWhenFramed = false;

    std::unique_ptr<vdb::Database> m_listDb;
    std::unique_ptr<vdb::Database> m_helperDb;
    // Carries the wheel hook for the turns that reach the page area (see the constructor).
    std::unique_ptr<QWidget> m_wheelWindow;

    QWidget* m_picRibbon = nullptr;
    QWidget* m_picToolbar = nullptr;
    QLabel* m_lblSchedulerNotice = nullptr;
    ExplorerBar* m_explorerBar = nullptr;
    QScrollArea* m_pageArea = nullptr;
    QStackedWidget* m_pageStack = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusPanel = nullptr;
    QLabel* m_datePanel = nullptr;
    QLabel* m_timePanel = nullptr;
    QTimer* m_clock = nullptr;
    QTimer* m_timer1 = nullptr;
    QWidget* m_picDetails = nullptr;
    QVector<QLabel*> m_lblInfo;
    QLabel* m_noDetails = nullptr;
    QVector<QFrame*> m_picGroup;
    QVector<QLabel*> m_groupLabel;
    QVector<QToolButton*> m_cmdToolbar;
    QToolButton* m_cmdVelmy = nullptr;
    QToolButton* m_cmdHome = nullptr;
    QToolButton* m_cmdHelp = nullptr;
    QToolButton* m_cmdRunScheduler = nullptr;
    QToolButton* m_cmdHome2 = nullptr;
    QToolButton* m_cmdHelp2 = nullptr;
    QToolButton* m_cmdRunScheduler2 = nullptr;
    QLabel* m_imgLogo = nullptr;
    QLabel* m_lblRelease = nullptr;
    QLabel* m_lblSito = nullptr;
    QFrame* m_line1 = nullptr;

    QString m_details[4];
};
