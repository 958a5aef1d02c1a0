#include "UserControl1.h"

#include <QAction>
#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QDir>
#include <QImageReader>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "Charsets.h"
#include "EditorFontList.h"
#include "EditorIcons.h"
#include "EditorPrompts.h"
#include "EditorToolbarLayout.h"
#include "EditorWebPage.h"
#include "ErrorTrap.h"
#include "HtmlCharsetDeclaration.h"
#include "HtmlCleanups.h"
#include "IdeDatabase.h"
#include "LinkImageDialog.h"
#include "LanguagePaths.h"
#include "RuntimeError.h"
#include "Settings.h"

namespace {

struct ButtonDef
{
    const char* key;
    int width;  // twips
    const char* toolTip;  // "#n" is a text reference
    const char* caption;
};

// The toolbar as the control is built; indexes 1 to 3 are the placeholders of the pickers.
const ButtonDef kButtons[] = {
    {"ViewSource", 375, "#198", ""},
    {"", 3255, "#6", ""},
    {"", 495, "#6", ""},
    {"", 1875, "#6", ""},
    {"Forecolor", 615, "#199", ""},
    {"BackColor", 615, "#200", ""},
    {"Bold", 375, "#201", ""},
    {"Italic", 375, "#202", ""},
    {"Underline", 375, "#203", ""},
    {"Indent", 375, "#204", ""},
    {"Unindent", 375, "#205", ""},
    {"Bullets", 375, "#207", ""},
    {"Numbers", 375, "#206", ""},
    {"Left", 375, "#208", ""},
    {"Center", 375, "#209", ""},
    {"Right", 375, "#210", ""},
    {"Line", 375, "#211", ""},
    {"Link", 615, "#212", ""},
    {"Image", 615, "#213", ""},
    {"Undo", 375, "#214", ""},
    {"Redo", 375, "#215", ""},
    {"Unsubscribe", 615, "", ""},
    {"Twitter", 615, "Twitter", ""},
    {"Facebook", 615, "Facebook", ""},
    {"Google", 2175, "Google Analytics", "Google Analytics"},
    {"Ravenmark", 1815, "Ravenmark", "Ravenmark"},
};
constexpr int kButtonHeight = 375;  // twips

enum class ValueKind { Null, False, Colour, LinkAddress, ImageAddress };

struct CommandDef
{
    const char* key;
    const char* command;
    ValueKind value;
};

const CommandDef kCommands[] = {
    {"Bold", "BOLD", ValueKind::Null},
    {"Italic", "ITALIC", ValueKind::Null},
    {"Underline", "UNDERLINE", ValueKind::Null},
    {"Indent", "INDENT", ValueKind::Null},
    {"Unindent", "OUTDENT", ValueKind::Null},
    {"Numbers", "INSERTORDEREDLIST", ValueKind::Null},
    {"Bullets", "INSERTUNORDEREDLIST", ValueKind::Null},
    {"Left", "JUSTIFYLEFT", ValueKind::Null},
    {"Center", "JUSTIFYCENTER", ValueKind::Null},
    {"Right", "JUSTIFYRIGHT", ValueKind::Null},
    {"Link", "CREATELINK", ValueKind::LinkAddress},
    {"Image", "INSERTIMAGE", ValueKind::ImageAddress},
    {"Undo", "UNDO", ValueKind::Null},
    {"Redo", "REDO", ValueKind::Null},
    {"Forecolor", "FORECOLOR", ValueKind::Colour},
    {"BackColor", "BACKCOLOR", ValueKind::Colour},
    {"Line", "inserthorizontalrule", ValueKind::False},
};

const char* const kObject = "UserControl1";

QString jsString(const QString& s)
{
    // A JSON string is a valid script string literal.
    const QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QColor fromBgr(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QString cssColour(quint32 bgr)
{
    return fromBgr(bgr).name(QColor::HexRgb);
}

// Reads a setting the way a number is read from the start of a text: leading blanks skipped,
// digits with "." as decimal separator; anything else ends the number, nothing counts as 0.
double leadingNumber(const QString& text)
{
    int i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'))) {
        ++i;
    }
    QString digits;
    bool dot = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        digits += text.at(i++);
    }
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() && c.unicode() < 128) {
            digits += c;
        } else if (c == QLatin1Char('.') && !dot) {
            dot = true;
            digits += c;
        } else {
            break;
        }
    }
    bool ok = false;
    const double v = digits.toDouble(&ok);
    return ok ? v : 0.0;
}

// Puts the caret at the end of the body when the document has no selection yet, so commands
// that insert have a place to insert at.
const char* const kEnsureCaret =
    "var d=document;var s=d.getSelection();"
    "if(s&&s.rangeCount===0){var b=d.body||d.documentElement;if(b){var r=d.createRange();"
    "r.selectNodeContents(b);r.collapse(false);s.removeAllRanges();s.addRange(r);}}";

// Script run on every finished load: design mode on, the document's text, the typing font.
QString loadScript(const QString& fontName, const QString& fontSize)
{
    return QStringLiteral(
        "(function(){var d=document;try{d.designMode='on';}catch(e){}"
        "var r={doctype:'',outer:'',inner:'',characterSet:d.characterSet||''};"
        "var e=d.documentElement;if(e){r.outer=e.outerHTML;r.inner=e.innerHTML;}"
        "if(d.doctype){try{r.doctype=new XMLSerializer().serializeToString(d.doctype);}catch(x){}}"
        "try{%3d.execCommand('FONTNAME',false,%1);d.execCommand('FONTSIZE',false,%2);}catch(x){}"
        "return r;})()")
        .arg(jsString(fontName), jsString(fontSize), QLatin1String(kEnsureCaret));
}

// %1 is true when the inner HTML is wanted too; without it the inner HTML comes only when there
// is no outer HTML, so a large document crosses over once, not twice.
// %2 is the mark of the text the editor keeps ('' for none). The document carries an observer
// of every change to its nodes, set up by its first read; the mark names the document (a new
// one for every document) and counts the batches of changes the observer saw. The changes not
// yet handed to the observer's callback are taken first, in this same turn of the renderer, so
// a change the renderer made before this script is always counted. When the mark is still the
// editor's, the text is not sent again: the editor's is the document's.
const char* const kReadScript =
    "(function(){var d=document,w=window,st=w.__velmoraEdits;"
    "if(!st||st.doc!==d){st={doc:d,n:0,o:null,"
    "id:Math.random().toString(36).slice(2)+'.'+Date.now().toString(36)};"
    "st.o=new MutationObserver(function(){st.n++;});"
    "st.o.observe(d,{subtree:true,childList:true,attributes:true,characterData:true});"
    "w.__velmoraEdits=st;}"
    "if(st.o.takeRecords().length>0){st.n++;}"
    "var mark=st.id+':'+st.n;var known=%2;if(known!==''&&known===mark){return {same:true,mark:mark};}"
    "var r={doctype:'',outer:'',inner:'',characterSet:d.characterSet||'',mark:mark};"
    "var e=d.documentElement;if(e){r.outer=e.outerHTML;if(%1||!r.outer){r.inner=e.innerHTML;}}"
    "if(d.doctype){try{r.doctype=new XMLSerializer().serializeToString(d.doctype);}catch(x){}}"
    "return r;})()";

RuntimeError unwritableWorkingFile(const QString& path)
{
    return RuntimeError(RuntimeError::PathFileAccessError,
        QStringLiteral("The editor's working file %1 cannot be written.").arg(path));
}

RuntimeError unreadableDocument()
{
    return RuntimeError(
        RuntimeError::ObjectRequired, QStringLiteral("The editor's document cannot be read."));
}

}  // namespace

// =============================================================================================
// Construction

