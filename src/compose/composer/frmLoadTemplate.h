#pragma once

// The template chooser: the message templates of <data folder>/template/ (every shipped .tp2
// gets its .eml twin first), a preview of the selected one, Preview (its own mail program),
// Delete, OK and Cancel. Its result is Tag(): the chosen template's name, empty when cancelled.
// The preview uses files of its own in the work folder, so browsing and cancelling leaves the
// message being composed untouched.

#include <QDialog>
#include <QString>

class EditorWebPage;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;
class QWebEngineView;

class frmLoadTemplate : public QDialog
{
    Q_OBJECT
public:
    explicit frmLoadTemplate(QWidget* parent = nullptr);

    QString Tag() const { return m_tag; }
    // The template folder, with its final "/".
    static QString templateFolder();
    // The message file of template `name`: <folder><name>.eml, its extension in any letter case;
    // the lower-case form when there is none.
    static QString templateFile(const QString& name);

    void InlinePreview(const QString& sPath);
    void lstTemplates_Click();
    void cmdAnteprima_Click();
    void cmdOK_Click();
    void cmdAnnulla_Click();
    void cmdDelete_Click();
    void cmdSponsor_Click();

    // The supplier credit of the shipped templates that come from an outside supplier: their
    // names begin with the prefix "Main\TemplateSupplierPrefix" (any letter case), the credit's
    // caption is "Main\TemplateSupplierCredit" and its page "Main\TemplateSupplierSite". No
    // prefix set: no template is a supplier's.
    static bool isSupplierTemplate(const QString& name);

    QListWidget* lstTemplates() const { return m_list; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdAnteprima() const { return m_cmdAnteprima; }
    QToolButton* cmdDelete() const { return m_cmdDelete; }
    QPushButton* cmdSponsor() const { return m_cmdSponsor; }
    QWebEngineView* WebBrowser1() const { return m_browser; }
    // The note in the middle of the list while it has no template: what is empty and how to fill
    // it (hidden while there are templates).
    QLabel* lblEmpty() const { return m_emptyNote; }
    // The file the preview shows (in the work folder).
    QString previewFile() const { return m_previewFile; }

    // Shows a fresh chooser modally; the chosen name or "".
    static QString choose(QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeTwins();
    void fillList();
    QString selectedName() const;
    void showBlank(bool visible);
    void updateEmptyNote();
    // Gives the preview its height with or without room for the supplier credit.
    void placePreview();

    QListWidget* m_list = nullptr;
    QLabel* m_emptyNote = nullptr;
    QWebEngineView* m_browser = nullptr;
    EditorWebPage* m_page = nullptr;
    QPushButton* m_cmdAnteprima = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdAnnulla = nullptr;
    QToolButton* m_cmdDelete = nullptr;
    QPushButton* m_cmdSponsor = nullptr;
    // The preview area's height as last laid out; 0 before the first layout.
    int m_previewHeight = 0;
    QString m_tag;
    QString m_previewFile;
    QString m_previewFolder;
};
