/*
 * Shows the program's advanced options on one page and stores a changed switch, charset or plug-in
 * tick at once, without an OK button. Controls are built and wired once; activation and refresh
 * read the settings back into them. A change made by code runs the same handlers as a click, so
 * refreshes that must not store or report block signals or set a flag. Several handlers also set
 * shared globals such as RibbonStyle and then call the main window. The two subject words are
 * delayed instead: typing marks them pending, flushSubjects writes them, and a hook in
 * AdvancedSettings lets a reader trigger that write first.
 */
#include "frmImpostazioniAvanzate_mdi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

#include "AdvancedSettings.h"
#include "Autostart.h"
#include "CaptionFit.h"
#include "CharsetPicker.h"
#include "Charsets.h"
#include "Database.h"
#include "DelayedStore.h"
#include "DesktopOpen.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "FieldSettings.h"
#include "LanguagePaths.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageFrame.h"
#include "PageRegistry.h"
#include "PrefsTexts.h"
#include "RedirectPage.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellIcons.h"
#include "StoreGlobals.h"
#include "Trace.h"
#include "frmBounceFormats.h"
#include "frmTip.h"
#include "frmTranslate.h"
#include "modLanguages.h"
#include "modPlugins.h"
#include "modSnapshot.h"

namespace {

using Shell::px;

constexpr const char* kObject = "frmImpostazioniAvanzate_mdi";
// The subject words are stored this long after the last key.
constexpr int kSubjectDelayMs = 300;
constexpr int kSubjectRetryMs = 3000;

// A stored text read as a box state: the number rounded to a whole number; nothing for an empty
// text, a text that is not a number, or a result that is no box state (0, 1 or 2).
std::optional<int> boxState(const QString& text, bool absolute)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    // The user's locale is asked first, and the C locale with its decimal point only when the
    // first refuses the text.
    double v = QLocale().toDouble(t, &ok);
    if (!ok) {
        v = QLocale::c().toDouble(t, &ok);
    }
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    // With absolute a stored "-1" counts as 1; without it the range check below refuses the value
    // and the caller leaves its box alone.
    if (absolute) {
        v = std::fabs(v);
    }
    // In the default rounding mode halves go to the even neighbour: "0.5" gives 0, "1.5" and "2.5"
    // both give 2, while "2.6" gives 3 and is refused.
    const double r = std::nearbyint(v);
    if (r < 0 || r > 2) {
        return std::nullopt;
    }
    return static_cast<int>(r);
}

// A greyed box counts as off here: only Checked gives "1".
QString onOff(const QCheckBox* box)
{
    return box->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
}