UserControl1::UserControl1(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UserControl1"));

    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    setFillColor(m_fillColor);

    txtHTML = new QPlainTextEdit(this);
    txtHTML->setObjectName(QStringLiteral("txtHTML"));
    txtHTML->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtHTML->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    txtHTML->installEventFilter(this);
    txtHTML->hide();

    m_clock.start();
    m_idleReadTimer = new QTimer(this);
    m_idleReadTimer->setSingleShot(true);
    m_idleReadTimer->setInterval(kIdleReadMs);
    connect(m_idleReadTimer, &QTimer::timeout, this, &UserControl1::readWhileIdle);
    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // Every key, click and drop reaches the document through the view or a widget within it
    // (the browser's surface is made later, as a child): each one may change the document.
    WebBrowser1->installEventFilter(this);
    m_page = new EditorWebPage(WebBrowser1);
    WebBrowser1->setPage(m_page);
    WebBrowser1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(WebBrowser1, &QWidget::customContextMenuRequested, this, &UserControl1::docwe_oncontextmenu);
    connect(m_page, &QWebEnginePage::loadStarted, this, [this]() {
        m_loadStarted = m_loading;
        // Whoever started it, the load replaces the document.
        m_keptRead.reset();
        documentMayChange();
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, &UserControl1::onLoadFinished);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &UserControl1::onRenderProcessTerminated);
    {
        // Design mode comes back on with every document, whoever started the load.
        QWebEngineScript design;
        design.setName(QStringLiteral("velmora-design-mode"));
        design.setWorldId(QWebEngineScript::ApplicationWorld);
        design.setInjectionPoint(QWebEngineScript::DocumentReady);
        design.setRunsOnSubFrames(false);
        design.setSourceCode(QStringLiteral("try{document.designMode='on';}catch(e){}"));
        m_page->scripts().insert(design);
    }
    WebBrowser1->raise();

    chkViewSource = new QCheckBox(this);
    chkViewSource->setObjectName(QStringLiteral("chkViewSource"));
    chkViewSource->hide();

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFixedSize(195 / kTwipsPerPixel, 195 / kTwipsPerPixel);
    Picture1->setFocusPolicy(Qt::StrongFocus);
    Picture1->lower();

    txtDisabled = new QLineEdit(this);
    txtDisabled->setObjectName(QStringLiteral("txtDisabled"));
    txtDisabled->setReadOnly(true);
    txtDisabled->setEnabled(false);
    txtDisabled->setStyleSheet(QStringLiteral("QLineEdit{background:#ffffff;color:#000000;border:none;}"));
    txtDisabled->hide();

    buildToolbar();
    buildPickers();
    buildMenu();
    layoutControl();
}

UserControl1::~UserControl1()
{
    // The page, destroyed with our children after this body, answers the scripts still pending
    // then: their callbacks must no longer take this for an editor.
    *m_alive = false;
    wakeWaits();
}

void UserControl1::buildToolbar()
{
    QFont buttonFont(QStringLiteral("Arial"));
    buttonFont.setPointSizeF(8.25);
    int index = 0;
    for (const ButtonDef& def : kButtons) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("cmdHTML"));
        b->setProperty("index", index);
        b->setProperty("Tag", QString::fromLatin1(def.key));
        b->setProperty("twipsWidth", def.width);
        b->setProperty("ThemeColor", 0x00FF8474u);
        b->setProperty("BackColor", 0x00E7C6A5u);
        b->setFont(buttonFont);
        b->setToolTip(QString::fromLatin1(def.toolTip));
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoRaise(false);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(def.width / kTwipsPerPixel, kButtonHeight / kTwipsPerPixel);
        const QString key = QString::fromLatin1(def.key);
        const QIcon icon = EditorIcons::icon(key);
        if (!icon.isNull()) {
            b->setIcon(icon);
        }
        if (*def.caption) {
            b->setText(QString::fromLatin1(def.caption));
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        applyButtonColours(b);
        if (key.isEmpty()) {
            b->hide();
        }
        connect(b, &QToolButton::clicked, this, [this, index]() { cmdHTML_Click(index); });
        cmdHTML.push_back(b);
        ++index;
    }
    cmdPluginIcon = new QToolButton(this);
    cmdPluginIcon->setObjectName(QStringLiteral("cmdPluginIcon"));
    cmdPluginIcon->setIcon(EditorIcons::pluginIcon());
    cmdPluginIcon->setCursor(Qt::PointingHandCursor);
    cmdPluginIcon->hide();
}

void UserControl1::buildPickers()
{
    QFont pickerFont(QStringLiteral("Arial"));
    pickerFont.setPointSizeF(8.25);

    cboFontName = new QComboBox(this);
    cboFontName->setObjectName(QStringLiteral("cboFontName"));
    cboFontName->addItems(EditorFontList::builtIn());
    cboFontName->setFont(pickerFont);
    cboFontName->setFocusPolicy(Qt::NoFocus);
    connect(cboFontName, &QComboBox::activated, this, [this](int) { cboFontName_Click(); });

    cboFontSize = new QComboBox(this);
    cboFontSize->setObjectName(QStringLiteral("cboFontSize"));
    for (int i = 1; i <= 7; ++i) {
        cboFontSize->addItem(QString::number(i));
    }
    cboFontSize->setFont(pickerFont);
    cboFontSize->setFocusPolicy(Qt::NoFocus);
    connect(cboFontSize, &QComboBox::activated, this, [this](int) { cboFontSize_Click(); });

    cboTags = new QComboBox(this);
    cboTags->setObjectName(QStringLiteral("cboTags"));
    cboTags->setToolTip(QStringLiteral("#216"));
    cboTags->setFont(pickerFont);
    cboTags->setFocusPolicy(Qt::NoFocus);
    cboTags->addItem(cboTags->toolTip());
    connect(cboTags, &QComboBox::activated, this, &UserControl1::cboTags_Click);
}

void UserControl1::buildMenu()
{
    mnuContext = new QMenu(QStringLiteral("Context"), this);
    mnuContext->setObjectName(QStringLiteral("mnuContext"));
    QFont menuFont(QStringLiteral("Arial"));
    menuFont.setPointSizeF(8.25);
    mnuContext->setFont(menuFont);
    mnuCut = mnuContext->addAction(QStringLiteral("#229"));
    mnuCut->setObjectName(QStringLiteral("mnuCut"));
    mnuCopy = mnuContext->addAction(QStringLiteral("#230"));
    mnuCopy->setObjectName(QStringLiteral("mnuCopy"));
    mnuPaste = mnuContext->addAction(QStringLiteral("#231"));
    mnuPaste->setObjectName(QStringLiteral("mnuPaste"));
    for (QAction* a : {mnuCut, mnuCopy, mnuPaste}) {
        a->setFont(menuFont);
    }
    // The menu items act on the document directly; the host hears nothing of them.
    connect(mnuCut, &QAction::triggered, this, [this]() {
        documentMayChange();
        m_page->triggerAction(QWebEnginePage::Cut);
    });
    connect(mnuCopy, &QAction::triggered, this, [this]() {
        documentMayChange();
        m_page->triggerAction(QWebEnginePage::Copy);
    });
    connect(mnuPaste, &QAction::triggered, this, [this]() {
        documentMayChange();
        m_page->triggerAction(QWebEnginePage::Paste);
    });
}

void UserControl1::applyButtonColours(QToolButton* b)
{
    const quint32 back = b->property("BackColor").toUInt();
    const quint32 theme = b->property("ThemeColor").toUInt();
    b->setStyleSheet(
        QStringLiteral("QToolButton{background:%1;border:1px solid %1;border-radius:2px;color:#000000;}"
                       "QToolButton:hover{border-color:%2;}"
                       "QToolButton:pressed{background:%2;}"
                       "QToolButton:disabled{color:#808080;}")
            .arg(cssColour(back), cssColour(theme)));
}

// =============================================================================================
// Waiting

bool UserControl1::waitUntil(const std::function<bool()>& done, int ms)
{
    if (done()) {
        return true;
    }
    const bool whileWorking = ms == kWhileWorking;
    QEventLoop loop;
    QTimer cutoff;
    cutoff.setSingleShot(true);
    connect(&cutoff, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_loops.push_back(&loop);
    ++m_waitDepth;
    qint64 ticks = whileWorking ? rendererTicks() : -1;
    cutoff.start(whileWorking ? kWaitMs : ms);
    for (;;) {
        while (!done() && cutoff.isActive() && !(whileWorking && m_rendererGone)) {
            loop.exec();
        }
        if (done() || !whileWorking || m_rendererGone) {
            break;
        }
        // A span is over: the wait goes on only while the renderer is still at work.
        const qint64 now = rendererTicks();
        if (now < 0 || now <= ticks) {
            break;
        }
        ticks = now;
        cutoff.start(kWaitMs);
    }
    --m_waitDepth;
    std::erase(m_loops, &loop);
    if (m_waitDepth == 0 && !m_deferred.empty()) {
        QTimer::singleShot(0, this, &UserControl1::runDeferred);
    }
    return done();
}

// A member asked for from inside a wait (by a handler that ran while we waited) runs once the
// last wait is over, in the order asked. Re-posting it to itself until then would keep the event
// loop spinning for the whole wait, and the browser's own work then stalls for seconds.
void UserControl1::deferUntilWaitsEnd(std::function<void()> call)
{
    m_deferred.push_back(std::move(call));
}

void UserControl1::whenNotWaiting(std::function<void()> call)
{
    if (m_waitDepth > 0) {
        deferUntilWaitsEnd(std::move(call));
        return;
    }
    call();
}

void UserControl1::runDeferred()
{
    if (m_waitDepth > 0) {
        return;  // another wait began first; its end runs the calls
    }
    std::vector<std::function<void()>> calls;
    calls.swap(m_deferred);
    for (auto& c : calls) {
        c();
    }
}

qint64 UserControl1::rendererTicks() const
{
    const qint64 pid = m_page->renderProcessPid();
    if (m_rendererGone || pid <= 0) {
        return -1;
    }
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // "pid (name) state ppid ...": after the name, the state comes first and the user and
    // system times are the 12th and 13th fields.
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) {
        return -1;
    }
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13 || fields[0] == "Z" || fields[0] == "X") {
        return -1;
    }
    return fields[11].toLongLong() + fields[12].toLongLong();
}

