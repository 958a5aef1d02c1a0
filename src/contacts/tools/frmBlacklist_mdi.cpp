/*
 * Shows two plain-text lists side by side and writes the user's changes back once typing pauses.
 * Each box has a dirty flag that its textChanged handler sets while also starting the save timer;
 * savePendingEdits is the one way to the store, from the timer, on hiding, on refresh in scheduler
 * mode and on destruction. Texts the page loads go through showLists, which masks those handlers.
 * A notepad button lends one box to m_editor, and the text it hands back enters the box and then
 * takes the same path as typing.
 */
#include <algorithm>

#include "frmBlacklist_mdi.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "BlacklistEditor.h"
#include "BlacklistStore.h"
#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "PageConnection.h"
#include "PageFrame.h"
#include "PageRegistry.h"
#include "SearchTexts.h"
#include "ShellGlobals.h"
#include "ShellIcons.h"
#include "SnapshotStore.h"
#include "StoreGlobals.h"
#include "TimerTurn.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"

namespace {

constexpr const char* kObject = "frmBlacklist_mdi";

using Shell::px;
// Turns widget pixels back into the layout's unit, 15 to the pixel, so 8 pixels give 120.
// Form_Resize calculates in this unit and converts with px() only when it sets a geometry.
constexpr int tw(int pixels)
{
    return pixels * 15;
}

// An empty caption leaves the button with its icon alone, as for the two notepad buttons; the
// snapshot buttons pass a text that stands beside the icon.
QToolButton* makeButton(
    QWidget* parent, const char* name, QStyle::StandardPixmap icon, const QString& caption)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(parent->style()->standardIcon(icon));
    if (!caption.isEmpty()) {
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    b->setAutoRaise(true);
    return b;
}

QTextEdit* makeBox(QWidget* parent, const char* name)
{
    auto* box = new QTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The lists are plain text: nothing pasted brings formatting along.
    box->setAcceptRichText(false);
    box->setLineWrapMode(QTextEdit::NoWrap);
    return box;
}

}  // namespace

void frmBlacklist_mdi::registerPage()
{
    PageRegistry::registerPage<frmBlacklist_mdi>(Shell::PageKey::Blacklist);
}

