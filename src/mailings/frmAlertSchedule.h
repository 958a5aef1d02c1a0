#pragma once

// The scheduler alert: a small modal window that offers to keep the program running in scheduler
// mode. Two messages:
//   5001  the main window is being closed while mailings wait: the label with text 600;
//   5002  the schedule dialog has just closed: the page "schedule_alert.htm" in a browser panel
//         (page scripts off, local files only, no context menu); the window is 975 twips taller.
// The answer is the window's Tag: "SCHEDULE" or "CLOSE" (the close box and Escape count as
// Close). A ticked "do not show again" box stores Messages\<number> = "1" with the answer. Only
// in scheduler mode (started with /S) the window answers Close by itself after 5 seconds.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class QWebEngineView;
class QWebEnginePage;

class frmAlertSchedule : public QDialog
{
    Q_OBJECT

public:
    explicit frmAlertSchedule(QWidget* parent = nullptr);
    ~frmAlertSchedule() override;

    // Prepares the window for message iID and shows it modally; returns once it is answered.
    void ShowMessage(int iID);
    QString Tag() const { return m_tag; }
    int messageNumber() const { return m_id; }

    // The callers' protocol: nothing when Messages\<number> is "1" (answers ""), else a new
    // window shown for `number`; its Tag.
    static QString offer(int number, QWidget* parent);
    // Alert 5002 after the schedule dialog: on "SCHEDULE" the program goes into scheduler mode.
    static void offerAfterSendLater(QWidget* parent);
    // Scheduler mode on, through the main window when there is one; "not available yet" when
    // nothing can keep the program running.
    static void schedulerOn(QWidget* parent);

    void cmdClose_Click();
    void cmdSched_Click();
    void Timer1_Timer();

    // Controls, for the tests.
    QLabel* lblMsgVisible() const { return m_lblMsgVisible; }
    QWidget* picHTML() const { return m_picHTML; }
    QWebEngineView* WebBrowser1() const { return m_browser; }
    QCheckBox* chkNoShow() const { return m_chkNoShow; }
    QPushButton* cmdClose() const { return m_cmdClose; }
    QPushButton* cmdSched() const { return m_cmdSched; }
    QTimer* Timer1() const { return m_timer1; }
    // True once the browser has finished the page it was given.
    bool pageLoaded() const { return m_pageLoaded; }

Q_SIGNALS:
    void pageFinished(bool ok);

public Q_SLOTS:
    // Escape: the same as the close box.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Fits the scheduler button to its caption once the texts are in.
    void fitButtons();
    void Form_Load();
    void answer(const char* tag);

    int m_id = 0;
    QString m_tag;
    bool m_pageLoaded = false;
    QWidget* m_imgBack = nullptr;
    QLabel* m_lblMsgVisible = nullptr;
    QWidget* m_picHTML = nullptr;
    QWebEngineView* m_browser = nullptr;
    QWebEnginePage* m_page = nullptr;
    QCheckBox* m_chkNoShow = nullptr;
    QLabel* m_lblChk = nullptr;
    QPushButton* m_cmdClose = nullptr;
    QPushButton* m_cmdSched = nullptr;
    QTimer* m_timer1 = nullptr;
};