void UserControl1::onRenderProcessTerminated()
{
    // Nothing the renderer was asked for will be answered; every wait for it ends now.
    m_rendererGone = true;
    m_keptRead.reset();
    m_idleRead.reset();
    documentMayChange();
    wakeWaits();
}

void UserControl1::wakeWaits()
{
    for (QEventLoop* loop : m_loops) {
        loop->quit();
    }
}

std::optional<QVariant> UserControl1::runScript(const QString& script)
{
    return runScript(script, kWaitMs);
}

// The answer may come after the cut-off: it then lands in this shared cell, not on a stack.
struct UserControl1::ScriptReply
{
    bool done = false;
    QVariant value;
    // For a read: the kept read whose mark it sent (null: none), and the state of the editor
    // when it was asked for.
    std::shared_ptr<const KeptRead> kept;
    bool keptAnswers = false;  // answered by the kept read, without asking the browser
    // The editor's own read, on its way when this one was asked for: this one is taken after it.
    std::shared_ptr<ScriptReply> follows;
    bool withInner = false;
    quint64 epoch = 0;
    qint64 askedMs = 0;
    quint64 loadSerial = 0;
};

struct UserControl1::KeptRead
{
    DocumentText doc;
    QString mark;  // the browser's mark of the document as read ('' when it gave none)
    bool withInner = false;
    quint64 epoch = 0;  // m_editEpoch when the read was asked for
    qint64 askedMs = 0;  // m_clock's time then
    quint64 loadSerial = 0;
};

std::optional<QVariant> UserControl1::runScript(const QString& script, int waitMs)
{
    return awaitScript(startScript(script), waitMs);
}

std::shared_ptr<UserControl1::ScriptReply> UserControl1::startScript(const QString& script, bool mayEdit)
{
    if (!m_hasDocument || m_waitDepth > 0 || m_rendererGone) {
        return nullptr;
    }
    if (mayEdit) {
        documentMayChange();
    }
    auto cell = std::make_shared<ScriptReply>();
    QPointer<UserControl1> self(this);
    m_page->runJavaScript(
        script, QWebEngineScript::ApplicationWorld, [cell, self, alive = m_alive](const QVariant& v) {
            cell->value = v;
            cell->done = true;
            if (*alive && self) {
                self->wakeWaits();
                if (self->m_idleRead == cell) {
                    self->finishIdleRead(cell);
                }
            }
        });
    return cell;
}

std::optional<QVariant> UserControl1::awaitScript(const std::shared_ptr<ScriptReply>& reply, int waitMs)
{
    if (!reply) {
        return std::nullopt;
    }
    if (!waitUntil([this, reply]() { return reply->done || m_rendererGone; }, waitMs) || !reply->done) {
        return std::nullopt;
    }
    // The answer is taken out: a caller that keeps the request does not keep a document with it.
    return std::exchange(reply->value, QVariant());
}

// =============================================================================================
// Loading

void UserControl1::setTemporaryDirectory(const QString& value)
{
    QString v = value;
    while (v.endsWith(QLatin1Char('\\'))) {
        v.chop(1);
    }
    while (v.endsWith(QLatin1Char('/'))) {
        v.chop(1);
    }
    m_temporaryDirectory = v;
}

void UserControl1::setTemporaryFile(const QString& value)
{
    QString v = value;
    while (v.endsWith(QLatin1Char('\\'))) {
        v.chop(1);
    }
    while (v.endsWith(QLatin1Char('/'))) {
        v.chop(1);
    }
    m_temporaryFile = v;
}

QString UserControl1::workingFilePath() const
{
    // An empty folder would put the working file at the root; a name with a separator or a
    // parent reference would put it outside the folder.
    if (m_temporaryDirectory.isEmpty() || m_temporaryFile.isEmpty()
        || m_temporaryFile.contains(QLatin1Char('/')) || m_temporaryFile.contains(QLatin1Char('\\'))
        || m_temporaryFile == QLatin1String(".") || m_temporaryFile == QLatin1String("..")) {
        return QString();
    }
    return m_temporaryDirectory + QLatin1Char('/') + m_temporaryFile;
}

void UserControl1::Navigate2(const QString& URL)
{
    VBW_PROC("UserControl1", "Navigate2", VBW_ARG(URL));
    Navigate(URL);
}

void UserControl1::Navigate(const QString& URL)
{
    VBW_PROC("UserControl1", "Navigate", VBW_ARG(URL));
    if (m_waitDepth > 0) {
        // Asked for from inside another wait (a handler that ran while we waited): nesting the
        // loops could end the outer wait out of order, so the load runs once the wait is over.
        deferUntilWaitsEnd([this, URL]() { Navigate(URL); });
        return;
    }
    m_documentReady = false;
    const bool design = !isSourceView();
    WebBrowser1->setVisible(true);

    QUrl url;
    if (URL.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        url = QUrl(URL);
    } else if (!URL.isEmpty() && QDir::isAbsolutePath(URL)) {
        url = QUrl::fromLocalFile(QDir::cleanPath(URL));
    }
    if (!url.isValid() || !url.isLocalFile()) {
        // Only local files are edited; the toolbar stays inert until a load succeeds.
        return;
    }
    startLoad(url);
    waitForLoad();
    WebBrowser1->setVisible(design);
    m_documentUrl = url;
    m_hasDocument = true;
    m_documentReady = true;
    forceDesignMode();
}

void UserControl1::startLoad(const QUrl& url)
{
    m_page->allowUrl(url);
    m_navCompleted = false;
    m_loading = true;
    m_loadStarted = false;
    ++m_loadSerial;
    m_loadIncomplete = false;
    m_rendererGone = false;  // a load starts a new renderer when the last one ended
    m_keptRead.reset();
    documentMayChange();
    m_page->load(url);
}

bool UserControl1::waitForLoad(int waitMs)
{
    const bool done = waitUntil([this]() { return m_navCompleted; }, waitMs);
    if (!done) {
        // The cut-off: the load counts as ended and the browser stops where it is. What it holds
        // (a part of a very large document, or nothing) is not the file's document: it is never
        // read back as the document nor written over the file.
        m_loading = false;
        m_loadIncomplete = true;
        setNavCompleted();
        m_page->triggerAction(QWebEnginePage::Stop);
    }
    return done;
}

void UserControl1::onLoadFinished(bool ok)
{
    if (!m_loading || !m_loadStarted) {
        // A load we did not start (a refused navigation reports its end too), or the end of one
        // that was cut off, reported after the next one was asked for: keep design mode.
        forceDesignMode();
        return;
    }
    m_hasDocument = true;
    m_documentIsFile = ok;
    cboFontName->setCurrentIndex(0);
    cboFontSize->setCurrentIndex(1);
    QPointer<UserControl1> self(this);
    // The answer may come after this load was cut off and another began: it is this load's
    // document, not the other's, and it neither completes the other load nor gives its text.
    const quint64 serial = m_loadSerial;
    documentMayChange();
    m_page->runJavaScript(loadScript(cboFontName->currentText(), cboFontSize->currentText()),
        QWebEngineScript::ApplicationWorld, [self, serial, alive = m_alive](const QVariant& v) {
            if (!*alive || !self || !self->m_loading || self->m_loadSerial != serial) {
                return;
            }
            const QVariantMap m = v.toMap();
            QString text = m.value(QStringLiteral("outer")).toString();
            if (text.isEmpty()) {
                text = m.value(QStringLiteral("inner")).toString();
            }
            if (leadingNumber(Module1::GetSettingX(QString::fromLatin1(Module1::AppName),
                    QStringLiteral("Main"), QStringLiteral("innerHTML")))
                == 1.0) {
                text = m.value(QStringLiteral("inner")).toString();
            }
            self->setSourceText(HtmlCleanups::StripHTMLTag(text));
            const QString declared =
                HtmlCharsetDeclaration::declared(m.value(QStringLiteral("outer")).toString());
            self->m_sourceCharset =
                declared.isEmpty() ? m.value(QStringLiteral("characterSet")).toString().toLower() : declared;
            self->m_loading = false;
            self->setNavCompleted();
        });
}

