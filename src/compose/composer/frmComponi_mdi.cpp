/*
 * Runs the composer page: the user edits subject, To line, HTML body, plain text and attachments,
 * and the page loads, composes, previews and saves them as one message. The message object holds
 * the attachments and the last composed or loaded state, while the texts live in the controls
 * until ComposeMessage() gathers them, so saving and previewing compose first. Loading goes the
 * other way: a file is read into a separate message, replaces the page's one only on success, and
 * is then shown in the controls. The private work folder holds the editor's page, its pictures,
 * the previews and the autosave.
 */
#include "frmComponi_mdi.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSaveFile>
#include <QStyle>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QToolButton>

#include <array>
#include <cmath>

#include <unistd.h>

#include "AdvancedSettings.h"
#include "CaptionFit.h"
#include "Database.h"
#include "CharsetPicker.h"
#include "Charsets.h"
#include "ComposerTexts.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "HtmlCharsetDeclaration.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "Module1Mail.h"
#include "Module1Text.h"
#include "ListDataSource.h"
#include "Module1Tracking.h"
#include "PageFrame.h"
#include "PageRegistry.h"
#include "RecipientMerge.h"
#include "Release2Files.h"
#include "SelectOnFocus.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellIcons.h"
#include "ShellHooks.h"
#include "SpecialFolders.h"
#include "StoreGlobals.h"
#include "UserControl1.h"
#include "frmLoadTemplate.h"
#include "frmRemoveText.h"
#include "frmSpamCheck.h"
#include "frmSocialLink.h"
#include "modAPI.h"
#include "SubscriptionAddress.h"

namespace {

constexpr const char* kObject = "frmComponi_mdi";
constexpr int kTwips = 15;  // twips per logical pixel

constexpr int px(int twips)
{
    return Shell::px(twips);
}

int pxOf(double twips)
{
    // The argument is a double, so the division keeps its fraction: 100 twips are 6.67 pixels and
    // become 7.
    return int(std::lround(twips / kTwips));
}

// Rounded to the nearest whole twip, halves to the even neighbour.
double whole(double v)
{
    return std::nearbyint(v);
}

// The headers a loaded message may carry that a newsletter must not pass on.
const char* const kRemovedHeaders[] = {"Delivered-To", "X-Priority", "X-MSMail-Priority",
    "Disposition-Notification-To", "X-Unsent", "X-MimeOLE"};

// What a message picked up on its way or at its sending: its date and id, the servers' trace and
// signatures, a list server's headers, and the copies it went to (the page shows no Cc or Bcc, so
// none may go out unseen). A message loaded to be sent again passes none of them on; each message
// sent gets its own date and id.
bool isTraceHeader(const QString& name)
{
    static const char* const exact[] = {"Date", "Message-ID", "Received", "Return-Path", "DKIM-Signature",
        "Authentication-Results", "X-Original-To", "Cc", "Bcc", "In-Reply-To", "References"};
    for (const char* e : exact) {
        if (name.compare(QLatin1String(e), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    // A prefix covers a whole family of headers: "List-" takes List-Unsubscribe and List-Id alike,
    // whatever their letter case.
    for (const char* prefix : {"ARC-", "List-", "Resent-"}) {
        if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

void removeTraceHeaders(MailMessage& m)
{
    for (const QString& name : m.headerNames()) {
        if (isTraceHeader(name)) {
            // A header such as Received can stand in a message many times, so the removal repeats
            // until it reports that nothing was left to remove.
            while (m.removeHeader(name)) { }
        }
    }
}

// Windows and commands of other parts of the program, set through windows(). An entry may be
// unset, so each one is tested before it is called.
frmComponi_mdi::Windows g_windows;
// Replaces the default path of the font list when it is not empty. The constructor reads it, so it
// must be set before the page is created.
QString g_fontListFile;

QString mainText(int n)
{
    return Module1::Messaggio(n);
}

// Shows a message without a choice for the user; the number is what identifies the text to the
// dialog service.
void say(DialogService::Icon icon, int number, const QString& text, QWidget* parent)
{
    DialogService::Message m;
    m.icon = icon;
    m.text = text;
    m.number = number;
    DialogService::instance().message(parent, m);
}

QMessageBox::StandardButton ask(int number, const QString& text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton, QWidget* parent)
{
    DialogService::Message m;
    m.icon = DialogService::Icon::Question;
    m.text = text;
    m.number = number;
    m.buttons = buttons;
    m.defaultButton = defaultButton;
    return DialogService::instance().message(parent, m);
}

QToolButton* makeButton(QWidget* parent, const QString& name, const QString& caption, const QString& tip,
    int left, int top, int width, int height)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(tip);
    b->setGeometry(px(left), px(top), px(width), px(height));
    // Without a focus of its own the button leaves the caret and the selection of a text box where
    // they were, which the tag buttons depend on.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, int left, int top,
    int width = 0, int height = 0)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    // Without a width the label takes the size of its caption, and has to be sized again once the
    // caption changes; fitCaptions() does so.
    if (width > 0) {
        l->setGeometry(px(left), px(top), px(width), px(height));
    } else {
        l->move(px(left), px(top));
        l->adjustSize();
    }
    return l;
}

}  // namespace

frmComponi_mdi::Windows& frmComponi_mdi::windows()
{
    return g_windows;
}

void frmComponi_mdi::registerPage()
{
    PageRegistry::registerPage<frmComponi_mdi>(Shell::PageKey::Componi);
}

void frmComponi_mdi::setFontListFile(const QString& path)
{
    g_fontListFile = path;
}

QString frmComponi_mdi::LoadFontsFromFile(const QString& path)
{
    VBW_PROC("frmComponi_mdi", "LoadFontsFromFile", VBW_ARG(path));
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QByteArray bytes = f.readAll();
    // readAll() returns what it got before an error, so the error is checked afterwards: a
    // half-read list counts as no list.
    if (f.error() != QFileDevice::NoError) {
        return QString();
    }
    return Charsets::decodeUtf8OrWindows1252(bytes);
}

// =============================================================================================
// Load and unload

frmComponi_mdi::frmComponi_mdi(QWidget* parent)
    : QWidget(parent)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(Shell::PageKey::Componi));
    setWindowTitle(QStringLiteral("#4"));
    setProperty("Tag", QStringLiteral("4480"));
    resize(px(9930), px(8085));

    // The order matters here. The controls and menus are made with text ids as captions, LoadIDE()
    // runs over the finished page, and only then can fitCaptions() measure the texts that are
    // really shown.
    buildControls();
    buildMenus();

    Module1::LoadIDE(this);
    fitCaptions();
    m_editor->LoadControlIDE();
    m_editor->NewUI(true);
    const QString fonts = LoadFontsFromFile(g_fontListFile.isEmpty()
            ? QCoreApplication::applicationDirPath() + QStringLiteral("/../share/velmora2/fonts.txt")
            : g_fontListFile);
    if (!fonts.isEmpty()) {
        m_editor->AddFonts(fonts);
    }

    // Paths are built by adding a file name straight to this folder, so it has to end with a
    // slash. When it is empty the page has no private folder, and what needs one, such as HTML
    // composition, the autosave and opening attachments, stops early.
    m_workFolder = modGetDirs::WorkFolder();
    // Preview files left by a run that did not end cleanly: nobody looks at them any more.
    if (!m_workFolder.isEmpty()) {
        QDir work(m_workFolder);
        for (const QString& f : work.entryList({QStringLiteral("~pvw-*.eml")}, QDir::Files)) {
            work.remove(f);
        }
    }
    // The editor gets the folder without its closing slash, unlike the member.
    QString folder = m_workFolder;
    if (folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    // Stays empty without a work folder; writeEditorFile() takes that as the sign to write
    // nothing.
    m_workHtmlPath = m_workFolder.isEmpty() ? QString() : m_workFolder + QStringLiteral("~tmp.htm");
    m_editor->setTemporaryDirectory(folder);
    m_editor->setTemporaryFile(QStringLiteral("~tmp.htm"));
    m_editor->SetToolTip(21, Release2::MessaggioRel2(58));
    const QString blank = Module1::MakeBlank();
    CaricaBrowser(blank);

    // The charset entries as the user reads them: display name, five blanks, MIME name.
    for (int i = 0; i < m_cboCharset[0]->count(); ++i) {
        // Only the visible box is relabelled. The hidden second box keeps the bare MIME names,
        // because CharsetID() compares against them and cboCharset_Click() reads the charset from
        // them.
        m_cboCharset[0]->setItemText(i,
            m_cboCharset[0]->itemText(i) + QStringLiteral("     (") + m_cboCharset[1]->itemText(i)
                + QLatin1Char(')'));
    }
    // The hidden label only carries the caption: the check box takes its text from there, and the
    // label's width serves to work out how wide the box has to be.
    m_chkTextOnly->setText(m_lblTextOnly->text());
    m_lblTextOnly->adjustSize();
    // The caption's width plus the box and its gap, and never less than the style needs for both.
    m_chkTextOnly->resize(
        std::max(m_lblTextOnly->width() + 24, m_chkTextOnly->sizeHint().width()), m_chkTextOnly->height());
    LoadMessagePlugins();
    LoadMessageEditingPlugins();

    // The page is unloaded when the program ends; the autosave wants the editor's document while
    // the browser still runs.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { Form_Unload(); });
}

frmComponi_mdi::~frmComponi_mdi()
{
    Form_Unload();
}

// Positions are design values in twips; Form_Resize() later moves and stretches most of these
// controls. Signals are connected as the controls are made, so the order inside this method
// decides which changes already reach a handler.
void frmComponi_mdi::buildControls()
{
    m_imgBack = (new PageFrame(this,
                     {QStringLiteral("#15"), QStringLiteral("#4"),
                         ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Componi))}))
                    ->band();

    makeLabel(this, QStringLiteral("Label3"), QStringLiteral("#14"), 120, 1080, 1035, 255);
    m_txtSubject = new QLineEdit(this);
    m_txtSubject->setObjectName(QStringLiteral("txtSubject"));
    m_txtSubject->setGeometry(px(1140), px(1020), px(4455), px(315));
    m_txtSubject->installEventFilter(this);
    m_cmdTagSubject = makeButton(this, QStringLiteral("cmdTagSubject"), QStringLiteral("#"),
        QStringLiteral("#216"), 5640, 1050, 255, 255);
    connect(m_cmdTagSubject, &QToolButton::clicked, this, [this] { cmdTagSubject_Click(); });

    makeLabel(this, QStringLiteral("Label7"), QStringLiteral(":116"), 120, 1500, 1035, 255);
    m_txtTo = new QLineEdit(this);
    m_txtTo->setObjectName(QStringLiteral("txtTo"));
    m_txtTo->setGeometry(px(1140), px(1440), px(4455), px(315));
    m_txtTo->installEventFilter(this);
    m_cmdTagTo = makeButton(
        this, QStringLiteral("cmdTagTo"), QStringLiteral("#"), QStringLiteral("#216"), 5640, 1470, 255, 255);
    connect(m_cmdTagTo, &QToolButton::clicked, this, [this] { cmdTagTo_Click(); });

