/*
 * Lists the snapshots of one table in a modal dialog, applies the chosen one to the calling form,
 * deletes it, or exchanges it with a .snp file. m_rows holds the rows in stored order and m_pos
 * the current index into it; both lists show the same rows, and each entry carries its m_rows
 * index. SynchroToList takes the selection over into m_pos, SynchroToData does the reverse.
 * SetForm has to supply the table, connection and form before the buttons can do anything. After a
 * deletion or a load the rows are read again and both lists rebuilt.
 */
#include "frmChooseSnapshot.h"

#include <QCheckBox>
#include <QCollator>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "Database.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "Settings.h"
#include "SnapshotFile.h"
#include "modSnapshot.h"

namespace {

constexpr int px(int twips)
{
    // 15 twips make a pixel at 96 dpi, so a height of 435 becomes 29; a remainder is dropped.
    return twips / 15;
}

// The dialog service numbers Rel2 message n as 1000 + n, apart from the main table's numbers.
constexpr int kRel2Base = 1000;
// The first two numbers are looked up through MessaggioRel2, the last two through Module1::IDE.
// kRel2Base is added only to the number given to the dialog service, not for the lookup.
constexpr int kRel2SnapshotFilter = 33;
constexpr int kRel2NotASnapshot = 153;
constexpr int kStoreFailedText = 50203;
constexpr int kWriteFailedText = 50204;

QPushButton* button(QWidget* parent, const char* name, int textId, int x, int y, int w, int h)
{
    auto* b = new QPushButton(QStringLiteral("#%1").arg(textId), parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(px(x), px(y), px(w), px(h));
    // Otherwise QDialog would let Enter press one of these buttons.
    b->setAutoDefault(false);
    return b;
}

QString fileFilter()
{
    return Release2::MessaggioRel2(kRel2SnapshotFilter) + QStringLiteral(" (*.snp)");
}

}  // namespace

frmChooseSnapshot::frmChooseSnapshot(QWidget* parent)
    : QDialog(
        parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmChooseSnapshot"));
    setModal(true);
    setFixedSize(px(6495), px(4230));
    DialogHead::paintWhite(this);
    DialogHead::addHeading(this, QStringLiteral("#433"), px(6300));
    auto* caption = new QLabel(QStringLiteral("#435"), this);
    caption->setObjectName(QStringLiteral("lblEtichetta"));
    caption->setProperty("index", 0);
    QFont captionFont = caption->font();
    captionFont.setBold(true);
    caption->setFont(captionFont);
    caption->move(px(180), px(600));
    caption->setStyleSheet(QStringLiteral("color: rgb(63, 70, 80);"));

    // Both lists have the same object name and are told apart by the "index" property: 0 is the
    // stored order, 1 is A-Z.
    for (int i = 0; i < 2; ++i) {
        lstTitles[i] = new QListWidget(this);
        lstTitles[i]->setObjectName(QStringLiteral("lstTitles"));
        lstTitles[i]->setProperty("index", i);
        lstTitles[i]->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    lstTitles[0]->setGeometry(px(180), px(840), px(3735), px(1620));
    lstTitles[1]->setGeometry(px(180), px(840), px(3735), px(2985));
    lstTitles[1]->hide();

    chkAZ = new QCheckBox(this);
    chkAZ->setObjectName(QStringLiteral("chkAZ"));
    chkAZ->setGeometry(px(180), px(3900), px(195) + 4, px(195) + 4);
    imgAZ = new QLabel(QStringLiteral("A-Z"), this);
    imgAZ->setObjectName(QStringLiteral("imgAZ"));
    imgAZ->setGeometry(px(420), px(3900), px(240) + 8, px(240));
    // A QLabel has no clicked signal, so eventFilter turns a mouse release on it into a tick of
    // the box.
    imgAZ->installEventFilter(this);

    CmdUseThis = button(this, "CmdUseThis", 436, 4080, 840, 2235, 435);
    cmdAnnulla = button(this, "cmdAnnulla", 59, 4080, 1410, 2235, 435);
    cmdDeleteThis = button(this, "cmdDeleteThis", 437, 4080, 1980, 2235, 435);
    auto* disk = new QFrame(this);
    disk->setObjectName(QStringLiteral("picDisk"));
    disk->setGeometry(px(4050), px(2820), px(2295), px(1095));
    // The positions of Load and Save are relative to the frame, not to the dialog.
    cmdLoad = button(disk, "cmdLoad", 9, 900, 120, 1245, 375);
    cmdSave = button(disk, "cmdSave", 28, 900, 555, 1245, 375);

    connect(CmdUseThis, &QPushButton::clicked, this, &frmChooseSnapshot::CmdUseThis_Click);
    connect(cmdAnnulla, &QPushButton::clicked, this, &frmChooseSnapshot::cmdAnnulla_Click);
    connect(cmdDeleteThis, &QPushButton::clicked, this, &frmChooseSnapshot::cmdDeleteThis_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmChooseSnapshot::cmdSave_Click);
    connect(cmdLoad, &QPushButton::clicked, this, &frmChooseSnapshot::cmdLoad_Click);
    connect(chkAZ, &QCheckBox::stateChanged, this, [this] { switchOrder(); });

    Module1::LoadIDE(this);
    // There are no rows before SetForm, so this turns Use, Delete and Save off.
    moveTo(-1);
    // Any non-zero number opens the browser A-Z; ticking the box switches the order.
    const int stored = Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("SnapshotOrdering"))
                           .trimmed()
                           .toInt();
    if (stored != 0) {
        // The signal is already connected, so this runs switchOrder, which also writes the setting
        // back: a stored "5" becomes the saved order number. Text that is not a number counts as 0
        // and leaves the stored order showing.
        chkAZ->setChecked(true);
    }
}

// Returns nothing to the caller: when a snapshot was used, the form has already been filled by the
// time the dialog closes.
void frmChooseSnapshot::runFor(QWidget* form, const QString& table)
{
    VBW_PROC("frmChooseSnapshot", "runFor", VBW_ARG(table));
    frmChooseSnapshot dlg(form);
    dlg.SetForm(form, table);
    DialogService::instance().modalWindow(dlg);
}

void frmChooseSnapshot::SetForm(QWidget* WhichForm, const QString& WhichTable, vdb::Database* helperDb)
{
    VBW_PROC("frmChooseSnapshot", "SetForm");
    m_table = WhichTable;
    // A connection passed in takes precedence over the shared one. If both are null the dialog
    // still opens, with empty lists.
    m_db = helperDb ? helperDb : SnapshotStore::helperDatabase();
    m_form = WhichForm;
    UpdateList();
    SynchroToData(true);
}

void frmChooseSnapshot::reloadRows()
{
    // Cleared before the read, so a failure leaves no rows from an earlier table or an earlier
    // read.
    m_rows.clear();
    if (!m_db) {
        return;
    }
    try {
        m_rows = SnapshotStore::rows(*m_db, m_table);
    } catch (const vdb::DbError&) {
        // A helper database without this table (or none at all) lists nothing.
    } catch (const std::invalid_argument&) {
    }
}

void frmChooseSnapshot::moveTo(int pos)
{
    // Any position outside m_rows becomes -1. The three buttons are therefore enabled exactly when
    // m_pos can be used as an index at that moment.
    m_pos = (pos >= 0 && pos < static_cast<int>(m_rows.size())) ? pos : -1;
    const bool onRow = m_pos >= 0;
    CmdUseThis->setEnabled(onRow);
    cmdDeleteThis->setEnabled(onRow);
    cmdSave->setEnabled(onRow);
}

void frmChooseSnapshot::UpdateList()
{
    VBW_PROC("frmChooseSnapshot", "UpdateList");
    lstTitles[0]->clear();
    lstTitles[1]->clear();
    reloadRows();
    // Sorts indices and leaves m_rows in stored order, because m_pos and the entries' data refer
    // to it. Titles "beta", "Alpha" give sorted = {1, 0}.
    std::vector<int> sorted(m_rows.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so titles the collator finds equal, such as "Test" and "test", keep their stored
    // order.
    std::stable_sort(sorted.begin(), sorted.end(),
        [&](int a, int b) { return collator.compare(m_rows[a].title, m_rows[b].title) < 0; });
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        auto* item = new QListWidgetItem(m_rows[i].title, lstTitles[0]);
        item->setData(Qt::UserRole, i);
    }
    for (int i : sorted) {
        auto* item = new QListWidgetItem(m_rows[i].title, lstTitles[1]);
        item->setData(Qt::UserRole, i);
    }
    // Sets the position only; the callers follow with SynchroToData to select the matching entry.
    moveTo(m_rows.empty() ? -1 : 0);
}

void frmChooseSnapshot::SynchroToList()
{
    VBW_PROC("frmChooseSnapshot", "SynchroToList");
    QListWidget* list = visibleList();
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // Without a selection the position is dropped as well, so the calling button does nothing and
    // is disabled along with the others.
    if (selected.isEmpty()) {
        moveTo(-1);
        return;
    }
    moveTo(selected.first()->data(Qt::UserRole).toInt());
}

void frmChooseSnapshot::SynchroToData(bool MoveToFirst)
{
    VBW_PROC("frmChooseSnapshot", "SynchroToData");
    if (MoveToFirst) {
        moveTo(m_rows.empty() ? -1 : 0);
    }
    QListWidget* list = visibleList();
    // Cleared before the test of m_pos, so that no entry stays selected when there is no current
    // row.
    list->clearSelection();
    if (m_pos < 0) {
        return;
    }
    for (int i = 0; i < list->count(); ++i) {
        // Searches by the stored index since the place in the list can differ: with "beta",
        // "Alpha", position 0 is the second entry of the A-Z list.
        if (list->item(i)->data(Qt::UserRole).toInt() == m_pos) {
            list->setCurrentRow(i);
            list->item(i)->setSelected(true);
            break;
        }
    }
}

void frmChooseSnapshot::switchOrder()
{
    // Flips the order without looking at the check box, so it must run exactly once for each
    // change of the box.
    m_order = m_order == 0 ? 1 : 0;
    // Goes back to the first stored row, which need not be the top entry in A-Z order.
    SynchroToData(true);
    lstTitles[m_order]->show();
    lstTitles[1 - m_order]->hide();
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("SnapshotOrdering"), QString::number(m_order));
}