// Places a label in px() units but does not size it, because the text may still be a "#n"
// reference; the constructor fits it later. A null name leaves the object name empty, so lookups
// by name pass it by.
QLabel* label(const QString& text, const char* name, int x, int y, QWidget* parent, bool bold = false)
{
    auto* l = new QLabel(text, parent);
    if (name) {
        l->setObjectName(QString::fromLatin1(name));
    }
    l->move(px(x), px(y));
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// The height is the larger of 195 units and the size hint, so a style with taller boxes does not
// clip the caption.
QCheckBox* check(const char* text, const char* name, int x, int y, int w, QWidget* parent)
{
    auto* c = new QCheckBox(QString::fromLatin1(text), parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(px(x), px(y), px(w), qMax(px(195), c->sizeHint().height()));
    return c;
}

QPushButton* button(const QString& text, const char* name, int x, int y, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(px(x), px(y), px(1575), px(435));
    return b;
}

// Draws a section's head at height top: a picture of 24 pixels, the bold heading and a rule 240
// units below it, so top 1320 puts the rule at 1560. The parent owns all three, hence nothing is
// returned.
void section(int top, const char* heading, QStyle::StandardPixmap icon, QWidget* parent)
{
    auto* pic = new QLabel(parent);
    pic->setGeometry(px(120), px(top), 24, 24);
    pic->setPixmap(parent->style()->standardIcon(icon).pixmap(24, 24));
    QLabel* h = label(QString::fromLatin1(heading), nullptr, 600, top, parent, true);
    h->adjustSize();
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setGeometry(px(600), px(top + 240), px(4200), 2);
}

// Callers test the result for null before they use it.
MDIForm1* mainWindow()
{
    return MDIForm1::instance();
}

}  // namespace

void frmImpostazioniAvanzate_mdi::registerPage()
{
    PageRegistry::registerPage<frmImpostazioniAvanzate_mdi>(Shell::PageKey::Avanzate);
}

// Builds the controls, loads the texts, then fits sizes and places. The order is needed because
// the measuring below depends on the final captions, not on the "#n" references. The object name
// is the page key, which isFront compares with CurrentPageName.
frmImpostazioniAvanzate_mdi::frmImpostazioniAvanzate_mdi(QWidget* parent)
    : QWidget(parent)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(Shell::PageKey::Avanzate));
    setWindowTitle(QStringLiteral("#465"));
    setProperty("Tag", QStringLiteral("20160"));
    setMinimumHeight(px(20160));

    buildControls();
    Module1::LoadIDE(this);
    // Labels with a picture keep their fixed square, and the subject captions are left to
    // CaptionFit::grow further down.
    for (QLabel* l : findChildren<QLabel*>()) {
        if (l->pixmap().isNull() && l->objectName() != QLatin1String("lblEtichetta")) {
            l->adjustSize();
        }
    }
    m_lblDuplicates->setText(m_chkDuplicates->text());
    m_lblDuplicates->adjustSize();
    // With the texts in: the note stands under its option, the bounce formats' button is as
    // wide as its caption, and the subject captions push their boxes' left edges aside.
    if (auto* note = findChild<QLabel*>(QStringLiteral("lblNote"))) {
        note->move(note->x(), std::max(note->y(), m_chkSynchroLists->y() + m_chkSynchroLists->height()));
    }
    CaptionFit::widen(m_cmdBounces);
    // Keeps at least 120 units between the widened button and the text beside it; with a short
    // caption the label stays where it was.
    if (auto* beside = findChild<QLabel*>(QStringLiteral("lblBounces"))) {
        beside->move(std::max(beside->x(), m_cmdBounces->x() + m_cmdBounces->width() + px(120)), beside->y());
    }
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("lblEtichetta"))) {
        const int i = l->property("index").toInt();
        if (i >= 0 && i < 2 && m_txtSubject[i]) {
            CaptionFit::grow(l, m_txtSubject[i], px(60), px(1500));
        }
    }

    // The picker's rows: display name, five blanks, the MIME name in parentheses; the hidden list
    // holds the MIME names row for row.
    {
        // Adding the first row to an empty combo box selects it. Without the blocker that would
        // run cboCharset_Click and store the first charset as if the user had picked it.
        const QSignalBlocker q0(m_cboCharset);
        const QSignalBlocker q1(m_cboMime);
        for (int r = 0; r < Charsets::count(); ++r) {
            const Charsets::Entry& e = Charsets::entry(r);
            m_cboCharset->addItem(QString::fromUtf8(e.displayName) + QStringLiteral("     (")
                + QString::fromLatin1(e.mimeName) + QLatin1Char(')'));
            m_cboMime->addItem(QString::fromLatin1(e.mimeName));
            // The lambda looks the row's text up when it is called, so row r must keep its place
            // in the list.
            CharsetPicker::greyIfUnwritable(m_cboCharset, r, QString::fromLatin1(e.mimeName), [this, r] {
                return PrefsTexts::text(PrefsTexts::CharsetRefused, m_cboCharset->itemText(r));
            });
        }
        // No row is chosen until UpdateCodifica finds the one that matches MailCharset.
        m_cboCharset->setCurrentIndex(-1);
    }
    m_cmdTranslate->setVisible(Release2::LanguageID() != QLatin1String("EN"));
    refreshDuplicates();

    // A reader of the subject words never sees a value older than the boxes.
    AdvancedSettings::setBeforeRead([this] { flushSubjects(); });
}

// The hook holds this page's pointer, so it is taken out before the page goes. The last write then
// runs as Closing: a failure is logged, with no dialog and no new retry.
frmImpostazioniAvanzate_mdi::~frmImpostazioniAvanzate_mdi()
{
    AdvancedSettings::setBeforeRead({});
    flushSubjects(Flush::Closing);
}

// Ticks the boxes whose switch is on and never unticks one: a false value leaves its box as it is.
// setChecked runs the usual handlers where the state changes, so settings and globals follow. The
// ribbon button comes before the small icons box, so RibbonStyle is already true when
// chkSmallIcons_Click looks at it.
void frmImpostazioniAvanzate_mdi::tickStartSwitches(const StartSwitches& on)
{
    VBW_PROC(kObject, "tickStartSwitches");
    const std::pair<QAbstractButton*, bool> boxes[] = {{m_chkShowRavenmark, on.ravenmarkPage},
        {m_chkShowGoogle, on.googlePage}, {m_optStyle[1], on.ribbon}, {m_chkSmallIcons, on.smallIcons},
        {m_chkExactMatch, on.exactMatch}};
    for (const auto& [box, ticked] : boxes) {
        if (ticked) {
            box->setChecked(true);
        }
    }
}

