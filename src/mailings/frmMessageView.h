#pragma once

// The program's own viewer of a stored message, for desktops that have no program for message
// files: its sender, recipient, subject and date, and its text (the plain-text alternative, else
// the text of the HTML body). Nothing of the message is run or fetched.

#include <QDialog>

class QLabel;
class QPlainTextEdit;

class frmMessageView : public QDialog
{
    Q_OBJECT

public:
    explicit frmMessageView(QWidget* parent = nullptr);

    // False (the viewer then shows why) when the file cannot be read as a message.
    bool LoadFile(const QString& path);
    QString shownText() const;
    QString shownSubject() const;

private:
    QLabel* m_from;
    QLabel* m_to;
    QLabel* m_subject;
    QLabel* m_date;
    QPlainTextEdit* m_text;
};
