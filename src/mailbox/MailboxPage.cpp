/*
 * Edits the mailbox row of the list chosen in the picker, tests its login and starts its download.
 * Picking a list writes what is pending for the old one, then fills the boxes from the new row; a
 * change in a box goes back to the row through a delayed write. m_loading is set while the boxes
 * are being filled, so that filling them is not taken for editing. Code that moves to another list
 * or hands the row to another window calls flushChanges first. Tests and downloads take their
 * settings from the boxes, not from the row.
 */
#include "MailboxPage.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>

#include "CaptionFit.h"
#include "Database.h"
#include "DbConnections.h"
#include "DialogService.h"
#include "DelayedStore.h"
#include "ErrorTrap.h"
#include "ListDataSource.h"
#include "ListPickerPanel.h"
#include "LoadIDE.h"
#include "MailboxErrors.h"
#include "Messages.h"
#include "PageFrame.h"
#include "Pop3Client.h"
#include "SecretBox.h"
#include "SelectOnFocus.h"
#include "TabOrder.h"
#include "ServerAddress.h"
#include "ShellIcons.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"
#include "frmDownloadPOP3.h"
#include "frmEditPop3Profile.h"

namespace {

constexpr int px(int twips)
{
    return Shell::px(twips);
}

QRect pxRect(const QRect& twips)
{
    return QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
}

}  // namespace

