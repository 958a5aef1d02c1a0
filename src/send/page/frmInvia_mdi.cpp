/*
 * Builds and runs the send page, from the recipient list and server boxes to the commands that
 * test, start or schedule a mailing. The settings live in one database row: loadRow copies it
 * through m_bindings into the controls, edits restart a short timer through DataToDb, and
 * flushStore writes the columns that differ from m_baseline. Values that a visible control cannot
 * hold sit in hidden holders, which the handlers keep in step. The constructor builds controls,
 * then bindings, then connects handlers, then loads the row. PageActivated finishes the combos on
 * its first call, and the commands read the controls, not the row.
 */
#include "frmInvia_mdi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "ConnectionTest.h"
#include "Database.h"
#include "DbErrors.h"
#include "DesktopOpen.h"
#include "DialogService.h"
#include "CaptionFit.h"
#include "ErrorTrap.h"
#include "LanguagePaths.h"
#include "ListPickers.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "Module1Senders.h"
#include "NumberText.h"
#include "PageProtocol.h"
#include "NamedControl.h"
#include "PageConnection.h"
#include "PageFrame.h"
#include "PageRegistry.h"
#include "RedirectPage.h"
#include "RuntimeError.h"
#include "RunSettings.h"
#include "SelectOnFocus.h"
#include "ShellIcons.h"
#include "TabOrder.h"
#include "SendPageRules.h"
#include "RunTagCheck.h"
#include "ServerAddress.h"
#include "SendPageRun.h"
#include "SendControls.h"
#include "SendField.h"
#include "SendTexts.h"
#include "SendingLock.h"
#include "Settings.h"
#include "SharedFolder.h"
#include "ShellGlobals.h"
#include "SnapshotStore.h"
#include "StoreGlobals.h"
#include "Texts.h"
#include "TimerTurn.h"
#include "UpDown.h"
#include "frmInviaSMTP.h"
#include "frmChooseSnapshot.h"
#include "frmEditSMTPProfile.h"
#include "frmPortWizard.h"
#include "frmChooseSnapshotTitle.h"
#include "frmMsgBox.h"
#include "modSnapshot.h"
#include "SubscriptionAddress.h"

namespace {

constexpr const char* kObject = "frmInvia_mdi";
// A change is stored this long after the last keystroke; a failed store is tried again after
// kRetryMs.
constexpr int kStoreDebounceMs = 300;
constexpr int kRetryMs = 3000;
// Controls that a snapshot leaves out, as names separated by spaces, with the index after a dash.
// The HELO box is among them because cboDomainType_Click rebuilds its text from the chosen type
// and the holder txtDomainText.
const QString kSnapExclude = QStringLiteral("cboList txtSMTP-%1").arg(SmtpBox::HeloName);

constexpr int px(int twips)
{
    return Shell::px(twips);
}

// Writes a text number as a caption, so 111 gives "#111".
QString designLabel(int id)
{
    return QStringLiteral("#%1").arg(id);
}

// Hooks shared by all instances of the page. windows() hands out a reference, so other code can
// fill them in; cmdSendLater_Click tests each hook before it calls it.
frmInvia_mdi::Windows g_windows;

using Controls::named;

// Twips of the throttling rows: box index, label text, up-down index, range.
struct PacingRow
{
    SmtpBox::Index box;
    int label;
    PaceArrows::Index upDown;
    int minimum;
    int maximum;
};
// The table order is the order on the panel, top to bottom, and buildControls reads one row for
// each PaceArrows index, so the table needs as many rows as PaceArrows::Count. The upDown column
// puts each arrow pair at its own place in m_upDown, whatever its row.
constexpr PacingRow kPacingRows[] = {
    {SmtpBox::MessagePause, 264, PaceArrows::MessagePause, 0, 600},
    {SmtpBox::BlockPause, 120, PaceArrows::BlockPause, 0, 600},
    {SmtpBox::BlockSize, 121, PaceArrows::BlockSize, 1, 1000},
    {SmtpBox::Timeout, 119, PaceArrows::Timeout, 1, 600},
    {SmtpBox::Connections, 277, PaceArrows::Connections, 1, 40},
    {SmtpBox::Retries, 295, PaceArrows::Retries, 0, 10},
    {SmtpBox::RetryPause, 296, PaceArrows::RetryPause, 0, 600},
};

// The seven throttling boxes in the preset's order.
constexpr SmtpBox::Index kPresetBoxes[7] = {SmtpBox::MessagePause, SmtpBox::BlockPause, SmtpBox::BlockSize,
    SmtpBox::Timeout, SmtpBox::Connections, SmtpBox::Retries, SmtpBox::RetryPause};

}  // namespace

frmInvia_mdi::Windows& frmInvia_mdi::windows()
{
    return g_windows;
}

// Registers the page under the same key that the constructor takes as object name; isFront depends
// on the two being equal.
void frmInvia_mdi::registerPage()
{
    PageRegistry::registerPage<frmInvia_mdi>(Shell::PageKey::Invia);
}

// ---------------------------------------------------------------------------------------------
// Load and unload

frmInvia_mdi::frmInvia_mdi(QWidget* parent, vdb::Database* db)
    : QWidget(parent)
    , m_data([this] { return m_db; })
    , m_cboList(new QComboBox(this))
    , m_picker(this, m_cboList, &m_data, QStringLiteral("LastListSend"))
{
    VBW_PROC(kObject, "Form_Load");
    // The object name has to be the page key: isFront compares it with CurrentPageName, and
    // without a match Form_Resize and AggiornaDettaglioLista would return at once.
    setObjectName(QString::fromLatin1(Shell::PageKey::Invia));
    setWindowTitle(designLabel(111));
    setProperty("Tag", QStringLiteral("13215"));

    // m_data was built earlier, in the initialiser list, but holds a lambda that reads m_db at the
    // moment of use, so it sees the database set here. It must not be refreshed before this line.
    m_db = m_connection.open(db);

    // The order matters: buildBindings looks the controls up by name and throws when one is
    // absent, and fitCaptions measures the captions as they stand at that point.
    buildControls();
    buildBindings();
    Module1::LoadIDE(this);
    fitCaptions();
    // Replaces the upper limit of 40 from kPacingRows, so the arrows for connections go up to 50.
    m_upDown[PaceArrows::Connections]->setMaximum(50);
    m_cmdProfiles->setToolTip(Release2::MessaggioRel2(23));
    m_imgHelpKestrixSMTPWizard->setToolTip(SendTexts::text(SendTexts::PartnerOfferTip));
    m_imgHelpSettings->setToolTip(SendTexts::text(SendTexts::SettingsHelpTip));
    m_cmdKestrixSMTPWizard->setToolTip(SendTexts::text(SendTexts::PartnerWizardTip));
    // The size hint follows the caption's text and font, so the help button lands right behind the
    // text whatever its length.
    m_imgHelpSettings->move(m_lblAdvanced->x() + m_lblAdvanced->sizeHint().width(), m_imgHelpSettings->y());

    {
        const QSignalBlocker block(m_cboSuggested);
        m_cboSuggested->clear();
        // An item's position is its preset number: cmdSetSuggested_Click passes the index to
        // SetSuggested, and CompareActualAndSuggested uses the answer of matchingPreset as an
        // index. Changing this order would make the names stand for other presets.
        for (int id : {SendTexts::PresetNormal, SendTexts::PresetFast, SendTexts::PresetCareful,
                 SendTexts::PresetSlow}) {
            m_cboSuggested->addItem(SendTexts::text(id));
        }
        m_cboSuggested->setCurrentIndex(-1);
    }

    // The two options that are on unless the user turned them off.
    for (const char* key : {"ShowErrors", "UseCache"}) {
        // An empty value means the option was never stored, so "1" is written. A stored "0" is not
        // empty and stays off.
        if (Module1::GetSettingX(Module1::AppName, QStringLiteral("Debug"), QLatin1String(key)).isEmpty()) {
            Module1::SaveSettingX(
                Module1::AppName, QStringLiteral("Debug"), QLatin1String(key), QStringLiteral("1"));
        }
    }
    const struct
    {
        QCheckBox* box;
        const char* section;
        const char* key;
    } options[] = {{m_chkShowErrors, "Debug", "ShowErrors"}, {m_chkUseCache, "Debug", "UseCache"},
        {m_chkWriteDebugLog, "Debug", "WriteDebugLog"}, {m_chkCompatible, "Debug", "CompatibilityMode"},
        {m_chkIgnoreSocket, "Main", "IgnoreSocketErrors"}};
    for (const auto& o : options) {
        const QString v =
            Module1::GetSettingX(Module1::AppName, QLatin1String(o.section), QLatin1String(o.key));
        // A value that is missing or is no number counts as 0 and leaves the box off. The
        // connection is made after this line, so showing the stored value does not write it back.
        o.box->setChecked(NumberText::readInt32(v).value_or(0) != 0);
        // The pointer and both texts are copied for the lambda, because the options array is gone
        // once the constructor returns.
        QCheckBox* box = o.box;
        const QString section = QLatin1String(o.section);
        const QString key = QLatin1String(o.key);
        connect(
            box, &QCheckBox::toggled, this, [this, box, section, key] { storeOption(box, section, key); });
    }

    // Read once and kept; cboDomainType_Click and GetDomain pass it through CorrectDomain each
    // time they need the computer's name.
    m_localDomain = QHostInfo::localHostName();
    TabOrder::byPlace(this);

    // The handlers are connected before loadRow, so the loaded values enable the login boxes, set
    // the route buttons and pick the matching preset. m_rowRead is still false here, so nothing
    // asks for a store yet.
    wireHandlers();
    try {
        m_data.Refresh();
    } catch (const vdb::DbError&) {
        // no lists readable now: the picker stays empty until the next refresh
    }
    loadRow();
}

// Ends a running test, then writes edits that the debounce timer has not stored yet, then
// remembers the chosen list. flushStore can still read the controls because the child widgets are
// deleted later, by the base class destructor.
frmInvia_mdi::~frmInvia_mdi()
{
    if (m_test) {
        m_test->cancel();
    }
    flushStore();
    m_picker.SaveLastList();
}

// ---------------------------------------------------------------------------------------------
// Controls