    makeLabel(this, QStringLiteral("Label5"), QStringLiteral("#13"), 120, 1980, 1035, 255);
    m_lvAttachs = new QListWidget(this);
    m_lvAttachs->setObjectName(QStringLiteral("lvAttachs"));
    m_lvAttachs->setGeometry(px(1140), px(1920), px(3675), px(450));
    // The list sorts itself by name, so a row number says nothing about the attachment's place in
    // the message. AggiornaAllegati() stores that place in each entry instead.
    m_lvAttachs->setSortingEnabled(true);
    m_lvAttachs->setFlow(QListView::TopToBottom);
    m_lvAttachs->setWrapping(true);
    m_lvAttachs->setResizeMode(QListView::Adjust);
    m_lvAttachs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lvAttachs, &QListWidget::itemDoubleClicked, this, [this] { lvAttachs_DblClick(); });
    connect(m_lvAttachs, &QWidget::customContextMenuRequested, this, [this](const QPoint&) {
        // The menu acts on the entry selected before the right click.
        if (selectedAttachment() >= 0 && m_mnuAttachContext) {
            m_mnuAttachContext->popup(QCursor::pos());
        }
    });
    m_cmdAddAttachment = makeButton(
        this, QStringLiteral("cmdAddAttachment"), QString(), QStringLiteral("#235"), 5100, 1920, 255, 255);
    m_cmdAddAttachment->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    connect(m_cmdAddAttachment, &QToolButton::clicked, this, [this] { cmdAddAttachment_Click(); });
    m_cmdRemoveAttachment = makeButton(
        this, QStringLiteral("cmdRemoveAttachment"), QString(), QStringLiteral("#236"), 5460, 1920, 255, 255);
    m_cmdRemoveAttachment->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    connect(m_cmdRemoveAttachment, &QToolButton::clicked, this, [this] { cmdRemoveAttachment_Click(); });

    makeLabel(this, QStringLiteral("Label4"), QStringLiteral("#260"), 120, 2520, 1035, 375);
    // Both boxes are filled from the same table in the same order, so row r means the same charset
    // in each: the first shows its display name, the second holds its MIME name.
    for (int i = 0; i < 2; ++i) {
        m_cboCharset[i] = new QComboBox(this);
        m_cboCharset[i]->setObjectName(QStringLiteral("cboCharset"));
        m_cboCharset[i]->setProperty("index", i);
        for (int r = 0; r < Charsets::count(); ++r) {
            const Charsets::Entry& e = Charsets::entry(r);
            m_cboCharset[i]->addItem(QString::fromLatin1(i == 0 ? e.displayName : e.mimeName), 0);
            if (i == 0) {
                const QString mime = QString::fromLatin1(e.mimeName);
                // A charset without a converter stays in the list but is marked; choosing it is
                // refused in cboCharset_Click().
                CharsetPicker::greyIfUnwritable(m_cboCharset[0], r, mime,
                    [mime] { return ComposerTexts::text(ComposerTexts::CharsetRefused, mime); });
            }
        }
        // Adding the first entry selects it, so the selection is cleared again and no charset
        // counts as chosen until one is set.
        m_cboCharset[i]->setCurrentIndex(-1);
    }
    m_cboCharset[0]->setGeometry(px(1140), px(2460), px(3675), px(315));
    m_cboCharset[1]->setGeometry(px(120), px(6600), px(3915), px(315));
    m_cboCharset[1]->hide();
    // Connected only after the boxes are filled, otherwise the selection changes made while
    // filling would already set a charset on an editor that does not exist yet.
    connect(m_cboCharset[0], &QComboBox::currentIndexChanged, this, [this](int) { cboCharset_Click(0); });
    connect(m_cboCharset[1], &QComboBox::currentIndexChanged, this, [this](int) { cboCharset_Click(1); });

    m_editor = new UserControl1(this);
    m_editor->setObjectName(QStringLiteral("HTMLEditor"));
    m_editor->setGeometry(px(120), px(3000), px(7575), px(1635));
    connect(m_editor, &UserControl1::ButtonClick, this, &frmComponi_mdi::HTMLEditor_ButtonClick);
    connect(m_editor, &UserControl1::ChangeView, this, &frmComponi_mdi::HTMLEditor_ChangeView);

    m_lblPlainText = makeLabel(this, QStringLiteral("lblPlainText"), QStringLiteral("#11"), 420, 4680);
    m_cmdHideAltBody = makeButton(
        this, QStringLiteral("cmdHideAltBody"), QString(), QStringLiteral("#237"), 120, 4680, 255, 195);
    m_cmdHideAltBody->setArrowType(Qt::DownArrow);
    connect(m_cmdHideAltBody, &QToolButton::clicked, this, [this] { cmdHideAltBody_Click(); });
    // Both arrow buttons lie on the same spot. Form_Resize() shows the one that fits the current
    // state and hides the other.
    m_cmdShowAltBody = makeButton(
        this, QStringLiteral("cmdShowAltBody"), QString(), QStringLiteral("#238"), 120, 4680, 255, 195);
    m_cmdShowAltBody->setArrowType(Qt::UpArrow);
    m_cmdShowAltBody->hide();
    connect(m_cmdShowAltBody, &QToolButton::clicked, this, [this] { cmdShowAltBody_Click(); });

    m_chkTextOnly = new QCheckBox(this);
    m_chkTextOnly->setObjectName(QStringLiteral("chkTextOnly"));
    m_chkTextOnly->setGeometry(px(3480), px(4785), px(375), px(255));
    connect(m_chkTextOnly, &QCheckBox::stateChanged, this, [this](int) { chkTextOnly_Click(); });
    m_lblTextOnly = makeLabel(this, QStringLiteral("lblTextOnly"), QStringLiteral(":119"), 5040, 4800);
    m_lblTextOnly->hide();

    m_txtAltBody = new QPlainTextEdit(this);
    m_txtAltBody->setObjectName(QStringLiteral("txtAltBody"));
    m_txtAltBody->setGeometry(px(120), px(5040), px(4755), px(1455));
    m_txtAltBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    m_picToolbar = new QWidget(this);
    m_picToolbar->setObjectName(QStringLiteral("picToolbar"));
    m_picToolbar->setGeometry(px(5940), px(900), px(3795), px(1995));
    // The heading ends above the first row of buttons.
    makeLabel(m_picToolbar, QStringLiteral("Label8"), QStringLiteral("#10"), 120, 0, 1695, 270);
    struct ToolDef
    {
        const char* name;
        const char* caption;
        int left;
        int top;
    };
    const ToolDef tools[] = {
        {"cmdNew", "#62812", 180, 270},
        {"cmdTemplate", "#246", 1980, 270},
        {"cmdLoad", "#9", 180, 690},
        {"cmdSave", "#7", 1980, 690},
        {"cmdTextFromHTML", "#8", 180, 1110},
        {"cmdPreview", "#75", 1980, 1110},
        {"cmdSpamScore", "#536", 180, 1530},
    };
    // These buttons get no members of their own; toolButton() finds them by their object name, so
    // a name changed here must change in each lookup too.
    for (const ToolDef& t : tools) {
        QToolButton* b = makeButton(m_picToolbar, QString::fromLatin1(t.name), QString::fromLatin1(t.caption),
            QString(), t.left, t.top, 1755, 375);
        m_toolButtons.push_back(b);
    }
    connect(toolButton("cmdNew"), &QToolButton::clicked, this, [this] { cmdNew_Click(); });
    connect(toolButton("cmdTemplate"), &QToolButton::clicked, this, [this] { OpenTemplate(); });
    connect(toolButton("cmdLoad"), &QToolButton::clicked, this,
        [this] { popUp(m_mnuImporta, toolButton(QStringLiteral("cmdLoad"))); });
    connect(toolButton("cmdSave"), &QToolButton::clicked, this, [this] {
        // Save needs a file to write to. The entry is set at each opening of the menu, because
        // m_currentFile changes with every load and save.
        menuAction(QStringLiteral("mnuSave"))->setEnabled(!m_currentFile.isEmpty());
        popUp(m_mnuSalva, toolButton(QStringLiteral("cmdSave")));
    });
    connect(toolButton("cmdTextFromHTML"), &QToolButton::clicked, this,
        [this] { whenEditorFree(&frmComponi_mdi::cmdTextFromHTML_Click); });
    connect(toolButton("cmdPreview"), &QToolButton::clicked, this,
        [this] { whenEditorFree(&frmComponi_mdi::cmdPreview_Click); });
    connect(toolButton("cmdSpamScore"), &QToolButton::clicked, this,
        [this] { whenEditorFree(&frmComponi_mdi::cmdSpamScore_Click); });
    // Four hidden places in a row right of the spam button, at 1980, 2430, 2880 and 3330 twips.
    // LoadMessagePlugins() gives them to plugins and shows the ones it uses.
    for (int i = 0; i < 4; ++i) {
        QToolButton* b = makeButton(
            m_picToolbar, QStringLiteral("cmdPlugin"), QString(), QString(), 1980 + 450 * i, 1530, 390, 375);
        b->setProperty("index", i);
        b->hide();
        connect(b, &QToolButton::clicked, this, [this, i] { cmdPlugin_Click(i); });
        m_cmdPlugin.push_back(b);
    }
}

void frmComponi_mdi::refreshEditor()
{
    m_editor->Refresh();
}

void frmComponi_mdi::setEditorFont(const QString& face)
{
    m_editor->SetFont(face);
}

void frmComponi_mdi::fitCaptions()
{
    // The captions were made with their text ids: the auto-sized ones take the size of the text
    // they now show. A fixed caption too narrow for its text grows to the right into the room
    // before the control beside it, which gives up width on its left while it keeps at least half
    // of its width (the resize keeps its new left edge). Beyond that the caption is elided and the
    // whole text is its tip.
    for (const char* name : {"Label1", "Label2", "lblPlainText", "lblTextOnly"}) {
        // A name without a label on the page is simply skipped.
        if (auto* l = findChild<QLabel*>(QString::fromLatin1(name))) {
            l->adjustSize();
        }
    }
    const QList<std::pair<const char*, QWidget*>> fixed = {
        {"Label3", m_txtSubject}, {"Label7", m_txtTo}, {"Label5", m_lvAttachs}, {"Label4", m_cboCharset[0]}};
    for (const auto& [name, beside] : fixed) {
        auto* l = findChild<QLabel*>(QString::fromLatin1(name));
        if (!l || CaptionFit::fits(l)) {
            continue;
        }
        CaptionFit::grow(l, beside, px(30), beside->width() / 2);
        if (!CaptionFit::fits(l)) {
            // The whole caption is kept before the label is shortened, since the tooltip must show
            // what the label no longer does.
            const QString text = l->text();
            l->setText(l->fontMetrics().elidedText(text, Qt::ElideRight, CaptionFit::available(l)));
            l->setToolTip(text);
        }
    }
    // The toolbar's caption buttons keep their design size; a caption longer than the button
    // shows its start and the whole text as the tip.
    for (QToolButton* b : m_toolButtons) {
        const QString text = b->text();
        if (!text.isEmpty() && b->sizeHint().width() > b->width()) {
            b->setToolTip(text);
        }
    }
}