void UserControl1::setNavCompleted()
{
    m_navCompleted = true;
    wakeWaits();
}

void UserControl1::forceDesignMode()
{
    // The injected script switches every document to design mode; this covers a document whose
    // script ran before the page could take it (for instance a load that was cut off).
    documentMayChange();
    m_page->runJavaScript(QStringLiteral("if(document.designMode!=='on'){document.designMode='on';}"),
        QWebEngineScript::ApplicationWorld);
}

bool UserControl1::writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool UserControl1::Save()
{
    VBW_PROC("UserControl1", "Save");
    if (!m_hasDocument || !m_documentIsFile || !m_documentUrl.isLocalFile()) {
        // An error page is never written over the file that could not be loaded.
        return false;
    }
    const std::optional<DocumentText> doc = readDocument(false);
    if (!doc) {
        return false;
    }
    QString charset = HtmlCharsetDeclaration::declared(doc->outer);
    if (charset.isEmpty()) {
        charset = doc->characterSet.toLower();
    }
    QString text = doc->outer;
    if (!Charsets::hasConverter(charset)) {
        // Without a converter the file goes out as UTF-8 and says so, so that it reads back.
        charset = QStringLiteral("utf-8");
        text = HtmlCharsetDeclaration::withCharset(text, charset);
    }
    return writeFile(m_documentUrl.toLocalFile(), encodeEditorText(doc->doctype + text, charset));
}

bool UserControl1::UpdateWebBrowser()
{
    VBW_PROC("UserControl1", "UpdateWebBrowser");
    const bool design = !isSourceView();
    WebBrowser1->setVisible(true);
    Save();
    WebBrowser1->setVisible(design);

    const QString path = workingFilePath();
    if (path.isEmpty()) {
        return false;
    }
    QString charset = sourceCharset();
    QString text = sourceText();
    if (!Charsets::hasConverter(charset)) {
        charset = QStringLiteral("utf-8");
        text = HtmlCharsetDeclaration::withCharset(text, charset);
    }
    if (!writeFile(path, encodeEditorText(text, charset))) {
        // Loading the old file now would replace the source text the user still has.
        return false;
    }
    WebBrowser1->setVisible(true);
    const QUrl url = QUrl::fromLocalFile(path);
    startLoad(url);
    // The text is whole and on disk: a large one may take the browser longer than kWaitMs to lay
    // out on a loaded machine, and the load is waited for while the renderer works on it.
    waitForLoad(kWhileWorking);
    m_documentUrl = url;
    m_hasDocument = true;
    WebBrowser1->setVisible(design);
    if (design) {
        forceDesignMode();
    }
    return true;
}

// =============================================================================================
// Document text

std::optional<UserControl1::DocumentText> UserControl1::readDocument(bool withInner, int waitMs)
{
    return takeReadOrAskAgain(requestRead(withInner), withInner, waitMs);
}

void UserControl1::documentMayChange()
{
    ++m_editEpoch;
    if (m_idleReadTimer) {
        m_idleReadTimer->start();
    }
}

void UserControl1::readWhileIdle()
{
    if (!m_hasDocument || m_loadIncomplete || m_rendererGone || isSourceView()) {
        return;
    }
    if (m_idleRead && !idleReadOnItsWay()) {
        // Of a document that is gone, or never answered: a later answer is not waited for.
        m_idleRead.reset();
    }
    if (m_loading || m_waitDepth > 0 || m_idleRead) {
        // Not now: once the load, the wait or the last read is over and the document was left
        // alone a while again.
        m_idleReadTimer->start();
        return;
    }
    const bool withInner = innerHtmlWanted();
    const std::shared_ptr<const KeptRead> kept = m_keptRead;
    if (kept && kept->epoch == m_editEpoch && kept->loadSerial == m_loadSerial
        && (kept->withInner || !withInner)) {
        return;  // read since the last change already
    }
    std::shared_ptr<ScriptReply> cell = requestRead(withInner);
    if (cell && !cell->keptAnswers) {
        m_idleRead = std::move(cell);
    }
}

bool UserControl1::idleReadOnItsWay() const
{
    return m_idleRead && !m_idleRead->done && m_idleRead->loadSerial == m_loadSerial
        && m_clock.elapsed() - m_idleRead->askedMs <= kWaitMs;
}

void UserControl1::finishIdleRead(const std::shared_ptr<ScriptReply>& reply)
{
    m_idleRead.reset();
    // Answered already: nothing is waited for.
    takeRead(reply, 0);
}

bool UserControl1::keptReadStands(const KeptRead& kept) const
{
    if (kept.epoch != m_editEpoch || kept.loadSerial != m_loadSerial || m_loading || m_rendererGone) {
        return false;
    }
    if (m_lastInputMs >= 0 && kept.askedMs - m_lastInputMs < kInputSettleMs) {
        // An input sent just before the read may have reached the document after it.
        return false;
    }
    // A renderer that ended holds no document, even before the browser says so.
    return rendererTicks() >= 0;
}

std::shared_ptr<UserControl1::ScriptReply> UserControl1::requestRead(bool withInner)
{
    if (m_loadIncomplete) {
        // A part of the document is not the document: nothing reads it back or saves it.
        return nullptr;
    }
    if (idleReadOnItsWay() && m_hasDocument && m_waitDepth == 0 && !m_rendererGone && !m_loading) {
        // The browser serialises the document for the editor's own read now: asked again at once,
        // it would do it twice. This read is taken once that answer is kept.
        auto cell = std::make_shared<ScriptReply>();
        cell->done = true;
        cell->follows = m_idleRead;
        cell->withInner = withInner;
        return cell;
    }
    std::shared_ptr<const KeptRead> kept = m_keptRead;
    if (kept && withInner && !kept->withInner) {
        kept.reset();  // a read without the inner HTML cannot stand for one with it
    }
    if (kept && m_hasDocument && m_waitDepth == 0 && keptReadStands(*kept)) {
        auto cell = std::make_shared<ScriptReply>();
        cell->done = true;
        cell->kept = kept;
        cell->keptAnswers = true;
        return cell;
    }
    const QString mark = kept ? kept->mark : QString();
    const qint64 askedMs = m_clock.elapsed();
    std::shared_ptr<ScriptReply> cell =
        startScript(QString::fromLatin1(kReadScript)
                        .arg(withInner ? QStringLiteral("true") : QStringLiteral("false"), jsString(mark)),
            false);
    if (cell) {
        ++m_documentAsks;
        cell->kept = mark.isEmpty() ? nullptr : kept;
        cell->withInner = withInner;
        cell->epoch = m_editEpoch;
        cell->askedMs = askedMs;
        cell->loadSerial = m_loadSerial;
    }
    return cell;
}

std::optional<UserControl1::DocumentText> UserControl1::takeReadOrAskAgain(
    const std::shared_ptr<ScriptReply>& reply, bool withInner, int waitMs)
{
    std::optional<DocumentText> doc = takeRead(reply, waitMs);
    // On a busy machine the browser now and then drops a script sent just after a load: no
    // answer ever comes, while neither the renderer nor this process does any work. A wait while
    // working ends that way only (a span in which the living renderer did nothing); the read
    // changes nothing, and asked for again it is answered at once. A wait with a bound of its
    // own ends at its bound whatever the renderer does, and is not repeated.
    if (!doc && waitMs == kWhileWorking && reply && !reply->done && !m_rendererGone && m_hasDocument
        && !m_loading) {
        doc = takeRead(requestRead(withInner), waitMs);
    }
    return doc;
}