void frmInvia_mdi::buildControls()
{
    auto* frame = new PageFrame(this,
        {designLabel(15), designLabel(111), ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Invia)),
            10935});
    // The band of the frame is kept because Form_Resize stretches it to the page width.
    m_imgBack = frame->band();
    m_cmdTakeSnap = named(new QPushButton(designLabel(463), this), "cmdTakeSnap");
    m_cmdTakeSnap->setGeometry(px(7545), px(240), px(1575), px(615));
    m_cmdLoadSnap = named(new QPushButton(designLabel(464), this), "cmdLoadSnap");
    m_cmdLoadSnap->setGeometry(px(9240), px(240), px(1575), px(615));

    // The sixteen setting boxes; the sender's, the sender name's and the reply-to's are hidden
    // under their recent-value combos.
    for (int i = 0; i < SmtpBox::Count; ++i) {
        // All these boxes share one object name and differ by their index, which eventFilter reads
        // back to call txtSMTP_LostFocus. They are pushed in index order, so SmtpBox values can
        // index m_txtSMTP directly.
        auto* t = named(new QLineEdit(this), "txtSMTP", i);
        t->installEventFilter(this);
        m_txtSMTP.push_back(t);
    }
    m_txtSMTP[SmtpBox::Password]->setEchoMode(QLineEdit::Password);
    // These three start disabled to agree with the unchecked authentication and DNS boxes. If the
    // row also holds "off", toggled does not fire and no handler would correct a wrong start.
    m_txtSMTP[SmtpBox::UserName]->setEnabled(false);
    m_txtSMTP[SmtpBox::Password]->setEnabled(false);
    m_txtSMTP[SmtpBox::DnsServer]->setEnabled(false);

    frame->listPicker(m_cboList, {120, 1260, 10695, 315}, designLabel(126), {120, 1020});

    // Caption `index` of the design's caption array, text `text`, its top left at twips.
    auto caption = [this](QWidget* parent, int index, int text, int left, int top) {
        auto* l = named(new QLabel(designLabel(text), parent), "lblEtichetta", index);
        l->move(px(left), px(top));
        m_lblEtichetta.insert(index, l);
        return l;
    };

    const struct
    {
        SendCaption::Index label;
        int text;
        SmtpBox::Index box;
        const char* combo;
        QComboBox** member;
    } senders[] = {{SendCaption::Sender, 118, SmtpBox::Sender, "cboMittente", &m_cboMittente},
        {SendCaption::SenderName, 320, SmtpBox::SenderName, "cboNomeMittente", &m_cboNomeMittente},
        {SendCaption::ReplyTo, 363, SmtpBox::ReplyTo, "cboReplyTo", &m_cboReplyTo}};
    // Each group starts at the same left edge; Form_Resize spreads the three over the width. The
    // combo lies exactly over its hidden box, and comboToBox and txtSMTP_Change keep the two texts
    // equal.
    for (const auto& s : senders) {
        caption(this, s.label, s.text, 120, 1680);
        m_txtSMTP[s.box]->setGeometry(px(120), px(1920), px(3000), px(315));
        m_txtSMTP[s.box]->hide();
        auto* c = named(new QComboBox(this), s.combo);
        c->setEditable(true);
        // Pressing Enter must not add the typed text to the drop-down, since its items are the
        // stored recent values that AggiornaListaMittenti fills in.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setGeometry(px(120), px(1920), px(3000), px(315));
        *s.member = c;
    }
    m_cmdClear = named(new QToolButton(this), "cmdClear");
    m_cmdClear->setGeometry(px(10440), px(1890), px(375), px(375));
    m_cmdClear->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    m_cmdClear->setToolTip(designLabel(613));

    m_cmdInvia = named(new QPushButton(designLabel(111), this), "cmdInvia");
    m_cmdInvia->setGeometry(px(120), px(2400), px(1635), px(435));
    // Stays disabled until updateButtons finds that the settings and the list allow sending.
    m_cmdInvia->setEnabled(false);
    m_cmdSendLater = named(new QPushButton(designLabel(440), this), "cmdSendLater");
    m_cmdSendLater->setGeometry(px(1920), px(2400), px(2355), px(435));

    // Relay settings.
    auto* line2 = named(new QWidget(this), "Line2");
    line2->setGeometry(px(120), px(3060), px(4200), 1);
    line2->setStyleSheet(QStringLiteral("background-color: rgb(63, 70, 80);"));
    auto* label4 = named(new QLabel(designLabel(122), this), "Label4");
    label4->move(px(120), px(3300));
    QFont bold = label4->font();
    bold.setBold(true);
    label4->setFont(bold);
    caption(this, SendCaption::Route, 117, 120, 3720);
    m_optRelay[RouteButton::Relay] =
        named(new QRadioButton(designLabel(114), this), "optRelay", RouteButton::Relay);
    m_optRelay[RouteButton::Relay]->setGeometry(px(1560), px(3780), px(3000), px(255));
    m_optRelay[RouteButton::Relay]->setFont(bold);
    m_optRelay[RouteButton::Relay]->setChecked(true);
    // Never shown: it carries the text and bold font of the relay button so that Form_Resize can
    // measure them and place the wizard button behind the text.
    m_lblSmtpTextLength = named(new QLabel(designLabel(114), this), "lblSmtpTextLength");
    m_lblSmtpTextLength->setFont(bold);
    m_lblSmtpTextLength->move(px(2040), px(3780));
    m_lblSmtpTextLength->hide();
    m_cmdKestrixSMTPWizard = named(new QToolButton(this), "cmdKestrixSMTPWizard");
    m_cmdKestrixSMTPWizard->setGeometry(px(5400), px(3360), px(3240), px(900));
    m_cmdKestrixSMTPWizard->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    m_cmdKestrixSMTPWizard->setIconSize(QSize(px(600), px(600)));
    // The property names the state of the button; eventFilter switches it between "normal" and
    // "hover".
    m_cmdKestrixSMTPWizard->setProperty("picture", QStringLiteral("normal"));
    m_cmdKestrixSMTPWizard->setAutoRaise(true);
    m_cmdKestrixSMTPWizard->installEventFilter(this);
    m_imgHelpKestrixSMTPWizard = named(new QToolButton(this), "imgHelpKestrixSMTPWizard");
    m_imgHelpKestrixSMTPWizard->setGeometry(px(8700), px(3600), px(330), px(330));
    m_imgHelpKestrixSMTPWizard->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    m_imgHelpKestrixSMTPWizard->setAutoRaise(true);
    m_imgHelpKestrixSMTPWizard->setCursor(Qt::PointingHandCursor);
    // The second partner's wizard has no reachable caller: its button stays hidden.
    m_cmdSmtpWizard = named(new QToolButton(this), "cmdSmtpWizard");
    m_cmdSmtpWizard->hide();
    m_cmdProfiles = named(new QToolButton(this), "cmdProfiles");
    m_cmdProfiles->setGeometry(px(720), px(4680), px(555), px(555));
    m_cmdProfiles->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_cmdProfiles->setIconSize(QSize(px(420), px(420)));

    caption(this, SendCaption::Server, 125, 1800, 4200);
    caption(this, SendCaption::Port, 546, 7800, 4200);
    m_txtSMTP[SmtpBox::Server]->setGeometry(px(1800), px(4440), px(5000), px(315));
    m_txtSMTP[SmtpBox::Port]->setGeometry(px(7800), px(4440), px(1095), px(315));
    m_chkSSL = named(new QCheckBox(designLabel(358), this), "chkSSL");
    m_chkSSL->setGeometry(px(9000), px(4440), px(615) + px(300), px(315));
    m_chkAuth = named(new QCheckBox(designLabel(116), this), "chkAuth");
    m_chkAuth->setGeometry(px(1800), px(4920), px(5000), px(255));
    caption(this, SendCaption::UserName, 124, 1800, 5280);
    caption(this, SendCaption::Password, 123, 3660, 5280);
    m_txtSMTP[SmtpBox::UserName]->setGeometry(px(1800), px(5520), px(1755), px(315));
    m_txtSMTP[SmtpBox::Password]->setGeometry(px(3660), px(5520), px(1755), px(315));
    m_chkRetryDirect = named(new QCheckBox(designLabel(294), this), "chkRetryDirect");
    m_chkRetryDirect->setGeometry(px(1800), px(6060), px(6000), px(255));
    m_chkRetryDirect->setChecked(true);
    m_cmdTest = named(new QPushButton(designLabel(115), this), "cmdTest");
    m_cmdTest->setGeometry(px(1800), px(6480), px(1635), px(435));
    m_cmdTest->setEnabled(false);
    m_lblConnecting = named(new QLabel(this), "lblConnecting");
    m_lblConnecting->setGeometry(px(3480), px(6540), px(4000), px(315));

    m_optRelay[RouteButton::Direct] =
        named(new QRadioButton(designLabel(113), this), "optRelay", RouteButton::Direct);
    m_optRelay[RouteButton::Direct]->setGeometry(px(1560), px(7320), px(6000), px(255));
    m_optRelay[RouteButton::Direct]->setFont(bold);
    m_chkRetrySmtp = named(new QCheckBox(designLabel(327), this), "chkRetrySmtp");
    m_chkRetrySmtp->setGeometry(px(1800), px(7800), px(6000), px(255));
    // Hidden mirror of the two route buttons, bound to the relay field.
    m_chkUseRelay = named(new QCheckBox(this), "chkUseRelay");
    // Starts checked like the Relay button above, so the mirror and the buttons agree before their
    // handlers are connected.
    m_chkUseRelay->setChecked(true);
    m_chkUseRelay->hide();

    auto* line3 = named(new QWidget(this), "Line3");
    line3->setGeometry(px(120), px(8520), px(4200), 1);
    line3->setStyleSheet(QStringLiteral("background-color: rgb(63, 70, 80);"));
    m_lblAdvanced = named(new QLabel(designLabel(269), this), "lblAdvanced");
    m_lblAdvanced->setFont(bold);
    m_lblAdvanced->move(px(120), px(8760));
    m_imgHelpSettings = named(new QToolButton(this), "imgHelpSettings");
    m_imgHelpSettings->setGeometry(px(2400), px(8700), px(330), px(330));
    m_imgHelpSettings->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    m_imgHelpSettings->setAutoRaise(true);
    m_imgHelpSettings->setCursor(Qt::PointingHandCursor);

    // Tab strip, frame and panels.
    auto* shape7 = named(new QWidget(this), "Shape7");
    shape7->setGeometry(px(120), px(9480), px(7455), px(3735));
    shape7->setStyleSheet(QStringLiteral("background-color: rgb(178, 198, 228);"));
    const int tabTexts[SendTab::Count] = {424, 425, 483};
    for (int i = 0; i < SendTab::Count; ++i) {
        auto* b = named(new QToolButton(this), "cmdTab", i);
        b->setText(designLabel(tabTexts[i]));
        // The buttons step by 2160 twips but are 2175 wide, so neighbours overlap by 15: their
        // left edges are 120, 2280 and 4440.
        b->setGeometry(px(120 + 2160 * i), px(9105), px(2175), px(375));
        // The button does not hold the selection itself; cmdTab_Click keeps it in the "Tag"
        // property.
        b->setCheckable(false);
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { cmdTab_Click(i); });
        b->installEventFilter(this);
        m_cmdTab.push_back(b);
        // The panels lie on top of each other at one place; cmdTab_Click raises and enables the
        // selected one.
        auto* p = named(new QWidget(this), "picTab", i);
        p->setGeometry(px(240), px(9600), px(7215), px(3495));
        p->setAutoFillBackground(true);
        m_picTab.push_back(p);
    }

    // Panel 0: pacing and retries.
    m_upDown.resize(PaceArrows::Count);
    // Rows are 480 twips apart, so row 0 starts at 180 and row 3 at 1620. The list of arrows is
    // sized beforehand because the loop fills it by upDown index and not by appending.
    for (int r = 0; r < PaceArrows::Count; ++r) {
        const PacingRow& row = kPacingRows[r];
        const int top = 180 + 480 * r;
        auto* l = named(new QLabel(designLabel(row.label), m_picTab[SendTab::Pace]), "lblPacing", r);
        m_lblPacing << l;
        l->setGeometry(px(120), px(top), px(3375), px(315));
        QLineEdit* box = m_txtSMTP[row.box];
        // The box was created on the page and moves to the panel here, so the geometry that
        // follows is relative to the panel. Its place in m_txtSMTP and its event filter stay as
        // they are.
        box->setParent(m_picTab[SendTab::Pace]);
        box->setGeometry(px(3480), px(top), px(540), px(315));
        auto* u =
            named(new UpDown(box, row.minimum, row.maximum, m_picTab[SendTab::Pace]), "UpDown", row.upDown);
        u->setGeometry(px(4020), px(top), px(255), px(315));
        m_upDown[row.upDown] = u;
    }
    auto* picture1 = named(new QWidget(m_picTab[SendTab::Pace]), "Picture1");
    m_picSuggested = picture1;
    picture1->setGeometry(px(4500), px(120), px(2775), px(1095));
    auto* label6 = named(new QLabel(designLabel(278), picture1), "Label6");
    label6->move(px(60), px(60));
    m_cboSuggested = named(new QComboBox(picture1), "cboSuggested");
    m_cboSuggested->setGeometry(px(60), px(360), px(2600), px(315));
    m_cmdSetSuggested = named(new QPushButton(QStringLiteral("OK"), picture1), "cmdSetSuggested");
    m_cmdSetSuggested->setGeometry(px(60), px(720), px(900), px(315));
    // The button stays hidden because choosing an entry in the combo applies the preset at once
    // through the same handler.
    m_cmdSetSuggested->hide();

    // Panel 1: message and connection options.
    QWidget* p1 = m_picTab[SendTab::Options];
    m_chkDelivery = named(new QCheckBox(designLabel(486), p1), "chkDelivery");
    m_chkDelivery->setGeometry(px(120), px(240), px(6900), px(255));
    m_chkPriority = named(new QCheckBox(designLabel(487), p1), "chkPriority");
    m_chkPriority->setGeometry(px(120), px(540), px(6900), px(255));
    m_chkListUnsubscribe =
        named(new QCheckBox(QStringLiteral("List-Unsubscribe header"), p1), "chkListUnsubscribe");
    m_chkListUnsubscribe->setGeometry(px(120), px(840), px(6900), px(255));
    const struct
    {
        int top;
        int text;
        const char* combo;
        QComboBox** member;
        bool editable;
    } combos[] = {{1380, 265, "cboEncoding", &m_cboEncoding, false},
        {1800, 266, "cboXMailer", &m_cboXMailer, true},
        {2220, 328, "cboDomainType", &m_cboDomainType, false}};
    // Counts up from Encoding, so the caption indexes for encoding, X-Mailer and domain type have
    // to follow one another in the order of the table above.
    int labelIndex = SendCaption::Encoding;
    for (const auto& c : combos) {
        caption(p1, labelIndex++, c.text, 120, c.top)->resize(px(2500), px(315));
        auto* box = named(new QComboBox(p1), c.combo);
        box->setEditable(c.editable);
        if (c.editable) {
            box->setInsertPolicy(QComboBox::NoInsert);
        }
        box->setGeometry(px(2640), px(c.top), px(1700), px(315));
        *c.member = box;
    }
    // The item data is the number that cboEncoding_Click writes into the holder. Here it equals
    // the position, on which base64Encoding and PageActivated rely.
    m_cboEncoding->addItem(QStringLiteral("Quoted Printable"), 0);
    m_cboEncoding->addItem(QStringLiteral("Base64"), 1);
    m_cboEncoding->setCurrentIndex(-1);
    m_txtSMTP[SmtpBox::HeloName]->setParent(p1);
    m_txtSMTP[SmtpBox::HeloName]->setGeometry(px(4440), px(2220), px(2640), px(315));
    // Read-only until the free domain type is chosen. While it is read-only, txtSMTP_Change does
    // not copy its text into txtDomainText, so a derived name cannot replace the user's own.
    m_txtSMTP[SmtpBox::HeloName]->setReadOnly(true);
    m_chkDNS = named(new QCheckBox(designLabel(112), p1), "chkDNS");
    m_chkDNS->setGeometry(px(120), px(2820), px(4200), px(255));
    m_txtSMTP[SmtpBox::DnsServer]->setParent(p1);
    m_txtSMTP[SmtpBox::DnsServer]->setGeometry(px(4440), px(2820), px(2640), px(315));
    m_chkIgnoreSocket = named(new QCheckBox(designLabel(455), p1), "chkIgnoreSocket");
    m_chkIgnoreSocket->setGeometry(px(120), px(3120), px(6900), px(255));

    // Panel 2: custom headers.
    QWidget* p2 = m_picTab[SendTab::Headers];
    auto* h1 = named(new QLabel(designLabel(484), p2), "lblHeaders", 0);
    h1->move(px(120), px(180) - px(240) + px(60));
    auto* h2 = named(new QLabel(designLabel(485), p2), "lblHeaders", 1);
    h2->move(px(3585), px(180) - px(240) + px(60));
    for (int i = 0; i < 10; ++i) {
        auto* n = named(new QLineEdit(p2), "txtHeaderName", i);
        // The ten rows touch each other: row 0 starts at 300 twips and row 9 at 2730, which ends
        // at 3000, inside the panel's height of 3495.
        n->setGeometry(px(120), px(480 + 270 * i) - px(180), px(3480), px(270));
        n->installEventFilter(this);
        m_txtHeaderName.push_back(n);
        auto* v = named(new QLineEdit(p2), "txtHeaderValue", i);
        v->setGeometry(px(3585), px(480 + 270 * i) - px(180), px(3510), px(270));
        v->installEventFilter(this);
        m_txtHeaderValue.push_back(v);
    }

    // Bound holders of the combos and of the free HELO name: never shown.
    m_txtEncoding = named(new QLineEdit(this), "txtEncoding");
    m_txtXmailer = named(new QLineEdit(this), "txtXmailer");
    m_txtDomainType = named(new QLineEdit(this), "txtDomainType");
    m_txtDomainText = named(new QLineEdit(this), "txtDomainText");
    for (QLineEdit* h : {m_txtEncoding, m_txtXmailer, m_txtDomainType, m_txtDomainText}) {
        h->hide();
    }

    // Debug panel, hidden until Ctrl+Shift+D.
    m_picDebug = named(new QWidget(this), "picDebug");
    m_picDebug->setGeometry(px(7800), px(9480), px(3000), px(1500));
    m_picDebug->setAutoFillBackground(true);
    auto* dbgTitle = named(new QLabel(QStringLiteral("Debug"), m_picDebug), "lblDebug");
    dbgTitle->move(px(60), px(30));
    m_chkShowErrors = named(new QCheckBox(QStringLiteral("Show errors"), m_picDebug), "chkShowErrors");
    m_chkShowErrors->setGeometry(px(60), px(300), px(2800), px(255));
    m_chkWriteDebugLog =
        named(new QCheckBox(QStringLiteral("Write debug logs"), m_picDebug), "chkWriteDebugLog");
    m_chkWriteDebugLog->setGeometry(px(60), px(600), px(2800), px(255));
    m_chkUseCache = named(new QCheckBox(QStringLiteral("Use cache"), m_picDebug), "chkUseCache");
    m_chkUseCache->setGeometry(px(60), px(900), px(2800), px(255));
    m_chkCompatible = named(new QCheckBox(QStringLiteral("Compatibility mode"), m_picDebug), "chkCompatible");
    m_chkCompatible->setGeometry(px(60), px(1200), px(2800), px(255));
    m_picDebug->hide();

    auto* debugKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), this);
    // The shortcut works only while the page or one of its children has the focus, so it does not
    // act from another page. The next shortcut is limited in the same way.
    debugKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(debugKey, &QShortcut::activated, this, [this] { toggleDebug(); });
    auto* errorKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_Q), this);
    errorKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(errorKey, &QShortcut::activated, this, [this] { raiseTestError(); });

    m_storeTimer = new QTimer(this);
    // Single shot, so each start() from DataToDb moves the store back and a burst of typing ends
    // in one write.
    m_storeTimer->setSingleShot(true);
    m_storeTimer->setInterval(kStoreDebounceMs);
    TimerTurn::connect(m_storeTimer, this, [this] { flushStore(); });
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kRetryMs);
    // Both timers call the same method. flushStore works out the difference anew, so a timer that
    // fires after the change is already stored writes nothing.
    TimerTurn::connect(m_retryTimer, this, [this] { flushStore(); });

    // Called once the tabs, panels and debug panel exist: it gives each tab its Tag and picture
    // and disables the panels behind the first.
    cmdTab_Click(SendTab::Pace);
}