// The object names are how menuAction() finds an entry later, and the captions serve a second time
// as titles of the file dialogs. Commands that read the editor's document go through
// whenEditorFree(), while the loading commands run at once.
void frmComponi_mdi::buildMenus()
{
    auto addMenu = [this](const QString& name, const QString& caption) {
        auto* m = new QMenu(caption, this);
        m->setObjectName(name);
        return m;
    };
    auto addItem = [](QMenu* m, const QString& name, const QString& caption) {
        QAction* a = m->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    m_mnuAttachContext = addMenu(QStringLiteral("mnuAttachContext"), QStringLiteral("#16"));
    connect(addItem(m_mnuAttachContext, QStringLiteral("mnuAttachApri"), QStringLiteral("#17")),
        &QAction::triggered, this, [this] { lvAttachs_DblClick(); });
    connect(addItem(m_mnuAttachContext, QStringLiteral("mnuAttachElimina"), QStringLiteral("#18")),
        &QAction::triggered, this, [this] { cmdRemoveAttachment_Click(); });

    m_mnuImporta = addMenu(QStringLiteral("mnuImporta"), QStringLiteral("#19"));
    QAction* tpl = addItem(m_mnuImporta, QStringLiteral("mnuLoadTemplate"), QStringLiteral("#246"));
    // Templates are opened with the toolbar's own button, so the entry in this menu stays hidden.
    tpl->setVisible(false);
    connect(tpl, &QAction::triggered, this, [this] { OpenTemplate(); });
    connect(addItem(m_mnuImporta, QStringLiteral("mnuLoadEml"), QStringLiteral("#20")), &QAction::triggered,
        this, [this] { mnuLoadEml_Click(); });
    connect(addItem(m_mnuImporta, QStringLiteral("mnuLoadHistory"), QStringLiteral("#21")),
        &QAction::triggered, this, [this] { mnuLoadHistory_Click(); });
    connect(addItem(m_mnuImporta, QStringLiteral("mnuLoadBody"), QStringLiteral("#22")), &QAction::triggered,
        this, [this] { mnuLoadBody_Click(); });
    connect(addItem(m_mnuImporta, QStringLiteral("mnuLoadAltBody"), QStringLiteral("#23")),
        &QAction::triggered, this, [this] { mnuLoadAltBody_Click(); });

    m_mnuSalva = addMenu(QStringLiteral("mnuSalva"), QStringLiteral("#7"));
    connect(addItem(m_mnuSalva, QStringLiteral("mnuSave"), QStringLiteral("#28")), &QAction::triggered, this,
        [this] { whenEditorFree(&frmComponi_mdi::Save); });
    connect(addItem(m_mnuSalva, QStringLiteral("mnuSaveAs"), QStringLiteral("#347")), &QAction::triggered,
        this, [this] { whenEditorFree(&frmComponi_mdi::SaveAs); });
    connect(addItem(m_mnuSalva, QStringLiteral("mnuSaveAsTemplate"), QStringLiteral("#348")),
        &QAction::triggered, this, [this] { whenEditorFree(&frmComponi_mdi::SaveAsTemplate); });

    m_mnuTag = addMenu(QStringLiteral("mnuTag"), QStringLiteral("Tag"));
    // The entries carry their numbers as placeholder captions until SetTags() writes the real tags
    // into them. Numbering starts at 1, as mnuInsertTag() expects.
    for (int i = 1; i <= 33; ++i) {
        QAction* a = addItem(m_mnuTag, QStringLiteral("mnuInsertTag"), QString::number(i));
        a->setProperty("index", i);
        connect(a, &QAction::triggered, this, [this, i] { mnuInsertTag_Click(i); });
        m_mnuInsertTag.push_back(a);
    }
}

void frmComponi_mdi::Form_Unload()
{
    VBW_PROC("frmComponi_mdi", "Form_Unload");
    if (m_unloaded) {
        return;
    }
    // Set before any work is done, so that a second call arriving while the document is being read
    // returns at once.
    m_unloaded = true;
    if (m_workFolder.isEmpty()) {
        return;
    }
    // Done ahead of the early returns below, so the preview files go even when no autosave is
    // written.
    removePreviewFiles();
    const QString last = m_workFolder + QStringLiteral("~last.eml");
    // An autosave that was never offered (the composer was not opened in this run) is the unsent
    // message of an earlier run: it stays for the next start, whatever this page holds.
    if (!m_autosaveOffered && QFileInfo(last).isFile()) {
        return;
    }
    // A composition that failed (the editor's document could not be read) leaves the autosave of
    // the earlier run as it is rather than replacing it with a half message. The program is
    // ending: the read gets the short cut-off of every other step, so the end is never held up
    // by a renderer that does not answer.
    if (!ComposeMessage(UserControl1::kWaitMs)) {
        return;
    }
    const bool plain = m_message.bodyFormat() == MailMessage::PlainText;
    // Text that consists only of blanks does not count as entered. A ticked text-only box or a
    // single attachment is enough to keep the draft.
    bool entered = !Pulisci(m_message.subject()).isEmpty() || !Pulisci(m_message.altBodyText()).isEmpty()
        || !Pulisci(m_message.to()).isEmpty() || m_chkTextOnly->checkState() != Qt::Unchecked
        || m_message.attachmentCount() > 0;
    // A text-only message carries its text as the body: that counts as entered too.
    entered = entered || (plain && !Pulisci(m_message.bodyText()).isEmpty());
    if (!entered && !plain) {
        entered = !htmlTextEmpty(m_message.bodyText());
    }
    // With nothing entered the old file is removed, so that the next start does not offer a draft
    // the user has already cleared away.
    if (entered) {
        m_message.saveToFile(last);
    } else {
        QFile::remove(last);
    }
}

// =============================================================================================
// Page protocol and layout

void frmComponi_mdi::RefreshDb()
{
    VBW_PROC("frmComponi_mdi", "RefreshDb");
    Module1::AggiornaNomiCampi();
    Release2::AggiornaSettings();
    Release2::AggiornaValoriCampi();
}

void frmComponi_mdi::Redraw()
{
    VBW_PROC(kObject, "Redraw");
    VBW_TRAP(Form_Resize());
}

void frmComponi_mdi::AggiornaDettaglioLista()
{
    VBW_PROC("frmComponi_mdi", "AggiornaDettaglioLista");
    // Both detail areas of the main window are emptied when this page comes up; without a main
    // window there is nothing to clear.
    if (MDIForm1* w = MDIForm1::instance()) {
        w->WriteDetails(QString(), QString());
        w->WriteExtendedDetails(QString(), QString());
    }
}

void frmComponi_mdi::PageActivated()
{
    VBW_PROC("frmComponi_mdi", "PageActivated");
    AggiornaDettaglioLista();
    // The default charset and the offer of the autosave belong to the first activation of a run.
    // The charset comes first so that a restored draft can replace it with its own; on later
    // activations the user's work must stay untouched.
    if (m_activated) {
        return;
    }
    m_activated = true;
    UpdateCharset(MailCharset, true);
    restoreAutosave();
}

void frmComponi_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

// Computes in twips and converts to pixels only when a control is placed, so that roundings do not
// add up. The editor and the plain text share the height, and the toolbar at the right edge limits
// the width of the subject, To line, charset and attachment rows.
void frmComponi_mdi::Form_Resize()
{
    VBW_PROC("frmComponi_mdi", "Form_Resize");
    // A page that is not the current one is left alone; Redraw() runs the layout for it later.
    if (objectName() != CurrentPageName) {
        return;
    }
    const double scaleW = width() * kTwips;
    const double scaleH = height() * kTwips;
    // The editor's left edge serves as the margin for the whole page, so moving the editor in
    // buildControls() changes the other gaps as well.
    const double M = m_editor->x() * kTwips;
    const double top = m_editor->y() * kTwips;
    m_imgBack->resize(width(), m_imgBack->height());

    bool isNumber = false;
    const double setting = Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("HideAltBodyText"))
                               .trimmed()
                               .toDouble(&isNumber);
    // Only a stored 1 hides the plain text. An empty or unreadable setting fails the number test
    // and shows it, which is why cmdShowAltBody_Click() can store an empty text.
    const bool hidden = isNumber && setting == 1.0;
    const double labelH = m_lblPlainText->height() * kTwips;
    const double freeH = whole(scaleH - top - 2 * M);
    double editorH = 0;
    double plainH = 0;
    if (hidden) {
        editorH = whole(freeH - labelH);
        // The hidden box keeps a height of 15 twips, one pixel, so the positions computed from it
        // below still hold.
        plainH = 15;
    } else {
        // The editor takes two thirds and the text box one third less its label. With scaleH 8085,
        // top 3000, M 120 and labelH 195 the free height is 4845, the editor gets 3230 and the box
        // 1615 - 195 = 1420.
        editorH = whole(freeH / 3 * 2);
        plainH = whole(freeH / 3 - labelH);
    }
    m_txtAltBody->setVisible(!hidden);
    m_cmdShowAltBody->setVisible(hidden);
    m_cmdHideAltBody->setVisible(!hidden);
    // In a very low window the sums turn negative; zero is the smallest height a control is given.
    editorH = std::max(0.0, editorH);
    plainH = std::max(0.0, plainH);
    m_editorHeightTw = int(editorH);
    m_plainHeightTw = int(plainH);
    const double editorW = std::max(0.0, whole(scaleW - 2 * M));
    m_editor->setGeometry(m_editor->x(), m_editor->y(), pxOf(editorW), pxOf(editorH));

    // The lower part is placed from the bottom edge upwards: the box above the margin, the label
    // 30 twips above the box. In the example above the box starts at 8085 - 1420 - 120 = 6545 and
    // the label at 6320, below the editor's end at 6230.
    const double altTop = scaleH - plainH - M;
    m_txtAltBody->setGeometry(m_txtAltBody->x(), pxOf(altTop), pxOf(editorW), pxOf(plainH));
    const double lblTop = altTop - labelH - 30;
    m_lblPlainText->move(m_lblPlainText->x(), pxOf(lblTop));
    m_cmdShowAltBody->move(m_cmdShowAltBody->x(), pxOf(lblTop));
    m_cmdHideAltBody->move(m_cmdHideAltBody->x(), pxOf(lblTop));
    const double chkH = m_chkTextOnly->height() * kTwips;
    const double chkW = m_chkTextOnly->width() * kTwips;
    m_chkTextOnly->move(pxOf(m_txtAltBody->x() * kTwips + editorW - chkW), pxOf(altTop - chkH));

    const double toolW = m_picToolbar->width() * kTwips;
    m_picToolbar->move(pxOf(scaleW - M - toolW), m_picToolbar->y());
    const double subjLeft = m_txtSubject->x() * kTwips;
    // The room between the subject's left edge and the toolbar. With scaleW 9930, a left edge of
    // 1140, a margin of 120 and a toolbar of 3795 it is 4875; the tag button of 255 and one more
    // margin leave 4500 for the subject.
    const double comboW = std::max(0.0, whole(scaleW - subjLeft - M - toolW));
    m_cboCharset[0]->resize(pxOf(comboW), m_cboCharset[0]->height());
    const double subjW = std::max(0.0, whole(comboW - m_cmdTagSubject->width() * kTwips - M));
    m_txtSubject->resize(pxOf(subjW), m_txtSubject->height());
    m_txtTo->resize(pxOf(subjW), m_txtTo->height());
    m_cmdTagSubject->move(pxOf(subjLeft + subjW + M), m_cmdTagSubject->y());
    m_cmdTagTo->move(m_cmdTagSubject->x(), m_cmdTagTo->y());
    const double listW = std::max(0.0,
        whole(
            comboW - m_cmdAddAttachment->width() * kTwips - M - m_cmdRemoveAttachment->width() * kTwips - M));
    m_lvAttachs->resize(pxOf(listW), m_lvAttachs->height());
    const double listLeft = m_lvAttachs->x() * kTwips;
    m_cmdAddAttachment->move(pxOf(listLeft + listW + M), m_cmdAddAttachment->y());
    m_cmdRemoveAttachment->move(
        pxOf(listLeft + listW + M + m_cmdAddAttachment->width() * kTwips + M), m_cmdRemoveAttachment->y());
    // One column for about every 2000 twips, and at least one: a list of 4125 twips gets 2. The
    // division by the column count below depends on that minimum.
    const int columns = std::max(1, int(whole(listW / 2000)));
    m_lvAttachs->setProperty("Columns", columns);
    const int rowH = m_lvAttachs->fontMetrics().height() + 2;
    m_lvAttachs->setGridSize(QSize(std::max(1, (m_lvAttachs->viewport()->width()) / columns), rowH));
}

bool frmComponi_mdi::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_txtSubject || watched == m_txtTo)) {
        // The event is only watched, not consumed: it still goes on to the box, which needs it to
        // take the focus.
        SelectOnFocus::afterFocusIn(static_cast<QLineEdit*>(watched), event);
    }
    return QWidget::eventFilter(watched, event);
}

QToolButton* frmComponi_mdi::toolButton(const QString& name) const
{
    for (QToolButton* b : m_toolButtons) {
        if (b->objectName() == name) {
            return b;
        }
    }
    // Names outside the toolbar's own list are looked up among all children of the page, so this
    // also finds the attachment or tag buttons. An unknown name gives a null pointer.
    return findChild<QToolButton*>(name);
}

QMenu* frmComponi_mdi::menu(const QString& name) const
{
    return findChild<QMenu*>(name);
}

QAction* frmComponi_mdi::menuAction(const QString& name) const
{
    // The tag menu is left out because its entries all share one object name; they are reached by
    // number through mnuInsertTag().
    for (QMenu* m : {m_mnuAttachContext, m_mnuImporta, m_mnuSalva}) {
        for (QAction* a : m->actions()) {
            if (a->objectName() == name) {
                return a;
            }
        }
    }
    return nullptr;
}

QAction* frmComponi_mdi::mnuInsertTag(int index) const
{
    // The index counts from 1 and the vector from 0, so index 1 is entry 0. Anything outside the
    // range gives a null pointer, which mnuInsertTag_Click() checks for.
    return index >= 1 && index <= int(m_mnuInsertTag.size()) ? m_mnuInsertTag[size_t(index - 1)] : nullptr;
}

void frmComponi_mdi::popUp(QMenu* m, QToolButton* under)
{
    // The menu opens below the button, at the pointer's horizontal place; it never blocks.
    const QPoint below = under->mapToGlobal(QPoint(0, under->height()));
    m->popup(QPoint(QCursor::pos().x(), below.y()));
}

QString frmComponi_mdi::dialogTitle(const QString& caption) const
{
    QString t = caption;
    // Menu captions end in dots when a dialog follows: "Open..." becomes "Open". Dots elsewhere in
    // the caption go too.
    t.remove(QLatin1Char('.'));
    return t;
}

void frmComponi_mdi::CaricaBrowser(const QString& FileName)
{
    VBW_PROC("frmComponi_mdi", "CaricaBrowser", VBW_ARG(FileName));
    if (!FileName.isEmpty()) {
        m_editor->Navigate2(FileName);
    }
}

void frmComponi_mdi::chkTextOnly_Click()
{
    VBW_PROC("frmComponi_mdi", "chkTextOnly_Click");
    // Only the editor's input is switched off. Its document stays, so clearing the box again
    // brings the HTML back into use.
    m_editor->setEditorEnabled(m_chkTextOnly->checkState() == Qt::Unchecked);
}

