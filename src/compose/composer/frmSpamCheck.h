#pragma once

// The spam check: the message on the composer page, with the sender headers a mailing gives it,
// scored by the outside scorer (Debian's spamassassin, started with an argument list, the message
// on its standard input, HOME in a private folder). The scorer runs asynchronously under a
// time-out; the window stays responsive and can cancel it. A missing, failing or cut-off scorer
// is an error shown to the user, never a score.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include "SpamReport.h"

class QLabel;
class QProcess;
class QPushButton;
class QTimer;
class QTreeWidget;
class frmComponi_mdi;

class frmSpamCheck : public QDialog
{
    Q_OBJECT
public:
    explicit frmSpamCheck(frmComponi_mdi* composer, QWidget* parent = nullptr);
    ~frmSpamCheck() override;

    // The scorer program and its time-out (tests point them elsewhere); "" = spamassassin on PATH.
    static void setScorerProgram(const QString& program);
    static void setTimeoutMs(int ms);

    // Starts the check (the first activation does it); the result arrives later.
    void CheckSpam();
    void ShowResults(float Score);
    // Runs the scorer `ProgramLocation` on the message file `sFileInput`, offline unless `Online`;
    // its report arrives when the scorer ends (the window's result, ~score.txt in the work folder).
    void CheckSpamScore(const QString& ProgramLocation, const QString& sFileInput, bool Online);

    bool isRunning() const;
    bool hasScore() const { return m_scored; }
    float score() const { return m_score; }
    const QList<SpamReport::SpamRule>& rules() const { return m_rules; }
    QTreeWidget* lvwResults() const { return m_list; }
    QLabel* lblScore() const { return m_lblScore; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdCancel() const { return m_cmdCancel; }
    int gaugeWidth() const;
    QLabel* imgArrow() const { return m_imgArrow; }
    QLabel* lblSito() const { return m_lblSito; }
    // Opens the scorer's web page in the user's browser.
    void lblSito_Click();

Q_SIGNALS:
    // The check has ended: with a score, with an error shown, or cancelled.
    void finished();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scorerEnded();
    void fail(const QString& why);
    void cancelCheck();
    void Timer1_Timer();

    QPointer<frmComponi_mdi> m_composer;
    QProcess* m_process = nullptr;
    QTimer* m_timeout = nullptr;
    QTimer* m_timer1 = nullptr;
    QLabel* m_lblCalculating = nullptr;
    QLabel* m_lblSpamScore = nullptr;
    QLabel* m_lblScore = nullptr;
    QLabel* m_imgArrow = nullptr;
    QLabel* m_lblSito = nullptr;
    QWidget* m_imgEmpty = nullptr;
    QWidget* m_imgFull = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    QString m_messageFile;
    QString m_home;
    QList<SpamReport::SpamRule> m_rules;
    float m_score = 0;
    int m_target = 1;
    bool m_started = false;
    bool m_scored = false;
    bool m_ended = false;
};