// Works in two passes. The first registers the widgets of the settings table in m_fieldControls,
// which controlValues later reads; the second makes a getter and a setter for each field with a
// column, which loadRow, currentValues and flushStore use. A missing or unsuitable control throws,
// so a renamed widget stops construction instead of silently losing a setting.
void frmInvia_mdi::buildBindings()
{
    // The controls of the settings' table, found once by their names and indexes.
    auto find = [this](const char* name, int index) {
        for (QWidget* w : findChildren<QWidget*>(QLatin1String(name))) {
            // Several widgets can share one object name, so the index decides. Holders are named
            // without an index and are looked up with -1.
            if (modSnapshot::controlIndex(w) == index) {
                m_fieldControls.push_back({QLatin1String(name), index, w});
                return w;
            }
        }
        throw std::logic_error(std::string("the send page has no control ") + name);
    };
    for (const SendField& f : SendField::all()) {
        // A route field stands for two radio buttons, so both are registered under its name. For
        // the other fields the fieldControl test keeps a control that serves several fields from
        // being registered twice.
        if (f.form == SendField::Form::Route) {
            find(f.control, RouteButton::Relay);
            find(f.control, RouteButton::Direct);
        } else if (!fieldControl(f.control, f.index)) {
            find(f.control, f.index);
        }
        if (f.holder) {
            find(f.holder, -1);
        }
    }

    // A column of the row on its control, or on the hidden holder where the control cannot hold
    // it: a check box's state, a holder's number, a box's or an editable combo's text.
    using K = SmtpSettingsRow::Kind;
    for (const SendField& f : SendField::all()) {
        // A field without a column is not part of the row and gets no binding, but its control
        // stays in m_fieldControls and is still read by controlValues.
        if (!f.column) {
            continue;
        }
        // When a field has a holder, the row is bound to the holder and not to the visible
        // control; the combo handlers carry the user's choice over to it.
        QWidget* w = f.holder ? fieldControl(f.holder, -1) : fieldControl(f.control, f.index);
        const K kind = f.columnKind();
        Binding b{QLatin1String(f.column), kind, {}, {}};
        auto* box = qobject_cast<QLineEdit*>(w);
        auto* combo = qobject_cast<QComboBox*>(w);
        auto* check = qobject_cast<QCheckBox*>(w);
        if (kind == K::Bool && check) {
            b.get = [check] { return QVariant(check->isChecked()); };
            b.set = [check](const QVariant& v) { check->setChecked(v.toBool()); };
        } else if (kind == K::Int && box) {
            // A text that is not a number reads as 0, so a box emptied by the user is stored as 0,
            // while "587" is stored as 587.
            b.get = [box] { return QVariant(int(NumberText::readInt32(box->text()).value_or(0))); };
            b.set = [box](const QVariant& v) { box->setText(QString::number(v.toInt())); };
        } else if (box) {
            b.get = [box] { return QVariant(box->text()); };
            b.set = [box](const QVariant& v) { box->setText(v.toString()); };
        } else if (combo && combo->isEditable()) {
            // Binds the text of an editable combo and not its index, so a value that is no item
            // survives loading and storing.
            b.get = [combo] { return QVariant(combo->currentText()); };
            b.set = [combo](const QVariant& v) { combo->setEditText(v.toString()); };
        } else {
            // Reached, for example, by a check box on a column that is not Bool, or by a combo
            // that cannot be edited and has no holder.
            throw std::logic_error(std::string("the send page cannot bind column ") + f.column);
        }
        m_bindings.push_back(b);
    }
}

