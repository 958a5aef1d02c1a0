#pragma once

// The program's own viewer of a stored message, for desktops that have no program for message
// files: its sender, recipient, subject and date, and its text. A message with an HTML body shows
// it as a page, with its inline pictures, and its plain-text part on a tab of its own; a plain
// message shows its text. The page runs none of its scripts and never navigates away; nothing of
// the message is run.

#include <QDialog>
#include <QTemporaryDir>

#include <memory>

class EditorWebPage;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QWebEngineView;

class frmMessageView : public QDialog
{
    Q_OBJECT

public:
    explicit frmMessageView(QWidget* parent = nullptr);
    ~frmMessageView() override;

    // False (the viewer then shows why) when the file cannot be read as a message.
    bool LoadFile(const QString& path);
    // The plain text the viewer shows: the plain-text part, else the text of the HTML body.
    QString shownText() const;
    QString shownSubject() const;
    // Whether the HTML body is shown as a page, and the page that shows it.
    bool showsHtml() const;
    QWebEngineView* htmlView() const { return m_html; }
    EditorWebPage* htmlPage() const { return m_page; }
    QTabWidget* tabs() const { return m_tabs; }

private:
    bool showHtml(const class MailMessage& message);

    QLabel* m_from;
    QLabel* m_to;
    QLabel* m_subject;
    QLabel* m_date;
    QTabWidget* m_tabs;
    QWebEngineView* m_html = nullptr;
    EditorWebPage* m_page = nullptr;
    QPlainTextEdit* m_text;
    // The HTML body and its inline pictures, as files the page loads; gone with the viewer.
    std::unique_ptr<QTemporaryDir> m_files;
};
