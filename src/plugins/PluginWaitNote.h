#pragma once

// The note on screen while the program waits for a plug-in of Mode 2: which plug-in it waits for,
// that the main window takes commands again once it ends, and the button that stops the wait by
// ending the plug-in. A command given to the main window meanwhile is refused here, with the
// reason (refuse()), and the note comes to the front.
//
// It has no close box and Esc does nothing: the wait ends when the plug-in ends or is stopped,
// and the note goes with it. PluginProcess makes it, shows it and takes it away. Its texts are
// PluginTexts::WaitTitle to Ending.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class PluginWaitNote : public QDialog
{
    Q_OBJECT
public:
    PluginWaitNote(const QString& pluginTitle, QWidget* parent);

    QString pluginTitle() const { return m_title; }

    // A command given to the main window was refused: the reason shows and the note comes up.
    void refuse();
    // The plug-in was told to end: the button is spent and the note says so.
    void stopping();

    QLabel* lblWaiting() const { return m_lblWaiting; }
    QLabel* lblRefused() const { return m_lblRefused; }
    QPushButton* cmdStop() const { return m_cmdStop; }
    // How many commands were refused so far.
    int refusals() const { return m_refusals; }

Q_SIGNALS:
    void stopRequested();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_title;
    QLabel* m_lblWaiting = nullptr;
    QLabel* m_lblExplain = nullptr;
    QLabel* m_lblRefused = nullptr;
    QPushButton* m_cmdStop = nullptr;
    int m_refusals = 0;
};