// Creates the controls from top to bottom at fixed places in px() units and connects them last.
// The first style button is checked before its signal is connected, so building the page neither
// stores a style nor touches the main window's toolbar.
void frmImpostazioniAvanzate_mdi::buildControls()
{
    m_imgBack = (new PageFrame(this,
                     {QStringLiteral("#110"), QStringLiteral("#465"),
                         ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Avanzate))}))
                    ->band();

    // The look of the program, tips, synchronisation and language.
    section(1320, "#466", QStyle::SP_DesktopIcon, this);
    label(QStringLiteral("#108"), nullptr, 120, 1860, this);
    m_optStyle[0] = new QRadioButton(QStringLiteral("#527"), this);
    m_optStyle[0]->setGeometry(px(120), px(2160), px(2115), px(255));
    m_optStyle[1] = new QRadioButton(QStringLiteral("#528"), this);
    m_optStyle[1]->setGeometry(px(2400), px(2160), px(2475), px(255));
    for (int i = 0; i < 2; ++i) {
        m_optStyle[i]->setObjectName(QStringLiteral("optStyle"));
        m_optStyle[i]->setProperty("index", i);
    }
    m_optStyle[0]->setChecked(true);
    m_chkSmallIcons = check("#488", "chkSmallIcons", 360, 2520, 6735, this);
    m_chkShowRavenmark = check("#511", "chkShowRavenmark", 120, 3120, 6735, this);
    m_chkShowGoogle = check("#512", "chkShowGoogle", 120, 3720, 6735, this);
    m_chkTips = check("#361", "chkTips", 120, 4320, 6735, this);
    m_chkSynchroLists = check("#456", "chkSynchroLists", 120, 4920, 6615, this);
    QLabel* note = label(QStringLiteral("#65601"), "lblNote", 420, 5160, this);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    m_cmdLanguages = button(QStringLiteral("#560"), "cmdLanguages", 120, 5760, this);
    m_cmdTranslate = button(QStringLiteral("Translate..."), "cmdTranslate", 1800, 5760, this);

    // The charset of new messages.
    section(6720, "#467", QStyle::SP_FileDialogContentsView, this);
    label(QStringLiteral("#262"), nullptr, 120, 7260, this);
    m_cboCharset = new QComboBox(this);
    m_cboCharset->setObjectName(QStringLiteral("cboCharset"));
    m_cboCharset->setProperty("index", 0);
    m_cboCharset->setEditable(false);
    m_cboCharset->setGeometry(px(120), px(7500), px(3915), qMax(px(315), m_cboCharset->sizeHint().height()));
    // The hidden list shares the picker's object name and differs by its index property, 1 against
    // 0. Row r of one must stay row r of the other, since cboCharset_Click takes the MIME name
    // from here.
    m_cboMime = new QComboBox(this);
    m_cboMime->setObjectName(QStringLiteral("cboCharset"));
    m_cboMime->setProperty("index", 1);
    m_cboMime->setVisible(false);

    // The subject words of subscription requests.
    section(8400, "#468", QStyle::SP_MessageBoxInformation, this);
    label(QStringLiteral("#459"), nullptr, 120, 9000, this);
    // Two rows 360 units apart: captions at 9420 and 9780, boxes 60 units higher at 9360 and 9720.
    // The index is also the one handed to FieldSettings::saveSubject, so 0 is the subscribe word
    // and 1 the unsubscribe word.
    for (int i = 0; i < 2; ++i) {
        QLabel* l = label(i == 0 ? QStringLiteral("#460") : QStringLiteral("#461"), "lblEtichetta", 120,
            9420 + 360 * i, this);
        l->setProperty("index", i);
        l->resize(px(1035), px(255));
        m_txtSubject[i] = new QLineEdit(this);
        m_txtSubject[i]->setObjectName(QStringLiteral("txtSubject"));
        m_txtSubject[i]->setProperty("index", i);
        m_txtSubject[i]->setGeometry(
            px(1440), px(9360 + 360 * i), px(3435), qMax(px(285), m_txtSubject[i]->sizeHint().height()));
        l->setBuddy(m_txtSubject[i]);
    }
    m_chkExactMatch = check("#513", "chkExactMatch", 120, 10200, 7695, this);

    section(11040, "#550", QStyle::SP_MessageBoxWarning, this);
    m_cmdBounces = button(QStringLiteral("#551"), "cmdBounces", 120, 11640, this);
    label(QStringLiteral("#552"), "lblBounces", 1800, 11760, this);

    section(12720, "#441", QStyle::SP_MediaPlay, this);
    m_chkAutorun = check("#524", "chkAutorun", 120, 13320, 7935, this);

    section(14160, "#111", QStyle::SP_ArrowForward, this);
    m_chkDuplicates = check("#533", "chkDuplicates", 120, 14760, 3375, this);
    m_imgWarning = new QLabel(this);
    m_imgWarning->setObjectName(QStringLiteral("imgWarning"));
    m_imgWarning->setProperty("index", 0);
    m_imgWarning->setGeometry(px(3480), px(14760), px(240), px(240));
    m_imgWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(px(240), px(240)));
    m_lblDuplicates = label(QStringLiteral("#533"), "lblDuplicates", 420, 15000, this);
    m_lblDuplicates->setVisible(false);

    section(15600, "#532", QStyle::SP_FileDialogListView, this);
    label(QStringLiteral("#547"), nullptr, 120, 16080, this);
    m_lstPlugins = new QListWidget(this);
    m_lstPlugins->setObjectName(QStringLiteral("lstPlugins"));
    m_lstPlugins->setGeometry(px(120), px(16320), px(4695), px(960));
    // Sorted by title, so a row's position says nothing about the plug-in's number; UpdatePlugins
    // keeps that number in the item.
    m_lstPlugins->setSortingEnabled(true);
    QLabel* pluginsNote = label(QStringLiteral("#65601"), "lblPlugins", 120, 17280, this);
    pluginsNote->setStyleSheet(QStringLiteral("color: gray;"));
    m_cmdPlugins = button(QStringLiteral("#510"), "cmdPlugins", 120, 17640, this);

    section(18660, "#400", QStyle::SP_DirIcon, this);
    m_cmdDatabaseFolder = button(QStringLiteral("#529"), "cmdDatabaseFolder", 120, 19260, this);
    label(QStringLiteral("#530"), nullptr, 1800, 19380, this);

    // Two delayed stores lead to the same flush: this one waits for a pause in typing, the next
    // one follows a refused write. Only the second passes Flush::Retry, which admits words marked
    // as awaiting a retry.
    m_subjectTimer = new DelayedStore(
        kSubjectDelayMs, [this] { flushSubjects(); }, this);
    // A word the database refused is tried again after a while, not at every key.
    m_subjectRetry = new DelayedStore(
        kSubjectRetryMs, [this] { flushSubjects(Flush::Retry); }, this);

    // Each control's action runs on every change of its state, the program's own included.
    connect(m_chkDuplicates, &QCheckBox::stateChanged, this, [this] { chkDuplicates_Click(); });
    connect(m_chkAutorun, &QCheckBox::stateChanged, this, [this] { chkAutorun_Click(); });
    connect(m_chkExactMatch, &QCheckBox::stateChanged, this, [this] { chkExactMatch_Click(); });
    connect(m_chkShowGoogle, &QCheckBox::stateChanged, this, [this] { chkShowGoogle_Click(); });
    connect(m_chkShowRavenmark, &QCheckBox::stateChanged, this, [this] { chkShowRavenmark_Click(); });
    connect(m_chkSmallIcons, &QCheckBox::stateChanged, this, [this] { chkSmallIcons_Click(); });
    connect(m_chkSynchroLists, &QCheckBox::stateChanged, this, [this] { chkSynchroLIsts_Click(); });
    connect(m_chkTips, &QCheckBox::stateChanged, this, [this] { chkTips_Click(); });
    // Must run after the boxes are made, as findChildren sees only existing ones. The clicked
    // signal comes from a click and not from setCheckState, so a refresh that greys a box does not
    // set this off.
    for (QCheckBox* c : findChildren<QCheckBox*>()) {
        // The greyed state comes only from a stored "2"; a click leaves it for good.
        connect(c, &QCheckBox::clicked, c, [c] {
            if (c->checkState() != Qt::PartiallyChecked) {
                c->setTristate(false);
            }
        });
    }
    // Switching the pair makes both buttons emit toggled; only the one going on is acted on, so
    // optStyle_Click runs once per switch.
    for (int i = 0; i < 2; ++i) {
        connect(m_optStyle[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                optStyle_Click(i);
            }
        });
        connect(m_txtSubject[i], &QLineEdit::textChanged, this, [this, i] { txtSubject_Change(i); });
    }
    connect(m_cboCharset, &QComboBox::currentIndexChanged, this, [this] { cboCharset_Click(0); });
    connect(m_lstPlugins, &QListWidget::itemChanged, this,
        [this](QListWidgetItem* item) { lstPlugins_ItemCheck(item); });
    connect(m_cmdPlugins, &QPushButton::clicked, this, [this] { cmdPlugins_Click(); });
    connect(m_cmdTranslate, &QPushButton::clicked, this, [this] { cmdTranslate_Click(); });
    connect(m_cmdBounces, &QPushButton::clicked, this, [this] { cmdBounces_Click(); });
    connect(m_cmdDatabaseFolder, &QPushButton::clicked, this, [this] { cmdDatabaseFolder_Click(); });
    connect(m_cmdLanguages, &QPushButton::clicked, this, [this] { cmdLanguages_Click(); });
}