// Returns null for a pair that is not registered; the first pass of buildBindings uses that to see
// whether a control still has to be looked up.
QWidget* frmInvia_mdi::fieldControl(const char* name, int index) const
{
    for (const FieldControl& c : m_fieldControls) {
        if (c.index == index && c.name == QLatin1String(name)) {
            return c.widget;
        }
    }
    return nullptr;
}

void frmInvia_mdi::wireHandlers()
{
    for (int i = 0; i < SmtpBox::Count; ++i) {
        connect(m_txtSMTP[i], &QLineEdit::textChanged, this, [this, i] { txtSMTP_Change(i); });
    }
    connect(m_chkAuth, &QCheckBox::toggled, this, [this] { chkAuth_Click(); });
    connect(m_chkDNS, &QCheckBox::toggled, this, [this] { chkDNS_Click(); });
    connect(m_chkUseRelay, &QCheckBox::toggled, this, [this] { chkUseRelay_Click(); });
    for (int i = 0; i < RouteButton::Count; ++i) {
        // toggled comes from the button that goes off as well as from the one that goes on. Acting
        // on the second alone runs optRelay_Click once for each change of route.
        connect(m_optRelay[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                optRelay_Click(i);
            }
        });
    }
    connect(m_chkRetrySmtp, &QCheckBox::toggled, this, [this] {
        updateButtons();
        DataToDb();
    });
    for (QCheckBox* b : {m_chkSSL, m_chkRetryDirect, m_chkDelivery, m_chkPriority, m_chkListUnsubscribe}) {
        connect(b, &QCheckBox::toggled, this, [this] { DataToDb(); });
    }
    for (QLineEdit* h : {m_txtEncoding, m_txtXmailer, m_txtDomainType, m_txtDomainText}) {
        // The combo handlers write into these hidden boxes, and it is the boxes' own change signal
        // that asks for the store.
        connect(h, &QLineEdit::textChanged, this, [this] { DataToDb(); });
    }
    for (QLineEdit* h : m_txtHeaderName + m_txtHeaderValue) {
        connect(h, &QLineEdit::textChanged, this, [this] { DataToDb(); });
    }
    connect(m_cboEncoding, &QComboBox::currentIndexChanged, this, [this] { cboEncoding_Click(); });
    connect(m_cboXMailer, &QComboBox::currentIndexChanged, this, [this] { cboXMailer_Click(); });
    // The index signal covers picking an item and this one covers typing; cboXMailer_Change also
    // finds out whether the typed text is one of the items.
    connect(m_cboXMailer, &QComboBox::editTextChanged, this, [this] { cboXMailer_Change(); });
    connect(m_cboDomainType, &QComboBox::currentIndexChanged, this, [this] { cboDomainType_Click(); });
    // Typing or picking in the combo goes to the hidden box, whose textChanged then updates the
    // buttons and asks for a store. The next two connections work the same way.
    connect(m_cboMittente, &QComboBox::editTextChanged, this,
        [this] { comboToBox(m_cboMittente, SmtpBox::Sender); });
    connect(m_cboNomeMittente, &QComboBox::editTextChanged, this,
        [this] { comboToBox(m_cboNomeMittente, SmtpBox::SenderName); });
    connect(m_cboReplyTo, &QComboBox::editTextChanged, this,
        [this] { comboToBox(m_cboReplyTo, SmtpBox::ReplyTo); });
    connect(m_cboSuggested, &QComboBox::currentIndexChanged, this, [this] { cboSuggested_Click(); });
    connect(m_cmdSetSuggested, &QPushButton::clicked, this, [this] { cmdSetSuggested_Click(); });
    connect(m_cmdInvia, &QPushButton::clicked, this, [this] { cmdInvia_Click(); });
    connect(m_cmdSendLater, &QPushButton::clicked, this, [this] { cmdSendLater_Click(); });
    connect(m_cmdTest, &QPushButton::clicked, this, [this] { cmdTest_Click(); });
    connect(m_cmdClear, &QToolButton::clicked, this, [this] { cmdClear_Click(); });
    connect(m_cmdTakeSnap, &QPushButton::clicked, this, [this] { cmdTakeSnap_Click(); });
    connect(m_cmdLoadSnap, &QPushButton::clicked, this, [this] { cmdLoadSnap_Click(); });
    connect(m_cmdProfiles, &QToolButton::clicked, this, [this] { cmdProfiles_Click(); });
    connect(m_cmdKestrixSMTPWizard, &QToolButton::clicked, this, [this] { cmdKestrixSmtpWizard_Click(); });
    connect(m_cmdSmtpWizard, &QToolButton::clicked, this, [this] { cmdSmtpWizard_Click(); });
    connect(m_imgHelpSettings, &QToolButton::clicked, this, [this] { imgHelpSettings_Click(); });
    connect(m_imgHelpKestrixSMTPWizard, &QToolButton::clicked, this,
        [this] { imgHelpKestrixSMTPWizard_Click(); });
}

// Keeps the state name in a property and shows it through the style sheet; a name other than
// "selected" or "hover" gets the normal look. The selected colour equals that of Shape7 behind the
// panels, so the open tab seems to run into its frame.
void frmInvia_mdi::setTabPicture(QToolButton* tab, const QString& picture)
{
    // The three pictures of a tab button: normal, hover and selected.
    tab->setProperty("picture", picture);
    if (picture == QLatin1String("selected")) {
        tab->setStyleSheet(
            QStringLiteral("QToolButton { background-color: rgb(178, 198, 228); font-weight: bold; }"));
    } else if (picture == QLatin1String("hover")) {
        tab->setStyleSheet(QStringLiteral("QToolButton { background-color: rgb(214, 226, 242); }"));
    } else {
        tab->setStyleSheet(QStringLiteral("QToolButton { background-color: rgb(231, 238, 247); }"));
    }
}

// Watches the tabs and the wizard button for hover, and the line edits for focus. The event is
// passed on to the base class in each case, so the watched widgets still handle it themselves.
bool frmInvia_mdi::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        const bool enter = event->type() == QEvent::Enter;
        if (auto* tab = qobject_cast<QToolButton*>(watched); tab && m_cmdTab.contains(tab)) {
            // The selected tab keeps its picture.
            if (NumberText::read(tab->property("Tag").toString()) == 0) {
                setTabPicture(tab, enter ? QStringLiteral("hover") : QStringLiteral("normal"));
            }
        } else if (watched == m_cmdKestrixSMTPWizard) {
            m_cmdKestrixSMTPWizard->setProperty(
                "picture", enter ? QStringLiteral("hover") : QStringLiteral("normal"));
            m_cmdKestrixSMTPWizard->setAutoRaise(!enter);
        }
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (auto* box = qobject_cast<QLineEdit*>(watched)) {
            if (event->type() == QEvent::FocusIn) {
                SelectOnFocus::afterFocusIn(box, event);
            } else if (box->objectName() == QLatin1String("txtSMTP")) {
                // Header boxes share this filter for selecting on focus, but only the txtSMTP
                // boxes are cut to length when left. The index property tells which of them it
                // was.
                txtSMTP_LostFocus(box->property("index").toInt());
                // When awayForAWhile holds for this reason, the server text is left as typed;
                // otherwise serverLeft may split a port off it.
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                if (box == m_txtSMTP.value(SmtpBox::Server) && !SelectOnFocus::awayForAWhile(reason)) {
                    serverLeft();
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The settings row

void frmInvia_mdi::loadRow(bool storeFirst)
{
    // Copies the row into the controls and makes it the new baseline. Without a database, or when
    // the read fails, the method returns early and leaves the controls, m_baseline and m_rowRead
    // as they were.
    VBW_PROC(kObject, "DataSmtp_Refresh");
    if (!m_db) {
        return;
    }
    // Pending edits go first, so a reload never drops what the user typed.
    if (storeFirst) {
        // PageActivated passes false: it has already flushed and has since emptied the X-Mailer
        // combo, and storing at that point would write the emptied text over the real one.
        flushStore();
    }
    SmtpSettingsRow::Values values;
    const bool ok = VBW_TRAP(values = SmtpSettingsRow(m_db).read());
    if (!ok) {
        return;
    }
    // Setting a control fires its handler. While this flag is set, DataToDb returns at once and a
    // server text is not split, so loading neither starts a store nor alters the stored server and
    // port.
    m_filling = true;
    for (const Binding& b : m_bindings) {
        // A column missing from the values gives an invalid QVariant, which shows as an unchecked
        // box, 0 or an empty text.
        b.set(values.value(b.column));
    }
    m_filling = false;
    // The baseline holds what the row held and not what the controls now show, so later
    // comparisons are made against the database.
    m_baseline = values;
    m_rowRead = true;
    // Drops a store that was asked for before the controls were filled; there is nothing left of
    // it to write.
    m_storeTimer->stop();
    updateButtons();
}

// Reads the hidden box, which comboToBox keeps equal to the text in the visible combo; senderName
// does the same.
QString frmInvia_mdi::senderAddress() const
{
    return m_txtSMTP[SmtpBox::Sender]->text();
}

QString frmInvia_mdi::senderName() const
{
    return m_txtSMTP[SmtpBox::SenderName]->text();
}

// Index 1 is the Base64 item. With nothing chosen, as before the first activation, the index is -1
// and the answer is false.
bool frmInvia_mdi::base64Encoding() const
{
    return m_cboEncoding->currentIndex() == 1;
}

// Builds the settings from the controls as they stand, so edits that are not stored yet already
// count for the buttons, the connection test and the profile window.
SendSettings frmInvia_mdi::sendSettings() const
{
    return SendSettings::fromControls(controlValues(), RunKind::Interactive);
}

// Reads the registered controls, holders included, with the same getter that the snapshot module
// uses, keyed by name and index.
SendControls frmInvia_mdi::controlValues() const
{
    SendControls c;
    for (const FieldControl& f : m_fieldControls) {
        c.set(f.name, f.index, modSnapshot::GetControlValue(f.widget));
    }
    return c;
}

// Takes the bound controls' values under their column names, the same keys as m_baseline, so the
// two can be compared entry by entry.
SmtpSettingsRow::Values frmInvia_mdi::currentValues() const
{
    SmtpSettingsRow::Values v;
    for (const Binding& b : m_bindings) {
        v.insert(b.column, b.get());
    }
    return v;
}

// Does not write anything itself but restarts the debounce timer. With changes at 0 ms and 200 ms
// the store runs at about 500 ms, that is 300 ms after the last one. Until the row has been read
// there is no baseline, and each column would look changed, so such requests are dropped.
void frmInvia_mdi::DataToDb()
{
    VBW_PROC(kObject, "DataToDb");
    // A store asked for while the controls are being filled from the row is held: the filled
    // values are the row's own.
    if (m_filling || !m_rowRead) {
        return;
    }
    m_storeTimer->start();
}

// Makes the same comparison as flushStore without writing. It does not look at the timers, so it
// also answers true after a failed store, when the baseline still holds the old values.
bool frmInvia_mdi::storePending() const
{
    if (!m_rowRead) {
        return false;
    }
    const SmtpSettingsRow::Values now = currentValues();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_baseline.value(it.key()) != it.value()) {
            return true;
        }
    }
    return false;
}

// Returns false only when a write was tried and failed. True covers a successful write, no
// difference, and the cases where nothing can be written: no row read yet, no database, or
// controls being filled.
bool frmInvia_mdi::flushStore()
{
    m_storeTimer->stop();
    if (!m_rowRead || !m_db || m_filling) {
        return true;
    }
    SmtpSettingsRow::Values changed;
    const SmtpSettingsRow::Values now = currentValues();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Only differing columns are passed to the write. After a change of port alone, the port
        // is the one column sent.
        if (m_baseline.value(it.key()) != it.value()) {
            changed.insert(it.key(), it.value());
        }
    }
    if (changed.isEmpty()) {
        return true;
    }
    try {
        // When this fails the baseline is left untouched, so the same columns still count as
        // changed and go out again with the next try.
        SmtpSettingsRow(m_db).write(changed);
    } catch (const vdb::DbError& e) {
        reportStoreFailure(e.text());
        return false;
    } catch (const RuntimeError& e) {
        reportStoreFailure(e.description());
        return false;
    }
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        // The baseline takes the values that were written and does not read the controls again, so
        // an edit made in the meantime still shows up as a difference.
        m_baseline.insert(it.key(), it.value());
    }
    m_retryTimer->stop();
    // Ends the run of failures, so a later failure is announced again.
    m_storeFailureShown = false;
    // Emitted after a real write, not when flushStore found nothing to do.
    Q_EMIT stored();
    return true;
}