std::optional<UserControl1::DocumentText> UserControl1::takeRead(
    const std::shared_ptr<ScriptReply>& reply, int waitMs)
{
    if (reply && reply->keptAnswers) {
        return reply->kept->doc;
    }
    if (reply && reply->follows) {
        const std::shared_ptr<ScriptReply> idle = reply->follows;
        ++m_readsThatFollowed;
        QElapsedTimer spent;
        spent.start();
        waitUntil([this, idle]() { return idle->done || m_rendererGone; }, waitMs);
        if (m_idleRead == idle) {
            m_idleRead.reset();  // no answer in time: this read asks on its own
        }
        // A wait with a bound of its own ends at that bound, both steps together.
        const int left = waitMs == kWhileWorking ? kWhileWorking : std::max(0, waitMs - int(spent.elapsed()));
        // What that read kept now stands for the document, or gives the browser the mark to
        // answer with when nothing changed since.
        return takeReadOrAskAgain(requestRead(reply->withInner), reply->withInner, left);
    }
    const std::optional<QVariant> v = awaitScript(reply, waitMs);
    if (!v || !v->isValid()) {
        return std::nullopt;
    }
    const QVariantMap m = v->toMap();
    const QString mark = m.value(QStringLiteral("mark")).toString();
    // Kept only while it is the document of the load it was read from.
    const bool sameLoad = reply->loadSerial == m_loadSerial && !m_loading;
    auto keep = [&](DocumentText doc) {
        if (!sameLoad || mark.isEmpty()) {
            return;
        }
        auto kept = std::make_shared<KeptRead>();
        kept->doc = std::move(doc);
        kept->mark = mark;
        kept->withInner = reply->withInner;
        kept->epoch = reply->epoch;
        kept->askedMs = reply->askedMs;
        kept->loadSerial = reply->loadSerial;
        m_keptRead = std::move(kept);
    };
    if (m.value(QStringLiteral("same")).toBool()) {
        // Nothing changed since the kept read: the browser sent its mark alone.
        if (!reply->kept || mark != reply->kept->mark) {
            return std::nullopt;
        }
        // A read asked for later than the kept one stands for the document until a later time.
        if (m_keptRead == reply->kept) {
            keep(reply->kept->doc);
        }
        return reply->kept->doc;
    }
    ++m_documentSerialisations;
    DocumentText doc;
    doc.doctype = m.value(QStringLiteral("doctype")).toString();
    doc.outer = m.value(QStringLiteral("outer")).toString();
    doc.inner = m.value(QStringLiteral("inner")).toString();
    doc.characterSet = m.value(QStringLiteral("characterSet")).toString();
    keep(doc);
    return doc;
}

QString UserControl1::documentCharset(const DocumentText& doc) const
{
    const QString declared = HtmlCharsetDeclaration::declared(doc.outer);
    return declared.isEmpty() ? doc.characterSet.toLower() : declared;
}

bool UserControl1::innerHtmlWanted() const
{
    return leadingNumber(Module1::GetSettingX(
               QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("innerHTML")))
        == 1.0;
}

QString UserControl1::cleanedText(const DocumentText& doc) const
{
    QString text = doc.outer.isEmpty() ? doc.inner : doc.outer;
    const QString setting = Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("innerHTML"));
    if (leadingNumber(setting) == 1.0) {
        text = doc.inner;
    }
    return HtmlCleanups::CleanSerialisation(text);
}

QByteArray UserControl1::encodeEditorText(const QString& text, const QString& charset)
{
    if (charset == QLatin1String("utf-8")) {
        return text.toUtf8();
    }
    bool ok = false;
    // A character the charset cannot hold goes in as a numeric character reference, so nothing
    // of the text is lost.
    const QByteArray bytes = Charsets::fromUnicode(text, charset, &ok, Charsets::Unencodable::HtmlReference);
    return ok ? bytes : text.toUtf8();
}

QString UserControl1::decodeEditorText(const QByteArray& bytes, QString* charset) const
{
    const QString declared = HtmlCharsetDeclaration::declared(bytes);
    bool ok = false;
    if (!declared.isEmpty() && Charsets::hasConverter(declared)) {
        const QString text = Charsets::toUnicode(bytes, declared, &ok);
        if (ok) {
            *charset = declared;
            return text;
        }
    }
    const QString current = m_sourceCharset;
    if (!current.isEmpty() && Charsets::hasConverter(current)) {
        const QString text = Charsets::toUnicode(bytes, current, &ok);
        if (ok) {
            *charset = declared.isEmpty() ? current : declared;
            return text;
        }
    }
    *charset = declared.isEmpty() ? current : declared;
    return Charsets::decodeUtf8OrWindows1252(bytes);
}