MailboxPage::MailboxPage(const Design& d, QWidget* parent, vdb::Database* db)
    : QWidget(parent)
    , m_object(d.key)
    , m_table(QString::fromLatin1(d.table))
    , m_timeoutAsTyped(d.timeoutAsTyped)
    , m_db(db)
{
    VBW_PROC(m_object, "Form_Load");
    name(this, d.key, d.title, d.tag);
    m_db = listDb(m_db, m_ownDb);

    // The heading shows the page's own picture, the one of its line in the navigation bar.
    m_imgBack =
        (new PageFrame(this, {QStringLiteral("#68"), d.title, ShellIcons::icon(QString::fromLatin1(d.key))}))
            ->band();
    QFont bold = font();
    bold.setBold(true);
    m_cmdTakeSnap = new QPushButton(QStringLiteral(":63"), this);
    m_cmdTakeSnap->setObjectName(QStringLiteral("cmdTakeSnap"));
    m_cmdLoadSnap = new QPushButton(QStringLiteral(":64"), this);
    m_cmdLoadSnap->setObjectName(QStringLiteral("cmdLoadSnap"));

    m_picker = new ListPickerPanel(
        this, d.lastListSetting, QStringLiteral("#181"), [this] { return m_db; }, this);
    m_picker->move(px(120), px(d.pickerTop));
    forwardTo(m_picker, m_object);
    connect(m_picker, &ListPickerPanel::listChanged, this, [this](int id) { DataList_Reposition(id); });
    connect(m_picker, &ListPickerPanel::detailsWritten, this, &MailboxPage::detailsWritten);

    auto* label3 = new QLabel(d.heading, this);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setFont(bold);
    label3->move(px(120), px(d.headingTop));
    m_cmdProfiles = new QPushButton(this);
    m_cmdProfiles->setObjectName(QStringLiteral("cmdProfiles"));
    m_cmdProfiles->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_cmdProfiles->setGeometry(pxRect(d.profiles));
    m_cmdProfiles->setToolTip(Release2::MessaggioRel2(23));

    // The boxes stand in the order of the first six columns loadRow selects: address, server,
    // username, password, timeout, portnumber. The rest of the page addresses them by that index,
    // so box 4 is the time-out and box 5 the port.
    const int labels[6] = {31, 195, 124, 123, 119, 546};
    for (int i = 0; i < 6; ++i) {
        const QRect box = d.boxes[i];
        auto* lbl = new QLabel(QStringLiteral("#%1").arg(labels[i]), this);
        lbl->setObjectName(QStringLiteral("lblEtichetta"));
        lbl->setProperty("index", i);
        lbl->move(px(box.x()), px(box.y() - 240));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("txtPOP3"));
        edit->setProperty("index", i);
        edit->setGeometry(pxRect(box));
        edit->installEventFilter(this);
        m_txtPOP3.push_back(edit);
        connect(edit, &QLineEdit::textChanged, this, [this, i] { txtPOP3_Change(i); });
    }
    m_txtPOP3[3]->setEchoMode(QLineEdit::Password);
    m_txtPOP3[4]->setAlignment(Qt::AlignRight);
    m_upDown = new QSpinBox(this);
    m_upDown->setObjectName(QStringLiteral("UpDown"));
    m_upDown->setProperty("index", 0);
    m_upDown->setRange(d.upDownMin, d.upDownMax);
    m_upDown->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_upDown->setGeometry(pxRect(d.upDown));
    // While loadRow runs, the spin box must not write into the time-out box: a stored 0 held to a
    // minimum of 1 would replace the stored text by "1".
    connect(m_upDown, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_loading)
            m_txtPOP3[4]->setText(QString::number(v));
    });

    m_chkSSL = addCheck("chkSSL", QStringLiteral("#358"), d.ssl);
    m_cmdTest = new QPushButton(QStringLiteral("#115"), this);
    m_cmdTest->setObjectName(QStringLiteral("cmdTest"));
    m_cmdTest->setGeometry(pxRect(d.test));
    m_lblConnecting = new QLabel(this);
    m_lblConnecting->setObjectName(QStringLiteral("lblConnecting"));
    m_lblConnecting->setGeometry(pxRect(d.connecting));
    m_chkSaveMessages = addCheck("chkSaveMessages", QStringLiteral("#190"), d.save);
    m_chkKeepUnrecognized = addCheck("chkKeepUnrecognized", d.keepUnrecognizedCaption, d.keepUnrecognized);
    m_cmdPOP3 = new QPushButton(QStringLiteral("#191"), this);
    m_cmdPOP3->setObjectName(QStringLiteral("cmdPOP3"));
    m_cmdPOP3->setGeometry(pxRect(d.download));
    auto* lblReset = new QLabel(
        QStringLiteral("(Shift + CTRL + R resets the cache of already downloaded messages)"), this);
    lblReset->setObjectName(QStringLiteral("lblReset"));
    lblReset->setStyleSheet(QStringLiteral("color: grey"));
    lblReset->move(px(d.reset.x()), px(d.reset.y()));

    m_delayedWrite = new DelayedStore(
        d.writeDelayMs, [this] { DataToDb(); }, this);

    connect(m_chkSSL, &QCheckBox::clicked, this, [this] { writeSoon(); });
    connect(m_chkKeepUnrecognized, &QCheckBox::clicked, this, [this] { writeSoon(); });
    // This one listens to toggled, not clicked, so that the state of the dependent check box also
    // follows when loadRow or another caller sets the box by code. writeSoon ignores the signal
    // during a load.
    connect(m_chkSaveMessages, &QCheckBox::toggled, this, [this] {
        writeSoon();
        m_chkKeepUnrecognized->setEnabled(m_txtPOP3[0]->isEnabled() && !m_chkSaveMessages->isChecked());
    });
    connect(m_cmdTest, &QPushButton::clicked, this, [this] { cmdTest_Click(); });
    connect(m_cmdPOP3, &QPushButton::clicked, this, [this] { cmdPOP3_Click(); });
    connect(m_cmdProfiles, &QPushButton::clicked, this, [this] {
        VBW_PROC(m_object, "cmdProfiles_Click");
        // Pending edits reach the row before the dialog opens, and what changed in the page's
        // boxes while it was open is written as soon as it closes.
        flushChanges();
        frmEditPop3Profile dlg(this, m_helperDb);
        dlg.SetForm(this);
        DialogService::instance().modalWindow(dlg);
        flushChanges();
    });
    const QString snapTable = d.snapshotTable;
    const QString exclusion = d.snapshotExclusion;
    connect(m_cmdTakeSnap, &QPushButton::clicked, this, [this, snapTable, exclusion] {
        VBW_PROC(m_object, "cmdTakeSnap_Click");
        frmChooseSnapshotTitle::runFor(this, snapTable, exclusion);
    });
    connect(m_cmdLoadSnap, &QPushButton::clicked, this, [this, snapTable] {
        VBW_PROC(m_object, "cmdLoadSnap_Click");
        frmChooseSnapshot::runFor(this, snapTable);
        // The row is written at once and whole after the snapshot window closes, so a delayed
        // write still waiting has nothing left to do and is stopped.
        m_delayedWrite->stop();
        DataToDb();
    });
    m_picker->setFocusControl(m_txtPOP3[0]);
    m_picker->cboList()->installEventFilter(this);
}