void frmInvia_mdi::reportStoreFailure(const QString& why)
{
    // Once per run of failures: the store is tried again by itself and with every change.
    m_retryTimer->start();
    if (m_storeFailureShown) {
        return;
    }
    // Set before the box opens, so a retry that fails while it is up does not open a second one.
    m_storeFailureShown = true;
    DialogService::show(DialogService::Icon::Warning, SendTexts::text(SendTexts::StoreFailed, why),
        QMessageBox::Ok, SendTexts::StoreFailed, this);
}

// ---------------------------------------------------------------------------------------------
// Change handling

SendPageRules::ButtonInputs frmInvia_mdi::buttonInputs() const
{
    return SendPageRules::buttonInputs(sendSettings(), m_cboList->currentIndex() >= 0);
}

// Recomputes both buttons from the controls. Since the test button depends on m_test as well, this
// has to be called after m_test is set or cleared, as cmdTest_Click and cancelTest do.
void frmInvia_mdi::updateButtons()
{
    const SendPageRules::ButtonInputs in = buttonInputs();
    m_serverSettingsComplete = SendPageRules::serverSettingsComplete(in);
    // While a test runs the button is its Cancel.
    m_cmdTest->setEnabled(m_serverSettingsComplete || m_test);
    m_cmdInvia->setEnabled(SendPageRules::canSend(in));
}

// Works the answer out anew instead of asking the button whether it is enabled.
bool frmInvia_mdi::CanSend() const
{
    VBW_PROC(kObject, "CanSend");
    return SendPageRules::canSend(buttonInputs());
}

// Runs for typing and for each setText that changes a box, also while the row is being loaded. The
// buttons and the store come first, then what the particular box needs: copying to a combo,
// splitting off a port, matching a preset or keeping the free HELO name.
void frmInvia_mdi::txtSMTP_Change(int Index)
{
    VBW_PROC(kObject, "txtSMTP_Change", VBW_ARG(Index));
    updateButtons();
    // The text shown in the HELO box is partly derived and is not stored from here. A free name
    // goes into txtDomainText below, and that box asks for the store.
    if (Index != SmtpBox::HeloName) {
        DataToDb();
    }
    switch (Index) {
    case SmtpBox::Sender:
    case SmtpBox::SenderName:
    case SmtpBox::ReplyTo: {
        QComboBox* combo = Index == SmtpBox::Sender
            ? m_cboMittente
            : (Index == SmtpBox::SenderName ? m_cboNomeMittente : m_cboReplyTo);
        // While the flag is set, comboToBox ignores the combo's change signal, so the text does
        // not travel back to the box it came from.
        m_copyingToCombo = true;
        // Setting a line edit's text moves the caret to its end. When the user types in the combo
        // the texts are already equal, and skipping the call leaves the caret where it is.
        if (combo->currentText() != m_txtSMTP[Index]->text()) {
            combo->setEditText(m_txtSMTP[Index]->text());
        }
        m_copyingToCombo = false;
        break;
    }
    case SmtpBox::Server: {
        if (m_filling) {
            break;  // the row's own value is shown as it stands
        }
        // Split as the keys come: only once the text after the colon can be nothing but the
        // port (a bare IPv6 address typed key by key stays whole); the run splits what is left.
        const auto split = ServerAddress::splitTyped(m_txtSMTP[SmtpBox::Server]->text());
        if (!split) {
            break;
        }
        // The port is written before the server box is shortened. Each setText runs this handler
        // again for its own box, the second time with the host alone.
        m_txtSMTP[SmtpBox::Port]->setText(split->portText);
        m_txtSMTP[SmtpBox::Server]->setText(split->host);
        // The zero-delay timer fires after control has returned to the event loop; the guarded
        // pointer turns null if the box has been deleted by then.
        QPointer<QLineEdit> port(m_txtSMTP[SmtpBox::Port]);
        // The focus moves only on a visible page, so a server text set on a hidden page does not
        // pull it here.
        if (isVisible()) {
            port->setFocus();
        }
        // The caret goes to the end once the typing that caused the split has been handled.
        QTimer::singleShot(0, this, [port] {
            if (port) {
                port->deselect();
                port->setCursorPosition(int(port->text().size()));
            }
        });
        break;
    }
    case SmtpBox::BlockSize:
    case SmtpBox::BlockPause:
    case SmtpBox::Timeout:
    case SmtpBox::MessagePause:
    case SmtpBox::Connections:
    case SmtpBox::Retries:
    case SmtpBox::RetryPause:
        // After each change of a pacing box the preset combo shows the preset that fits all seven
        // boxes, or none.
        CompareActualAndSuggested();
        break;
    case SmtpBox::HeloName:
        // Only an editable box holds a name of the user's own. Copying the local or empty name of
        // the other two types would overwrite the free name kept in txtDomainText.
        if (!m_txtSMTP[SmtpBox::HeloName]->isReadOnly()) {
            m_txtDomainText->setText(m_txtSMTP[SmtpBox::HeloName]->text());
        }
        break;
    default:
        break;
    }
}

// Cuts a text to 255 characters when the box is left, so one of 260 loses its last five. The
// setText call runs txtSMTP_Change, so the shortened text is also what gets stored. An index
// outside the list gives a null box and nothing happens.
void frmInvia_mdi::txtSMTP_LostFocus(int Index)
{
    VBW_PROC(kObject, "txtSMTP_LostFocus", VBW_ARG(Index));
    QLineEdit* box = m_txtSMTP.value(Index);
    if (box && box->text().size() > 255) {
        box->setText(box->text().left(255));
    }
}

void frmInvia_mdi::serverLeft()
{
    VBW_PROC(kObject, "txtSMTP_LostFocus");
    // What typing left whole and the run still reads as a host and a port ("host:abc",
    // "cafe:995"): the boxes show what the run will use.
    if (m_filling) {
        return;
    }
    // Uses the splitting rule of SendPageRules rather than the cautious one for typing, because
    // the text is finished once the box is left.
    const auto split = SendPageRules::splitServer(m_txtSMTP[SmtpBox::Server]->text().trimmed());
    if (!split) {
        return;
    }
    m_txtSMTP[SmtpBox::Port]->setText(split->port);
    m_txtSMTP[SmtpBox::Server]->setText(split->server);
}

// Passes the choice on to the hidden check box, whose handler asks for the store. The two handlers
// call each other, and the comparison ends the circle: the second call finds both sides equal.
void frmInvia_mdi::optRelay_Click(int Index)
{
    VBW_PROC(kObject, "optRelay_Click", VBW_ARG(Index));
    const bool relay = Index == RouteButton::Relay;
    if (m_chkUseRelay->isChecked() != relay) {
        m_chkUseRelay->setChecked(relay);
    }
    updateButtons();
}

// Disabling the login boxes leaves their texts in place, so turning authentication off and on
// again keeps the name and password.
void frmInvia_mdi::chkAuth_Click()
{
    VBW_PROC(kObject, "chkAuth_Click");
    m_txtSMTP[SmtpBox::UserName]->setEnabled(m_chkAuth->isChecked());
    m_txtSMTP[SmtpBox::Password]->setEnabled(m_chkAuth->isChecked());
    updateButtons();
    DataToDb();
}

void frmInvia_mdi::chkDNS_Click()
{
    VBW_PROC(kObject, "chkDNS_Click");
    m_txtSMTP[SmtpBox::DnsServer]->setEnabled(m_chkDNS->isChecked());
    DataToDb();
}

// The way back from the mirror to the radio buttons, taken when the row is loaded. Checking one
// button unchecks the other, since they are auto-exclusive siblings. The store is asked for here
// because optRelay_Click does not do it.
void frmInvia_mdi::chkUseRelay_Click()
{
    VBW_PROC(kObject, "chkUseRelay_Click");
    QRadioButton* want = m_optRelay[m_chkUseRelay->isChecked() ? RouteButton::Relay : RouteButton::Direct];
    if (!want->isChecked()) {
        want->setChecked(true);
    }
    updateButtons();
    DataToDb();
}

// Writes the item's number into the holder. With no item chosen the holder is left alone, so the
// number loaded from the row survives until PageActivated selects the matching item.
void frmInvia_mdi::cboEncoding_Click()
{
    VBW_PROC(kObject, "cboEncoding_Click");
    const int i = m_cboEncoding->currentIndex();
    if (i >= 0) {
        m_txtEncoding->setText(QString::number(m_cboEncoding->itemData(i).toInt()));
    }
}

// The holder takes the item's index; -1 stands for a text that is no item.
void frmInvia_mdi::cboXMailer_Click()
{
    VBW_PROC(kObject, "cboXMailer_Click");
    m_txtXmailer->setText(QString::number(m_cboXMailer->currentIndex()));
}

// Handles typed text. The store is asked for in each case, but the holder is touched only after
// the first activation and outside loading: before that the combo has no items, so any text would
// be taken for a custom one and the stored number would be lost.
void frmInvia_mdi::cboXMailer_Change()
{
    VBW_PROC(kObject, "cboXMailer_Change");
    DataToDb();
    if (!m_pageActivated || m_filling) {
        return;
    }
    const QString text = m_cboXMailer->currentText();
    // Ends as the position of the first item with exactly this text. With two items the holder
    // gets 0 or 1 for a match and -1 for a text of the user's own.
    int found = -1;
    for (int i = 0; i < m_cboXMailer->count(); ++i) {
        if (m_cboXMailer->itemText(i) == text) {
            found = i;
            break;
        }
    }
    if (found >= 0 && m_cboXMailer->currentIndex() != found) {
        m_cboXMailer->setCurrentIndex(found);
    }
    // A text that is no item is a custom X-Mailer value.
    m_txtXmailer->setText(QString::number(found));
}