void frmComponi_mdi::cmdHideAltBody_Click()
{
    VBW_PROC("frmComponi_mdi", "cmdHideAltBody_Click");
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("HideAltBodyText"), QStringLiteral("1"));
    // The layout reads the setting back, so it must be stored before this call.
    Form_Resize();
}

void frmComponi_mdi::cmdShowAltBody_Click()
{
    VBW_PROC("frmComponi_mdi", "cmdShowAltBody_Click");
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("HideAltBodyText"), QString());
    Form_Resize();
}

void frmComponi_mdi::whenEditorFree(void (frmComponi_mdi::*command)())
{
    // The command reads the document out of the editor. A click that the editor's own wait for its
    // browser delivered (that wait runs the event loop) runs once the wait is over: a read asked
    // for inside it could only fail.
    QPointer<frmComponi_mdi> self(this);
    m_editor->whenNotWaiting([self, command] {
        if (self) {
            (self.data()->*command)();
        }
    });
}

void frmComponi_mdi::cmdTextFromHTML_Click()
{
    VBW_PROC("frmComponi_mdi", "cmdTextFromHTML_Click");
    QString charset;
    const std::optional<QByteArray> bytes = editorHtml(&charset);
    if (!bytes) {
        // The document could not be read (a body the editor did not load whole, a browser that
        // did not answer): said as the preview says it, and the text box keeps its text.
        say(DialogService::Icon::Warning, 31, mainText(31), this);
        return;
    }
    const QString text = MailMessage::textFromHtml(editorHtmlAsText(*bytes, charset));
    const QString current = m_txtAltBody->toPlainText();
    // The question comes only when there is something to lose: a box with nothing but blanks, or
    // one that already holds exactly this text, is filled without asking. No is the default
    // answer.
    if (!Pulisci(current).isEmpty() && current != text
        && ask(ComposerTexts::ReplaceAltBody, ComposerTexts::text(ComposerTexts::ReplaceAltBody),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this)
            != QMessageBox::Yes) {
        return;
    }
    m_txtAltBody->setPlainText(text);
}

// =============================================================================================
// The composed message

std::optional<QByteArray> frmComponi_mdi::editorHtml(QString* charset)
{
    // The variant without a time uses the editor's ordinary wait, enough for commands that read
    // the document once.
    return editorHtml(charset, UserControl1::kWaitMs);
}

std::optional<QByteArray> frmComponi_mdi::editorHtml(QString* charset, int waitMs)
{
    // A document always serialises to some text: an empty answer means it could not be read.
    const QByteArray bytes = m_editor->HTML(charset, waitMs);
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    return bytes;
}

// Three sources are tried in turn: the charset the document declares, then the one the editor
// reports, and last a guess between UTF-8 and Windows-1252. The guess also steps in when a named
// charset has no converter or the conversion fails, so some text always comes back.
QString frmComponi_mdi::editorHtmlAsText(const QByteArray& bytes, const QString& editorCharset)
{
    QString cs = HtmlCharsetDeclaration::declared(bytes);
    if (cs.isEmpty()) {
        cs = editorCharset;
    }
    bool ok = false;
    const QString text = Charsets::hasConverter(cs) ? Charsets::toUnicode(bytes, cs, &ok) : QString();
    return ok ? text : Charsets::decodeUtf8OrWindows1252(bytes);
}

namespace {

char16_t codeUnit(char c)
{
    // A plain char may be signed. Going through unsigned char keeps a byte from 128 up at its own
    // value instead of stretching it to a code unit near the top of the range.
    return static_cast<unsigned char>(c);
}

char16_t codeUnit(QChar c)
{
    return c.unicode();
}

qsizetype nextTagStart(const QByteArray& text, qsizetype from)
{
    return text.indexOf('<', from);
}

qsizetype nextTagStart(QStringView text, qsizetype from)
{
    return text.indexOf(QLatin1Char('<'), from);
}

bool isBlank(char16_t c)
{
    // The same four characters that Pulisci() removes. The two must stay in step, or a body would
    // count as empty in one test and not in the other.
    return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t';
}

// Pulisci, then a search for an empty body in any case, without a copy: the document may be
// megabytes long. Every match of the pattern in the text without blanks starts at a "<", found
// with the fast search for one character; from there the pattern is compared, blanks skipped.
template <typename Text> bool htmlEmpty(const Text& text)
{
    static constexpr char16_t kPattern[] = u"<body></body>";
    // The array includes the terminating zero, hence the minus one: the pattern has 13 characters.
    constexpr qsizetype m = sizeof(kPattern) / sizeof(kPattern[0]) - 1;
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && isBlank(codeUnit(text[first]))) {
        ++first;
    }
    // A text that is empty or holds only blanks counts as an empty document as well.
    if (first == n) {
        return true;
    }
    for (qsizetype at = nextTagStart(text, first); at >= 0; at = nextTagStart(text, at + 1)) {
        // The "<" at this place is already matched, so the comparison starts with the second
        // character. "<BODY>", a line break and "</Body>" match. "<body><p></p></body>" stops at
        // the "p", where "/" is expected, and a body tag with attributes stops at its first
        // attribute.
        qsizetype k = 1;
        for (qsizetype i = at + 1; i < n && k < m; ++i) {
            char16_t c = codeUnit(text[i]);
            if (isBlank(c)) {
                continue;
            }
            if (c >= u'A' && c <= u'Z') {
                c = static_cast<char16_t>(c - u'A' + u'a');
            }
            if (c != kPattern[k]) {
                break;
            }
            ++k;
        }
        if (k == m) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool frmComponi_mdi::htmlBytesEmpty(const QByteArray& bytes)
{
    return htmlEmpty(bytes);
}

bool frmComponi_mdi::htmlTextEmpty(QStringView text)
{
    return htmlEmpty(text);
}

QString frmComponi_mdi::Pulisci(const QString& sTesto)
{
    VBW_PROC("frmComponi_mdi", "Pulisci", VBW_ARG(sTesto));
    // Made for tests of emptiness: the result has lost its word breaks and is not meant to be
    // shown or stored.
    QString s = sTesto;
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    s.remove(QLatin1Char('\t'));
    return s;
}

QString frmComponi_mdi::StripComments(const QString& sTesto)
{
    VBW_PROC("frmComponi_mdi", "StripComments", VBW_ARG(sTesto));
    // Everything before the first "<html" is cut, whatever it is, including a document type line;
    // comments after that point stay. A text without the tag comes back whole.
    const qsizetype at = sTesto.indexOf(QLatin1String("<html"), 0, Qt::CaseInsensitive);
    return at >= 0 ? sTesto.mid(at) : sTesto;
}

bool frmComponi_mdi::IsHTMLEmpty()
{
    VBW_PROC("frmComponi_mdi", "IsHTMLEmpty");
    const std::optional<UserControl1::EditorText> doc = m_editor->document();
    // A document that cannot be read is not known to be empty.
    return doc && !doc->text.isEmpty() ? htmlTextEmpty(doc->text) : false;
}

bool frmComponi_mdi::IsPlainTextOnly()
{
    VBW_PROC("frmComponi_mdi", "IsPlainTextOnly");
    // Asks the page as it stands now and may have to read the document from the editor for it.
    // IsMessageTextOnly() instead looks at the message object, which shows the state of the last
    // composition or load.
    return m_chkTextOnly->checkState() != Qt::Unchecked || IsHTMLEmpty();
}

bool frmComponi_mdi::IsMessageTextOnly() const
{
    VBW_PROC("frmComponi_mdi", "IsMessageTextOnly");
    return m_message.bodyFormat() == MailMessage::PlainText;
}

bool frmComponi_mdi::ComposeMessage()
{
    return ComposeMessage(UserControl1::kWhileWorking);
}

bool frmComponi_mdi::ComposeMessage(int readWaitMs)
{
    return ComposeMessage(readWaitMs, {});
}

// Moves the controls' content into m_message and answers whether everything went in;
// m_composeError then holds the first reason for a failure. A refused subject or To line does not
// stop the work, so the remaining parts are still set. An unreadable document or a lacking work
// folder ends it at once, with the headers already replaced and the body still the old one.
bool frmComponi_mdi::ComposeMessage(int readWaitMs, const std::function<void()>& whileReading)
{
    VBW_PROC(kObject, "ComposeMessage");
    m_composeError.clear();
    // One read of the document per composition, taken as text: it is converted to bytes at most
    // once, and only when its charset is not UTF-8. It is asked for first, so that the browser
    // serialises the document while the headers are set.
    bool plain = m_chkTextOnly->checkState() != Qt::Unchecked;
    UserControl1::DocumentRequest request;
    if (!plain) {
        request = m_editor->requestDocument();
    }
    // The caller's own work fits in here, while the browser is busy with the request.
    // composeToNewFile() uses the time to create its file.
    if (whileReading) {
        whileReading();
    }
    bool ok = true;
    auto fail = [&](const QString& why) {
        // Later failures are often consequences of the first, so the first reason is the one kept.
        if (m_composeError.isEmpty()) {
            m_composeError = why;
        }
        ok = false;
    };
    if (!m_message.setSubject(m_txtSubject->text())) {
        fail(m_message.errorText().isEmpty() ? QStringLiteral("the subject cannot be used")
                                             : m_message.errorText());
    }
    // The page has no fields for a sender, so whatever a loaded message brought along is emptied
    // here instead of going out unnoticed.
    m_message.setFrom(QString());
    m_message.removeHeader(QStringLiteral("Organization"));
    m_message.removeHeader(QStringLiteral("Comments"));
    m_message.setReplyTo(QString());
    m_message.setSender(QString());
    if (!setToTemplate(m_txtTo->text())) {
        fail(m_message.errorText().isEmpty() ? QStringLiteral("the To line cannot be used")
                                             : m_message.errorText());
    }
    m_message.removeHeader(QStringLiteral("X-Mailer"));
    for (const char* h : kRemovedHeaders) {
        m_message.removeHeader(QString::fromLatin1(h));
    }
    removeTraceHeaders(m_message);

    std::optional<UserControl1::EditorText> doc;
    if (!plain) {
        doc = m_editor->document(request, readWaitMs);
        if (!doc || doc->text.isEmpty()) {
            // An unreadable document is not an empty one: the newsletter must not silently go
            // out as plain text. (A document always serialises to some text.)
            fail(QStringLiteral("the editor's document could not be read"));
            return false;
        }
        // An editor without any content makes a plain text message even when the box is not
        // ticked, as the text box is then all the user wrote.
        plain = htmlTextEmpty(doc->text);
    }
    if (plain) {
        // In a plain message the text box is the body itself. The second body is emptied so that
        // the text does not go out twice, and pictures embedded for an earlier HTML body go with
        // it.
        m_message.removeInlineParts();
        m_message.setBodyFormat(MailMessage::PlainText);
        m_message.setBodyText(m_txtAltBody->toPlainText());
        m_message.setAltBodyText(QString());
        return ok;
    }

    // The HTML becomes the body in the charset it declares, as if read from a file beside the
    // editor's (its pictures resolve the same way): a character that charset cannot hold goes in
    // as a numeric character reference, so no character is lost on the way.
    QString cs = doc->declared;
    QString html;
    // A document that declares no charset gets one written into it, the editor's or else UTF-8, so
    // that declaration and encoding cannot disagree.
    if (cs.isEmpty()) {
        cs = doc->charset;
        if (!Charsets::hasConverter(cs)) {
            cs = QStringLiteral("utf-8");
        }
        html = HtmlCharsetDeclaration::withCharset(doc->text, cs);
    } else {
        html = doc->text;
    }
    // The text now lives in "html"; letting go of the editor's copy matters because a document can
    // be megabytes long and is converted below.
    doc.reset();
    const bool utf8 = cs.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0
        || cs.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0;
    // Encoding and decoding again gives the text as this charset can carry it: a euro sign in
    // ISO-8859-1 comes back as a character reference. UTF-8 holds every character and skips both
    // conversions.
    if (!utf8 && Charsets::hasConverter(cs)) {
        bool encoded = false;
        const QByteArray bytes =
            Charsets::fromUnicode(html, cs, &encoded, Charsets::Unencodable::HtmlReference);
        bool decoded = false;
        QString text = encoded ? Charsets::toUnicode(bytes, cs, &decoded) : QString();
        if (decoded) {
            html = std::move(text);
        } else {
            // The text goes out as UTF-8 and says so.
            cs = QStringLiteral("utf-8");
            html = HtmlCharsetDeclaration::withCharset(html, cs);
        }
    }
    // Checked only for HTML, whose pictures are looked up in that folder; a plain text message
    // composes without one.
    if (m_workFolder.isEmpty()) {
        fail(QStringLiteral("there is no private work folder"));
        return false;
    }
    // The pictures of the last composition are dropped first, because the import below adds those
    // of the current document again.
    m_message.removeInlineParts();
    m_message.setBodyFormat(MailMessage::Html);
    if (!m_message.importHtmlText(html, cs, m_workFolder, true, {m_workFolder})) {
        fail(m_message.errorText());
    }
    // The message takes over the charset that was really used, which may have changed to UTF-8 on
    // the way.
    if (Charsets::hasConverter(cs)) {
        m_message.setCharset(cs);
    }
    m_message.setAltBodyText(m_txtAltBody->toPlainText());
    return ok;
}

bool frmComponi_mdi::setToTemplate(const QString& text)
{
    if (m_message.setTo(text)) {
        return true;
    }
    // The To line is a display-name template ("Doe, #name#"): the message layer takes only
    // mailboxes, so the template goes in as the display name of a mailbox whose address is the
    // recipient's address tag, which every merge replaces.
    if (text.contains(QLatin1Char('<'))) {
        return false;
    }
    QString name = text;
    // A quote inside the text would end the quoted name too early. The text Doe, #name# goes in as
    // "Doe, #name#" <#email#>, where the comma no longer separates two addresses.
    name.remove(QLatin1Char('"'));
    return m_message.setTo(QLatin1Char('"') + name.trimmed() + QStringLiteral("\" <#email#>"));
}

// Runs on a composed message just before it is written. The subject in m_message is then in
// encoded form, but the text box keeps the readable one and the next ComposeMessage() sets it
// again, so nothing is encoded twice. A merged message does not pass through here, since the merge
// encodes the subject itself.
void frmComponi_mdi::encodeSubject()
{
    const QString subject = m_message.subject();
    if (!Module1::NeedsEncoding(subject)) {
        return;
    }
    QString cs = Module1::GetMailCharset(m_message);
    if (cs.isEmpty()) {
        cs = MailCharset;
    }
    // The Q form is used here; unlike the merge, this path does not ask the send page for its
    // choice of encoding.
    QString encoded =
        MailMessage::encodeHeader(QStringLiteral("Subject"), subject, cs, MailMessage::QEncoding);
    if (encoded.isEmpty()) {
        // The charset cannot hold the subject: UTF-8 can, and the subject still goes out whole.
        encoded = MailMessage::encodeHeader(
            QStringLiteral("Subject"), subject, QStringLiteral("utf-8"), MailMessage::QEncoding);
    }
    if (!encoded.isEmpty()) {
        m_message.setSubject(encoded);
    }
}

std::unique_ptr<QTemporaryFile> frmComponi_mdi::reserveFile(const QString& stem) const
{
    if (m_workFolder.isEmpty()) {
        return nullptr;
    }
    // Each caller gets a file of its own: one caller's file is never rewritten under another.
    auto file = std::make_unique<QTemporaryFile>(m_workFolder + stem + QStringLiteral("-XXXXXX.eml"));
    if (!file->open()) {
        return nullptr;
    }
    return file;
}

// Answers the path of the finished file, or an empty text with the reason in m_composeError. On
// success the file outlives the object, and whoever receives the path has to remove it.
QString frmComponi_mdi::writeMessageFile(QTemporaryFile& file)
{
    // The whole source in one write into the caller's new file, sent to the disk before its name
    // is handed out, as a file saved in place would be; on failure the file goes with `file`.
    const QByteArray bytes = m_message.rawSource();
    if (bytes.isEmpty()) {
        m_composeError = m_message.errorText().isEmpty() ? QStringLiteral("the message cannot be composed")
                                                         : m_message.errorText();
        return QString();
    }
    // The flush hands Qt's buffer to the system; the sync after it can only cover what has arrived
    // there.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        m_composeError = QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString());
        return QString();
    }
    ::fdatasync(file.handle());
    file.close();
    // The last step on purpose: until here each early return lets the temporary file remove
    // itself.
    file.setAutoRemove(false);
    return file.fileName();
}

// The common path behind the preview, sending and test files: compose, then either merge or encode
// the subject, then write. The merge comes after the composition because it replaces the tags in
// m_message, not in the controls. An empty answer means that no file was made.
QString frmComponi_mdi::composeToNewFile(const QString& stem, bool merge)
{
    std::unique_ptr<QTemporaryFile> file;
    // The file is made while the browser serialises the document.
    if (!ComposeMessage(UserControl1::kWhileWorking, [&]() { file = reserveFile(stem); })) {
        return QString();
    }
    if (merge) {
        MailMerge();
    } else {
        encodeSubject();
    }
    // No file could be reserved, for lack of a work folder or because it would not open. This is
    // checked only now because the reservation ran inside the composition.
    if (!file) {
        return QString();
    }
    return writeMessageFile(*file);
}

QString frmComponi_mdi::MessagePath()
{
    VBW_PROC("frmComponi_mdi", "MessagePath");
    return composeToNewFile(QStringLiteral("~tmp"), false);
}

QString frmComponi_mdi::altBodyText() const
{
    return m_txtAltBody ? m_txtAltBody->toPlainText() : QString();
}

namespace {

// The send page's side of the message (nullptr when the send page is not loaded).
const ISendPageMessage* sendPageMessage()
{
    // The cast gives a null pointer both when the send page is absent and when it does not offer
    // this interface, so callers need just one test.
    return dynamic_cast<const ISendPageMessage*>(
        PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Invia)));
}

}  // namespace