frmBlacklist_mdi::frmBlacklist_mdi(QWidget* parent, vdb::Database* db)
    : QWidget(parent)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(Shell::PageKey::Blacklist));
    setWindowTitle(QStringLiteral("#333"));
    setProperty("Tag", QStringLiteral("3735"));

    // Without list.db the page stays empty.
    m_db = m_connection.open(db);
    // When the database did not open, the store pointer stays null: readRow then does nothing, and
    // savePendingEdits returns false as soon as something has been typed.
    if (m_db) {
        m_dataBlackList = std::make_unique<BlacklistStore>(*m_db);
    }

    auto* frame = new PageFrame(this,
        {QStringLiteral("#68"), QStringLiteral("#333"),
            ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Blacklist))});
    m_imgBack = frame->band();
    m_image1 = frame->picture();
    m_label1 = frame->heading();
    m_label2 = frame->title();

    // Caption 334 stands over the addresses and 335 over the domains; both share one object name
    // and differ by the "index" property.
    for (int i = 0; i < 2; ++i) {
        m_lblEtichetta[i] = new QLabel(QStringLiteral("#%1").arg(334 + i), this);
        m_lblEtichetta[i]->setObjectName(QStringLiteral("lblEtichetta"));
        m_lblEtichetta[i]->setProperty("index", i);
        m_lblEtichetta[i]->setGeometry(px(i == 0 ? 120 : 2940), px(1020), px(2295), px(240));
    }
    m_txtAddresses = makeBox(this, "txtAddresses");
    m_txtAddresses->setGeometry(px(120), px(1260), px(2295), px(2055));
    m_txtDomains = makeBox(this, "txtDomains");
    m_txtDomains->setGeometry(px(2940), px(1260), px(2295), px(2055));

    m_cmdAddressesNotepad =
        makeButton(this, "cmdAddressesNotepad", QStyle::SP_FileDialogDetailedView, QString());
    m_cmdAddressesNotepad->setGeometry(px(2460), px(900), px(375), px(315));
    m_cmdAddressesNotepad->setToolTip(QStringLiteral("#336"));
    m_cmdDomainsNotepad = makeButton(this, "cmdDomainsNotepad", QStyle::SP_FileDialogDetailedView, QString());
    m_cmdDomainsNotepad->setGeometry(px(5280), px(900), px(375), px(315));
    m_cmdDomainsNotepad->setToolTip(QStringLiteral("#336"));
    m_cmdTakeSnap = makeButton(this, "cmdTakeSnap", QStyle::SP_DialogSaveButton, QStringLiteral(":63"));
    m_cmdTakeSnap->setGeometry(px(4440), px(240), px(1575), px(615));
    m_cmdLoadSnap = makeButton(this, "cmdLoadSnap", QStyle::SP_DialogOpenButton, QStringLiteral(":64"));
    m_cmdLoadSnap->setGeometry(px(6120), px(240), px(1575), px(615));

    // Each start() of a running single-shot timer begins the delay anew, so a burst of typing is
    // stored once: with keys at 0, 300 and 600 ms the write comes at about 1400 ms.
    m_saveTimer = new QTimer(this);
    m_saveTimer->setObjectName(QStringLiteral("tmrSave"));
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(SaveDelayMs);
    TimerTurn::connect(m_saveTimer, this, [this] { savePendingEdits(); });

    // An edit that comes while the question over edits not stored is up (the outside editor can
    // hand its text back then) waits for the answer like the others.
    connect(m_txtAddresses, &QTextEdit::textChanged, this, [this] {
        if (!m_showing) {
            m_addressesDirty = true;
            if (!m_askingToDrop)
                m_saveTimer->start();
        }
    });
    connect(m_txtDomains, &QTextEdit::textChanged, this, [this] {
        if (!m_showing) {
            m_domainsDirty = true;
            if (!m_askingToDrop)
                m_saveTimer->start();
        }
    });

    m_editor = new BlacklistEditor(this);
    connect(m_editor, &BlacklistEditor::edited, this, [this](const QString& text) {
        // The signal carries only the text, so m_editedBox tells which list it belongs to. It is
        // null when no edit is under way, and a text arriving then is dropped.
        if (m_editedBox) {
            // Like typing: the box changes and the edit is stored after the usual delay. A text
            // that came back unchanged is no edit.
            if (m_editedBox->toPlainText() != text) {
                // This works although the box is read-only at the time, since that bars only the
                // user's input. The textChanged it emits sets the dirty flag and starts the timer.
                m_editedBox->setPlainText(text);
            }
        }
    });
    connect(m_editor, &BlacklistEditor::ended, this, [this] { editorEnded(); });

    connect(m_cmdAddressesNotepad, &QToolButton::clicked, this, [this] { cmdAddressesNotepad_Click(); });
    connect(m_cmdDomainsNotepad, &QToolButton::clicked, this, [this] { cmdDomainsNotepad_Click(); });
    connect(m_cmdTakeSnap, &QToolButton::clicked, this, [this] { cmdTakeSnap_Click(); });
    connect(m_cmdLoadSnap, &QToolButton::clicked, this, [this] { cmdLoadSnap_Click(); });

    Module1::LoadIDE(this);
    // Sized after LoadIDE, when the captions have been dealt with; Form_Resize later uses the
    // width found here to place the snapshot buttons.
    m_cmdTakeSnap->adjustSize();
    m_cmdLoadSnap->adjustSize();
    m_label1->adjustSize();
    m_label2->adjustSize();
    // Last, because showLists needs both boxes and the save timer to exist.
    readRow();
}

frmBlacklist_mdi::~frmBlacklist_mdi()
{
    VBW_PROC(kObject, "Form_Unload");
    // Runs in the destructor's body, where the store and the child boxes still exist; the members
    // go after it, and the children in the QWidget destructor.
    savePendingEdits();
}

// The constructor sets the object name to the page key, which is what CurrentPageName is compared
// with; renaming the object would stop the layout from ever running.
bool frmBlacklist_mdi::isFront() const
{
    return CurrentPageName == objectName();
}

// ---------------------------------------------------------------------------------------------
// The stored row

void frmBlacklist_mdi::showLists(const QString& addresses, const QString& domains)
{
    // The flag must be up before the first setPlainText, as textChanged arrives during that call.
    // Edits still pending are discarded here together with their timer, so RefreshDb and
    // PageActivated deal with them before they get this far.
    m_showing = true;
    m_txtAddresses->setPlainText(addresses);
    m_txtDomains->setPlainText(domains);
    m_showing = false;
    m_addressesDirty = false;
    m_domainsDirty = false;
    m_saveTimer->stop();
}

// Boxes and dirty flags change only after read() has succeeded; when it throws, the page keeps
// showing what it had.
void frmBlacklist_mdi::readRow()
{
    if (!m_dataBlackList) {
        return;
    }
    try {
        const BlacklistStore::Lists lists = m_dataBlackList->read();
        showLists(lists.addresses, lists.domains);
    } catch (const vdb::DbError& e) {
        if (!SchedulerMode) {
            DialogService::show(DialogService::Icon::Warning,
                SearchTexts::text(SearchTexts::BlacklistReadFailed, e.text()), QMessageBox::Ok,
                SearchTexts::BlacklistReadFailed, this);
        }
    }
}