// Type 0 shows the computer's name, 1 shows nothing and 2 the user's free name. The clamp makes an
// empty selection, index -1, count as type 0.
void frmInvia_mdi::cboDomainType_Click()
{
    VBW_PROC(kObject, "cboDomainType_Click");
    const int type = std::clamp(m_cboDomainType->currentIndex(), 0, 2);
    m_txtDomainType->setText(QString::number(type));
    QLineEdit* helo = m_txtSMTP[SmtpBox::HeloName];
    QPalette pal = helo->palette();
    pal.setColor(QPalette::Text, type == 2 ? QColor(0, 0, 0) : QColor(128, 128, 128));
    helo->setPalette(pal);
    // Has to come before the text is set: for types 0 and 1 the box is then already read-only, and
    // txtSMTP_Change does not copy the derived text over the name in txtDomainText.
    helo->setReadOnly(type != 2);
    if (type == 0) {
        helo->setText(CorrectDomain(m_localDomain));
    } else if (type == 1) {
        helo->setText(QString());
    } else {
        helo->setText(m_txtDomainText->text());
    }
}

// Copies a combo's text to its hidden box unless the change came from that box. Writing the box
// starts the usual handling in txtSMTP_Change, with buttons and store.
void frmInvia_mdi::comboToBox(QComboBox* combo, int boxIndex)
{
    if (m_copyingToCombo) {
        return;
    }
    if (m_txtSMTP[boxIndex]->text() != combo->currentText()) {
        m_txtSMTP[boxIndex]->setText(combo->currentText());
    }
}

// Writes to the program settings at once; these options are not part of the database row and do
// not pass through the debounce timer.
void frmInvia_mdi::storeOption(QCheckBox* box, const QString& section, const QString& key)
{
    Module1::SaveSettingX(
        Module1::AppName, section, key, box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---------------------------------------------------------------------------------------------
// HELO name

QString frmInvia_mdi::CorrectDomain(const QString& DomainName)
{
    VBW_PROC(kObject, "CorrectDomain", VBW_ARG(DomainName));
    return SendPageRules::CorrectDomain(DomainName);
}

// Takes the text in the HELO box if there is one, then the corrected name of the computer, then
// the fallback. With the domain type that shows an empty box, the connection test therefore still
// gets the computer's name.
QString frmInvia_mdi::GetDomain() const
{
    VBW_PROC(kObject, "GetDomain");
    const QString shown = m_txtSMTP[SmtpBox::HeloName]->text();
    if (!shown.isEmpty()) {
        return shown;
    }
    const QString local = CorrectDomain(m_localDomain);
    return local.isEmpty() ? SendPageRules::fallbackHelo() : local;
}

// ---------------------------------------------------------------------------------------------
// Throttling presets

QString frmInvia_mdi::GetSuggested(int n)
{
    VBW_PROC(kObject, "GetSuggested", VBW_ARG(n));
    return SendPageRules::GetSuggested(n);
}

// Splits the preset at its semicolons and puts part i into box kPresetBoxes[i], so the third part
// goes to BlockSize. A preset with fewer than seven parts leaves the remaining boxes as they are.
void frmInvia_mdi::SetSuggested(int n)
{
    VBW_PROC(kObject, "SetSuggested", VBW_ARG(n));
    const QStringList parts = GetSuggested(n).split(QLatin1Char(';'));
    for (int i = 0; i < 7 && i < parts.size(); ++i) {
        // Each changed box runs CompareActualAndSuggested, which may clear the combo's selection
        // while the boxes are half old and half new. The loop works from parts, so this does not
        // disturb it, and the comparison after the last changed box settles the selection.
        m_txtSMTP[kPresetBoxes[i]]->setText(parts[i]);
    }
}

// Joins the seven texts in the order of kPresetBoxes, the same order in which SetSuggested writes
// them; the comparison needs both to agree.
QString frmInvia_mdi::GetActual() const
{
    VBW_PROC(kObject, "GetActual");
    QStringList texts;
    for (int box : kPresetBoxes) {
        texts << m_txtSMTP[box]->text();
    }
    return SendPageRules::actualPreset(texts);
}

// Selects the preset that equals the boxes. The flag keeps cboSuggested_Click from taking this
// selection for the user's and writing the preset back into the boxes.
void frmInvia_mdi::CompareActualAndSuggested()
{
    VBW_PROC(kObject, "CompareActualAndSuggested");
    m_comparingSuggested = true;
    const int found = SendPageRules::matchingPreset(GetActual());
    // An answer of -1 passes the test and clears the selection; a preset number beyond the items
    // also ends as -1.
    m_cboSuggested->setCurrentIndex(found < m_cboSuggested->count() ? found : -1);
    m_comparingSuggested = false;
}

void frmInvia_mdi::cboSuggested_Click()
{
    VBW_PROC(kObject, "cboSuggested_Click");
    if (!m_comparingSuggested) {
        cmdSetSuggested_Click();
    }
}

// Shared by the hidden button and the combo. A cleared selection has index -1 and changes no box.
void frmInvia_mdi::cmdSetSuggested_Click()
{
    VBW_PROC(kObject, "cmdSetSuggested_Click");
    const int i = m_cboSuggested->currentIndex();
    if (i >= 0) {
        SetSuggested(i);
    }
}

// ---------------------------------------------------------------------------------------------
// Life cycle and the list picker

void frmInvia_mdi::PageActivated()
{
    VBW_PROC(kObject, "Form_Activate");
    // This block runs on the first activation only; what follows it runs each time the page comes
    // to the front.
    if (!m_pageActivated) {
        // What was changed before goes to the row first: the row is read again below.
        flushStore();
        {
            // With signals on, emptying the combo would run cboXMailer_Click and put -1 into the
            // holder.
            const QSignalBlocker block(m_cboXMailer);
            m_cboXMailer->clear();
            m_cboXMailer->addItem(SendTexts::text(SendTexts::XMailerNone));
            m_cboXMailer->addItem(SendTexts::text(SendTexts::XMailerOwn));
            m_cboXMailer->setCurrentIndex(-1);
        }
        // The row again after the combo was emptied, so the X-Mailer text comes back.
        loadRow(false);
        try {
            m_data.Refresh();
        } catch (const vdb::DbError&) {
        }
        Popola_cboList();
        m_picker.GetLastList();

        // A positive number in the holder selects Base64, any other number Quoted Printable.
        m_cboEncoding->setCurrentIndex(NumberText::read(m_txtEncoding->text()) > 0 ? 1 : 0);
        // Called directly because setCurrentIndex sends no signal when the index stays the same,
        // and the holder should hold a number in that case too.
        cboEncoding_Click();
        const double xm = NumberText::read(m_txtXmailer->text());
        // A stored -1 marks a custom text, which loadRow has just put back; selecting an item
        // would replace it. A number past the last item is ignored for the same reason.
        if (xm > -1) {
            const int n = NumberText::toInt32(xm).value_or(0);
            if (n < m_cboXMailer->count()) {
                m_cboXMailer->setCurrentIndex(n);
                cboXMailer_Click();
            }
        }
        const int type = std::clamp(int(NumberText::readInt32(m_txtDomainType->text()).value_or(0)), 0, 2);
        {
            // The type was read from the holder before this. With signals on, clearing the combo
            // would run the handler with index -1, which counts as type 0, and overwrite the
            // holder. The handler is called once by hand after the items are in.
            const QSignalBlocker block(m_cboDomainType);
            m_cboDomainType->clear();
            for (int id : {SendTexts::DomainLocal, SendTexts::DomainNone, SendTexts::DomainFree}) {
                m_cboDomainType->addItem(SendTexts::text(id));
            }
            m_cboDomainType->setCurrentIndex(type);
        }
        cboDomainType_Click();
        // The combos hold their items now.
        fitCaptions();
        // Set last, because cboXMailer_Change starts to update the holder from here on and needs
        // the items in place.
        m_pageActivated = true;
    }
    AggiornaDettaglioLista();
    AggiornaListaMittenti();
    // An empty setting means the pacing was never preset on this installation: the first preset is
    // applied and "-1" stored as a mark, so later activations leave the user's own pacing alone.
    if (Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), QStringLiteral("SuggestedSettings"))
            .isEmpty()) {
        SetSuggested(0);
        Module1::SaveSettingX(Module1::AppName, QStringLiteral("Main"), QStringLiteral("SuggestedSettings"),
            QStringLiteral("-1"));
    }
    SynchroList();
}

void frmInvia_mdi::Popola_cboList()
{
    VBW_PROC(kObject, "Popola_cboList");
    m_picker.fill();
    // With no entries there is no selection whose handling would refresh the buttons, so it is
    // done here.
    if (m_cboList->count() == 0) {
        updateButtons();
    }
}

// The picker has to take the selection first, since DataList_Reposition asks it for the selected
// id.
void frmInvia_mdi::cboList_Click()
{
    VBW_PROC(kObject, "cboList_Click");
    m_picker.takeSelection();
    DataList_Reposition();
    AggiornaDettaglioLista();
    updateButtons();
    // The focus moves on only when the user is working in this window, so a selection made by the
    // program on a hidden page does not take it.
    if (isVisible() && window()->isActiveWindow()) {
        m_txtSMTP[SmtpBox::Server]->setFocus();
    }
}

// Offers the list's own subscription address as sender. Returns without change when no list is
// selected, or when the row has not been read, since it could not tell then whether a sender is
// stored.
void frmInvia_mdi::DataList_Reposition()
{
    VBW_PROC(kObject, "DataList_Reposition");
    const int id = m_picker.selectedId();
    if (id <= 0 || !m_db || !m_rowRead) {
        return;
    }
    // The list's subscription address becomes the sender when none is stored.
    try {
        const QString a = Store::subscriptionAddress(*m_db, id).trimmed();
        // Both the stored sender and the one on screen must be blank, so neither a saved address
        // nor one just typed is replaced.
        if (!a.isEmpty() && m_baseline.value(QStringLiteral("sender")).toString().trimmed().isEmpty()
            && m_txtSMTP[SmtpBox::Sender]->text().trimmed().isEmpty()) {
            // Set through the combo, so the address takes the same way as typing: to the hidden
            // box, then to the buttons and the store.
            m_cboMittente->setEditText(a);
        }
    } catch (const vdb::DbError&) {
        // no subscription mailbox readable: the sender stays as it is
    }
}

void frmInvia_mdi::SynchroList()
{
    VBW_PROC(kObject, "SynchroList");
    m_picker.SynchroList();
}

// The page in front is the one whose object name, its page key, equals CurrentPageName.
bool frmInvia_mdi::isFront() const
{
    return CurrentPageName == objectName();
}

// A page that is not in front leaves the details alone and emits nothing.
void frmInvia_mdi::AggiornaDettaglioLista()
{
    VBW_PROC(kObject, "AggiornaDettaglioLista");
    if (!isFront()) {
        return;
    }
    const ListPicker::Details d = m_picker.writeDetails();
    Q_EMIT detailsWritten(d.list, d.count);
}

// Rebuilds the three drop-downs from the stored recent values without touching what the user has
// entered.
void frmInvia_mdi::AggiornaListaMittenti()
{
    VBW_PROC(kObject, "AggiornaListaMittenti");
    const struct
    {
        QComboBox* combo;
        bool name;
        bool reply;
    } combos[] = {
        {m_cboMittente, false, false}, {m_cboNomeMittente, true, false}, {m_cboReplyTo, false, true}};
    for (const auto& c : combos) {
        const QString kept = c.combo->currentText();
        const QString recent = Module1::MittentiRecenti(c.name, c.reply);
        // Clearing the combo with signals on would run comboToBox, empty the hidden box and ask
        // for a store of the empty sender. The kept text is put back before the signals return.
        const QSignalBlocker block(c.combo);
        c.combo->clear();
        // Splitting an empty text gives one empty part, which would show as a blank item.
        if (!recent.isEmpty()) {
            for (const QString& item : recent.split(QChar(Module1::RecentSeparator))) {
                c.combo->addItem(item);
            }
        }
        c.combo->setCurrentIndex(-1);
        c.combo->setEditText(kept);
    }
}