QString frmComponi_mdi::MessagePath2()
{
    VBW_PROC("frmComponi_mdi", "MessagePath2");
    // The encodings are kept aside and put back after the file is written, so the send page's
    // choice shapes this one file and not what the user saves later. They are put back on a failed
    // composition too, as an empty path takes the same way out.
    const MailMessage::TransferEncoding body = m_message.bodyEncoding();
    const MailMessage::TransferEncoding alt = m_message.altBodyEncoding();
    MailMessage::TransferEncoding code = MailMessage::QuotedPrintable;
    if (const ISendPageMessage* send = sendPageMessage(); send && send->base64Encoding()) {
        code = MailMessage::Base64;
    }
    m_message.setBodyEncoding(code);
    m_message.setAltBodyEncoding(code);
    const QString path = MessagePath();
    m_message.setBodyEncoding(body);
    m_message.setAltBodyEncoding(alt);
    return path;
}

QString frmComponi_mdi::MergeAndMessagePath()
{
    VBW_PROC("frmComponi_mdi", "MergeAndMessagePath");
    // The same merge as for a preview but under another stem: files named "~pvw-" are the ones the
    // constructor clears away at the next start, and "~tmp-" files are not among them.
    return composeToNewFile(QStringLiteral("~tmp"), true);
}

QString frmComponi_mdi::MergeAndMessagePath2()
{
    VBW_PROC("frmComponi_mdi", "MergeAndMessagePath2");
    return composeToNewFile(QStringLiteral("~pvw"), true);
}

// Fills the tags of the composed message with sample values: list name, code and address from the
// list chosen on the send page, and the recipient's fields from the stored default row. Fixed
// sample texts stand in for list values that cannot be found, so no list tag is left without a
// value.
bool frmComponi_mdi::MailMerge()
{
    VBW_PROC("frmComponi_mdi", "MailMerge");
    RecipientMerge::Values v;
    MailMessage::HeaderEncoding form = MailMessage::QEncoding;
    IListPage* send = PageRegistry::instance().listPage(QString::fromLatin1(Shell::PageKey::Invia));
    if (const ISendPageMessage* page = sendPageMessage(); page && page->base64Encoding()) {
        // The encoded headers follow the same choice on the send page as the bodies do: Base64
        // there means the B form here, otherwise the Q form is used.
        form = MailMessage::BEncoding;
    }
    int listId = 0;
    vdb::Database* db = ListDataSource::sharedConnection();
    if (send && send->cboList() && SynchroListsFlag && CurrentListID > 0) {
        // With the pages' lists kept in step the send page follows a list picked on another page
        // only once it is shown; the merge takes that list now, as the mailing will.
        QComboBox* picker = send->cboList();
        const int row = picker->findData(CurrentListID);
        // The row is changed only when it differs, and a list that the picker does not contain
        // leaves it as it is.
        if (row >= 0 && row != picker->currentIndex()) {
            picker->setCurrentIndex(row);
        }
    }
    if (send) {
        v.listName = send->cboList() ? send->cboList()->currentText() : QString();
        try {
            listId = send->DataList()->ID();
            db = send->DataList()->connection();
        } catch (const std::exception&) {
            // Without a usable list on the send page the id falls back to 0, which skips the
            // lookup below and leads to the sample values.
            listId = 0;
        }
    }
    if (db && listId > 0) {
        // A failing query leaves the values it did not reach empty; they are then filled with the
        // sample texts below instead of ending the preview.
        try {
            v.listCode = Store::listCode(*db, listId);
            v.listAddress = Store::subscriptionAddress(*db, listId);
        } catch (const std::exception&) {
        }
    }
    if (v.listName.isEmpty()) {
        v.listName = QStringLiteral("Test");
    }
    if (v.listCode.isEmpty()) {
        v.listCode = QStringLiteral("Test");
    }
    if (v.listAddress.trimmed().isEmpty()) {
        v.listAddress = QStringLiteral("subscribe@example.com");
    }
    const AdvancedSettings::Row row = AdvancedSettings::currentRow();
    if (row.found) {
        v.email = row.defval[0].trimmed();
        v.name = row.defval[1].trimmed();
        // The row holds 15 values: 0 is the address, 1 the name, and 2 to 14 become info[0] to
        // info[12].
        for (int i = 0; i < 13; ++i) {
            v.info[size_t(i)] = row.defval[size_t(i + 2)].trimmed();
        }
    }
    // A merge of its own for each preview: it takes the freshly composed texts as its base.
    RecipientMerge merge;
    merge.merge(m_message, v, form);
    return true;
}

// =============================================================================================
// Charset

