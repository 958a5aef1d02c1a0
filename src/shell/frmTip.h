#pragma once

// The tip of the day: shows the tip after the one shown last (Main\LastTip), steps to further
// tips, and can be switched off for later starts (Main\ShowTips "0"). In scheduler mode it closes
// itself after 5 seconds.
//
//     frmTip tip(mainWindow);
//     if (tip.Form_Load()) DialogService::instance().modalWindow(tip);     // what ShowModal does
//
// Module1::ShowTips (the language layer) opens it through the hook that ShowModal is given to
// (Languages::setTipWindow).
//
// Form_Load answers false when the window is not to be shown: switched off, or no tips file.

#include <QDialog>
#include <QStringList>
#include <QTimer>

class QCheckBox;
class QLabel;
class QPushButton;

class frmTip : public QDialog
{
    Q_OBJECT
public:
    explicit frmTip(QWidget* parent = nullptr);

    // Shows the window modally over the main window unless its load ends it.
    static void ShowModal();
    // Whether the tip opens at the start, as Main\ShowTips says: only a stored 0 switches it off
    // (a missing value, or one that is not a whole number, leaves it on).
    static bool showsAtStartup();

    bool Form_Load();
    bool LoadTips(const QString& sFile);
    void DoNextTip();
    void DisplayCurrentTip();
    void cmdNextTip_Click();
    void cmdOK_Click();
    void Timer1_Timer();
    void chkLoadTipsAtStartup_Click();

    int currentTip() const { return m_currentTip; }
    const QStringList& tips() const { return m_tips; }
    QLabel* lblTipText() const { return m_lblTipText; }
    QCheckBox* chkLoadTipsAtStartup() const { return m_chk; }
    QPushButton* cmdNextTip() const { return m_cmdNextTip; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QTimer* Timer1() { return &m_timer1; }

private:
    QStringList m_tips;
    int m_currentTip = 0;
    QLabel* m_lblTipText = nullptr;
    QCheckBox* m_chk = nullptr;
    QPushButton* m_cmdNextTip = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QTimer m_timer1;
};