// The order matters: txtPOP3_LostFocus may change the address, which asks for a delayed write, and
// flushChanges then carries it out while the boxes and the database pointer still exist.
MailboxPage::~MailboxPage()
{
    VBW_PROC(m_object, "Form_Unload");
    m_picker->SaveLastList();
    txtPOP3_LostFocus();
    flushChanges();
}

QCheckBox* MailboxPage::addCheck(const char* name, const QString& caption, const QRect& twips)
{
    auto* c = new QCheckBox(caption, this);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(pxRect(twips));
    c->installEventFilter(this);
    return c;
}

// Gives the time-out in the form the page's table keeps: the text as typed, cut at 255 characters,
// or its leading number. ensureRows uses it too, so a row made by default has the same form as an
// edited one.
QVariant MailboxPage::storedTimeout(const QString& typed) const
{
    if (m_timeoutAsTyped)
        return typed.left(255);
    return frmDownloadPOP3::leadingNumber(typed);
}

// Options are told apart by their place in m_options: loadRow reads option k from column 9 + k. So
// they have to be added before the first row is loaded. The column name goes into the SQL text as
// it is and must be a fixed name of the table. The box also joins m_listInputs, to be enabled and
// disabled with the others.
void MailboxPage::addOption(const char* column, QCheckBox* box)
{
    m_options.push_back({QString::fromLatin1(column), box});
    m_listInputs.push_back(box);
    connect(box, &QCheckBox::clicked, this, [this] { writeSoon(); });
}

// To be called when the page's widgets are all made, since it works on the children it finds: a
// label added later is not sized, nor is a later widget placed in the tab order. The connecting
// label keeps its design size, because it is empty now and would shrink to nothing. The inputs
// stay disabled until a row is loaded.
void MailboxPage::finishLoad()
{
    Module1::LoadIDE(this);
    for (QLabel* l : findChildren<QLabel*>()) {
        if (!l->wordWrap() && l != m_lblConnecting && l->pixmap().isNull())
            l->adjustSize();
    }
    CaptionFit::widen(m_chkSSL);
    TabOrder::byPlace(this);
    setInputsEnabled(false);
    updateButtons();
}

// Pending edits are written first, while m_listId still names the list they belong to; refreshing
// the picker may move it to another list.
void MailboxPage::RefreshDb()
{
    VBW_PROC(m_object, "RefreshDb");
    flushChanges();
    m_picker->RefreshDb();
}

// Makes up for a resize that Form_Resize skipped because another page was the current one.
void MailboxPage::Redraw()
{
    VBW_PROC(m_object, "Redraw");
    Form_Resize();
}

void MailboxPage::PageActivated()
{
    VBW_PROC(m_object, "Form_Activate");
    ensureRows();
    m_picker->activate();
}

// Adds only the rows that are missing, so it can be repeated at each activation and list change. A
// list created since the last call gets its row here, before loadRow looks for it; without one its
// boxes would stay disabled.
void MailboxPage::ensureRows()
{
    VBW_PROC(m_object, "DataList_Reposition");
    if (!m_db)
        return;
    // Every list has its mailbox row (time-out 30, kept on the server); ID 0 never.
    VBW_TRAP(m_db->exec(
        QStringLiteral("INSERT INTO %1 (listID, timeout, save) SELECT ID, ?, 1 FROM lists WHERE ID > 0"
                       " AND NOT EXISTS (SELECT 1 FROM %1 AS m WHERE m.listID = lists.ID)")
            .arg(m_table),
        {storedTimeout(QStringLiteral("30"))}));
}

// The first two calls work for the list being left and must come before m_listId changes,
// otherwise its texts would be written into the new list's row. An m_listId of 0 means no list,
// and then nothing is read or written.
void MailboxPage::DataList_Reposition(int listID)
{
    VBW_PROC(m_object, "DataList_Reposition");
    txtPOP3_LostFocus();
    flushChanges();
    m_listId = listID > 0 ? listID : 0;
    ensureRows();
    loadRow();
    listShown();
}

// The state of box 0 also serves as the sign that a row is loaded: DataToDb writes nothing while
// it is disabled. The box for unrecognized messages needs more than `on`: it has a meaning only
// when messages are not all kept on the server.
void MailboxPage::setInputsEnabled(bool on)
{
    VBW_PROC(m_object, "DataList_Reposition");
    for (int i = 0; i <= 5; ++i)
        m_txtPOP3[size_t(i)]->setEnabled(on);
    for (QWidget* w : {static_cast<QWidget*>(m_upDown), static_cast<QWidget*>(m_chkSaveMessages),
             static_cast<QWidget*>(m_chkSSL)})
        w->setEnabled(on);
    for (QWidget* w : m_listInputs)
        w->setEnabled(on);
    m_chkKeepUnrecognized->setEnabled(on && !m_chkSaveMessages->isChecked());
}