// CurrentPageName is shared with the rest of the program; this page is in front when it holds the
// page key set as object name in the constructor.
bool frmImpostazioniAvanzate_mdi::isFront() const
{
    return CurrentPageName == objectName();
}

// ---------------------------------------------------------------------------------------------
// Page protocol

void frmImpostazioniAvanzate_mdi::PageActivated()
{
    VBW_PROC(kObject, "Form_Activate");
    // Settings may have changed while another page was in front, so the groups are read again
    // here. A box whose state changes during this runs its handler, unless its refresh blocks
    // signals as UpdateTips does.
    VBW_TRAP(UpdateCodifica());
    UpdateTips();
    UpdatePlugins();
    UpdateSynchroLists();
    m_cmdLanguages->setEnabled(!modLanguages::InstalledLanguages().isEmpty());
    refreshAutorun();
    refreshDuplicates();
    if (MDIForm1* main = mainWindow()) {
        main->WriteDetails(QString(), QString());
        main->WriteExtendedDetails(QString(), QString());
    }
}

// Words that are due are written first, so that the row read at the end already holds them and the
// boxes are not filled with an older text than the one typed.
void frmImpostazioniAvanzate_mdi::RefreshDb()
{
    VBW_PROC(kObject, "RefreshDb");
    flushSubjects();
    VBW_TRAP(Module1::AggiornaNomiCampi());
    AdvancedSettings::fillAdvancedPage(keywordBoxes(), AdvancedSettings::currentRow());
}