// Refreshes the list first, then the settings row, then the details shown for the chosen list.
void frmInvia_mdi::RefreshDb()
{
    VBW_PROC(kObject, "RefreshDb");
    Module1::AggiornaDataList(this);
    loadRow();
    AggiornaDettaglioLista();
}

void frmInvia_mdi::Redraw()
{
    VBW_PROC(kObject, "Redraw");
    Form_Resize();
}

void frmInvia_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

// ---------------------------------------------------------------------------------------------
// Layout and tabs

void frmInvia_mdi::fitCaptions()
{
    VBW_PROC(kObject, "fitCaptions");
    // The snapshot buttons keep their designed size and place (the layout puts them at the
    // right edge): a long caption takes two lines. The option combos and the DNS box grow into
    // the free room of their row; the box beside them gives up width on its left.
    CaptionFit::wrap(m_cmdTakeSnap);
    CaptionFit::wrap(m_cmdLoadSnap);
    const int gap = px(100);
    CaptionFit::grow(m_cboEncoding, nullptr, px(120), 0);
    CaptionFit::grow(m_cboXMailer, nullptr, px(120), 0);
    CaptionFit::grow(m_cboDomainType, m_txtSMTP[SmtpBox::HeloName], gap, px(1500));
    CaptionFit::grow(m_chkDNS, m_txtSMTP[SmtpBox::DnsServer], gap, px(1500));
    CaptionFit::grow(m_chkRetryDirect, nullptr, px(120), 0);
    CaptionFit::grow(m_chkRetrySmtp, nullptr, px(120), 0);
    // The pacing captions: their boxes and arrows move right, as far as the room before the
    // suggestions panel allows, by what the widest caption is missing.
    QWidget* pacing = m_picTab[SendTab::Pace];
    // The largest shortage among the captions. A caption with room to spare gives a negative
    // number, which the start value 0 outweighs.
    int missing = 0;
    const QList<QLabel*> captions = m_lblPacing;
    for (QLabel* l : captions) {
        missing = std::max(missing, CaptionFit::needed(l) - CaptionFit::available(l));
    }
    QWidget* suggestions = m_picSuggested;
    int arrowsRight = 0;
    for (UpDown* u : m_upDown) {
        arrowsRight = std::max(arrowsRight, u->x() + u->width());
    }
    // The shift stops 30 twips before the suggestions. In design units the arrows end at 4020 +
    // 255 = 4275 and the suggestions start at 4500, so there is room for 195: a shortage of 300 is
    // met with 195. On a second call the arrows already sit further right and only the rest of the
    // room is left.
    const int shift = std::min(missing, suggestions ? suggestions->x() - px(30) - arrowsRight : missing);
    if (shift > 0) {
        for (QLabel* l : captions) {
            l->resize(l->width() + shift, l->height());
        }
        // Direct children only, because parts inside the arrows or the suggestions panel move with
        // their parent. The position test picks the column of boxes and arrows between the
        // captions and the suggestions.
        for (QWidget* w : pacing->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<UpDown*>(w)) {
                if (w->x() < arrowsRight && w->x() > px(3000)) {
                    w->move(w->x() + shift, w->y());
                }
            }
        }
    }
}

// Lays the page out for its present width from right to left where needed, keeping the vertical
// positions. A page that is not in front returns at once; Redraw runs the same layout on request.
void frmInvia_mdi::Form_Resize()
{
    VBW_PROC(kObject, "Form_Resize");
    if (!isFront()) {
        return;
    }
    const int Wp = width();
    // The left edge of the list box serves as the margin for the whole page.
    const int M = m_cboList->x();
    const int C = m_cmdClear->width();
    m_imgBack->resize(Wp, m_imgBack->height());
    m_cboList->resize(std::max(0, Wp - 2 * M), m_cboList->height());

    // Three equal columns, five margins and the clear button share the width. With a width of 720,
    // a margin of 8 and a button of 25 each column gets 218, the columns start at 8, 234 and 460,
    // and the button at 687. A very narrow page gives 0 instead of a negative width.
    const int W3 = std::max(0, (Wp - 5 * M - C) / 3);
    m_cmdClear->move(Wp - M - C, m_cmdClear->y());
    const SmtpBox::Index senderBoxes[3] = {SmtpBox::Sender, SmtpBox::SenderName, SmtpBox::ReplyTo};
    QComboBox* senderCombos[3] = {m_cboMittente, m_cboNomeMittente, m_cboReplyTo};
    const SendCaption::Index senderLabels[3] = {
        SendCaption::Sender, SendCaption::SenderName, SendCaption::ReplyTo};
    for (int k = 0; k < 3; ++k) {
        const int left = (k + 1) * M + k * W3;
        QLineEdit* box = m_txtSMTP[senderBoxes[k]];
        // The hidden box follows its combo, so the two keep covering the same place.
        box->setGeometry(left, box->y(), W3, box->height());
        senderCombos[k]->setGeometry(left, senderCombos[k]->y(), W3, senderCombos[k]->height());
        QLabel* l = m_lblEtichetta.value(senderLabels[k]);
        l->setGeometry(left, l->y(), W3, l->sizeHint().height());
    }

    const int S = m_txtSMTP[SmtpBox::Server]->x();
    // The width from the server box to the right margin. The row is filled from the right: first
    // the SSL box, then the port beside it, and the server box takes what is left.
    const int Ws = std::max(0, Wp - M - S);
    m_chkSSL->move(S + Ws - m_chkSSL->width(), m_chkSSL->y());
    QLineEdit* port = m_txtSMTP[SmtpBox::Port];
    port->move(m_chkSSL->x() - port->width() - M, port->y());
    QLabel* portLabel = m_lblEtichetta.value(SendCaption::Port);
    portLabel->move(port->x(), portLabel->y());

    // The login boxes share the width with one margin between them, and the password box is
    // aligned to the right edge. For a width of 593 and a margin of 8 each gets 292, and the odd
    // pixel widens the gap to 9.
    const int Wu = std::max(0, (Ws - M) / 2);
    m_txtSMTP[SmtpBox::UserName]->setGeometry(
        S, m_txtSMTP[SmtpBox::UserName]->y(), Wu, m_txtSMTP[SmtpBox::UserName]->height());
    m_txtSMTP[SmtpBox::Password]->setGeometry(
        S + Ws - Wu, m_txtSMTP[SmtpBox::Password]->y(), Wu, m_txtSMTP[SmtpBox::Password]->height());
    const std::pair<SendCaption::Index, SmtpBox::Index> login[] = {
        {SendCaption::UserName, SmtpBox::UserName}, {SendCaption::Password, SmtpBox::Password}};
    for (const auto& [caption, box] : login) {
        // As tall as its line, also when the page is laid out before it is first shown (a label
        // keeps a widget's first height until then): a taller one reaches down over its box and
        // takes the clicks meant for it.
        QLabel* l = m_lblEtichetta.value(caption);
        l->setGeometry(m_txtSMTP[box]->x(), l->y(), Wu, l->sizeHint().height());
    }
    // Two margins are taken off, one on each side of the port, so the server box ends one margin
    // before it.
    m_txtSMTP[SmtpBox::Server]->resize(
        std::max(0, Ws - m_chkSSL->width() - port->width() - 2 * M), m_txtSMTP[SmtpBox::Server]->height());

    const int measured = m_lblSmtpTextLength->fontMetrics().horizontalAdvance(m_lblSmtpTextLength->text());
    const int wizardLeft = m_lblSmtpTextLength->x() + measured + px(1024);
    m_cmdKestrixSMTPWizard->move(wizardLeft, m_cmdKestrixSMTPWizard->y());
    m_imgHelpKestrixSMTPWizard->move(
        wizardLeft + m_cmdKestrixSMTPWizard->width() + px(64), m_imgHelpKestrixSMTPWizard->y());
    // The radio button reaches exactly to the wizard button, so it does not cover it and take its
    // clicks.
    m_optRelay[RouteButton::Relay]->resize(std::max(0, wizardLeft - m_optRelay[RouteButton::Relay]->x()),
        m_optRelay[RouteButton::Relay]->height());

    // One width serves for both snapshot buttons, which buildControls gives the same size.
    const int T = m_cmdTakeSnap->width();
    m_cmdTakeSnap->move(Wp - 2 * T - 2 * M, m_cmdTakeSnap->y());
    m_cmdLoadSnap->move(Wp - T - M, m_cmdLoadSnap->y());
    // The tab order follows the places of the widgets, so it is set again after they have moved.
    TabOrder::byPlace(this);
}

// Runs over all tabs, so exactly the one with this index ends up selected. The "Tag" value is what
// eventFilter reads to leave the selected tab's picture alone on hover.
void frmInvia_mdi::cmdTab_Click(int Index)
{
    VBW_PROC(kObject, "cmdTab_Click", VBW_ARG(Index));
    for (int i = 0; i < m_cmdTab.size(); ++i) {
        const bool selected = i == Index;
        m_cmdTab[i]->setProperty("Tag", selected ? QStringLiteral("1") : QStringLiteral("0"));
        setTabPicture(m_cmdTab[i], selected ? QStringLiteral("selected") : QStringLiteral("normal"));
        // A panel behind the selected one is disabled, so neither mouse nor keyboard reaches it.
        m_picTab[i]->setEnabled(selected);
        if (selected) {
            m_picTab[i]->raise();
        }
    }
    if (m_picDebug && m_picDebug->isVisible()) {
        m_picDebug->raise();
    }
}

void frmInvia_mdi::toggleDebug()
{
    m_picDebug->setVisible(!m_picDebug->isVisible());
    if (m_picDebug->isVisible()) {
        m_picDebug->raise();
    }
}

void frmInvia_mdi::raiseTestError()
{
#ifndef NDEBUG
    // Tries the error dialog: a run-time error of number 11 (division by zero) goes to the trap.
    VBW_PROC(kObject, "Form_KeyDown");
    VBW_TRAP(throw RuntimeError(11, QStringLiteral("Division by zero")));
#endif
}

// ---------------------------------------------------------------------------------------------
// Commands

bool frmInvia_mdi::altBodyEmpty() const
{
    // A composer page that is not open and a page without this interface both give null, and the
    // answer is then false, so no message about an empty text appears.
    auto* composer = dynamic_cast<IComposedMessage*>(
        PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Componi)));
    if (!composer) {
        return false;  // no composer page: there is nothing to judge
    }
    const QString text = composer->altBodyText();
    // Only spaces count as nothing; line breaks and tabs are content.
    int b = 0;
    // Moves both ends inwards over spaces and compares them. Three spaces or an empty text leave
    // both ends equal and count as empty; a line break between two spaces leaves one character and
    // does not.
    int e = int(text.size());
    while (b < e && text[b] == QLatin1Char(' ')) {
        ++b;
    }
    while (e > b && text[e - 1] == QLatin1Char(' ')) {
        --e;
    }
    return b == e;
}

