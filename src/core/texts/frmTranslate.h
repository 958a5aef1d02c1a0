#pragma once

// The translation editor: the texts of the current language's database in a grid, edited in
// place, and buttons that open the language's pages, help, tips and folder. Its own texts are
// fixed English: it serves translators whatever the language. An edit of the built-in database,
// which is part of the program's read-only data, offers a language folder of the user's own.

#include <QDialog>

class IdeTableModel;
class QPushButton;
class QTableView;

class frmTranslate : public QDialog
{
    Q_OBJECT

public:
    explicit frmTranslate(QWidget* parent = nullptr);

    // Run at every activation: open edits are stored first, then the rows are read again.
    void Form_Activate();

    // Makes (or finds) the user's own language folder with a copy of the built-in language,
    // registers it under VL2Languages and makes it the language of this and later runs.
    // The folder with its final "/", or "" with `error` set.
    static QString makeOwnLanguageFolder(QString* error);

    IdeTableModel* model() const { return m_model; }
    QTableView* GridEX1 = nullptr;
    QPushButton* cmdHTMLFolder = nullptr;
    QPushButton* cmdHelpFolder = nullptr;
    QPushButton* cmdTips = nullptr;
    QPushButton* cmdShare = nullptr;

protected:
    bool event(QEvent* e) override;

private:
    void commitOpenEditor();
    void onReadOnlyEdit(int row, const QString& text);
    static QString languageFolder();
    IdeTableModel* m_model = nullptr;
};