// Lays the page out again on request, since a resize that came while another page was in front was
// passed over by Form_Resize.
void frmImpostazioniAvanzate_mdi::Redraw()
{
    VBW_PROC(kObject, "Redraw");
    Form_Resize();
}

void frmImpostazioniAvanzate_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

// Works only for the front page. It stretches the band and the charset picker to the page's width,
// then sets the warning picture after the duplicates box, whose width depends on its translated
// caption.
void frmImpostazioniAvanzate_mdi::Form_Resize()
{
    VBW_PROC(kObject, "Form_Resize");
    if (!isFront()) {
        return;
    }
    m_imgBack->resize(width(), m_imgBack->height());
    // Leaves the same margin on the right as on the left: at x 8 in a page 1000 pixels wide the
    // picker gets 984. A page too narrow for both margins leaves its width as it was.
    const int w = width() - 2 * m_cboCharset->x();
    if (w > 0) {
        m_cboCharset->resize(w, m_cboCharset->height());
    }
    // The box ends where its caption ends; the warning picture stands right after it.
    const int captionEnd = m_chkDuplicates->x() + m_chkDuplicates->sizeHint().width();
    m_chkDuplicates->resize(captionEnd - m_chkDuplicates->x(), m_chkDuplicates->height());
    m_imgWarning->move(m_chkDuplicates->x() + m_chkDuplicates->width(), m_imgWarning->y());
    UpdateTips();
}

// ---------------------------------------------------------------------------------------------
// Charset

void frmImpostazioniAvanzate_mdi::UpdateCodifica()
{
    VBW_PROC(kObject, "UpdateCodifica");
    // Both sides are trimmed and put in lower case, so " UTF-8" finds "utf-8"; the first matching
    // row wins.
    const QString target = MailCharset.trimmed().toLower();
    int row = -1;
    for (int r = 0; r < m_cboMime->count(); ++r) {
        if (m_cboMime->itemText(r).trimmed().toLower() == target) {
            row = r;
            break;
        }
    }
    if (row < 0) {
        // Nothing matches: nothing is shown selected and nothing is stored.
        const QSignalBlocker quiet(m_cboCharset);
        m_cboCharset->setCurrentIndex(-1);
        m_charsetRow = -1;
        return;
    }
    // The flag does not stop the handler: a changed row is still accepted and stored there. It
    // only keeps a charset without a converter from raising a dialog when no user made the choice.
    m_updatingCharset = true;
    m_cboCharset->setCurrentIndex(row);
    m_updatingCharset = false;
}

// Accepts the chosen row or goes back to m_charsetRow, the last accepted one (-1 for none). With
// row 4 accepted and no converter for row 9, picking 9 shows 4 again, and MailCharset and the
// stored setting stay as they were.
void frmImpostazioniAvanzate_mdi::cboCharset_Click(int Index)
{
    VBW_PROC(kObject, "cboCharset_Click");
    if (Index > 0) {
        return;
    }
    const int row = m_cboCharset->currentIndex();
    if (row < 0 || row >= m_cboMime->count()) {
        return;
    }
    const QString mime = m_cboMime->itemText(row);
    if (!Charsets::hasConverter(mime)) {
        // Shown for completeness, yet no message could be written in it.
        {
            // Putting the old row back would otherwise call this handler again and store that
            // charset once more.
            const QSignalBlocker quiet(m_cboCharset);
            m_cboCharset->setCurrentIndex(m_charsetRow);
        }
        if (!m_updatingCharset) {
            // row still points at the refused charset, so the message names that one although the
            // picker already shows the old row.
            DialogService::show(DialogService::Icon::Warning,
                PrefsTexts::text(PrefsTexts::CharsetRefused, m_cboCharset->itemText(row)), QMessageBox::Ok,
                PrefsTexts::CharsetRefused, this);
        }
        return;
    }
    m_charsetRow = row;
    MailCharset = mime;
    Module1::SaveMainSetting(QStringLiteral("Charset"), MailCharset);
}

// ---------------------------------------------------------------------------------------------
// Subject words

void frmImpostazioniAvanzate_mdi::txtSubject_Change(int Index)
{
    VBW_PROC(kObject, "txtSubject_Change");
    const int i = Index == 1 ? 1 : 0;
    // Only marks the word. The text is read from the box when the write takes place, so a burst of
    // keys ends in one write of the last text.
    m_subjectPending[i] = true;
    m_subjectAwaitsRetry[i] = false;  // a new word is written at once again
    m_subjectTimer->start();
}