void frmInvia_mdi::recordRecent()
{
    Module1::AggiungiMittente(m_txtSMTP[SmtpBox::Sender]->text(), m_txtSMTP[SmtpBox::SenderName]->text(),
        m_txtSMTP[SmtpBox::ReplyTo]->text());
    AggiornaListaMittenti();
}

// Checks the list and the composer first, so that a refused start neither ends a running test nor
// writes the row. Only then come the test's end, the store, the check for another mailing, the
// messages and the run itself.
void frmInvia_mdi::cmdInvia_Click()
{
    VBW_PROC(kObject, "cmdInvia_Click");
    if (m_cboList->count() == 0 || !m_data.hasCurrent()) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(0), QMessageBox::Ok, 0, this);
        return;
    }
    if (!m_picker.currentListIdForCommand()) {
        return;
    }
    // The run takes the composed message from the composer page.
    if (!dynamic_cast<IComposedMessage*>(
            PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Componi)))) {
        Texts::notAvailable(this);
        return;
    }
    // A connection test still under way ends here: its answer would come while the run is up
    // and put its box over the run's, and the run would wait behind it. The run's own
    // connections say what the test would have said.
    cancelTest();
    // The run reads the controls; the row is brought up to date as well.
    flushStore();
    // Checked before the messages and the reading of settings, so a user who cannot send at the
    // moment is told at once.
    if (Release2::SendingBusy()) {
        Release2::ProcessDbError(Release2::PseudoError::SendingBusy, 0);
        return;
    }
    Module1::SayMessage(98, Module1::Messaggio(98));
    // Tells the user that the alternative text is empty but does not stop the mailing.
    if (altBodyEmpty()) {
        Module1::SayMessage(99, Module1::Messaggio(99));
    }
    // The settings come from this page's controls, the chosen list and the composer's message
    // file; the run window takes the sending lock in one atomic try, shows the run and releases
    // the lock, whatever the outcome.
    const RunSettings settings = SendPageRun::LoadFromMainForms(this, RunKind::Interactive);
    // The last place where the start can be called off from here; nothing has been recorded as
    // recent yet.
    if (!RunTagCheck::confirm(settings, this)) {
        return;
    }
    const frmInviaSMTP::Result r = frmInviaSMTP::run(settings, this);
    // The sender goes into the recent values once the run has started, whatever its outcome. The
    // composer is told only when the run took place and has a mailing id.
    if (r.started) {
        recordRecent();
    }
    // The mailing holds the message now: the composer's autosave of it has done its work.
    if (r.ran && r.mailingId > 0) {
        // The composer is looked up again instead of keeping the pointer from the first check,
        // since the run window was open in between.
        if (auto* composer = dynamic_cast<IComposedMessage*>(
                PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Componi)))) {
            composer->messageSent();
        }
    }
}

void frmInvia_mdi::cmdSendLater_Click()
{
    VBW_PROC(kObject, "cmdSendLater_Click");
    if (m_cboList->count() == 0 || !m_data.hasCurrent()) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(0), QMessageBox::Ok, 0, this);
        return;
    }
    if (altBodyEmpty()) {
        Module1::SayMessage(99, Module1::Messaggio(99));
    }
    if (!g_windows.scheduleSend) {
        Texts::notAvailable(this);
        return;
    }
    // Brings the row up to date before the scheduler is called.
    flushStore();
    const QString tag = g_windows.scheduleSend(this);
    // An empty tag means nothing was scheduled: there is no message and the sender is not
    // recorded. The tag "nodate" selects its own text; otherwise the tag is shown in place of %2.
    if (!tag.isEmpty()) {
        QString t =
            tag == QLatin1String("nodate") ? Release2::MessaggioRel2(123) : Release2::MessaggioRel2(47);
        t.replace(QStringLiteral("%1"), m_data.name());
        t.replace(QStringLiteral("%2"), tag);
        DialogService::show(DialogService::Icon::Information, t, QMessageBox::Ok, 0, this);
        recordRecent();
    }
    // Called after each return from the scheduler, also when nothing was scheduled.
    if (g_windows.afterScheduleSend) {
        g_windows.afterScheduleSend(this);
    }
}

// One button starts and cancels the test; m_test being set tells which of the two a click means.
// The test uses the settings on screen, so nothing has to be stored beforehand.
void frmInvia_mdi::cmdTest_Click()
{
    VBW_PROC(kObject, "cmdTest_Click");
    if (m_test) {
        // The button cancels the test under way.
        cancelTest();
        return;
    }
    const SendSettings settings = sendSettings();
    ConnectionTest::Inputs in;
    in.server = settings.server;
    in.user = settings.userName;
    in.password = settings.password.open();
    in.ssl = settings.ssl;
    // A port that is empty or no number is passed on as 0.
    in.port = NumberText::readInt32(settings.port).value_or(0);
    in.auth = settings.authenticate;
    in.helo = GetDomain();
    m_test = new ConnectionTest(this);
    m_lblConnecting->setText(Module1::Messaggio(23));
    setCursor(Qt::BusyCursor);
    // Kept before the button takes its cancel caption; the finished handler and cancelTest both
    // put it back.
    m_testCaption = m_cmdTest->text();
    m_cmdTest->setText(Module1::IDE(59));
    // Needs m_test to be set already, since that keeps the button enabled as Cancel while the test
    // runs.
    updateButtons();
    connect(
        m_test, &ConnectionTest::finished, this, [this](bool passed, const QString& report, int reportText) {
            m_lblConnecting->clear();
            unsetCursor();
            m_cmdTest->setText(m_testCaption);
            if (m_test) {
                // The object is still sending this signal, so it is deleted later from the event
                // loop and not here.
                m_test->deleteLater();
            }
            // Cleared before the buttons are refreshed and before a dialog opens, so the button
            // again means "start" by the time the result is shown.
            m_test = nullptr;
            updateButtons();
            if (passed) {
                DialogService::show(
                    DialogService::Icon::Information, Module1::Messaggio(35), QMessageBox::Ok, 35, this);
            } else {
                DisplayError(report, reportText);
            }
            Q_EMIT connectionTestFinished(passed);
        });
    // Started after the connection is made, so a result that comes at once is not missed.
    m_test->start(in);
}

// Does nothing without a running test, so cmdInvia_Click can call it in any state. It undoes what
// cmdTest_Click changed on the page and reports the test as not passed, but shows no box.
void frmInvia_mdi::cancelTest()
{
    if (!m_test) {
        return;
    }
    m_test->cancel();
    m_test->deleteLater();
    m_test = nullptr;
    m_lblConnecting->clear();
    unsetCursor();
    m_cmdTest->setText(m_testCaption);
    updateButtons();
    Q_EMIT connectionTestFinished(false);
}

void frmInvia_mdi::DisplayError(const QString& report, int reportText)
{
    VBW_PROC(kObject, "DisplayError", VBW_ARG(reportText));
    // Nothing to say without a report (a test cancelled or ended without an error).
    if (report.isEmpty()) {
        return;
    }
    DialogService::show(DialogService::Icon::Warning, report, QMessageBox::Ok, reportText, this);
}

// Empties the drop-downs and the stored recent values but keeps the three texts in use. The
// signals are blocked so that the moment without text does not reach the hidden boxes and the row.
void frmInvia_mdi::cmdClear_Click()
{
    VBW_PROC(kObject, "cmdClear_Click");
    for (QComboBox* c : {m_cboMittente, m_cboNomeMittente, m_cboReplyTo}) {
        const QString kept = c->currentText();
        const QSignalBlocker block(c);
        c->clear();
        c->setCurrentIndex(-1);
        c->setEditText(kept);
    }
    Module1::ClearRecentSenders();
}

void frmInvia_mdi::cmdTakeSnap_Click()
{
    VBW_PROC(kObject, "cmdTakeSnap_Click");
    // The kind "snapsend" is the same one that cmdLoadSnap_Click asks for, so the two have to be
    // changed together.
    frmChooseSnapshotTitle::runFor(this, QStringLiteral("snapsend"), kSnapExclude);
}

void frmInvia_mdi::cmdLoadSnap_Click()
{
    VBW_PROC(kObject, "cmdLoadSnap_Click");
    frmChooseSnapshot::runFor(this, QStringLiteral("snapsend"));
}

// The set-up windows: a fresh one for every opening; what it hands back when it closes goes
// through the page's own change handling.
template <class Window> void frmInvia_mdi::openSetUp(Window& window)
{
    DialogService::instance().modalWindow(window);
    // An empty choice, as when the window hands nothing back, leaves the page as it is.
    if (const std::optional<ServerChoice>& chosen = window.chosen()) {
        applyServer(*chosen);
    }
}

// Sets the controls like a user would, so their handlers enable the login boxes, refresh the
// buttons and ask for the store. Route, direct retry and SSL are optional, and one that is not
// given keeps its present state.
void frmInvia_mdi::applyServer(const ServerChoice& c)
{
    VBW_PROC(kObject, "applyServer");
    // The server before its port, so the given port wins over one typed into the server text.
    if (c.relay) {
        m_optRelay[*c.relay ? RouteButton::Relay : RouteButton::Direct]->setChecked(true);
    }
    m_txtSMTP[SmtpBox::Server]->setText(c.server);
    m_txtSMTP[SmtpBox::Port]->setText(c.port);
    m_chkAuth->setChecked(c.authenticate);
    m_txtSMTP[SmtpBox::UserName]->setText(c.userName);
    m_txtSMTP[SmtpBox::Password]->setText(c.password);
    if (c.retryDirect) {
        m_chkRetryDirect->setChecked(*c.retryDirect);
    }
    if (c.ssl) {
        m_chkSSL->setChecked(*c.ssl);
    }
}

void frmInvia_mdi::cmdProfiles_Click()
{
    VBW_PROC(kObject, "cmdProfiles_Click");
    // What New from current copies: the server settings as the page shows them.
    const SendSettings s = sendSettings();
    SmtpProfileStore::Profile current;
    current.server = s.server;
    current.username = s.userName;
    current.password = s.password.open();
    current.port = s.port;
    current.auth = s.authenticate;
    current.ssl = s.ssl;
    // The window lives on the stack and openSetUp returns after it has closed, so its choice is
    // still valid when applyServer reads it. The two wizards below are opened in the same way.
    frmEditSMTPProfile window(this, nullptr, current);
    openSetUp(window);
}

void frmInvia_mdi::cmdKestrixSmtpWizard_Click()
{
    VBW_PROC(kObject, "cmdKestrixSmtpWizard_Click");
    frmKestrixPortWizard window(this);
    openSetUp(window);
}

void frmInvia_mdi::cmdSmtpWizard_Click()
{
    VBW_PROC(kObject, "cmdSmtpWizard_Click");
    frmPortWizard window(this);
    openSetUp(window);
}

void frmInvia_mdi::imgHelpSettings_Click()
{
    VBW_PROC(kObject, "imgHelpSettings_Click");
    // A desktop without a browser is said, with the address: the button never ends in nothing.
    DesktopOpen::openOrSay(Module1::HelpPath(QStringLiteral("velmora_messages_send.htm")), this);
}

void frmInvia_mdi::imgHelpKestrixSMTPWizard_Click()
{
    VBW_PROC(kObject, "imgHelpKestrixSMTPWizard_Click");
    DesktopOpen::openOrSay(Release2::RedirectPage(QStringLiteral("kestrixsmtpoffer")), this);
}
