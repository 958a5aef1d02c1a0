#pragma once

// The message box the user can silence: one text, OK, and "do not show this message again",
// which stores Messages\<ID> = "1". Sized to its text but never larger than the screen; a long
// text scrolls. Unattended (scheduler) runs close it by themselves after five seconds.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

class frmMsgBox : public QDialog
{
    Q_OBJECT

public:
    explicit frmMsgBox(QWidget* parent = nullptr);

    // Lays the box out for `Testo`, shows it modally and returns when it has closed.
    void ShowMessage(int ID, const QString& Testo);

    // The wrapped text: lines over 150 characters broken at their last blank within the first
    // 150 (or after character 150), repeated until nothing changes or 101 passes have run.
    static QString ResizeText(const QString& sTesto);
    // One wrapping pass.
    static QString ResizeLine(const QString& sTesto);

    // Widgets, for the layout and for tests.
    QLabel* lblMsgVisible = nullptr;
    QCheckBox* chkNoShow = nullptr;
    QPushButton* cmdOK = nullptr;
    QScrollArea* scroll = nullptr;
    QTimer* Timer1 = nullptr;

    // The box has no close button: Esc (or a close from the window manager) ends it as OK does,
    // so a ticked box is never dropped.
    void reject() override;

private:
    void cmdOK_Click();
    void layOut();
    int m_id = 0;
};

namespace Module1 {

// Shows message ID with the text Testo unless the user silenced it (Messages\<ID> not empty).
void SayMessage(int ID, const QString& Testo);

}  // namespace Module1
