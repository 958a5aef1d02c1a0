#pragma once

// The HTML editor control: one HTML file on disk edited in a browser document switched to design
// mode, with a source view, a command toolbar, font and merge-tag pickers and a context menu.
// The composer page hosts the one instance, HTMLEditor.
//
// The browser works asynchronously; the members that hand out or replace the document keep a
// blocking contract with bounded local event loops (5 s per load or script call; a composition's
// read, and putting text the editor holds whole into the browser, wait as long as the renderer
// still works on it). While such a wait runs, toolbar presses and the pickers do nothing, and the
// synchronous members refuse to nest (they return at once with their failure value).
//
// The editor keeps the text of its last read of the document. A read asks the browser again
// whenever anything may have changed the document since (a script or command of ours, a load, a
// key, click or drop on the view, or a read asked for within kInputSettleMs of the last input),
// and the browser then sends the text only when the observer it keeps on the document saw a
// change since the kept read; otherwise the kept text is the document and the browser is not
// asked. Once nothing has touched the document for kIdleReadMs, the editor reads it on its own,
// so that a composition after the user's pause finds the text kept; a read asked for while that
// one is on its way waits for it instead of having the browser serialise the document twice.

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EditorWebPage;
class QAction;
class QCheckBox;
class QComboBox;
class QEventLoop;
class QFrame;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class QWebEngineView;

class UserControl1 : public QWidget
{
    Q_OBJECT

public:
    explicit UserControl1(QWidget* parent = nullptr);
    ~UserControl1() override;

    // ---- loading and the working file ----
    // Loads `URL` (a local path or a file: URL) and waits for it, ignoring every failure.
    void Navigate2(const QString& URL);
    // The load itself; a failed start leaves the toolbar inert (DocumentReady false).
    void Navigate(const QString& URL);
    QString TemporaryDirectory() const { return m_temporaryDirectory; }
    void setTemporaryDirectory(const QString& value);
    QString TemporaryFile() const { return m_temporaryFile; }
    void setTemporaryFile(const QString& value);
    // Writes the document, as the browser serialises it, back to the file it was loaded from.
    // True when the file was written.
    bool Save();

    // ---- document text ----
    // The document as editor text: the cleaned HTML as bytes in the document's charset. Empty
    // when there is no document or it could not be read in time.
    QByteArray HTML();
    // The same, with the charset its bytes are in (what Charset() gives) from the same read:
    // one serialisation of a document that may be megabytes long.
    // `waitMs`: how long the read may wait for the browser (a command that must not fail for a
    // slow read of a large document gives kWhileWorking).
    QByteArray HTML(QString* charset, int waitMs = kWaitMs);
    // The document as editor text before it is encoded, from one read: the cleaned HTML, the
    // charset HTML() would encode it in, and the charset it declares as written ("" when none).
    struct EditorText
    {
        QString text;
        QString charset;
        QString declared;
    };
    std::optional<EditorText> document(int waitMs = kWaitMs);
    // The same read in two steps: asked of the browser now, taken with document(request, waitMs)
    // later, so that the caller's own work runs while the browser serialises a long document. No
    // event is handled between the two steps unless the caller handles it.
    struct ScriptReply;
    struct DocumentRequest
    {
        bool sourceView = false;
        bool withInner = false;  // the read asks for the inner HTML too
        std::shared_ptr<ScriptReply> reply;  // null when the browser could not be asked
    };
    DocumentRequest requestDocument();
    std::optional<EditorText> document(const DocumentRequest& request, int waitMs = kWaitMs);
    // Replaces the document with editor text (bytes in the charset the text declares, else in the
    // document's charset). In the source view only the source box changes.
    void setHTML(const QByteArray& vNewValue);
    // The document's charset as its <meta> tag declares it, as written; the browser's own name
    // when it declares none; "" when there is no document.
    QString Charset();
    // Declares `vNewValue` as the document's charset, writes the document to its file in that
    // charset and reloads it. A name without a converter changes nothing.
    void setCharset(const QString& vNewValue);

    // ---- commands and toolbar ----
    // Raises ButtonClick(sCommand), then runs the control's own command for the key (exact case).
    void Execute(const QString& sCommand);
    QVariant Tags() const { return QVariant(); }
    // Called by name by the field names' update.
    Q_INVOKABLE void SetTags(const QString& Tags);
    void AddPlugin(const QString& Title, const QString& Key, const QString& Ico);
    void InsertHTML(const QString& sText);
    void InsertLink(const QString& sText);
    void InsertImage(const QString& sText);

    // ---- appearance ----
    // Refresh and SetFont are called by name by the window that hosts the editor.
    Q_INVOKABLE void Refresh();
    quint32 ThemeColor() const;  // colours are 0x00BBGGRR
    void setThemeColor(quint32 value);
    quint32 BackColor() const;
    void setBackColor(quint32 value);
    quint32 FillColor() const;
    void setFillColor(quint32 value);
    void NewUI(bool value);
    void SetToolTip(int Index, const QString& ToolTipText);
    bool Enabled() const { return m_editorEnabled; }
    void setEditorEnabled(bool value);
    void AddFonts(const QString& FontNames);
    Q_INVOKABLE void SetFont(const QString& sFontName);
    void LoadControlIDE();