// Collects the row in local values first and fills the widgets afterwards, with m_loading set
// throughout. When there is no row, the defaults are shown: empty texts, and messages kept on the
// server.
void MailboxPage::loadRow()
{
    VBW_PROC(m_object, "DataList_Reposition");
    m_loading = true;
    QString values[6];
    bool ssl = false, save = true, keep = false;
    std::vector<bool> options(m_options.size(), false);
    bool found = false;
    if (m_db && m_listId > 0) {
        QString sql =
            QStringLiteral("SELECT address, server, username, password, timeout, portnumber, SSL, save,"
                           " keepunrecognized");
        // The nine fixed columns are numbers 0 to 8, so the first option is read as column 9 and
        // the second as column 10. A fixed column added above moves the options and needs the 9
        // below changed with it.
        for (const Option& o : m_options)
            sql += QStringLiteral(", ") + o.column;
        sql += QStringLiteral(" FROM %1 WHERE listID = ? ORDER BY rowid LIMIT 1").arg(m_table);
        VBW_TRAP({
            vdb::Statement st = m_db->prepare(sql);
            st.bind(1, m_listId);
            if (st.next()) {
                found = true;
                for (int i = 0; i < 6; ++i)
                    values[i] = st.text(i);
                ssl = st.integer(6) != 0;
                save = st.integer(7) != 0;
                keep = st.integer(8) != 0;
                for (size_t k = 0; k < m_options.size(); ++k)
                    options[k] = st.integer(int(9 + k)) != 0;
            }
        });
        QString clear;
        // Three cases: a protected password that opens is shown in clear behind the password echo;
        // one that does not open leaves the box empty; a value that is not in the protected form
        // stays as it was read, and the next write stores it protected.
        if (found && !values[3].isEmpty() && SecretBox::forDataFolder().unprotect(values[3], &clear))
            values[3] = clear;
        else if (found && SecretBox::isProtected(values[3]))
            values[3].clear();  // a password that cannot be opened is never shown protected
    }
    for (int i = 0; i < 6; ++i)
        m_txtPOP3[size_t(i)]->setText(values[i]);
    // Only the spin box is held to its range. The text box keeps the stored time-out as it is,
    // even outside that range.
    m_upDown->setValue(
        qBound(m_upDown->minimum(), frmDownloadPOP3::leadingNumber(values[4]), m_upDown->maximum()));
    m_chkSSL->setChecked(ssl);
    m_chkSaveMessages->setChecked(save);
    m_chkKeepUnrecognized->setChecked(keep);
    for (size_t k = 0; k < m_options.size(); ++k)
        m_options[k].box->setChecked(options[k]);
    // Without a row the boxes are disabled, which also keeps DataToDb from writing the defaults
    // shown. m_loading is cleared only after this, when no more signals come from the filling.
    setInputsEnabled(found);
    m_loading = false;
    updateButtons();
}

// A page whose design gives a delay of 0 or less writes at each change; the others leave it to the
// delayed write, so that typing a word is not one UPDATE for each key.
void MailboxPage::writeSoon()
{
    if (m_loading)
        return;
    if (m_delayedWrite->delayMs() <= 0)
        DataToDb();
    else
        m_delayedWrite->start();
}

void MailboxPage::flushChanges()
{
    VBW_PROC(m_object, "DataToDb");
    m_delayedWrite->flush();
}