QString UserControl1::sourceText() const
{
    // The raw text keeps no-break spaces (the plain-text form turns them into blanks).
    QString text = txtHTML->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void UserControl1::setSourceText(const QString& text)
{
    txtHTML->setPlainText(text);
}

QString UserControl1::sourceCharset() const
{
    const QString declared = HtmlCharsetDeclaration::declared(sourceText());
    if (!declared.isEmpty() && Charsets::hasConverter(declared)) {
        return declared;
    }
    return m_sourceCharset.isEmpty() ? QStringLiteral("utf-8") : m_sourceCharset;
}

QByteArray UserControl1::HTML()
{
    return HTML(nullptr);
}

QByteArray UserControl1::HTML(QString* charset, int waitMs)
{
    VBW_PROC("UserControl1", "HTML");
    const std::optional<EditorText> doc = document(waitMs);
    if (!doc) {
        return QByteArray();
    }
    if (charset) {
        *charset = doc->charset;
    }
    return encodeEditorText(doc->text, doc->charset);
}

std::optional<UserControl1::EditorText> UserControl1::document(int waitMs)
{
    return document(requestDocument(), waitMs);
}

UserControl1::DocumentRequest UserControl1::requestDocument()
{
    DocumentRequest request;
    request.sourceView = isSourceView();
    if (!request.sourceView) {
        request.withInner = innerHtmlWanted();
        request.reply = requestRead(request.withInner);
    }
    return request;
}

std::optional<UserControl1::EditorText> UserControl1::document(const DocumentRequest& request, int waitMs)
{
    EditorText t;
    if (request.sourceView) {
        // In the source view the user edits the text in the source box: that is the document.
        t.text = sourceText();
        t.declared = HtmlCharsetDeclaration::declared(t.text);
        if (!t.declared.isEmpty() && Charsets::hasConverter(t.declared)) {
            t.charset = t.declared;
        } else {
            t.charset = m_sourceCharset.isEmpty() ? QStringLiteral("utf-8") : m_sourceCharset;
        }
        return t;
    }
    const std::optional<DocumentText> doc = takeReadOrAskAgain(request.reply, request.withInner, waitMs);
    if (!doc) {
        return std::nullopt;
    }
    // The declaration is looked for once: the document may be megabytes long.
    t.declared = HtmlCharsetDeclaration::declared(doc->outer);
    t.charset = t.declared.isEmpty() ? doc->characterSet.toLower() : t.declared;
    t.text = cleanedText(*doc);
    return t;
}

void UserControl1::setHTML(const QByteArray& vNewValue)
{
    VBW_PROC(kObject, "HTML");
    if (m_waitDepth > 0) {
        // The new text must not be lost: it is applied once the running wait is over.
        deferUntilWaitsEnd([this, vNewValue]() { setHTML(vNewValue); });
        return;
    }
    const bool design = !isSourceView();
    if (m_loading) {
        waitForLoad();
    }
    QString charset;
    const QString text = decodeEditorText(vNewValue, &charset);
    setSourceText(text);
    m_sourceCharset = charset;
    if (design) {
        VBW_TRAP(if (!UpdateWebBrowser()) { throw unwritableWorkingFile(workingFilePath()); });
    }
}

QString UserControl1::Charset()
{
    VBW_PROC("UserControl1", "Charset");
    if (isSourceView()) {
        return sourceCharset();
    }
    if (!m_hasDocument) {
        return QString();
    }
    const std::optional<DocumentText> doc = readDocument(false);
    return doc ? documentCharset(*doc) : QString();
}

void UserControl1::setCharset(const QString& vNewValue)
{
    const QString charset = vNewValue.trimmed();
    if (charset.isEmpty() || !Charsets::hasConverter(charset) || m_waitDepth > 0) {
        return;
    }
    if (isSourceView()) {
        // The source text becomes the document at the next switch; it carries the declaration.
        setSourceText(HtmlCharsetDeclaration::withCharset(sourceText(), charset));
        m_sourceCharset = charset;
        return;
    }
    if (!m_hasDocument || !m_documentIsFile || !m_documentUrl.isLocalFile()) {
        return;
    }
    const std::optional<DocumentText> doc = readDocument(false);
    if (!doc) {
        return;
    }
    const QString text = doc->doctype + HtmlCharsetDeclaration::withCharset(doc->outer, charset);
    if (!writeFile(m_documentUrl.toLocalFile(), encodeEditorText(text, charset))) {
        return;
    }
    const bool design = !isSourceView();
    WebBrowser1->setVisible(true);
    startLoad(m_documentUrl);
    waitForLoad();
    WebBrowser1->setVisible(design);
}

// =============================================================================================
// Views

bool UserControl1::isSourceView() const
{
    return chkViewSource->checkState() != Qt::Unchecked;
}

bool UserControl1::ViewSource(bool Flag)
{
    VBW_PROC(kObject, "ViewSource", VBW_ARG(Flag));
    if (Flag && m_hasDocument) {
        std::optional<DocumentText> doc;
        VBW_TRAP(doc = readDocument(innerHtmlWanted()); if (!doc) { throw unreadableDocument(); });
        if (!doc) {
            // The source box still holds the text of an earlier load; showing it, and writing it
            // back at the next switch, would undo every design edit made since.
            chkViewSource->setChecked(false);
            showView(false);
            return false;
        }
        setSourceText(cleanedText(*doc));
        m_sourceCharset = documentCharset(*doc);
    } else if (!Flag) {
        bool written = false;
        VBW_TRAP(written = UpdateWebBrowser();
                 if (!written) { throw unwritableWorkingFile(workingFilePath()); });
        if (!written) {
            // The text stays where the user can still see and save it.
            chkViewSource->setChecked(true);
            showView(true);
            return false;
        }
    }
    showView(Flag);
    Q_EMIT ChangeView(Flag);
    return true;
}

void UserControl1::showView(bool source)
{
    if (source) {
        txtHTML->setVisible(true);
        WebBrowser1->setVisible(false);
    } else {
        WebBrowser1->setVisible(true);
        txtHTML->setVisible(false);
    }
    for (QToolButton* b : cmdHTML) {
        if (b->property("Tag").toString() != QLatin1String("ViewSource")) {
            b->setEnabled(!source);
        }
    }
    cboFontName->setEnabled(!source);
    cboFontSize->setEnabled(!source);
}

// =============================================================================================
// Commands

bool UserControl1::inputAllowed() const
{
    return m_documentReady && m_waitDepth == 0;
}

void UserControl1::backToDocument()
{
    VBW_PROC("UserControl1", "backToDocument");
    // A prompt had the focus. Closed, it hands the focus back to whatever the window last had
    // beside it, which may lie outside the page: the user's typing, and the page keys, would go
    // nowhere. The user goes on where he was working.
    if (isSourceView()) {
        txtHTML->setFocus(Qt::OtherFocusReason);
    } else {
        WebBrowser1->setFocus(Qt::OtherFocusReason);
    }
}

bool UserControl1::insertLinkAt(const QString& address)
{
    VBW_PROC("UserControl1", "insertLinkAt", VBW_ARG(address));
    // A link needs text to stand on: with nothing selected the browser's command inserts nothing,
    // so the address goes in as the link's text. It is typed in at the caret, as a key would be,
    // so it lands in the font run (or the typing font) the caret is in; only then does it become
    // the link. Markup inserted whole would be put beside the run, and the link and everything
    // typed after it would lose the editor's font. The caret stays after the link, still inside
    // the run, so what is typed next is plain text in the same font.
    const std::optional<QVariant> r = runScript(
        QStringLiteral("(function(){%1var u=%2;s=d.getSelection();"
                       "if(!s||s.rangeCount===0||!s.isCollapsed){return d.execCommand('createLink',false,u);}"
                       "if(!d.execCommand('insertText',false,u)||s.rangeCount===0){return false;}"
                       "for(var i=Array.from(u).length;i>0;--i){s.modify('extend','backward','character');}"
                       "var plain=function(t){return t.replace(/\\u00a0/g,' ');};"
                       "if(plain(s.toString())===plain(u)){"
                       "var ok=d.execCommand('createLink',false,u);s.collapseToEnd();return ok;}"
                       // The typed address cannot be told apart from its neighbours: taken back,
                       // it goes in whole as a link, beside the run rather than not at all.
                       "s.collapseToEnd();d.execCommand('undo',false,null);"
                       "var a=d.createElement('a');a.setAttribute('href',u);a.textContent=u;"
                       "return d.execCommand('insertHTML',false,a.outerHTML);})()")
            .arg(QString::fromLatin1(kEnsureCaret), jsString(address)));
    return r.has_value();
}

bool UserControl1::execCommand(const QString& name, const QVariant& value)
{
    VBW_PROC("UserControl1", "execCommand", VBW_ARG(name), VBW_ARG(value));
    QString arg = QStringLiteral("null");
    if (value.typeId() == QMetaType::Bool) {
        arg = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    } else if (value.isValid()) {
        arg = jsString(value.toString());
    }
    const std::optional<QVariant> r =
        runScript(QStringLiteral("(function(){%1return document.execCommand(%2,false,%3);})()")
                      .arg(QString::fromLatin1(kEnsureCaret), jsString(name), arg));
    return r.has_value();
}

void UserControl1::Execute(const QString& sCommand)
{
    VBW_PROC(kObject, "Execute", VBW_ARG(sCommand));
    if (sCommand == QLatin1String("ViewSource") && m_waitDepth > 0) {
        // The switch reads or reloads the document, a wait of its own: it runs, and the host hears
        // of it, once the running wait is over.
        deferUntilWaitsEnd([this, sCommand]() { Execute(sCommand); });
        return;
    }
    Q_EMIT ButtonClick(sCommand);

    if (sCommand == QLatin1String("ViewSource")) {
        chkViewSource->setChecked(!isSourceView());
        ViewSource(isSourceView());
        return;
    }
    if (sCommand == QLatin1String("Copy")) {
        documentMayChange();
        m_page->triggerAction(QWebEnginePage::Copy);
        return;
    }
    if (sCommand == QLatin1String("Paste")) {
        documentMayChange();
        m_page->triggerAction(QWebEnginePage::Paste);
        return;
    }
    const CommandDef* def = nullptr;
    for (const CommandDef& c : kCommands) {
        if (sCommand == QLatin1String(c.key)) {
            def = &c;
        }
    }
    if (!def) {
        return;  // the host's keys and the plug-in keys
    }
    QVariant value;
    switch (def->value) {
    case ValueKind::Null:
        break;
    case ValueKind::False:
        value = false;
        break;
    case ValueKind::Colour: {
        const std::optional<quint32> c = EditorPrompts::instance().chooseColor(this);
        backToDocument();
        if (!c) {
            return;  // cancelled: nothing happens and nothing is reported
        }
        value = cssColour(*c);
        break;
    }
    case ValueKind::LinkAddress:
    case ValueKind::ImageAddress: {
        const std::optional<QString> a = def->value == ValueKind::LinkAddress
            ? EditorPrompts::instance().askLink(this, QString())
            : EditorPrompts::instance().askImage(this, QString());
        backToDocument();
        if (!a || !LinkImageDialog::isAcceptable(*a)) {
            return;
        }
        value = def->value == ValueKind::ImageAddress ? pictureForDocument(a->trimmed()) : a->trimmed();
        break;
    }
    }
    const QString name = QString::fromLatin1(def->command);
    if (def->value == ValueKind::LinkAddress) {
        VBW_TRAP(if (!insertLinkAt(value.toString())) {
            throw RuntimeError(
                RuntimeError::ObjectRequired, QStringLiteral("The editor has no document for the link."));
        });
        return;
    }
    VBW_TRAP(if (!execCommand(name, value)) {
        throw RuntimeError(RuntimeError::ObjectRequired,
            QStringLiteral("The editor has no document to run %1 on.").arg(name));
    });
}

void UserControl1::cmdHTML_Click(int Index)
{
    VBW_PROC("UserControl1", "cmdHTML_Click", VBW_ARG(Index));
    if (!inputAllowed() || Index < 0 || Index >= int(cmdHTML.size())) {
        return;
    }
    Execute(cmdHTML[size_t(Index)]->property("Tag").toString());
}

void UserControl1::cboFontName_Click()
{
    VBW_PROC("UserControl1", "cboFontName_Click");
    if (inputAllowed()) {
        execCommand(QStringLiteral("FONTNAME"), cboFontName->currentText());
    }
}

void UserControl1::cboFontSize_Click()
{
    VBW_PROC("UserControl1", "cboFontSize_Click");
    if (inputAllowed()) {
        execCommand(QStringLiteral("FONTSIZE"), cboFontSize->currentText());
    }
}

void UserControl1::cboTags_Click(int index)
{
    VBW_PROC("UserControl1", "cboTags_Click", VBW_ARG(index));
    if (!inputAllowed() || index <= 0) {
        return;
    }
    const QString tag = cboTags->itemText(index);
    if (!tag.isEmpty()) {
        // Typed where the user works: the document in the design view, the source box otherwise.
        if (isSourceView()) {
            txtHTML->setFocus();
            txtHTML->insertPlainText(tag);
        } else {
            WebBrowser1->setFocus();
            execCommand(QStringLiteral("insertText"), tag);
        }
    }
    cboTags->setCurrentIndex(0);
}

void UserControl1::SetTags(const QString& Tags)
{
    VBW_PROC("UserControl1", "SetTags", VBW_ARG(Tags));
    const QStringList pieces = Tags.isEmpty() ? QStringList() : Tags.split(QLatin1Char(' '));
    cboTags->clear();
    cboTags->addItem(cboTags->toolTip());
    cboTags->addItems(pieces);
    cboTags->setCurrentIndex(0);
}

void UserControl1::AddPlugin(const QString& Title, const QString& Key, const QString& Ico)
{
    VBW_PROC("UserControl1", "AddPlugin", VBW_ARG(Title), VBW_ARG(Key), VBW_ARG(Ico));
    QToolButton* first = cmdHTML.front();
    auto* b = new QToolButton(this);
    const int index = int(cmdHTML.size());
    b->setObjectName(QStringLiteral("cmdHTML"));
    b->setProperty("index", index);
    b->setProperty("twipsWidth", first->property("twipsWidth"));
    b->setProperty("ThemeColor", first->property("ThemeColor"));
    b->setProperty("BackColor", first->property("BackColor"));
    b->setFont(first->font());
    b->setCursor(first->cursor());
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(first->size());
    b->move(first->pos());
    applyButtonColours(b);
    b->setToolTip(Title);
    b->setProperty("Tag", Key);
    b->setIcon(cmdPluginIcon->icon());
    if (!Ico.isEmpty()) {
        QPixmap pm;
        if (pm.load(Ico) && !pm.isNull()) {
            b->setIcon(QIcon(pm.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        }
    }
    // The button joins the toolbar in the state the other design buttons are in: unusable while
    // the editor is switched off and in the source view, where only "ViewSource" can be pressed.
    b->setEnabled(m_editorEnabled && !isSourceView());
    connect(b, &QToolButton::clicked, this, [this, index]() { cmdHTML_Click(index); });
    cmdHTML.push_back(b);
    b->show();
}

void UserControl1::InsertHTML(const QString& sText)
{
    VBW_PROC(kObject, "InsertHTML");
    if (sText.isEmpty()) {
        return;
    }
    if (m_waitDepth > 0) {
        // The insertion waits for the document's answer; it runs once the running wait is over.
        deferUntilWaitsEnd([this, sText]() { InsertHTML(sText); });
        return;
    }
    // The fragment goes in directly: the user's clipboard is neither used nor emptied.
    Q_EMIT ButtonClick(QStringLiteral("Paste"));
    VBW_TRAP(if (!execCommand(QStringLiteral("insertHTML"), sText)) {
        throw RuntimeError(
            RuntimeError::ObjectRequired, QStringLiteral("The editor has no document to insert into."));
    });
}

void UserControl1::InsertLink(const QString& sText)
{
    VBW_PROC(kObject, "InsertLink");
    if (m_waitDepth > 0) {
        // Deferred before the prompt: the user is asked once the document can take the link.
        deferUntilWaitsEnd([this, sText]() { InsertLink(sText); });
        return;
    }
    const std::optional<QString> a = EditorPrompts::instance().askLink(this, sText);
    backToDocument();
    if (!a || !LinkImageDialog::isAcceptable(*a)) {
        return;
    }
    VBW_TRAP(if (!insertLinkAt(a->trimmed())) {
        throw RuntimeError(
            RuntimeError::ObjectRequired, QStringLiteral("The editor has no document for the link."));
    });
}

void UserControl1::InsertImage(const QString& sText)
{
    VBW_PROC(kObject, "InsertImage");
    if (m_waitDepth > 0) {
        // Deferred before the prompt: the user is asked once the document can take the picture.
        deferUntilWaitsEnd([this, sText]() { InsertImage(sText); });
        return;
    }
    const std::optional<QString> a = EditorPrompts::instance().askImage(this, sText);
    backToDocument();
    if (!a || !LinkImageDialog::isAcceptable(*a)) {
        return;
    }
    const QString address = pictureForDocument(a->trimmed());
    VBW_TRAP(if (!execCommand(QStringLiteral("INSERTIMAGE"), address)) {
        throw RuntimeError(
            RuntimeError::ObjectRequired, QStringLiteral("The editor has no document for the picture."));
    });
}

QString UserControl1::pictureForDocument(const QString& address) const
{
    // A picture the user chose from his own files is part of the message: a copy goes beside the
    // working file, where the document shows it and the message takes it in as an inline part.
    // (HTML from outside may refer to any file; only pictures under its own folder or this one
    // are ever taken in.) Web addresses, and anything that is not a picture file, stay as typed.
    QString local;
    if (address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(address);
        local = url.isLocalFile() ? url.toLocalFile() : QString();
    } else if (QDir::isAbsolutePath(address)) {
        local = address;
    }
    if (local.isEmpty() || m_temporaryDirectory.isEmpty()) {
        return address;
    }
    const QFileInfo source(local);
    constexpr qint64 kLargestPicture = 32 * 1024 * 1024;
    if (!source.isFile() || source.size() > kLargestPicture || QImageReader::imageFormat(local).isEmpty()) {
        return address;
    }
    QDir folder(m_temporaryDirectory);
    if (!folder.mkpath(QStringLiteral("~img")) || !folder.cd(QStringLiteral("~img"))) {
        return address;
    }
    const QString stem =
        source.completeBaseName().isEmpty() ? QStringLiteral("picture") : source.completeBaseName();
    const QString suffix = source.suffix();
    QString name = source.fileName();
    for (int n = 2; folder.exists(name); ++n) {
        name = suffix.isEmpty() ? QStringLiteral("%1-%2").arg(stem).arg(n)
                                : QStringLiteral("%1-%2.%3").arg(stem).arg(n).arg(suffix);
    }
    const QString copy = folder.filePath(name);
    if (!QFile::copy(local, copy)) {
        return address;
    }
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QUrl::fromLocalFile(copy).toString();
}

// =============================================================================================
// Context menu and keys

void UserControl1::docwe_oncontextmenu(const QPoint& pos)
{
    VBW_PROC("UserControl1", "docwe_oncontextmenu");
    // Cut and Copy need a selection and Paste something to paste: greyed otherwise, so that no
    // entry of the menu is a click that does nothing.
    const bool selected = m_page->hasSelection();
    mnuCut->setEnabled(selected);
    mnuCopy->setEnabled(selected);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    mnuPaste->setEnabled(clip && (clip->hasText() || clip->hasHtml() || clip->hasImage()));
    mnuContext->popup(WebBrowser1->mapToGlobal(pos));
}

bool UserControl1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != txtHTML && watched->isWidgetType()) {
        switch (event->type()) {
        case QEvent::ChildAdded: {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType()) {
                child->installEventFilter(this);
            }
            break;
        }
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            m_lastInputMs = m_clock.elapsed();
            documentMayChange();
            break;
        default:
            break;
        }
    }
    if (watched == txtHTML && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Ctrl alone selects the whole text; with Shift or Alt the key selects nothing here.
        // Either way the key goes on to the box, which does with it what it does with any key.
        if (key->key() == Qt::Key_A && mods == Qt::ControlModifier) {
            txtHTML->selectAll();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// =============================================================================================
// Fonts

void UserControl1::AddFonts(const QString& FontNames)
{
    VBW_PROC("UserControl1", "AddFonts", VBW_ARG(FontNames));
    QStringList current;
    for (int i = 0; i < cboFontName->count(); ++i) {
        current.append(cboFontName->itemText(i));
    }
    const QStringList names = EditorFontList::apply(current, FontNames);
    cboFontName->clear();
    cboFontName->addItems(names);
}

void UserControl1::SetFont(const QString& sFontName)
{
    VBW_PROC("UserControl1", "SetFont", VBW_ARG(sFontName));
    if (sFontName.isEmpty()) {
        return;
    }
    auto standard = [](const QString& family) {
        return family == QLatin1String("MS Sans Serif") || family == QLatin1String("Arial")
            || family == QLatin1String("Tahoma");
    };
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (w == WebBrowser1 || WebBrowser1->isAncestorOf(w)) {
            continue;
        }
        if (standard(w->font().family())) {
            QFont f = w->font();
            f.setFamily(sFontName);
            w->setFont(f);
        }
    }
    for (QAction* a : mnuContext->actions()) {
        if (standard(a->font().family())) {
            QFont f = a->font();
            f.setFamily(sFontName);
            a->setFont(f);
        }
    }
}

// =============================================================================================
// Layout and appearance

void UserControl1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControl();
}

void UserControl1::Refresh()
{
    VBW_PROC("UserControl1", "Refresh");
    layoutControl();
}

void UserControl1::layoutControl()
{
    EditorToolbarLayout::Input in;
    in.buttonHeight = kButtonHeight;
    in.scaleWidth = width() * kTwipsPerPixel;
    in.scaleHeight = height() * kTwipsPerPixel;
    in.twipsPerPixelX = kTwipsPerPixel;
    in.twipsPerPixelY = kTwipsPerPixel;
    for (QToolButton* b : cmdHTML) {
        in.buttonWidths.push_back(b->property("twipsWidth").toInt());
    }
    const EditorToolbarLayout::Result r = EditorToolbarLayout::compute(in);
    auto px = [](int twips) { return int(std::lround(double(twips) / kTwipsPerPixel)); };
    for (size_t i = 0; i < cmdHTML.size(); ++i) {
        cmdHTML[i]->move(px(r.buttons[i].left), px(r.buttons[i].top));
    }
    QComboBox* combos[3] = {cboFontName, cboFontSize, cboTags};
    for (int c = 0; c < 3; ++c) {
        const EditorToolbarLayout::Position& p = r.buttons[size_t(c + 1)];
        const int width = cmdHTML[size_t(c + 1)]->property("twipsWidth").toInt();
        const int comboHeight = combos[c]->sizeHint().height() * kTwipsPerPixel;
        const int top = EditorToolbarLayout::comboTop(p.top, kButtonHeight, comboHeight);
        combos[c]->setGeometry(px(p.left), px(top), px(width), combos[c]->sizeHint().height());
        combos[c]->raise();
    }
    Shape1->setGeometry(0, 0, width(), px(r.bandHeight));
    Shape1->lower();
    const QRect area(0, px(r.areaTop), width(), px(r.areaHeight));
    WebBrowser1->setGeometry(area);
    txtHTML->setGeometry(area);
    Picture1->move(0, area.top());
    txtDisabled->setGeometry(area);
}

quint32 UserControl1::ThemeColor() const
{
    VBW_PROC("UserControl1", "ThemeColor");
    return cmdHTML.front()->property("ThemeColor").toUInt();
}

void UserControl1::setThemeColor(quint32 value)
{
    for (QToolButton* b : cmdHTML) {
        b->setProperty("ThemeColor", value);
        applyButtonColours(b);
    }
}

quint32 UserControl1::BackColor() const
{
    VBW_PROC("UserControl1", "BackColor");
    return cmdHTML.front()->property("BackColor").toUInt();
}

void UserControl1::setBackColor(quint32 value)
{
    for (QToolButton* b : cmdHTML) {
        b->setProperty("BackColor", value);
        applyButtonColours(b);
    }
}

quint32 UserControl1::FillColor() const
{
    VBW_PROC("UserControl1", "FillColor");
    return m_fillColor;
}

void UserControl1::setFillColor(quint32 value)
{
    m_fillColor = value & 0x00FFFFFF;
    Shape1->setStyleSheet(QStringLiteral("QFrame#Shape1{background:%1;border:none;border-radius:6px;}")
                              .arg(cssColour(m_fillColor)));
}

void UserControl1::NewUI(bool value)
{
    cmdHTML[21]->setVisible(value);
    cmdHTML[22]->setVisible(true);
    cmdHTML[23]->setVisible(true);
}

void UserControl1::SetToolTip(int Index, const QString& ToolTipText)
{
    VBW_PROC(kObject, "SetToolTip", VBW_ARG(Index), VBW_ARG(ToolTipText));
    VBW_TRAP(if (Index < 0 || Index >= int(cmdHTML.size())) {
        throw RuntimeError(
            RuntimeError::SubscriptOutOfRange, QStringLiteral("There is no toolbar button %1.").arg(Index));
    } cmdHTML[size_t(Index)]
                 ->setToolTip(ToolTipText););
}

QToolButton* UserControl1::button(int index) const
{
    return index >= 0 && index < int(cmdHTML.size()) ? cmdHTML[size_t(index)] : nullptr;
}

QWidget* UserControl1::band() const
{
    return Shape1;
}

QWidget* UserControl1::cover() const
{
    return txtDisabled;
}

void UserControl1::setEditorEnabled(bool value)
{
    if (m_waitDepth > 0) {
        // Switching on brings the hidden view up to date, which waits for the document; the
        // values keep their order, so the last one written is the one that stands.
        deferUntilWaitsEnd([this, value]() { setEditorEnabled(value); });
        return;
    }
    m_editorEnabled = value;
    Enable(value);
}

void UserControl1::Enable(bool Flag)
{
    VBW_PROC(kObject, "Enable", VBW_ARG(Flag));
    if (Flag) {
        for (QToolButton* b : cmdHTML) {
            b->setEnabled(true);
        }
        cboFontName->setEnabled(true);
        cboFontSize->setEnabled(true);
        cboTags->setEnabled(true);
        txtHTML->setEnabled(true);
        txtDisabled->hide();
        if (!isSourceView()) {
            if (m_hasDocument) {
                std::optional<DocumentText> doc;
                VBW_TRAP(doc = readDocument(innerHtmlWanted()); if (!doc) { throw unreadableDocument(); });
                if (!doc) {
                    // Re-applying the design view writes the source box back into the document;
                    // with an older text there that would undo the design edits, so the document
                    // is left as it is.
                    showView(false);
                    Q_EMIT ChangeView(false);
                    return;
                }
                setSourceText(cleanedText(*doc));
                m_sourceCharset = documentCharset(*doc);
            }
        } else {
            bool written = false;
            VBW_TRAP(written = UpdateWebBrowser();
                     if (!written) { throw unwritableWorkingFile(workingFilePath()); });
            if (!written) {
                // The document still holds the old text: refilling the source box from it would
                // lose the user's source edits.
                showView(true);
                Q_EMIT ChangeView(true);
                return;
            }
        }
        if (!ViewSource(isSourceView())) {
            // A failed switch raised nothing; the host still hears which view now stands.
            Q_EMIT ChangeView(isSourceView());
        }
    } else {
        for (QToolButton* b : cmdHTML) {
            b->setEnabled(false);
        }
        cboFontName->setEnabled(false);
        cboFontSize->setEnabled(false);
        cboTags->setEnabled(false);
        txtHTML->setEnabled(false);
        txtDisabled->setGeometry(txtHTML->geometry());
        txtDisabled->show();
        txtDisabled->raise();
    }
}

// =============================================================================================
// Texts

void UserControl1::LoadControlIDE()
{
    VBW_PROC(kObject, "LoadControlIDE");
    IdeDatabase db;
    if (!db.open(Module1::IdePath(QStringLiteral("ide.dat")))) {
        return;  // every text reference stays as it is
    }
    auto translate = [&db](const QString& value, QString* out) {
        if (value.size() < 2 || value.at(0) != QLatin1Char('#') || !value.at(1).isDigit()) {
            return false;
        }
        bool ok = false;
        const int id = value.mid(1).toInt(&ok);
        // A NULL text counts as missing: the reference stays. Only a stored empty text empties it.
        bool isNull = false;
        return ok && db.text(id, out, &isNull) && !isNull;
    };
    QString text;
    for (QToolButton* b : cmdHTML) {
        if (translate(b->text(), &text)) {
            b->setText(text);
        }
        if (translate(b->toolTip(), &text)) {
            b->setToolTip(text);
        }
    }
    for (QComboBox* c : {cboFontName, cboFontSize, cboTags}) {
        if (translate(c->toolTip(), &text)) {
            c->setToolTip(text);
        }
    }
    if (cboTags->count() > 0 && cboTags->itemText(0).startsWith(QLatin1Char('#'))) {
        cboTags->setItemText(0, cboTags->toolTip());
    }
    for (QAction* a : mnuContext->actions()) {
        if (translate(a->text(), &text)) {
            a->setText(text);
        }
    }
}

// =============================================================================================
// Clean-ups

QString UserControl1::CorrectFileBug(const QString& Text) const
{
    VBW_PROC("UserControl1", "CorrectFileBug", VBW_ARG(Text));
    return HtmlCleanups::CorrectFileBug(Text);
}

QString UserControl1::CorrectTBODY(const QString& Text) const
{
    VBW_PROC("UserControl1", "CorrectTBODY", VBW_ARG(Text));
    return HtmlCleanups::CorrectTBODY(Text);
}