bool frmBlacklist_mdi::savePendingEdits()
{
    // A call may come before the timer is due, for instance from hideEvent; stopping it keeps the
    // same edit from being stored a second time.
    m_saveTimer->stop();
    if (!hasPendingEdits()) {
        return true;
    }
    if (!m_dataBlackList) {
        return false;
    }
    // nullopt stands for "not edited". A box the user has emptied gives an optional that holds an
    // empty text, so clearing a list counts as a change. Both texts are taken before the write, to
    // be compared with the boxes afterwards.
    const std::optional<QString> addresses =
        m_addressesDirty ? std::optional<QString>(m_txtAddresses->toPlainText()) : std::nullopt;
    const std::optional<QString> domains =
        m_domainsDirty ? std::optional<QString>(m_txtDomains->toPlainText()) : std::nullopt;
    try {
        m_dataBlackList->write(addresses, domains);
    } catch (const vdb::DbError& e) {
        if (!SchedulerMode) {
            DialogService::show(DialogService::Icon::Warning,
                SearchTexts::text(SearchTexts::BlacklistSaveFailed, e.text()), QMessageBox::Ok,
                SearchTexts::BlacklistSaveFailed, this);
        }
        // The flags stay set but the timer stays stopped, so a lasting error does not bring up a
        // message every 800 ms; the next edit or the next call tries again.
        return false;
    }
    // Typing that came while the row was written stays pending: compare with what was stored.
    m_addressesDirty = addresses && m_txtAddresses->toPlainText() != *addresses;
    m_domainsDirty = domains && m_txtDomains->toPlainText() != *domains;
    // False also after a successful write when a box that was written has changed since.
    return !hasPendingEdits();
}

// ---------------------------------------------------------------------------------------------
// Page protocol

void frmBlacklist_mdi::RefreshDb()
{
    VBW_PROC(kObject, "RefreshDb");
    if (hasPendingEdits()) {
        if (SchedulerMode) {
            // Nobody to ask: what the user typed is kept, then the row is read again.
            if (!savePendingEdits()) {
                // Reading on after a failed store would put the old row over the typed text.
                return;
            }
        } else {
            // The edits wait for the answer: stored while the question is up, they would go over
            // the row the user is being asked to read again.
            m_saveTimer->stop();
            m_askingToDrop = true;
            const auto answer = DialogService::show(DialogService::Icon::Question,
                SearchTexts::text(SearchTexts::BlacklistDropEdits), QMessageBox::Yes | QMessageBox::No,
                SearchTexts::BlacklistDropEdits, this);
            m_askingToDrop = false;
            // Any answer but Yes keeps the edits: the row is not read, and the full save delay
            // starts again from here.
            if (answer != QMessageBox::Yes) {
                m_saveTimer->start();
                return;
            }
        }
    }
    readRow();
}

void frmBlacklist_mdi::Redraw()
{
    VBW_PROC("frmBlacklist_mdi", "Redraw");
    Form_Resize();
}

// The constructor has already read the row; the first activation reads it once more to take in
// changes made since. Pending edits rule that out, because readRow would replace them, and as
// m_activated is set before the check the second reading is not made up for later.
void frmBlacklist_mdi::PageActivated()
{
    VBW_PROC("frmBlacklist_mdi", "PageActivated");
    AggiornaDettaglioLista();
    if (!m_activated) {
        m_activated = true;
        if (!hasPendingEdits()) {
            readRow();
        }
    }
}

void frmBlacklist_mdi::AggiornaDettaglioLista()
{
    VBW_PROC("frmBlacklist_mdi", "AggiornaDettaglioLista");
    // The main window may not exist; the signal below goes out in either case.
    if (MDIForm1* main = MDIForm1::instance()) {
        main->WriteDetails(QString(), QString());
        main->WriteExtendedDetails(QString(), QString());
    }
    Q_EMIT detailsWritten(QString(), QString());
}

void frmBlacklist_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmBlacklist_mdi::hideEvent(QHideEvent* event)
{
    // Leaving the page stores what was typed on it.
    savePendingEdits();
    QWidget::hideEvent(event);
}