// Writes the pending words one by one, so a refusal of the first does not cost the second its
// turn. The default mode serves the typing delay and readers, Retry also takes words that wait
// after a refusal, and Closing neither reports nor plans another try. Example: the last key at 0
// ms leads to a write at about 300; if the row is locked, the word is pending again and is tried
// at about 3300. A key pressed meanwhile ends the wait, and the new text goes out 300 ms after it.
void frmImpostazioniAvanzate_mdi::flushSubjects(Flush how)
{
    VBW_PROC(kObject, "flushSubjects");
    if (!m_subjectPending[0] && !m_subjectPending[1]) {
        return;
    }
    m_subjectTimer->stop();
    for (int i = 0; i < 2; ++i) {
        // A word the file refused waits for its retry: a reader meanwhile gets the stored word,
        // without a write that would wait for the lock again.
        if (!m_subjectPending[i] || (m_subjectAwaitsRetry[i] && how != Flush::Retry)) {
            continue;
        }
        // Cleared before the write: unless the catch block sets it again the word counts as done,
        // so after an error that is no lock nothing more is tried until the text changes.
        m_subjectPending[i] = false;
        m_subjectAwaitsRetry[i] = false;
        const QString text = m_txtSubject[i]->text();
        try {
            // The shared connection is used when there is one; otherwise the helper database is
            // opened just for this word.
            if (vdb::Database* db = AdvancedSettings::connection()) {
                FieldSettings::saveSubject(*db, i, text);
            } else {
                auto own = vdb::Database::open(Store::helperDbPath(ServerPath));
                FieldSettings::saveSubject(*own, i, text);
            }
        } catch (const vdb::DbError& e) {
            // The stored word stays as it was and the box keeps what was typed. Another user's
            // lock passes: the word is tried again after a while. The user hears it once per run
            // of failures; a page that is going away only logs it.
            VBWPROTECTOR::WriteToLogFile(QStringLiteral("subject word not stored: ") + e.text());
            const int n = e.jetNumber();
            const bool passing = n == vdb::JetError::RecordLocked || n == vdb::JetError::TableLocked
                || n == vdb::JetError::ExclusiveLock;
            if (passing && how != Flush::Closing) {
                m_subjectPending[i] = true;
                m_subjectAwaitsRetry[i] = true;
                m_subjectRetry->start();
            }
            if (!m_subjectFailureShown && how != Flush::Closing) {
                // Set before the dialog opens, so a retry that fails while it is up does not open
                // a second one.
                m_subjectFailureShown = true;
                DialogService::show(DialogService::Icon::Warning,
                    PrefsTexts::text(PrefsTexts::SubjectNotStored, e.text()), QMessageBox::Ok,
                    PrefsTexts::SubjectNotStored, this);
            }
            continue;
        }
        // One stored word ends the run of failures; the next refusal is reported again.
        m_subjectFailureShown = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Plug-ins

void frmImpostazioniAvanzate_mdi::UpdatePlugins()
{
    VBW_PROC(kObject, "UpdatePlugins");
    m_lstPlugins->clear();
    const int n = modPlugins::PluginCount();
    // Plug-ins are numbered from 1. A number without an entry is skipped, so the number goes into
    // the item's user data and is not derived from the row.
    for (int i = 1; i <= n; ++i) {
        const modPlugins::PluginEntry* p = modPlugins::Plugin(i);
        if (!p) {
            continue;
        }
        auto* item = new QListWidgetItem(p->title);
        item->setData(Qt::UserRole, i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(modPlugins::GetPluginEnabled(p->registryName) ? Qt::Checked : Qt::Unchecked);
        // The item joins the list only when it is complete: itemChanged is emitted for items
        // already in a list, so filling it does not run lstPlugins_ItemCheck and stores nothing.
        m_lstPlugins->addItem(item);
    }
}

void frmImpostazioniAvanzate_mdi::lstPlugins_ItemCheck(QListWidgetItem* Item)
{
    VBW_PROC(kObject, "lstPlugins_ItemCheck");
    if (!Item) {
        return;
    }
    // The row's data, not its sorted place, leads to the plug-in.
    const modPlugins::PluginEntry* p = modPlugins::Plugin(Item->data(Qt::UserRole).toInt());
    if (p) {
        // itemChanged does not say what changed, so the check state is stored as it now stands,
        // whatever the cause.
        modPlugins::SetPluginEnabled(p->registryName, Item->checkState() == Qt::Checked);
    }
}

void frmImpostazioniAvanzate_mdi::cmdPlugins_Click()
{
    VBW_PROC(kObject, "cmdPlugins_Click");
    // A desktop without a browser is said, with the address to open by hand.
    DesktopOpen::openOrSay(Release2::RedirectPage(QStringLiteral("plugins")), this);
}

void frmImpostazioniAvanzate_mdi::cmdTranslate_Click()
{
    VBW_PROC(kObject, "cmdTranslate_Click");
    // The dialog is a local object, so modalWindow must not return while it is still open.
    frmTranslate dlg(this);
    DialogService::instance().modalWindow(dlg);
}

// ---------------------------------------------------------------------------------------------
// Switches

void frmImpostazioniAvanzate_mdi::setBoxState(QCheckBox* box, int state)
{
    // State 2 shows the box grey and allows its third state, which the handler on clicked takes
    // away again. In both branches a change of state runs the box's own handler, so showing a
    // setting can also store it.
    if (state == 2) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        box->setCheckState(state == 1 ? Qt::Checked : Qt::Unchecked);
    }
}

// Shows ForceDuplicates with its sign ignored: a stored "-1" ticks an empty box, and the handler
// this sets off writes it back as "1". A missing or unreadable value leaves the box as it is.
void frmImpostazioniAvanzate_mdi::refreshDuplicates()
{
    VBW_PROC(kObject, "refreshDuplicates");
    if (const std::optional<int> s =
            boxState(Module1::GetMainSetting(QStringLiteral("ForceDuplicates")), true)) {
        setBoxState(m_chkDuplicates, *s);
    }
}

// The flag tells chkAutorun_Click that no user is behind the change. When the box turns on, the
// entry is still written again, but a failure shows no dialog; when it turns off, nothing is
// deleted.
void frmImpostazioniAvanzate_mdi::refreshAutorun()
{
    VBW_PROC(kObject, "refreshAutorun");
    m_refreshingAutorun = true;
    m_chkAutorun->setChecked(Autostart::isOn());
    m_refreshingAutorun = false;
}

// Runs on activation and on each resize of the front page, so without the blocker a mere layout
// could write the setting through chkTips_Click. The box is hidden while no tips file is named.
void frmImpostazioniAvanzate_mdi::UpdateTips()
{
    VBW_PROC(kObject, "UpdateTips");
    // The box shows what the start does (a missing value means on); showing it stores nothing.
    const QSignalBlocker quiet(m_chkTips);
    m_chkTips->setTristate(false);
    m_chkTips->setCheckState(frmTip::showsAtStartup() ? Qt::Checked : Qt::Unchecked);
    m_chkTips->setVisible(!Module1::TipsFilename().isEmpty());
}

// A missing value is stored as "1" first, so the option starts as on and the box is then filled
// from the setting. The sign counts here, unlike in refreshDuplicates: "-1" yields no state and
// leaves the box alone.
void frmImpostazioniAvanzate_mdi::UpdateSynchroLists()
{
    VBW_PROC(kObject, "UpdateSynchroLists");
    if (Module1::GetMainSetting(QStringLiteral("SynchroLists")).isEmpty()) {
        Module1::SaveMainSetting(QStringLiteral("SynchroLists"), QStringLiteral("1"));
    }
    if (const std::optional<int> s =
            boxState(Module1::GetMainSetting(QStringLiteral("SynchroLists")), false)) {
        setBoxState(m_chkSynchroLists, *s);
    }
}

void frmImpostazioniAvanzate_mdi::chkDuplicates_Click()
{
    VBW_PROC(kObject, "chkDuplicates_Click");
    Module1::SaveMainSetting(QStringLiteral("ForceDuplicates"), onOff(m_chkDuplicates));
}

// Turning the box on writes the autostart entry, turning it off removes it. The flag is tested
// before remove is called, so a refresh never reaches the deletion. A failed removal is only
// logged, while a failed write is shown with the file and the reason, unless a refresh caused it.
void frmImpostazioniAvanzate_mdi::chkAutorun_Click()
{
    VBW_PROC(kObject, "chkAutorun_Click");
    QString error;
    if (m_chkAutorun->checkState() == Qt::Unchecked) {
        // A refresh only shows whether the entry is this program's: it never deletes one.
        if (!m_refreshingAutorun && !Autostart::remove(&error)) {
            VBWPROTECTOR::WriteToLogFile(QStringLiteral("autostart entry not removed: ") + error);
        }
        return;
    }
    if (!Autostart::write(&error)) {
        if (!m_refreshingAutorun) {
            DialogService::show(DialogService::Icon::Warning,
                PrefsTexts::text(PrefsTexts::AutorunFailed, Autostart::filePath(), error), QMessageBox::Ok,
                PrefsTexts::AutorunFailed, this);
        }
    }
}

// The stored setting and POP3ExactMatchFlag change together, so code that looks at the flag sees
// the choice without reading the settings again. Grey counts as off.
void frmImpostazioniAvanzate_mdi::chkExactMatch_Click()
{
    VBW_PROC(kObject, "chkExactMatch_Click");
    const bool on = m_chkExactMatch->checkState() == Qt::Checked;
    Module1::SaveMainSetting(
        QStringLiteral("POP3ExactMatch"), on ? QStringLiteral("1") : QStringLiteral("0"));
    POP3ExactMatchFlag = on;
}

// While the main window is loading a tick only shows: nothing is stored and no flag is set.
// Afterwards GooglePageOn is set before the two main window calls, so they run with the new value
// in place.
void frmImpostazioniAvanzate_mdi::chkShowGoogle_Click()
{
    VBW_PROC(kObject, "chkShowGoogle_Click");
    if (MainWindowLoading) {
        return;
    }
    const bool on = m_chkShowGoogle->checkState() == Qt::Checked;
    Module1::SaveMainSetting(QStringLiteral("GoogleLink"), on ? QStringLiteral("1") : QStringLiteral("0"));
    GooglePageOn = on;
    if (MDIForm1* main = mainWindow()) {
        main->UpdateRavenmarkGO();
        main->InitRibbon();
    }
}

// Follows the steps of chkShowGoogle_Click with its own setting and flag, the early return during
// loading included.
void frmImpostazioniAvanzate_mdi::chkShowRavenmark_Click()
{
    VBW_PROC(kObject, "chkShowRavenmark_Click");
    if (MainWindowLoading) {
        return;
    }
    const bool on = m_chkShowRavenmark->checkState() == Qt::Checked;
    Module1::SaveMainSetting(QStringLiteral("RavenmarkLink"), on ? QStringLiteral("1") : QStringLiteral("0"));
    RavenmarkPageOn = on;
    if (MDIForm1* main = mainWindow()) {
        main->UpdateRavenmarkGO();
        main->InitRibbon();
    }
}

// The setting and the flag change in either style, but the toolbar is redone only without the
// ribbon.
void frmImpostazioniAvanzate_mdi::chkSmallIcons_Click()
{
    VBW_PROC(kObject, "chkSmallIcons_Click");
    const bool on = m_chkSmallIcons->checkState() == Qt::Checked;
    Module1::SaveMainSetting(QStringLiteral("SmallIcons"), on ? QStringLiteral("1") : QStringLiteral("0"));
    SmallIconsFlag = on;
    if (!RibbonStyle) {
        if (MDIForm1* main = mainWindow()) {
            main->ShowToolbar(false);
            main->CollapseDetails();
        }
    }
}

// The check state goes to checkValueOf as it is, and is not first folded into on or off as onOff
// would do.
void frmImpostazioniAvanzate_mdi::chkSynchroLIsts_Click()
{
    VBW_PROC(kObject, "chkSynchroLIsts_Click");
    Module1::SaveMainSetting(QStringLiteral("SynchroLists"),
        QString::number(modSnapshot::checkValueOf(m_chkSynchroLists->checkState())));
}

// UpdateTips blocks the signal behind this handler, so showing the stored state does not come
// through here.
void frmImpostazioniAvanzate_mdi::chkTips_Click()
{
    VBW_PROC(kObject, "chkTips_Click");
    Module1::SaveMainSetting(
        QStringLiteral("ShowTips"), QString::number(modSnapshot::checkValueOf(m_chkTips->checkState())));
}

// Index 0 selects the style without the ribbon, any other value the ribbon. The small icons box is
// usable only without the ribbon, in step with chkSmallIcons_Click, which leaves the toolbar alone
// otherwise. RibbonStyle must be set before the last step, which passes it on to ShowToolbar.
void frmImpostazioniAvanzate_mdi::optStyle_Click(int Index)
{
    VBW_PROC(kObject, "optStyle_Click");
    if (Index == 0) {
        Module1::SaveMainSetting(QStringLiteral("Style"), QStringLiteral("0"));
        RibbonStyle = false;
        m_chkSmallIcons->setEnabled(true);
    } else {
        Module1::SaveMainSetting(QStringLiteral("Style"), QStringLiteral("1"));
        RibbonStyle = true;
        m_chkSmallIcons->setEnabled(false);
    }
    if (MDIForm1* main = mainWindow()) {
        main->ShowToolbar(RibbonStyle);
    }
}

// The dialog gets the same shared connection that flushSubjects prefers for the subject words.
void frmImpostazioniAvanzate_mdi::cmdBounces_Click()
{
    VBW_PROC(kObject, "cmdBounces_Click");
    frmBounceFormats dlg(AdvancedSettings::connection(), this);
    DialogService::instance().modalWindow(dlg);
}

// ServerPath is also the folder from which flushSubjects derives the path of the helper database.
void frmImpostazioniAvanzate_mdi::cmdDatabaseFolder_Click()
{
    VBW_PROC(kObject, "cmdDatabaseFolder_Click");
    // A desktop without a file manager is said, with the folder to open by hand.
    DesktopOpen::openOrSay(ServerPath, this);
}

// PageActivated disables the button while no language is installed, so a click gets here only if
// the last activation found one.
void frmImpostazioniAvanzate_mdi::cmdLanguages_Click()
{
    VBW_PROC(kObject, "cmdLanguages_Click");
    modLanguages::ShowLanguages();
}