// Writes the whole row from the boxes, whichever of them changed. It does nothing during a load,
// without a list, or when no row was found for it.
void MailboxPage::DataToDb()
{
    VBW_PROC(m_object, "DataToDb");
    if (m_loading || !m_db || m_listId <= 0 || !m_txtPOP3[0]->isEnabled())
        return;
    const QString password = m_txtPOP3[3]->text();
    QString stored;
    // An empty password needs no protection and is stored empty. If protecting a filled one fails,
    // protectedOk stays false, the column is left out of the UPDATE and the row keeps the password
    // it had.
    bool protectedOk = password.isEmpty();
    if (!protectedOk)
        protectedOk = SecretBox::forDataFolder().protect(password, &stored);
    // The values are bound by position, so each push_back below must follow the order of the
    // question marks in the SQL: the password comes fourth when it is written, otherwise the
    // time-out takes that place.
    std::vector<QVariant> values{
        m_txtPOP3[0]->text().left(255), m_txtPOP3[1]->text().left(255), m_txtPOP3[2]->text().left(255)};
    QString sql = QStringLiteral("UPDATE %1 SET address = ?, server = ?, username = ?, ").arg(m_table);
    if (protectedOk) {
        // A password is kept only in its protected form; never in the clear.
        sql += QStringLiteral("password = ?, ");
        values.push_back(stored);
    }
    sql += QStringLiteral("timeout = ?, portnumber = ?, SSL = ?, save = ?, keepunrecognized = ?");
    values.push_back(storedTimeout(m_txtPOP3[4]->text()));
    values.push_back(m_txtPOP3[5]->text().left(255));
    values.push_back(m_chkSSL->isChecked() ? 1 : 0);
    values.push_back(m_chkSaveMessages->isChecked() ? 1 : 0);
    values.push_back(m_chkKeepUnrecognized->isChecked() ? 1 : 0);
    for (const Option& o : m_options) {
        sql += QStringLiteral(", ") + o.column + QStringLiteral(" = ?");
        values.push_back(o.box->isChecked() ? 1 : 0);
    }
    sql += QStringLiteral(" WHERE listID = ?");
    values.push_back(m_listId);
    VBW_TRAP(m_db->exec(sql, values));
}

// Address, server, user and password must hold more than blanks; time-out and port may be empty. A
// running test disables only its own button, since a click on the download button ends the test
// itself.
void MailboxPage::updateButtons()
{
    bool filled = true;
    for (int i = 0; i <= 3; ++i)
        filled = filled && !m_txtPOP3[size_t(i)]->text().trimmed().isEmpty();
    m_cmdPOP3->setEnabled(filled);
    m_cmdTest->setEnabled(filled && !m_testMailer);
}

// Runs for typing and for texts set by code alike. What must happen only for a real change checks
// m_loading, here or in writeSoon, while the buttons are brought up to date in both cases.
void MailboxPage::txtPOP3_Change(int index)
{
    VBW_PROC(m_object, "txtPOP3_Change", VBW_ARG(qint64(index)));
    updateButtons();
    writeSoon();
    boxChanged(index);
    if (index == 1 && !m_loading)
        splitServer();
    if (index == 4 && !m_loading) {
        const int v = frmDownloadPOP3::leadingNumber(m_txtPOP3[4]->text());
        if (v >= m_upDown->minimum() && v <= m_upDown->maximum() && v != m_upDown->value()) {
            // The spin box follows the text without answering: its signal would write the number
            // back over what is being typed, turning "060" into "60" under the caret. A number
            // outside its range leaves it where it was.
            const QSignalBlocker block(m_upDown);
            m_upDown->setValue(v);
        }
    }
}

void MailboxPage::splitServer()
{
    VBW_PROC(m_object, "txtPOP3_Change");
    // Split as the keys come: only once the text after the colon can be nothing but the port (a
    // bare IPv6 address typed key by key stays whole); the download splits what is left.
    const auto split = ServerAddress::splitTyped(m_txtPOP3[1]->text());
    if (!split)
        return;
    // Each assignment is a change of its own; the server's runs this split again on a text
    // without its port, which leaves it alone.
    m_txtPOP3[5]->setText(QString::number(frmDownloadPOP3::leadingNumber(split->portText)));
    m_txtPOP3[1]->setText(split->host);
    // The user goes on typing the port in its own box: the caret stands after the digits taken,
    // and the select-all that a box gets on focus must not catch the next key.
    m_keepCaret = m_txtPOP3[5];
    // Both texts are set before the focus moves, because leaving the server box can run
    // serverLeft, which must find the port already taken off. With "host:9" split, the boxes hold
    // "host" and "9", and the next key typed lands behind the 9.
    m_txtPOP3[5]->setFocus();
    m_keepCaret = nullptr;
    m_txtPOP3[5]->deselect();
    m_txtPOP3[5]->setCursorPosition(int(m_txtPOP3[5]->text().size()));
}