    // ---- clean-ups offered to hosts ----
    QString CorrectFileBug(const QString& Text) const;
    QString CorrectTBODY(const QString& Text) const;

    // ---- state the host and tests look at ----
    bool isSourceView() const;
    bool documentReady() const { return m_documentReady; }
    bool navCompleted() const { return m_navCompleted; }
    bool loadIncomplete() const { return m_loadIncomplete; }
    bool isWaiting() const { return m_waitDepth > 0; }
    // Runs `call` now, or, asked for by a handler that runs inside one of the editor's waits (a
    // click the wait's event loop delivered), once the last wait is over.
    void whenNotWaiting(std::function<void()> call);
    // The working file: TemporaryDirectory + "/" + TemporaryFile; empty when either is unusable.
    QString workingFilePath() const;
    // The address to insert for a picture the user chose: a local picture file is copied beside
    // the working file and its copy named; any other address as it is.
    QString pictureForDocument(const QString& address) const;
    QUrl documentUrl() const { return m_documentUrl; }
    // How often a read of the document asked the browser, and how often the browser then sent
    // the document's text (it does not when nothing changed since the last read it sent): for
    // the tests and the benchmark.
    int documentAsks() const { return m_documentAsks; }
    int documentSerialisations() const { return m_documentSerialisations; }
    // How often a read took the answer of the editor's own read on its way, for the tests.
    int readsThatFollowed() const { return m_readsThatFollowed; }

    QWebEngineView* webView() const { return WebBrowser1; }
    EditorWebPage* webPage() const { return m_page; }
    QPlainTextEdit* sourceBox() const { return txtHTML; }
    QToolButton* button(int index) const;
    int buttonCount() const { return int(cmdHTML.size()); }
    QComboBox* fontNamePicker() const { return cboFontName; }
    QComboBox* fontSizePicker() const { return cboFontSize; }
    QComboBox* tagPicker() const { return cboTags; }
    QMenu* contextMenu() const { return mnuContext; }
    QWidget* band() const;
    QWidget* cover() const;

    // Runs a script in the isolated world of the document and waits for its answer (bounded).
    // Empty when there is no document, a wait is already running, or no answer came in time.
    std::optional<QVariant> runScript(const QString& script);
    std::optional<QVariant> runScript(const QString& script, int waitMs);

    // Twips per pixel of the toolbar layout.
    static constexpr int kTwipsPerPixel = 15;
    // The cut-off of every wait.
    static constexpr int kWaitMs = 5000;
    // A wait with no fixed cut-off: a document of megabytes on a loaded machine may take longer
    // than kWaitMs to serialise or to lay out, and a read cut short fails the command. The wait
    // runs in spans of kWaitMs and goes on while the renderer process lives and has used the
    // processor during the last span (it is still serialising, sending or laying out); it ends
    // with the member's failure when the renderer has ended or did nothing for a whole span.
    // A composition's read and putting text the editor holds whole into the browser wait so;
    // every other wait keeps kWaitMs, so a start or an end never waits longer.
    static constexpr int kWhileWorking = -1;
    // How long after the last input to the document (a key, a click, a drop) a read must have
    // been asked for before its text stands for the document without asking the browser again:
    // an event the browser had not yet applied when the read ran is applied well within it.
    static constexpr int kInputSettleMs = 2000;
    // How long nothing must touch the document (no key, click, drop, script, command or load)
    // before the editor reads it on its own: about the time a user takes from the last key to a
    // click elsewhere, and longer than the pauses within a word.
    static constexpr int kIdleReadMs = 500;

Q_SIGNALS:
    void ChangeView(bool SourceView);
    void ButtonClick(const QString& ButtonKey);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct DocumentText
    {
        QString doctype;
        QString outer;
        QString inner;
        QString characterSet;
    };

    void buildToolbar();
    void buildPickers();
    void buildMenu();
    void applyButtonColours(QToolButton* b);

    // Loading.
    void startLoad(const QUrl& url);
    bool waitForLoad(int waitMs = kWaitMs);
    void onLoadFinished(bool ok);
    void setNavCompleted();
    void forceDesignMode();
    // `ms` kWhileWorking: see there.
    bool waitUntil(const std::function<bool()>& done, int ms);
    // The processor time the renderer process has used so far (clock ticks); -1 when it is gone.
    qint64 rendererTicks() const;
    void onRenderProcessTerminated();
    void wakeWaits();
    void deferUntilWaitsEnd(std::function<void()> call);
    void runDeferred();
    bool UpdateWebBrowser();

