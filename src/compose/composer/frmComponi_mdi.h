#pragma once

// The composer page: the message of a mailing as the user writes it (To line, subject, HTML body
// in the editor control HTMLEditor, plain-text alternative, text-only switch, charset and
// attachments) and the composed message, the MailMessage the page's commands fill, load and save.
//
// Other windows take the composed message only as a file: MessagePath() (the spam check
// MessagePath2()) composes the page into the message and writes it to a file of its own in the
// private work folder; the caller owns that file from then on. "" means no file was written.
//
// The windows of other parts of the program that some commands open (template chooser, mailing
// picker, unsubscribe text, share links, spam check, tracking, analytics, plug-ins, the preview
// merge) are reached through frmComponi_mdi::windows(); a hook left empty shows that the function
// is not available yet.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MailMessage.h"
#include "PageProtocol.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class UserControl1;

class frmComponi_mdi : public QWidget,
                       public IPage,
                       public IComposerPage,
                       public IComposedMessage,
                       public IEditorPage
{
    Q_OBJECT

public:
    struct Windows
    {
        // The mailing picker: the chosen mailing's ID as text, "" when cancelled.
        std::function<QString(QWidget* parent)> loadHistory;
        std::function<void(QWidget* parent)> insertTracking;
        std::function<void(QWidget* parent)> insertGATracking;
        std::function<void(QWidget* parent)> alertNewRavenmark;
        // Shows a message file: the desktop's program for message files, else the program's own
        // viewer. Unset, the desktop alone is asked and a failure says so.
        std::function<void(QWidget* parent, const QString& path)> previewMessage;
    };
    static Windows& windows();

    // Registers the page's factory with the shell's page registry (before the main window loads).
    static void registerPage();

    // Form_Load.
    explicit frmComponi_mdi(QWidget* parent = nullptr);
    // Form_Unload: the autosave.
    ~frmComponi_mdi() override;

    // ---- page protocol
    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;  // Form_Activate
    Q_INVOKABLE void AggiornaDettaglioLista();

    // ---- the composed message
    bool ComposeMessage();
    // The same, with the cut-off for reading the editor's document (UserControl1::kWhileWorking
    // for none).
    bool ComposeMessage(int readWaitMs);
    Q_INVOKABLE QString MessagePath() override;
    QString altBodyText() const override;
    void messageSent() override;
    Q_INVOKABLE QString MessagePath2();
    Q_INVOKABLE QString MergeAndMessagePath();
    Q_INVOKABLE QString MergeAndMessagePath2();
    bool IsPlainTextOnly();
    bool IsHTMLEmpty();
    bool IsMessageTextOnly() const;
    // The preview merge: the composed message's merge tags replaced, in place, by the default
    // field values and the list chosen on the send page. Always true.
    bool MailMerge();
    static QString StripComments(const QString& sTesto);
    static QString Pulisci(const QString& sTesto);
    // Editor text that holds nothing: only blanks and line ends once Pulisci has run, or an
    // empty body ("<body></body>" in any case) among them.
    static bool htmlBytesEmpty(const QByteArray& bytes);
    static bool htmlTextEmpty(QStringView text);
    MailMessage& message() { return m_message; }
    // Why the last composition failed ("" after a good one).
    QString lastComposeError() const { return m_composeError; }

    // ---- charset
    void SetCharset(const QString& sCharset);
    void UpdateCharset(const QString& sCharset, bool ChangeHTML);
    int CharsetID(const QString& sCharset) const;
    QString GetCharset();
    void cboCharset_Click(int Index);

    // ---- loading
    Q_INVOKABLE void OpenEml(const QString& FileName);
    void OpenTemplate();
    void mnuLoadEml_Click();
    void mnuLoadHistory_Click();
    void mnuLoadBody_Click();
    void mnuLoadAltBody_Click();
    void CaricaBrowser(const QString& FileName);
    // The HTML file becomes the body, with the pictures under its own folder as inline parts.
    Q_INVOKABLE void ImportHtmlFile(const QString& sPath) override;
    // The editor redraws its document; it takes the interface font.
    void refreshEditor() override;
    void setEditorFont(const QString& face) override;

    // ---- plug-ins
    void LoadMessagePlugins();
    void LoadMessageEditingPlugins();
    QToolButton* cmdPlugin(int index) const;

    // ---- new message, saving
    void cmdNew_Click();
    void Save();
    void SaveAs();
    void SaveAsTemplate();
    QString CurrentFile() const { return m_currentFile; }

    // ---- attachments
    void AggiornaAllegati();
    void DeleteInlineAttachments();
    void DeleteAllAttachments();
    void cmdAddAttachment_Click();
    void cmdRemoveAttachment_Click();
    void lvAttachs_DblClick();

    // ---- editor commands, tags, small handlers
    void HTMLEditor_ButtonClick(const QString& ButtonKey);
    void HTMLEditor_ChangeView(bool SourceView);
    void cmdPreview_Click();
    void cmdSpamScore_Click();
    void cmdPlugin_Click(int Index);
    void cmdTextFromHTML_Click();
    void cmdHideAltBody_Click();
    void cmdShowAltBody_Click();
    Q_INVOKABLE void SetTags(const QString& Tags);
    void cmdTagSubject_Click();
    void cmdTagTo_Click();
    void mnuInsertTag_Click(int Index);

    // Form_Unload's autosave, run once (at the application's end or when the page goes).
    void Form_Unload();

    // ---- controls, for the shell and tests
    UserControl1* HTMLEditor() const { return m_editor; }
    QLineEdit* txtSubject() const { return m_txtSubject; }
    QLineEdit* txtTo() const { return m_txtTo; }
    QPlainTextEdit* txtAltBody() const { return m_txtAltBody; }
    QCheckBox* chkTextOnly() const { return m_chkTextOnly; }
    QComboBox* cboCharset(int index) const { return m_cboCharset[index == 0 ? 0 : 1]; }
    QListWidget* lvAttachs() const { return m_lvAttachs; }
    QLabel* lblPlainText() const { return m_lblPlainText; }
    QToolButton* toolButton(const QString& name) const;
    QMenu* menu(const QString& name) const;
    QAction* mnuInsertTag(int index) const;
    QAction* menuAction(const QString& name) const;
    QString workHtmlPath() const { return m_workHtmlPath; }
    QString workFolder() const { return m_workFolder; }
    int TagTarget() const { return m_tagTarget; }

    // The heights the layout gave, in twips (for the layout's callers and tests).
    int editorHeightTwips() const { return m_editorHeightTw; }
    int plainHeightTwips() const { return m_plainHeightTw; }

    // The file the fonts of the editor's picker are read from; set before the page loads.
    static void setFontListFile(const QString& path);
    static QString LoadFontsFromFile(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void whenEditorFree(void (frmComponi_mdi::*command)());
    void buildControls();
    void buildMenus();
    void fitCaptions();
    void removePreviewFiles();
    void Form_Resize();
    void chkTextOnly_Click();
    void txtAltBody_KeyDown(QKeyEvent* e);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The editor's document as editor text; nullopt when it could not be read. `charset`: the
    // charset of those bytes, from the same read.
    std::optional<QByteArray> editorHtml(QString* charset = nullptr);
    std::optional<QByteArray> editorHtml(QString* charset, int waitMs);
    QString editorHtmlAsText(const QByteArray& bytes, const QString& editorCharset);

    // ComposeMessage(readWaitMs) that runs `whileReading` while the browser serialises the
    // document (in plain-text mode, before the body is set).
    bool ComposeMessage(int readWaitMs, const std::function<void()>& whileReading);
    // Composes the message (merged with the send page's values when `merge`, else with its
    // subject encoded) into a new file of its own named after `stem`; "" on failure.
    QString composeToNewFile(const QString& stem, bool merge);
    // A new file of its own in the work folder (removed when it is not handed out); null when
    // none can be made.
    std::unique_ptr<QTemporaryFile> reserveFile(const QString& stem) const;
    // Writes the composed message into `file`, whole, and hands out its name; "" on failure.
    QString writeMessageFile(QTemporaryFile& file);
    void encodeSubject();
    bool setToTemplate(const QString& text);
    bool writeComposed(const QString& path);
    QString saveDialog(bool templateFolder);

    // Loading.
    enum class ShowForm { Full, Reduced };
    // Reads the message file into `target`; false for a file that is no whole message. A part
    // whose content could not be read makes it false too, with the part named in
    // `unreadablePart` ("2.1 (text/html; charset=x-any)").
    bool importInto(MailMessage& target, const QString& path, QString* unreadablePart = nullptr);
    void ShowImportedMessage(ShowForm form);
    void showHtmlOfMessage();
    bool writeEditorFile(const QString& html);
    void warnLoadFailed();
    // Replaces the page's message with the one in the file at `path`; on failure says so and
    // keeps the message (false).
    bool loadMessageFile(const QString& path);
    void loadHtmlBody(const QString& path);
    void restoreAutosave();
    // The restored draft was saved or sent: its autosave file has done its work.
    void autosaveDone();

    // Attachments.
    int selectedAttachment() const;
    static bool isPlainDocument(const QString& path);

    void popUp(QMenu* m, QToolButton* under);
    void insertTagInto(QLineEdit* box, const QString& tag);

    QString dialogTitle(const QString& caption) const;

    MailMessage m_message;
    QString m_workFolder;  // with its trailing "/"
    QString m_workHtmlPath;
    QString m_currentFile;
    QString m_composeError;
    bool m_activated = false;
    bool m_unloaded = false;
    // The autosave of the last run was looked for and, when there was one, offered: only then
    // may the unload replace or remove it.
    bool m_autosaveOffered = false;
    // The page holds the draft restored from the autosave file, which is still there.
    bool m_autosaveRestored = false;
    // The preview files this page made and has not removed yet.
    QStringList m_previewFiles;
    int m_tagTarget = 0;
    int m_lastCharsetIndex = -1;
    int m_charsetDepth = 0;
    int m_editorHeightTw = 0;
    int m_plainHeightTw = 0;

    UserControl1* m_editor = nullptr;
    QLineEdit* m_txtSubject = nullptr;
    QLineEdit* m_txtTo = nullptr;
    QPlainTextEdit* m_txtAltBody = nullptr;
    QCheckBox* m_chkTextOnly = nullptr;
    QLabel* m_lblTextOnly = nullptr;
    QLabel* m_lblPlainText = nullptr;
    QComboBox* m_cboCharset[2] = {nullptr, nullptr};
    QListWidget* m_lvAttachs = nullptr;
    QWidget* m_imgBack = nullptr;
    QWidget* m_picToolbar = nullptr;
    QToolButton* m_cmdTagSubject = nullptr;
    QToolButton* m_cmdTagTo = nullptr;
    QToolButton* m_cmdAddAttachment = nullptr;
    QToolButton* m_cmdRemoveAttachment = nullptr;
    QToolButton* m_cmdHideAltBody = nullptr;
    QToolButton* m_cmdShowAltBody = nullptr;
    std::vector<QToolButton*> m_toolButtons;  // cmdNew ... cmdSpamScore
    std::vector<QToolButton*> m_cmdPlugin;
    QMenu* m_mnuAttachContext = nullptr;
    QMenu* m_mnuImporta = nullptr;
    QMenu* m_mnuSalva = nullptr;
    QMenu* m_mnuTag = nullptr;
    std::vector<QAction*> m_mnuInsertTag;  // index 0 is item 1
};