bool frmChooseSnapshot::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgAZ && event->type() == QEvent::MouseButtonRelease) {
        // Goes through the check box, so its signal runs switchOrder just as a click on the box
        // does.
        chkAZ->setChecked(chkAZ->checkState() != Qt::Checked);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmChooseSnapshot::CmdUseThis_Click()
{
    VBW_PROC("frmChooseSnapshot", "CmdUseThis_Click");
    // The constructor connects no selection signal, so m_pos does not follow clicks in the list;
    // Use, Delete and Save each fetch the selection first.
    SynchroToList();
    if (m_pos < 0 || !m_form) {
        return;
    }
    const QString text = m_rows[m_pos].snapshot;
    modSnapshot::SetSnapshotString(m_form, text, false, QString());
    // The query builder enables a row's operator only once its field is chosen and its value
    // only once the operator is chosen, emptying each while disabled: set them again in turn.
    if (m_form && m_form->objectName() == QLatin1String("frmQueryBuilder")) {
        modSnapshot::SetSnapshotString(m_form, text, false, QStringLiteral("cboOperator"));
    }
    if (m_form && m_form->objectName() == QLatin1String("frmQueryBuilder")) {
        modSnapshot::SetSnapshotString(m_form, text, false, QStringLiteral("txtValue"));
    }
    // Reached only after the form was filled; the early return above leaves the dialog open.
    accept();
}

void frmChooseSnapshot::cmdAnnulla_Click()
{
    VBW_PROC("frmChooseSnapshot", "cmdAnnulla_Click");
    // Leaves the form as it is. Rows deleted or loaded before this stay deleted or stored.
    reject();
}

void frmChooseSnapshot::cmdDeleteThis_Click()
{
    VBW_PROC("frmChooseSnapshot", "cmdDeleteThis_Click");
    SynchroToList();
    if (m_pos < 0 || !m_db) {
        return;
    }
    try {
        // A row that is already gone only makes remove answer false; that is not reported, and the
        // reload below drops it from the lists. An unknown table cannot get this far, because
        // reloadRows leaves no rows for it.
        SnapshotStore::remove(*m_db, m_table, m_rows[m_pos].id);
    } catch (const vdb::DbError& e) {
        showFailure(e.text());
    }
    // Done after a failure too, so the lists show what is really stored. The indices behind the
    // deleted row have moved, so the old m_pos must not be used again.
    UpdateList();
    SynchroToData(true);
}

void frmChooseSnapshot::cmdSave_Click()
{
    VBW_PROC("frmChooseSnapshot", "cmdSave_Click");
    SynchroToList();
    SaveSnapshot();
}

void frmChooseSnapshot::cmdLoad_Click()
{
    VBW_PROC("frmChooseSnapshot", "cmdLoad_Click");
    LoadSnapshot();
    UpdateList();
    if (!m_rows.empty()) {
        // Rows are read in rowid order, so a newly added one is expected at the end, whatever its
        // place in the A-Z list.
        moveTo(static_cast<int>(m_rows.size()) - 1);
    }
    // false keeps the position just set; true would jump back to the first row.
    SynchroToData(false);
}

void frmChooseSnapshot::showFailure(const QString& detail)
{
    DialogService::show(DialogService::Icon::Warning, Module1::IDE(kStoreFailedText).arg(detail),
        QMessageBox::Ok, kStoreFailedText, this);
}

void frmChooseSnapshot::SaveSnapshot()
{
    VBW_PROC("frmChooseSnapshot", "SaveSnapshot");
    if (m_pos < 0) {
        return;
    }
    // A reference into m_rows: the rows must not be reloaded while it is in use.
    const SnapshotStore::Row& row = m_rows[m_pos];
    const QByteArray bytes = SnapshotFile::encode(m_table, row.snapshot);
    // The file dialog asks before it lets an existing file be chosen.
    const QString path =
        DialogService::instance().saveFileName(this, Release2::MessaggioRel2(kRel2SnapshotFilter),
            SnapshotFile::suggestedFileName(row.title), fileFilter());
    if (path.isEmpty()) {
        return;
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write leaves an existing file as it was. The chain stops at the first step that
    // fails, and errorString() below then describes it.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
        return;
    }
    DialogService::show(DialogService::Icon::Warning,
        Module1::IDE(kWriteFailedText).arg(QDir::toNativeSeparators(path), file.errorString()),
        QMessageBox::Ok, kWriteFailedText, this);
}

void frmChooseSnapshot::LoadSnapshot()
{
    VBW_PROC("frmChooseSnapshot", "LoadSnapshot");
    const QString path = DialogService::instance().openFileName(
        this, Release2::MessaggioRel2(kRel2SnapshotFilter), QString(), fileFilter());
    if (path.isEmpty()) {
        return;
    }
    // "Weekly.snp" is stored under the title "Weekly", cut to the length that add allows.
    const QString title = SnapshotFile::titleFromFileName(path).left(SnapshotStore::TitleLength);
    QFile file(path);
    QByteArray bytes;
    bool read = file.open(QIODevice::ReadOnly);
    if (read) {
        bytes = file.readAll();
        // readAll() has no failure result of its own and may return only part of the file, so the
        // error state decides.
        read = file.error() == QFileDevice::NoError;
    }
    if (!read) {
        DialogService::show(DialogService::Icon::Warning,
            QLatin1Char('"') + QDir::toNativeSeparators(path) + QStringLiteral("\"\n") + file.errorString(),
            QMessageBox::Ok, 0, this);
        return;
    }
    // Decoding against this window's table refuses a snapshot exported from another table as
    // NotSnapshot, even if the file is otherwise sound.
    const SnapshotFile::Parsed parsed = SnapshotFile::decode(bytes, m_table);
    switch (parsed.result) {
    case SnapshotFile::Parsed::Result::NotSnapshot:
        DialogService::show(DialogService::Icon::Warning, Release2::MessaggioRel2(kRel2NotASnapshot),
            QMessageBox::Ok, kRel2Base + kRel2NotASnapshot, this);
        return;
    case SnapshotFile::Parsed::Result::Empty:
        return;
    case SnapshotFile::Parsed::Result::Ok:
        break;
    }
    // Tested only after decoding, so a file of the wrong kind is reported as such even without a
    // database.
    if (!m_db) {
        showFailure(QStringLiteral("helper.db"));
        return;
    }
    try {
        // No equal title is looked for here; the row is added as a new one and nothing is
        // overwritten.
        SnapshotStore::add(*m_db, m_table, title, parsed.text);
    } catch (const vdb::DbError& e) {
        showFailure(e.text());
    } catch (const std::invalid_argument&) {
        // The exception comes from the check of the table name, so that name is given as the
        // detail.
        showFailure(m_table);
    }
}