// Divides the page between the two boxes, with the left edge of txtAddresses as the margin on all
// sides and between them. For a page 800 pixels wide and a left edge of 8: m is 120, W is 12000, w
// is (12000 - 360) / 2 = 5820, and the second box begins at 240 + 5820 = 6060, which is pixel 404.
void frmBlacklist_mdi::Form_Resize()
{
    VBW_PROC("frmBlacklist_mdi", "Form_Resize");
    if (!isFront()) {
        return;  // laid out when the shell brings the page to the front
    }
    const int m = tw(m_txtAddresses->x());
    const int W = tw(width());
    const int H = tw(height());
    m_imgBack->resize(width(), m_imgBack->height());
    const int w = (W - 3 * m) / 2;
    const int h = H - m - tw(m_txtAddresses->y());
    // On a page too small for them the boxes, captions and buttons keep their last places; the
    // band at the top has already been stretched.
    if (w <= 0 || h <= 0) {
        return;
    }
    m_txtAddresses->resize(px(w), px(h));
    m_txtDomains->setGeometry(px(2 * m + w), m_txtAddresses->y(), px(w), px(h));
    // Each caption ends where the notepad button at the right end of its row begins.
    const int captionW = std::max(0, px(w) - m_cmdAddressesNotepad->width() - px(60));
    // With a box of 388 pixels, a button of 25 and a gap of 4, the caption gets 359. The floor of
    // 0 keeps a narrow page from producing a negative width.
    m_lblEtichetta[0]->setGeometry(
        m_txtAddresses->x(), m_lblEtichetta[0]->y(), captionW, m_lblEtichetta[0]->height());
    m_lblEtichetta[1]->setGeometry(
        m_txtDomains->x(), m_lblEtichetta[1]->y(), captionW, m_lblEtichetta[1]->height());
    // The buttons are set flush with the right edge of their boxes, so this has to follow the new
    // box geometry.
    m_cmdAddressesNotepad->move(
        m_txtAddresses->x() + m_txtAddresses->width() - m_cmdAddressesNotepad->width(),
        m_cmdAddressesNotepad->y());
    m_cmdDomainsNotepad->move(
        m_txtDomains->x() + m_txtDomains->width() - m_cmdDomainsNotepad->width(), m_cmdDomainsNotepad->y());
    // Counted back from the right edge, with the width of cmdTakeSnap serving for both: for W
    // 12000, snapW 1500 and m 120 the buttons begin at 8760 and 10380.
    const int snapW = tw(m_cmdTakeSnap->width());
    m_cmdTakeSnap->move(px(W - 2 * snapW - 2 * m), m_cmdTakeSnap->y());
    m_cmdLoadSnap->move(px(W - snapW - m), m_cmdLoadSnap->y());
}

// ---------------------------------------------------------------------------------------------
// Commands

void frmBlacklist_mdi::cmdAddressesNotepad_Click()
{
    VBW_PROC("frmBlacklist_mdi", "cmdAddressesNotepad_Click");
    editInEditor(m_txtAddresses);
}

void frmBlacklist_mdi::cmdDomainsNotepad_Click()
{
    VBW_PROC("frmBlacklist_mdi", "cmdDomainsNotepad_Click");
    editInEditor(m_txtDomains);
}

void frmBlacklist_mdi::editInEditor(QTextEdit* box)
{
    // There is one editor for both lists, so a second request is ignored until the first has
    // ended.
    if (m_editor->running()) {
        return;
    }
    // The box is noted and locked before start(), so the edited and ended handlers find it even if
    // they run before start() returns.
    m_editedBox = box;
    m_cmdAddressesNotepad->setEnabled(false);
    m_cmdDomainsNotepad->setEnabled(false);
    // While an outside editor has the list, typing in the box would be lost when it comes back.
    box->setReadOnly(true);
    m_editor->start(box->toPlainText(), this);
}

// Undoes what editInEditor locked. It does not touch the text, which has come through the edited
// signal if at all, and clearing m_editedBox cuts the link to the box until the next start.
void frmBlacklist_mdi::editorEnded()
{
    if (m_editedBox) {
        m_editedBox->setReadOnly(false);
    }
    m_editedBox = nullptr;
    m_cmdAddressesNotepad->setEnabled(true);
    m_cmdDomainsNotepad->setEnabled(true);
}

void frmBlacklist_mdi::cmdTakeSnap_Click()
{
    VBW_PROC(kObject, "cmdTakeSnap_Click");
    // The same "snapblack" as in cmdLoadSnap_Click; the two have to be changed together.
    frmChooseSnapshotTitle::runFor(this, QStringLiteral("snapblack"), QString());
}

void frmBlacklist_mdi::cmdLoadSnap_Click()
{
    VBW_PROC(kObject, "cmdLoadSnap_Click");
    frmChooseSnapshot::runFor(this, QStringLiteral("snapblack"));
}
