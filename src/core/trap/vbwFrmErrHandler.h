#pragma once

// The error dialog: the short error text, a box to describe the circumstances, and the buttons
// Abort (3), Retry (4) and Report Error (8). Closing it any other way answers Retry.

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class vbwFrmErrHandler : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char* Placeholder =
        "< Please describe here what you were doing exactly when this error occurred >";

    vbwFrmErrHandler(const QString& shortErrorText, bool reportPass, QWidget* parent = nullptr);

    int answer() const { return m_answer; }
    QString circumstances() const { return m_circumstances; }
    // The finished report: makes "Look at report" available.
    void setReport(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToText();
    void finish(int answer);
    void cmdSendMail_Click();
    void cmdLook_Click();

    bool m_reportPass;
    int m_answer = 0;
    QString m_circumstances;
    QString m_report;
    QLabel* m_lblErrorString = nullptr;
    QWidget* m_panel = nullptr;
    QLabel* m_lblReport = nullptr;
    QPlainTextEdit* m_txtDescribe = nullptr;
    bool m_describeLeftForAWhile = false;  // its focus went to another window or a menu
    QPushButton* m_cmdSendMail = nullptr;
    QPushButton* m_cmdAbort = nullptr;
    QPushButton* m_cmdRetry = nullptr;
    QPushButton* m_cmdLook = nullptr;
    std::vector<QWidget*> m_belowReport;
};
