#pragma once

// The window in which the user reads a mailing's log file: the whole file, read-only, with an OK
// button. Loading and showing are separate: a run loads its log at its end, the run window's Log
// button shows it.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class frmLog : public QDialog
{
    Q_OBJECT

public:
    explicit frmLog(QWidget* parent = nullptr);

    // Replaces the text by the whole file (any size), read as UTF-8, else Windows-1252; a file that
    // cannot be read empties the box.
    void LoadFile(const QString& sFileName);
    QString text() const;

    QPlainTextEdit* txtLog() const { return m_txtLog; }
    QPushButton* cmdOK() const { return m_cmdOK; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPlainTextEdit* m_txtLog;
    QPushButton* m_cmdOK;
};