    // Document text.
    std::optional<DocumentText> readDocument(bool withInner, int waitMs = kWaitMs);
    std::shared_ptr<ScriptReply> requestRead(bool withInner);
    std::optional<DocumentText> takeRead(const std::shared_ptr<ScriptReply>& reply, int waitMs);
    // takeRead, and when a wait while working ended without an answer from the living, idle
    // renderer and no load runs, the read is asked for once more.
    std::optional<DocumentText> takeReadOrAskAgain(
        const std::shared_ptr<ScriptReply>& reply, bool withInner, int waitMs);
    // The document as the last read got it, and what the browser said of it then.
    struct KeptRead;
    // True when the kept read stands for the document as it is now without asking the browser:
    // nothing of ours, no load and no input touched the document since the read was asked for,
    // and the last input came long enough before it.
    bool keptReadStands(const KeptRead& kept) const;
    // Something may have changed the document: the next read asks the browser, and the editor
    // reads it on its own once nothing else touched it for kIdleReadMs.
    void documentMayChange();
    void readWhileIdle();
    // The editor's own read was asked for, of the document there now, and may still be answered.
    bool idleReadOnItsWay() const;
    // The answer of the editor's own read: kept as any read's.
    void finishIdleRead(const std::shared_ptr<ScriptReply>& reply);
    // runScript in two steps: the script is sent (null when it cannot run), then its answer
    // waited for. `mayEdit`: the script may change the document (every script but the read).
    std::shared_ptr<ScriptReply> startScript(const QString& script, bool mayEdit = true);
    std::optional<QVariant> awaitScript(const std::shared_ptr<ScriptReply>& reply, int waitMs);
    bool innerHtmlWanted() const;
    QString cleanedText(const DocumentText& doc) const;
    QString documentCharset(const DocumentText& doc) const;
    static QByteArray encodeEditorText(const QString& text, const QString& charset);
    QString decodeEditorText(const QByteArray& bytes, QString* charset) const;
    QString sourceText() const;
    void setSourceText(const QString& text);
    QString sourceCharset() const;
    bool writeFile(const QString& path, const QByteArray& bytes);

    // Views and commands.
    // False when the switch failed and was reported: no ChangeView, and the view that is shown is
    // the one where no text is lost (design after a failed read, source after a failed write).
    bool ViewSource(bool Flag);
    // Shows one view and sets the toolbar for it; moves no text between the views.
    void showView(bool source);
    void Enable(bool Flag);
    void cmdHTML_Click(int Index);
    void cboFontName_Click();
    void cboFontSize_Click();
    void cboTags_Click(int index);
    void docwe_oncontextmenu(const QPoint& pos);
    bool execCommand(const QString& name, const QVariant& value);
    // Makes the selection a link to `address`; with nothing selected, inserts the address itself
    // as a link at the caret.
    bool insertLinkAt(const QString& address);
    // Gives the focus back to the view the user works in, once a prompt of the editor is gone.
    void backToDocument();
    void layoutControl();
    bool inputAllowed() const;

    // Children, named as the rest of the program addresses them.
    QWebEngineView* WebBrowser1 = nullptr;
    EditorWebPage* m_page = nullptr;
    QPlainTextEdit* txtHTML = nullptr;
    QCheckBox* chkViewSource = nullptr;
    std::vector<QToolButton*> cmdHTML;
    QToolButton* cmdPluginIcon = nullptr;
    QComboBox* cboFontName = nullptr;
    QComboBox* cboFontSize = nullptr;
    QComboBox* cboTags = nullptr;
    QMenu* mnuContext = nullptr;
    QAction* mnuCut = nullptr;
    QAction* mnuCopy = nullptr;
    QAction* mnuPaste = nullptr;
    QWidget* Picture1 = nullptr;
    QFrame* Shape1 = nullptr;
    QLineEdit* txtDisabled = nullptr;

    // State.
    bool m_navCompleted = false;
    bool m_documentReady = true;
    bool m_editorEnabled = true;
    bool m_loading = false;  // a load we started has not finished
    bool m_hasDocument = false;  // a document was loaded at least once
    bool m_documentIsFile = false;  // the last load gave the file itself (not an error page)
    // The last load was cut off before it finished: the browser holds a part of the document,
    // which is never read back as the document nor written over its file.
    bool m_loadIncomplete = false;
    quint64 m_loadSerial = 0;  // counts the loads we started
    bool m_loadStarted = false;  // the browser reported the start of the load we started last
    // False once the destructor has begun: a script's answer that comes later (the page answers
    // what is pending when it is destroyed) touches nothing of the editor.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // The renderer process of the document ended; the next load starts another one.
    bool m_rendererGone = false;

    int m_waitDepth = 0;
    std::vector<QEventLoop*> m_loops;
    std::vector<std::function<void()>> m_deferred;
    QString m_temporaryDirectory;
    QString m_temporaryFile;
    QUrl m_documentUrl;
    QString m_sourceCharset;  // the charset of the text in the source box

    // The last read and what may have changed the document since.
    std::shared_ptr<const KeptRead> m_keptRead;
    quint64 m_editEpoch = 0;  // counts what may have changed the document
    QElapsedTimer m_clock;
    qint64 m_lastInputMs = -1;  // m_clock's time of the last input to the document; -1: none
    int m_documentAsks = 0;
    QTimer* m_idleReadTimer = nullptr;
    std::shared_ptr<ScriptReply> m_idleRead;  // the editor's own read, while it is on its way
    int m_documentSerialisations = 0;
    int m_readsThatFollowed = 0;
    quint32 m_fillColor = 0x00E4C6B2;
};