int frmComponi_mdi::CharsetID(const QString& sCharset) const
{
    VBW_PROC("frmComponi_mdi", "CharsetID", VBW_ARG(sCharset));
    const QString name = sCharset.trimmed();
    // Searches the hidden box with the plain MIME names, ignoring letter case and outer blanks.
    // Since both boxes have the same rows, the answer can be used as an index into either; -1
    // means the charset is not listed.
    for (int i = 0; i < m_cboCharset[1]->count(); ++i) {
        if (m_cboCharset[1]->itemText(i).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

void frmComponi_mdi::cboCharset_Click(int Index)
{
    VBW_PROC("frmComponi_mdi", "cboCharset_Click", VBW_ARG(Index));
    // The hidden box is connected too, but it only serves as a table, so changes of its selection
    // have no effect.
    if (Index > 0) {
        return;
    }
    const int i = m_cboCharset[0]->currentIndex();
    if (i < 0) {
        return;
    }
    const QString mime = m_cboCharset[1]->itemText(i);
    if (!Charsets::hasConverter(mime)) {
        // The row stays in the list; a message cannot be written in it here.
        {
            // Going back to the last usable row is itself a change of selection. Without the block
            // it would enter this handler again in the middle of the refusal.
            const QSignalBlocker block(m_cboCharset[0]);
            m_cboCharset[0]->setCurrentIndex(m_lastCharsetIndex);
        }
        say(DialogService::Icon::Warning, ComposerTexts::CharsetRefused,
            ComposerTexts::text(ComposerTexts::CharsetRefused, mime), this);
        return;
    }
    // Remembered only after the converter test, so there is always a usable row, or none at all,
    // to go back to.
    m_lastCharsetIndex = i;
    SetCharset(mime);
}

// Offers the charset to the editor and then believes the editor: if it reports the same name back,
// the message takes it, and if it reports another, the selection follows that one through
// UpdateCharset().
void frmComponi_mdi::SetCharset(const QString& sCharset)
{
    VBW_PROC("frmComponi_mdi", "SetCharset", VBW_ARG(sCharset));
    // SetCharset() and UpdateCharset() can call each other when the editor keeps answering with a
    // different charset. Counted from 0, five nested calls are let through and the sixth returns,
    // which ends such a circle.
    if (m_charsetDepth > 4) {
        return;
    }
    ++m_charsetDepth;
    m_editor->setCharset(sCharset);
    const QString back = m_editor->Charset();
    if (back == sCharset) {
        m_message.setCharset(sCharset);
    } else if (!back.isEmpty()) {
        UpdateCharset(back, false);
    }
    --m_charsetDepth;
}

// Selects the row of a charset and, through the box's signal, applies it. With ChangeHTML the
// charset is applied even when its row is already selected, a case in which the box sends no
// signal.
void frmComponi_mdi::UpdateCharset(const QString& sCharset, bool ChangeHTML)
{
    VBW_PROC("frmComponi_mdi", "UpdateCharset", VBW_ARG(sCharset), VBW_ARG(ChangeHTML));
    auto select = [this](int i) {
        // A changed selection applies the entry through the combo's own click handling.
        const bool changes = m_cboCharset[0]->currentIndex() != i;
        m_cboCharset[0]->setCurrentIndex(i);
        // True only when the row was changed and also stayed: a refused charset makes the click
        // handler jump back to the previous row, and then nothing was applied.
        return changes && m_cboCharset[0]->currentIndex() == i;
    };
    const int i = CharsetID(sCharset);
    if (i >= 0) {
        const bool applied = select(i);
        if (ChangeHTML && !applied && Charsets::hasConverter(m_cboCharset[1]->itemText(i))) {
            SetCharset(m_cboCharset[1]->itemText(i));
        }
        return;
    }
    // A charset that is not in the list is replaced by the program's default. If that is not
    // listed either, the selection and the message stay as they are.
    const int j = CharsetID(MailCharset);
    if (j >= 0) {
        const bool applied = select(j);
        if (!applied && Charsets::hasConverter(m_cboCharset[1]->itemText(j))) {
            SetCharset(m_cboCharset[1]->itemText(j));
        }
    }
}

// The message's own charset wins, then a name found in its source if the list knows it, then the
// editor's, and finally the program's default.
QString frmComponi_mdi::GetCharset()
{
    VBW_PROC("frmComponi_mdi", "GetCharset");
    QString candidate;
    const QString raw = QString::fromLatin1(m_message.rawSource());
    const qsizetype at = raw.toLower().indexOf(QLatin1String("charset"));
    if (at >= 0) {
        // Skips the 7 letters of "charset", takes the rest of that line and strips what surrounds
        // the name: ="utf-8" followed by a CR leaves utf-8. If more follows on the line the result
        // is not in the list and is passed over later.
        QString rest = raw.mid(at + 7);
        const qsizetype cr = rest.indexOf(QLatin1Char('\r'));
        if (cr >= 0) {
            rest = rest.left(cr + 1);
            for (const QChar c : {QChar(' '), QChar('='), QChar('"'), QChar('\r'), QChar('\n')}) {
                rest.remove(c);
            }
        }
        candidate = rest;
    }
    if (!m_message.charset().isEmpty()) {
        return m_message.charset();
    }
    if (CharsetID(candidate) != -1) {
        return candidate;
    }
    const QString editor = m_editor->Charset();
    return editor.isEmpty() ? MailCharset : editor;
}

// =============================================================================================
// Loading

bool frmComponi_mdi::importInto(MailMessage& target, const QString& path, QString* unreadablePart)
{
    // A file cut short (a copy that stopped, a download that broke) is not the message: loading
    // the part that could be read would replace the page with half a message.
    if (!Module1::MsgImportFromFile(target, path) || target.wasTruncated()) {
        return false;
    }
    // Nor is one with a part whose content could not be decoded: the body would come up empty or
    // garbled, and saved or sent so.
    if (const QList<MailMessage::UnreadablePart> damaged = target.unreadableParts(); !damaged.isEmpty()) {
        if (unreadablePart) {
            QStringList named;
            for (const MailMessage::UnreadablePart& p : damaged) {
                // Gives entries such as "2 (text/plain; charset=x-name)"; the charset part is left
                // out when the part names none.
                named << QStringLiteral("%1 (%2%3)")
                             .arg(p.number, p.contentType,
                                 p.charset.isEmpty() ? QString() : QStringLiteral("; charset=") + p.charset);
            }
            *unreadablePart = named.join(QStringLiteral(", "));
        }
        return false;
    }
    removeTraceHeaders(target);
    // Names come from whoever wrote the message: the page shows, compares and writes only their
    // safe base names.
    QList<MailMessage::Attachment> parts = target.attachments();
    bool changed = false;
    for (MailMessage::Attachment& a : parts) {
        const QString safe = a.fileName.isEmpty() ? a.fileName : MailMessage::safeFileName(a.fileName);
        changed = changed || safe != a.fileName;
        a.fileName = safe;
    }
    // The names can only be changed by taking the attachments out and adding them again. That
    // happens just when a name really differs, and it keeps their order, on which the indexes in
    // the list depend.
    if (changed) {
        while (target.attachmentCount() > 0) {
            target.removeAttachment(0);
        }
        for (const MailMessage::Attachment& a : parts) {
            target.addAttachment(a);
        }
    }
    return true;
}

void frmComponi_mdi::warnLoadFailed()
{
    say(DialogService::Icon::Warning, 42, mainText(42), this);
}

// Writes the page that the editor loads next and answers whether it was written. The charset named
// inside the page has to be the one its bytes are in, or the editor would misread it, so
// declaration and encoding are always chosen together.
bool frmComponi_mdi::writeEditorFile(const QString& html)
{
    if (m_workHtmlPath.isEmpty()) {
        return false;
    }
    // The message's own charset when it holds every character, else UTF-8; the page says which.
    QString cs = m_message.charset();
    if (cs.isEmpty() || !Charsets::hasConverter(cs) || !Charsets::canEncode(html, cs)) {
        cs = QStringLiteral("utf-8");
    }
    const QString text = HtmlCharsetDeclaration::withCharset(html, cs);
    bool ok = false;
    QByteArray bytes = Charsets::fromUnicode(text, cs, &ok);
    if (!ok) {
        // Should the conversion fail after all, both the declaration and the bytes change to
        // UTF-8.
        bytes = HtmlCharsetDeclaration::withCharset(html, QStringLiteral("utf-8")).toUtf8();
    }
    // QSaveFile writes beside the target and swaps the file in at commit(), so a failed write
    // leaves the previous page complete.
    QSaveFile f(m_workHtmlPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        return false;
    }
    return f.commit();
}

// Brings the message's HTML into the editor by way of a file: the embedded pictures are written to
// "~files" in the work folder, the page goes beside them so that it can refer to them, and the
// editor opens that page. Both must be on the disk before the editor loads.
void frmComponi_mdi::showHtmlOfMessage()
{
    QString folder = m_workFolder;
    if (folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    QString html = folder.isEmpty()
        ? QString()
        : m_message.htmlWithInlinePartsExtracted(folder, QStringLiteral("~files"));
    m_editor->Save();
    html = StripComments(html);
    writeEditorFile(html);
    CaricaBrowser(m_workHtmlPath);
    if (m_editor->loadIncomplete()) {
        // What the editor holds is a part of the body: it is never composed or saved as the
        // message (the editor refuses to hand it out), and the user is told so.
        say(DialogService::Icon::Warning, ComposerTexts::BodyNotLoaded,
            ComposerTexts::text(ComposerTexts::BodyNotLoaded), this);
    }
}

// Copies a freshly loaded m_message into the controls. The reduced form leaves the To line and the
// text-only box as the user has them and is used for messages from the history.
void frmComponi_mdi::ShowImportedMessage(ShowForm form)
{
    VBW_PROC("frmComponi_mdi", "ShowImportedMessage");
    if (form == ShowForm::Full) {
        // Has to come before the next step, which turns a plain message into an HTML one with an
        // empty body; afterwards the format would no longer tell.
        m_chkTextOnly->setCheckState(IsMessageTextOnly() ? Qt::Checked : Qt::Unchecked);
    }
    if (m_message.bodyFormat() == MailMessage::PlainText) {
        // A plain message is shown in the text box, with an empty editor above it. Internally it
        // becomes the second body of an HTML message; composing turns it back to plain text as
        // long as the editor stays empty.
        m_message.setAltBodyText(m_message.bodyText());
        m_message.setBodyText(QString());
        m_message.setBodyFormat(MailMessage::Html);
    }
    showHtmlOfMessage();
    m_txtAltBody->setPlainText(m_message.altBodyText());
    m_txtSubject->setText(m_message.subject());
    if (form == ShowForm::Full) {
        m_txtTo->setText(m_message.to());
    }
    AggiornaAllegati();
    // Comes last, once the editor holds the new page, because applying a charset goes through the
    // editor.
    UpdateCharset(GetCharset(), true);
}

// Answers whether the page's message was replaced. On failure the user has already been told, so
// callers just return; on success they still have to call ShowImportedMessage(), since the
// controls show the old texts until then.
bool frmComponi_mdi::loadMessageFile(const QString& path)
{
    // The message on the page changes only when the file could be read.
    MailMessage loaded;
    QString unreadablePart;
    if (!importInto(loaded, path, &unreadablePart)) {
        if (unreadablePart.isEmpty()) {
            warnLoadFailed();
        } else {
            say(DialogService::Icon::Warning, ComposerTexts::PartUnreadable,
                ComposerTexts::text(
                    ComposerTexts::PartUnreadable, QDir::toNativeSeparators(path), unreadablePart),
                this);
        }
        return false;
    }
    m_message = loaded;
    return true;
}

void frmComponi_mdi::OpenEml(const QString& FileName)
{
    VBW_PROC("frmComponi_mdi", "OpenEml", VBW_ARG(FileName));
    if (FileName.isEmpty()) {
        return;
    }
    if (!loadMessageFile(FileName)) {
        return;
    }
    ShowImportedMessage(ShowForm::Full);
}

void frmComponi_mdi::mnuLoadEml_Click()
{
    VBW_PROC("frmComponi_mdi", "mnuLoadEml_Click");
    const QString path = DialogService::instance().openFileName(
        this, dialogTitle(menuAction(QStringLiteral("mnuLoadEml"))->text()), QString(), mainText(58));
    if (path.isEmpty()) {
        return;
    }
    if (!loadMessageFile(path)) {
        return;
    }
    // Set only after the file was read, so that Save does not point at a file that failed to load.
    m_currentFile = path;
    ShowImportedMessage(ShowForm::Full);
}

void frmComponi_mdi::OpenTemplate()
{
    VBW_PROC("frmComponi_mdi", "OpenTemplate");
    const QString name = frmLoadTemplate::choose(this);
    if (name.isEmpty()) {
        return;
    }
    // The chooser names a file of the template folder, never a path.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String("..")) {
        warnLoadFailed();
        return;
    }
    const QString path = frmLoadTemplate::templateFile(name);
    if (!loadMessageFile(path)) {
        return;
    }
    // A template is a starting point. Without a current file the Save entry is disabled, and the
    // template is not overwritten by the first save.
    m_currentFile.clear();
    ShowImportedMessage(ShowForm::Full);
}

void frmComponi_mdi::mnuLoadHistory_Click()
{
    VBW_PROC("frmComponi_mdi", "mnuLoadHistory_Click");
    if (!g_windows.loadHistory) {
        Texts::notAvailable(this);
        return;
    }
    const QString id = g_windows.loadHistory(this);
    if (id.isEmpty()) {
        return;
    }
    bool isNumber = false;
    const qlonglong n = id.toLongLong(&isNumber);
    // The history window answers with text. Only a whole number above zero is accepted, and the
    // file name is built from the number and not from the text: "12" leads to "/history/12.eml"
    // below ServerPath.
    if (!isNumber || n <= 0) {
        warnLoadFailed();
        return;
    }
    const QString path =
        ServerPath + QStringLiteral("/history/") + QString::number(n) + QStringLiteral(".eml");
    if (!loadMessageFile(path)) {
        return;
    }
    // The stored copy of a sent message is a record, so a later Save must not write into it.
    m_currentFile.clear();
    ShowImportedMessage(ShowForm::Reduced);
}

void frmComponi_mdi::mnuLoadBody_Click()
{
    VBW_PROC("frmComponi_mdi", "mnuLoadBody_Click");
    const QString path = DialogService::instance().openFileName(
        this, dialogTitle(menuAction(QStringLiteral("mnuLoadBody"))->text()), QString(), mainText(55));
    if (!path.isEmpty()) {
        loadHtmlBody(path);
    }
}

void frmComponi_mdi::ImportHtmlFile(const QString& sPath)
{
    VBW_PROC("frmComponi_mdi", "ImportHtmlFile", VBW_ARG(sPath));
    if (!Release2::IsFileExisting(sPath)) {
        return;
    }
    loadHtmlBody(sPath);
}

void frmComponi_mdi::loadHtmlBody(const QString& path)
{
    // Only pictures under the HTML file's own folder become part of the message.
    MailMessage loaded = m_message;
    loaded.removeInlineParts();
    if (!loaded.importHtmlFile(path, true)) {
        warnLoadFailed();
        return;
    }
    m_currentFile.clear();
    m_message = loaded;
    showHtmlOfMessage();
    AggiornaAllegati();
    // The new page may declare a charset of its own, so the selection follows what the editor
    // found in it.
    UpdateCharset(m_editor->Charset(), true);
}

void frmComponi_mdi::mnuLoadAltBody_Click()
{
    VBW_PROC("frmComponi_mdi", "mnuLoadAltBody_Click");
    const QString path = DialogService::instance().openFileName(
        this, dialogTitle(menuAction(QStringLiteral("mnuLoadAltBody"))->text()), QString(), mainText(57));
    if (path.isEmpty()) {
        return;
    }
    MailMessage loaded = m_message;
    if (!loaded.importTextFileAsAltBody(path)) {
        warnLoadFailed();
        return;
    }
    loaded.removeInlineParts();
    // Save would otherwise write the changed text into the file that was open before; the user now
    // has to choose a name.
    m_currentFile.clear();
    m_message = loaded;
    m_txtAltBody->setPlainText(m_message.altBodyText());
}

// =============================================================================================
// New message and autosave

void frmComponi_mdi::cmdNew_Click()
{
    VBW_PROC(kObject, "cmdNew_Click");
    if (ask(67, mainText(67), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, this)
        != QMessageBox::Ok) {
        return;
    }
    m_currentFile.clear();
    m_editor->Save();
    // An empty page replaces the document before the remaining fields are cleared, and the message
    // object itself is replaced after that.
    CaricaBrowser(Module1::MakeBlank());
    m_txtTo->clear();
    m_txtSubject->clear();
    m_txtAltBody->clear();
    m_chkTextOnly->setCheckState(Qt::Unchecked);
    // A new message starts empty: no header, part or setting of the one before carries over.
    DeleteAllAttachments();
    m_message = MailMessage();
    AggiornaAllegati();
    // The new object knows no charset yet. The default goes into the message first and then
    // through the selection, which also informs the editor.
    m_message.setCharset(MailCharset);
    UpdateCharset(MailCharset, true);
}

void frmComponi_mdi::restoreAutosave()
{
    if (m_workFolder.isEmpty()) {
        return;
    }
    // Looked for before anything removes it: it is the unsent message of the last run.
    const QString last = m_workFolder + QStringLiteral("~last.eml");
    // Noted even when there is no file: it tells Form_Unload() that an older autosave has had its
    // chance and may now be replaced.
    m_autosaveOffered = true;
    if (!QFileInfo(last).isFile()) {
        return;
    }
    if (ask(34, mainText(34), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, this)
        != QMessageBox::Yes) {
        // Declining drops the draft for good, so that it is not offered again at the next start.
        QFile::remove(last);
        return;
    }
    MailMessage loaded;
    if (!importInto(loaded, last)) {
        say(DialogService::Icon::Warning, ComposerTexts::AutosaveUnreadable,
            ComposerTexts::text(ComposerTexts::AutosaveUnreadable, last), this);
        return;
    }
    m_message = loaded;
    ShowImportedMessage(ShowForm::Full);
    // The file stays until the draft is saved, sent, or replaced by the autosave of this run's
    // end: a program killed before that offers it again at the next start.
    m_autosaveRestored = true;
}

// Called once the draft has been saved or sent. Only a draft restored in this run has its file
// removed, and the flag makes further calls do nothing.
void frmComponi_mdi::autosaveDone()
{
    if (!m_autosaveRestored || m_workFolder.isEmpty()) {
        return;
    }
    m_autosaveRestored = false;
    QFile::remove(m_workFolder + QStringLiteral("~last.eml"));
}

void frmComponi_mdi::messageSent()
{
    VBW_PROC("frmComponi_mdi", "messageSent");
    autosaveDone();
}

// =============================================================================================
// Saving

bool frmComponi_mdi::writeComposed(const QString& path)
{
    if (!ComposeMessage()) {
        say(DialogService::Icon::Warning, 31, mainText(31), this);
        return false;
    }
    encodeSubject();
    if (!m_message.saveToFile(path)) {
        say(DialogService::Icon::Warning, 31, mainText(31), this);
        return false;
    }
    // Comes after the successful write: until then the autosave may be the only copy of the draft
    // on the disk.
    autosaveDone();
    return true;
}

void frmComponi_mdi::Save()
{
    VBW_PROC("frmComponi_mdi", "Save");
    // The menu entry is disabled without a file, but this method can also be called from
    // elsewhere.
    if (m_currentFile.isEmpty()) {
        say(DialogService::Icon::Warning, 31, mainText(31), this);
        return;
    }
    writeComposed(m_currentFile);
}

QString frmComponi_mdi::saveDialog(bool templateFolder)
{
    QString start;
    QString caption;
    if (templateFolder) {
        const QString folder = ServerPath + QStringLiteral("/template/");
        start = folder;
        // The current file's name is proposed only when the file already lies in the template
        // folder. A message from anywhere else starts with the folder alone.
        if (!m_currentFile.isEmpty() && Module1::GetPathInfoFromPath(m_currentFile) == folder) {
            start += Module1::GetFilenameFromPath(m_currentFile);
        }
        caption = dialogTitle(menuAction(QStringLiteral("mnuSaveAsTemplate"))->text());
    } else {
        if (!m_currentFile.isEmpty()) {
            start = Module1::GetPathInfoFromPath(m_currentFile) + Module1::GetFilenameFromPath(m_currentFile);
        }
        caption = dialogTitle(menuAction(QStringLiteral("mnuSaveAs"))->text());
    }
    return DialogService::instance().saveFileName(this, caption, start, mainText(58));
}

void frmComponi_mdi::SaveAs()
{
    VBW_PROC("frmComponi_mdi", "SaveAs");
    const QString path = saveDialog(false);
    if (!path.isEmpty() && writeComposed(path)) {
        // From here on Save writes to the new file. After a cancelled dialog or a failed write the
        // earlier file stays the current one.
        m_currentFile = path;
    }
}

void frmComponi_mdi::SaveAsTemplate()
{
    VBW_PROC("frmComponi_mdi", "SaveAsTemplate");
    const QString path = saveDialog(true);
    if (!path.isEmpty() && writeComposed(path)) {
        m_currentFile = path;
    }
}

// =============================================================================================
// Attachments

void frmComponi_mdi::AggiornaAllegati()
{
    VBW_PROC("frmComponi_mdi", "AggiornaAllegati");
    m_lvAttachs->clear();
    const QList<MailMessage::Attachment>& parts = m_message.attachments();
    for (int i = 0; i < parts.size(); ++i) {
        if (!parts[i].isInline) {
            auto* item = new QListWidgetItem(parts[i].fileName);
            item->setData(Qt::UserRole, i);
            // The list's columns are narrower than many a file's name: whole in the tooltip.
            item->setToolTip(parts[i].fileName);
            m_lvAttachs->addItem(item);
        }
    }
}

void frmComponi_mdi::DeleteInlineAttachments()
{
    VBW_PROC("frmComponi_mdi", "DeleteInlineAttachments");
    m_message.removeInlineParts();
}

void frmComponi_mdi::DeleteAllAttachments()
{
    VBW_PROC("frmComponi_mdi", "DeleteAllAttachments");
    // The first one is removed until none is left, as the others move up each time.
    while (m_message.attachmentCount() > 0) {
        m_message.removeAttachment(0);
    }
}

// Gives the selected entry's index in the message's attachments, or -1. Index, kind and name are
// compared with the message, so an entry left over from an older list is not taken for whatever
// now stands in its place.
int frmComponi_mdi::selectedAttachment() const
{
    const QList<QListWidgetItem*> items = m_lvAttachs->selectedItems();
    QListWidgetItem* item = items.isEmpty() ? nullptr : items.first();
    if (!item) {
        return -1;
    }
    // The entry keeps the place of its attachment in the message: two attachments of one name
    // are still two entries.
    bool ok = false;
    const int i = item->data(Qt::UserRole).toInt(&ok);
    const QList<MailMessage::Attachment>& parts = m_message.attachments();
    if (!ok || i < 0 || i >= parts.size() || parts[i].isInline || parts[i].fileName != item->text()) {
        return -1;
    }
    return i;
}

void frmComponi_mdi::cmdAddAttachment_Click()
{
    VBW_PROC("frmComponi_mdi", "cmdAddAttachment_Click");
    const QString path = DialogService::instance().openFileName(
        this, dialogTitle(m_cmdAddAttachment->toolTip()), QString(), mainText(56));
    if (path.isEmpty()) {
        return;
    }
    const QString name = QFileInfo(path).fileName();
    for (const MailMessage::Attachment& a : m_message.attachments()) {
        // Names are compared exactly, letter case included, and only with the visible attachments:
        // an embedded picture of the same name is no obstacle.
        if (!a.isInline && a.fileName == name) {
            say(DialogService::Icon::Warning, 33, mainText(33), this);
            return;
        }
    }
    if (m_message.addAttachment(path)) {
        AggiornaAllegati();
    } else {
        DialogService::show(DialogService::Icon::Warning,
            ComposerTexts::text(
                ComposerTexts::AttachmentNotAdded, QDir::toNativeSeparators(path), m_message.errorText()),
            QMessageBox::Ok, ComposerTexts::AttachmentNotAdded, this);
    }
}

void frmComponi_mdi::cmdRemoveAttachment_Click()
{
    VBW_PROC("frmComponi_mdi", "cmdRemoveAttachment_Click");
    // With nothing selected the user gets a hint. A selected entry that no longer matches the
    // message is ignored silently in the next step.
    if (m_lvAttachs->selectedItems().isEmpty()) {
        say(DialogService::Icon::Information, 32, mainText(32), this);
        return;
    }
    const int i = selectedAttachment();
    if (i < 0) {
        return;
    }
    m_message.removeAttachment(i);
    AggiornaAllegati();
}

// Decides whether an attachment opens without a question. The type is taken from the file on the
// disk, by name and content, so the file has to be written before this is asked. SVG is left out
// of the images because it can carry scripts.
bool frmComponi_mdi::isPlainDocument(const QString& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    const QString name = type.name();
    static const QStringList plain = {
        QStringLiteral("text/plain"),
        QStringLiteral("text/csv"),
        QStringLiteral("application/pdf"),
        QStringLiteral("application/rtf"),
        QStringLiteral("text/rtf"),
        QStringLiteral("application/msword"),
        QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/vnd.ms-powerpoint"),
    };
    if (plain.contains(name)) {
        return true;
    }
    if ((name.startsWith(QLatin1String("image/")) && name != QLatin1String("image/svg+xml"))
        || name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"))) {
        return true;
    }
    return name.startsWith(QLatin1String("application/vnd.oasis.opendocument."))
        || name.startsWith(QLatin1String("application/vnd.openxmlformats-officedocument."));
}

void frmComponi_mdi::lvAttachs_DblClick()
{
    VBW_PROC(kObject, "lvAttachs_DblClick");
    const int i = selectedAttachment();
    if (i < 0 || m_workFolder.isEmpty()) {
        return;
    }
    // A folder of its own for each opening: nothing of ~files (the pictures the editor shows) is
    // ever replaced, and two attachments of one name never meet.
    QTemporaryDir dir(m_workFolder + QStringLiteral("~open-XXXXXX"));
    // The program that shows the file still needs it after this method has returned, so the folder
    // must not go away with the object.
    dir.setAutoRemove(false);
    const QString name = MailMessage::safeFileName(m_message.attachments()[i].fileName);
    // saveAttachment() gets only the folder; the path below relies on the file lying there under
    // its cleaned name.
    if (!dir.isValid() || !m_message.saveAttachment(i, dir.path())) {
        say(DialogService::Icon::Warning, ComposerTexts::AttachmentNotSaved,
            ComposerTexts::text(ComposerTexts::AttachmentNotSaved, name), this);
        return;
    }
    const QString file = dir.path() + QLatin1Char('/') + name;
    // Only the owner may read and write the file, and it carries no permission to be executed.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!isPlainDocument(file)
        && ask(ComposerTexts::OpenRiskyType, ComposerTexts::text(ComposerTexts::OpenRiskyType, name),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this)
            != QMessageBox::Yes) {
        return;
    }
    modAPI::Lancia(name, dir.path());
}

// =============================================================================================
// Editor commands

void frmComponi_mdi::HTMLEditor_ButtonClick(const QString& ButtonKey)
{
    VBW_PROC(kObject, "HTMLEditor_ButtonClick", VBW_ARG(ButtonKey));
    if (ButtonKey == QLatin1String("Ravenmark")) {
        // The tracking service's announcement, once, before the first tracking of a run it is due in.
        if (ShowRavenmarkAlert && g_windows.alertNewRavenmark) {
            g_windows.alertNewRavenmark(this);
            // The flag covers the rest of this run and the stored setting records the announcement
            // beyond it.
            ShowRavenmarkAlert = false;
            Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Ravenmark"),
                QStringLiteral("NewReleaseChecked"), QStringLiteral("2"));
        }
        if (!g_windows.insertTracking) {
            Texts::notAvailable(this);
            return;
        }
        g_windows.insertTracking(this);
    } else if (ButtonKey == QLatin1String("Unsubscribe")) {
        if (frmRemoveText::ask(this)) {
            // The stored text is the user's, shown as text: markup in it is not let into the page.
            const QString text = Release2::Tag_UnsubscribeText();
            m_editor->InsertHTML(QStringLiteral("<a href=\"mailto:") + mainText(54).toHtmlEscaped()
                + QStringLiteral("?subject=Unsubscribe\">") + text.toHtmlEscaped() + QStringLiteral("</a>"));
        }
    } else if (ButtonKey == QLatin1String("Google")) {
        if (!g_windows.insertGATracking) {
            Texts::notAvailable(this);
            return;
        }
        g_windows.insertGATracking(this);
    } else if (ButtonKey == QLatin1String("Facebook") || ButtonKey == QLatin1String("Twitter")) {
        const bool facebook = ButtonKey == QLatin1String("Facebook");
        const QString path = MergeAndMessagePath2();
        if (path.isEmpty()) {
            say(DialogService::Icon::Warning, 31, mainText(31), this);
            return;
        }
        // Only the outcome of composing and merging counts here, not the file: an empty path ends
        // the command, and otherwise the file is removed at once.
        QFile::remove(path);
        // The icon lies beside the editor's file: the editor shows it at once and the
        // composition embeds it.
        const QString iconName = facebook ? QStringLiteral("icfb.png") : QStringLiteral("ictw.png");
        const QString icon = m_workFolder + iconName;
        // QFile::copy() refuses to overwrite, so an icon from an earlier use has to go first.
        QFile::remove(icon);
        frmSocialLink::initResources();
        if (!QFile::copy(QStringLiteral(":/compose/") + iconName, icon)) {
            say(DialogService::Icon::Warning, ComposerTexts::ShareIconMissing,
                ComposerTexts::text(ComposerTexts::ShareIconMissing, icon), this);
            return;
        }
        QFile::setPermissions(icon, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QString tag;
        {
            frmSocialLink dialog(this);
            if (facebook) {
                dialog.SetFacebook();
            } else {
                dialog.SetTwitter();
            }
            DialogService::instance().modalWindow(dialog);
            tag = dialog.Tag();
        }
        if (tag.isEmpty()) {
            return;
        }
        // The dialog's answer starts with the icon size in two characters, then one character that
        // is skipped, then the HTML. A size of "32" makes the picture 32 high and 32 wide.
        const QString size = tag.left(2);
        m_editor->InsertHTML(tag.mid(3));
        // The link is in the document now, with a marker where its icon belongs. The document is
        // read back as a whole, the marker is exchanged for the picture and the result is set
        // again.
        const std::optional<QByteArray> html = editorHtml();
        if (!html) {
            // The link went in, but its icon could not: the marker shows where it belongs.
            say(DialogService::Icon::Warning, 31, mainText(31), this);
            return;
        }
        const QByteArray marker = facebook ? QByteArray("#FACEBOOKICON#") : QByteArray("#TWITTERICON#");
        const QByteArray img = facebook ? QByteArray("<IMG src=\"icfb.png\" border=0 height=")
                + size.toLatin1() + " width=" + size.toLatin1() + " ALT=\"Facebook\">"
                                        : QByteArray("<IMG src=\"ictw.png\" border=0 border=0 height=")
                + size.toLatin1() + " width=" + size.toLatin1() + " ALT=\"Twitter\">";
        QByteArray replaced = *html;
        replaced.replace(marker, img);
        m_editor->setHTML(replaced);
    } else if (ButtonKey.left(6) == QLatin1String("plugin")) {
        if (!ShellHooks::hooks().selectPlugin) {
            Texts::notAvailable(this);
            return;
        }
        // The key is "plugin" followed by the plugin's index, the same form that
        // LoadMessageEditingPlugins() gives its buttons.
        ShellHooks::hooks().selectPlugin(ButtonKey);
    }
}

void frmComponi_mdi::HTMLEditor_ChangeView(bool SourceView)
{
    VBW_PROC("frmComponi_mdi", "HTMLEditor_ChangeView", VBW_ARG(SourceView));
    for (const char* name :
        {"cmdNew", "cmdTemplate", "cmdLoad", "cmdTextFromHTML", "cmdSave", "cmdPreview"}) {
        // While the source is shown, commands that replace or read the document through the normal
        // view are switched off, together with the charset box.
        toolButton(QString::fromLatin1(name))->setEnabled(!SourceView);
    }
    m_cboCharset[0]->setEnabled(!SourceView);
    if (!SourceView) {
        // The charset declaration may have been edited in the source, so the message and the
        // selection take what the editor now reports.
        const QString cs = m_editor->Charset();
        if (!cs.isEmpty()) {
            m_message.setCharset(cs);
        }
        UpdateCharset(cs, false);
    }
}

void frmComponi_mdi::cmdPreview_Click()
{
    VBW_PROC("frmComponi_mdi", "cmdPreview_Click");
    const QString path = MergeAndMessagePath2();
    if (path.isEmpty()) {
        say(DialogService::Icon::Warning, 31, mainText(31), this);
        return;
    }
    // The desktop's viewer says nothing when it closes: a preview file lives until the next
    // preview replaces it, or until the page unloads at the end of the run.
    removePreviewFiles();
    m_previewFiles << path;
    // A preview window set by the program has priority; otherwise the file goes to the desktop's
    // own viewer.
    if (windows().previewMessage) {
        windows().previewMessage(this, path);
        return;
    }
    if (modAPI::Lancia(Release2::FileGetFilename(path), Release2::FileGetPath(path))) {
        Texts::notAvailable(this);
    }
}

void frmComponi_mdi::removePreviewFiles()
{
    for (const QString& f : std::as_const(m_previewFiles)) {
        QFile::remove(f);
    }
    m_previewFiles.clear();
}

void frmComponi_mdi::cmdSpamScore_Click()
{
    VBW_PROC("frmComponi_mdi", "cmdSpamScore_Click");
    // A fresh window for each check, so every click scores the message afresh.
    frmSpamCheck dialog(this, this);
    DialogService::instance().modalWindow(dialog);
}

void frmComponi_mdi::cmdPlugin_Click(int Index)
{
    VBW_PROC("frmComponi_mdi", "cmdPlugin_Click", VBW_ARG(Index));
    if (Index < 0 || Index >= int(m_cmdPlugin.size())) {
        return;
    }
    // LoadMessagePlugins() stores the key in this property; a button that was given to no plugin
    // has none and does nothing.
    const QString key = m_cmdPlugin[size_t(Index)]->property("Tag").toString();
    if (key.isEmpty()) {
        return;
    }
    if (!ShellHooks::hooks().selectPlugin) {
        Texts::notAvailable(this);
        return;
    }
    ShellHooks::hooks().selectPlugin(key);
}

QToolButton* frmComponi_mdi::cmdPlugin(int index) const
{
    return index >= 0 && index < int(m_cmdPlugin.size()) ? m_cmdPlugin[size_t(index)] : nullptr;
}

void frmComponi_mdi::LoadMessagePlugins()
{
    VBW_PROC("frmComponi_mdi", "LoadMessagePlugins");
    // The list function may be unset, and it is tested before anything is counted or read.
    if (!ShellHooks::hooks().plugins || ShellHooks::CountPlugins(8) == 0) {
        return;
    }
    size_t k = 0;
    for (const ShellHooks::Plugin& p : ShellHooks::hooks().plugins()) {
        // Bit 8 of the location means the page's toolbar. The buttons are filled in the order of
        // the list, and once the four places are taken further plugins get no button.
        if (!p.enabled || (p.location & 8) == 0 || k >= m_cmdPlugin.size()) {
            continue;
        }
        QToolButton* b = m_cmdPlugin[k++];
        b->setToolTip(p.title);
        b->setProperty("Tag", QStringLiteral("plugin%1").arg(p.index));
        b->setVisible(true);
        if (!p.iconPath.isEmpty()) {
            QPixmap pm;
            // A picture that cannot be loaded leaves the button without an icon; it still works
            // and has its title as tooltip.
            if (pm.load(p.iconPath) && !pm.isNull()) {
                b->setIcon(QIcon(pm.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            }
        }
    }
}

void frmComponi_mdi::LoadMessageEditingPlugins()
{
    VBW_PROC("frmComponi_mdi", "LoadMessageEditingPlugins");
    if (!ShellHooks::hooks().plugins || ShellHooks::CountPlugins(16) == 0) {
        return;
    }
    for (const ShellHooks::Plugin& p : ShellHooks::hooks().plugins()) {
        // Bit 16 means the editor's toolbar. A location is a set of bits, so a plugin with 8 and
        // 16 gets a button in both places.
        if (p.enabled && (p.location & 16) != 0) {
            m_editor->AddPlugin(p.title, QStringLiteral("plugin%1").arg(p.index), p.iconPath);
        }
    }
}

// =============================================================================================
// Merge-tag menus

void frmComponi_mdi::SetTags(const QString& Tags)
{
    VBW_PROC("frmComponi_mdi", "SetTags", VBW_ARG(Tags));
    const QStringList pieces = Tags.split(QLatin1Char(' '));
    // Splitting an empty text still gives one empty piece, so that case is counted as 0 by hand.
    // "#email# #name#" gives 2.
    const int n = Tags.isEmpty() ? 0 : int(pieces.size());
    // The menu follows the list: as many items as it has tags, the design items beyond it hidden.
    while (int(m_mnuInsertTag.size()) < n) {
        const int index = int(m_mnuInsertTag.size()) + 1;
        QAction* a = m_mnuTag->addAction(QString::number(index));
        a->setObjectName(QStringLiteral("mnuInsertTag"));
        a->setProperty("index", index);
        connect(a, &QAction::triggered, this, [this, index] { mnuInsertTag_Click(index); });
        m_mnuInsertTag.push_back(a);
    }
    for (int i = 0; i < int(m_mnuInsertTag.size()); ++i) {
        QAction* a = m_mnuInsertTag[size_t(i)];
        if (i < n) {
            a->setText(pieces[i]);
        }
        a->setVisible(i < n);
    }
    m_mnuTag->menuAction()->setVisible(false);
}

void frmComponi_mdi::cmdTagSubject_Click()
{
    VBW_PROC("frmComponi_mdi", "cmdTagSubject_Click");
    // One menu serves both boxes, so the target is noted before it opens: 1 is the subject, 2 the
    // To line. mnuInsertTag_Click() reads it when an entry is chosen.
    m_tagTarget = 1;
    m_mnuTag->popup(QCursor::pos());
}

void frmComponi_mdi::cmdTagTo_Click()
{
    VBW_PROC("frmComponi_mdi", "cmdTagTo_Click");
    m_tagTarget = 2;
    m_mnuTag->popup(QCursor::pos());
}

void frmComponi_mdi::insertTagInto(QLineEdit* box, const QString& tag)
{
    // insert() replaces the box's selection, or puts the tag at its caret, and leaves the caret
    // after it; the box keeps the selection it last had without taking the focus.
    box->insert(tag);
}

void frmComponi_mdi::mnuInsertTag_Click(int Index)
{
    VBW_PROC("frmComponi_mdi", "mnuInsertTag_Click", VBW_ARG(Index));
    QAction* a = mnuInsertTag(Index);
    // A number without an entry is ignored, so a call from outside the menu needs no check of its
    // own.
    if (!a) {
        return;
    }
    // A menu item's text may carry an accelerator mark added by the style; the tag is the caption.
    const QString tag = a->text();
    if (m_tagTarget == 1) {
        insertTagInto(m_txtSubject, tag);
    } else if (m_tagTarget == 2) {
        insertTagInto(m_txtTo, tag);
    }
}