void MailboxPage::serverLeft()
{
    VBW_PROC(m_object, "txtPOP3_LostFocus");
    // What typing left whole and the download still reads as a host and a port ("host:abc",
    // "cafe:995"): the boxes show what the download will use.
    if (m_listId <= 0 || m_loading)
        return;
    const auto split = ServerAddress::split(m_txtPOP3[1]->text().trimmed());
    if (!split)
        return;
    m_txtPOP3[5]->setText(QString::number(frmDownloadPOP3::leadingNumber(split->portText)));
    m_txtPOP3[1]->setText(split->host);
}

// Brings the address to lower case without outer blanks. It is also called before a list change, a
// download and the page's end, which can come while the focus is still in the box. The comparison
// avoids a setText that would change nothing but would move the caret and clear the undo history.
void MailboxPage::txtPOP3_LostFocus()
{
    VBW_PROC(m_object, "txtPOP3_LostFocus");
    if (m_listId <= 0 || m_loading)
        return;
    const QString normal = m_txtPOP3[0]->text().trimmed().toLower();
    if (normal != m_txtPOP3[0]->text())
        m_txtPOP3[0]->setText(normal);
}

MailboxDownload::Settings MailboxPage::loginSettings() const
{
    return frmDownloadPOP3::settingsFrom(m_txtPOP3[1]->text(), m_txtPOP3[5]->text(), m_txtPOP3[2]->text(),
        m_txtPOP3[3]->text(), m_txtPOP3[4]->text(), m_chkSSL->isChecked(), m_chkSaveMessages->isChecked(),
        m_chkKeepUnrecognized->isChecked(), false, false);
}

void MailboxPage::cmdPOP3_Click()
{
    VBW_PROC(m_object, "cmdPOP3_Click");
    if (!m_picker->hasLists() || m_listId <= 0 || !m_db) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(0), QMessageBox::Ok, 0, this);
        return;
    }
    const std::optional<int> id = m_picker->currentListIdForCommand();
    if (!id)
        return;
    // Tidying the address comes first because it can itself ask for a write, which flushChanges
    // then includes.
    txtPOP3_LostFocus();
    flushChanges();
    // A login test still under way ends here: its answer would open over the download's window.
    // The download logs in first and says what the test would have said.
    endTest();
    MailboxDownload::Settings s = loginSettings();
    s.logFile = ServerPath + QStringLiteral("/history/pop3.log");
    runDownload(*m_db, s);
    m_picker->AggiornaDettaglioLista();
    Q_EMIT downloadClosed();
}

void MailboxPage::cmdTest_Click()
{
    VBW_PROC(m_object, "cmdTest_Click");
    if (!m_picker->hasLists()) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(0), QMessageBox::Ok, 0, this);
        return;
    }
    // m_testMailer is set for as long as a test runs, so it doubles as the mark that one is under
    // way.
    if (m_testMailer)
        return;
    flushChanges();
    m_lblConnecting->setText(Module1::Messaggio(23));
    setCursor(Qt::WaitCursor);
    const MailboxDownload::Settings s = loginSettings();
    m_testMailer = std::make_unique<Pop3Client>();
    m_testMailer->setHost(s.server);
    m_testMailer->setPort(s.port);
    m_testMailer->setUserName(s.user);
    m_testMailer->setPassword(s.password);
    m_testMailer->setTimeout(s.timeout);
    m_testMailer->setSecurity(Pop3Client::securityFor(s.useSsl, s.port));
    m_testMailer->setMaxAnswerBytes(MailboxDownload::kMaxLoginAnswerBytes);
    updateButtons();
    // The test runs on the event loop: the page stays responsive, the button waits for the answer.
    // The answer comes inside a handler of the client's socket: the box waits until that handler
    // has returned, so nothing of the connection is on the stack while the box is up.
    const quint64 run = ++m_testRun;
    auto report = [this, run](bool ok) {
        // Drops an answer whose test is over. If test 3 had queued its answer and endTest then
        // raised m_testRun to 4, the 3 held here no longer matches and no box appears.
        if (run != m_testRun || !m_testMailer)
            return;
        m_lblConnecting->clear();
        unsetCursor();
        if (ok)
            DialogService::show(
                DialogService::Icon::Information, Module1::Messaggio(35), QMessageBox::Ok, 35, this);
        else
            MailboxErrors::DisplayErrorMailBee(*m_testMailer, this);
        // Releasing the client empties m_testMailer, so updateButtons sees no test and enables the
        // button again. The object itself goes later, from the event loop.
        m_testMailer.release()->deleteLater();
        updateButtons();
        Q_EMIT testEnded(ok);
    };
    // The queued call has the page as its context, so Qt discards it if the page is destroyed
    // before it runs.
    auto ended = [this, report](bool ok) {
        QMetaObject::invokeMethod(
            this, [report, ok] { report(ok); }, Qt::QueuedConnection);
    };
    m_testMailer->open([this, ended](bool ok) {
        if (!ok) {
            ended(false);
            return;
        }
        // The login has succeeded by now, and that is all the test asks: however the QUIT ends,
        // success is reported.
        m_testMailer->quit([ended](bool) { ended(true); });
    });
}

