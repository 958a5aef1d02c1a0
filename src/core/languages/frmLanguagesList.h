#pragma once

// The language chooser: the installed languages as cells of a generated page in an embedded
// browser. A click on a cell ends the modal display with that language's folder in Tag(); closing
// the window leaves "###".

#include <QDialog>
#include <QString>
#include <QWebEnginePage>

class QLabel;
class QWebEngineView;
class frmLanguagesList;

// Turns a click on a cell link into the choice; ordinary loads go ahead.
class LanguagesListPage : public QWebEnginePage
{
    Q_OBJECT

public:
    LanguagesListPage(frmLanguagesList* owner, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    frmLanguagesList* m_owner;
};

class frmLanguagesList : public QDialog
{
    Q_OBJECT

public:
    explicit frmLanguagesList(QWidget* parent = nullptr);
    // Makes this window the language chooser of modLanguages (shown modally, with the prompt).
    static void install();

    QString Tag() const { return m_tag; }
    void setPrompt(const QString& text);

    // Builds the page from the template and loads it (run when the window is made).
    void LoadLanguagesList();
    // The generated page for the installed languages (the work of LoadLanguagesList without files).
    static QString buildPage(const QString& templateText);
    // The whole file, UTF-8 when valid, else Windows-1252; empty when it cannot be read.
    static QString LoadTextFile(const QString& FileName);
    // The entry number of a chosen cell id ("IT~3" -> 3); 0 when there is none.
    static int entryNumber(const QString& cellId);
    // Where the page was written.
    QString pagePath() const { return m_pagePath; }
    // True once the browser has shown the page.
    bool isPageLoaded() const { return m_loaded; }

Q_SIGNALS:
    void pageLoaded(bool ok);

public:
    QLabel* lblChoose = nullptr;
    QWebEngineView* WebBrowser1 = nullptr;

    // Separates the language key from the entry number in a cell's id.
    static constexpr char IdSeparator = '~';

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    friend class LanguagesListPage;
    void choose(const QString& fragment);
    QString m_tag;
    QString m_pagePath;
    bool m_done = false;
    bool m_loaded = false;
};