// The run number is raised and the client released before abort, so an answer that is already
// queued, or that the abort itself brings about, is dropped by report. Listeners still get
// testEnded, with false, as for a failed test.
void MailboxPage::endTest()
{
    if (!m_testMailer)
        return;
    ++m_testRun;
    Pop3Client* const test = m_testMailer.release();
    test->abort();
    test->deleteLater();
    m_lblConnecting->clear();
    unsetCursor();
    updateButtons();
    Q_EMIT testEnded(false);
}

bool MailboxPage::Form_KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    VBW_PROC(m_object, "Form_KeyDown");
    // Other modifier bits, such as the keypad's, are masked off, and the rest must match exactly:
    // Ctrl+R alone or with Alt added is left to the focused widget.
    const Qt::KeyboardModifiers mods =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key != Qt::Key_R || mods != (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    DialogService::Message msg;
    msg.icon = DialogService::Icon::Warning;
    msg.text = resetQuestion();
    msg.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    msg.defaultButton = QMessageBox::Cancel;
    if (DialogService::instance().message(this, msg) == QMessageBox::Ok && m_db)
        resetCache(*m_db);
    // The key counts as used even when the user cancels, so the box that has the focus never gets
    // it.
    return true;
}

// Sees the events of the watched boxes before they do, which lets the reset key work while one of
// them has the focus. Focus events are only observed and still reach the widget.
bool MailboxPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (Form_KeyDown(k->key(), k->modifiers()))
            return true;
    } else if (event->type() == QEvent::FocusOut && watched == m_txtPOP3[0]) {
        txtPOP3_LostFocus();
    } else if (event->type() == QEvent::FocusOut && watched == m_txtPOP3[1]) {
        // A passing loss of focus leaves the server text alone, so that a name typed halfway is
        // not split before the user comes back to it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (!SelectOnFocus::awayForAWhile(reason))
            serverLeft();
    } else if (event->type() == QEvent::FocusIn) {
        auto* box = qobject_cast<QLineEdit*>(watched);
        // splitServer sets m_keepCaret while it moves the focus to the port box; selecting the
        // text there would make the next digit replace those already taken.
        if (box && box != m_keepCaret)
            SelectOnFocus::afterFocusIn(box, event);
    }
    return QWidget::eventFilter(watched, event);
}

// Catches the reset key when it reaches the page itself, from a widget without the event filter
// for example.
void MailboxPage::keyPressEvent(QKeyEvent* event)
{
    if (Form_KeyDown(event->key(), event->modifiers()))
        return;
    QWidget::keyPressEvent(event);
}

void MailboxPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

// Lays out only the page being shown; a resize that comes while another is current is ignored.
void MailboxPage::Form_Resize()
{
    VBW_PROC(m_object, "Form_Resize");
    if (CurrentPageName != objectName())
        return;
    m_imgBack->resize(width(), m_imgBack->height());
    m_picker->layoutForPageWidth(width());
    const int m = px(120);
    // Each snapshot button is as wide as the design or as its caption needs.
    const int loadWidth = std::max(px(1635), m_cmdLoadSnap->sizeHint().width());
    const int takeWidth = std::max(px(1635), m_cmdTakeSnap->sizeHint().width());
    // Placed from the right edge inwards, so the second button depends on the first. On a page 800
    // wide, with a margin of 8 and both buttons 109 wide, the load button starts at 800 - 8 - 109
    // = 683 and the other at 683 - 8 - 109 = 566.
    m_cmdLoadSnap->setGeometry(width() - m - loadWidth, px(180), loadWidth, px(375));
    m_cmdTakeSnap->setGeometry(m_cmdLoadSnap->x() - m - takeWidth, px(180), takeWidth, px(375));
    layoutPage();
    // The tab order is taken from the widgets' places, so it is set again once the layout has
    // moved them.
    TabOrder::byPlace(this);
}
