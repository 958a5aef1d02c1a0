/*
 * Asks for a title in a small fixed-size dialog and, on OK, stores it together with the bound
 * window's current input values. SetForm has to run before OK is pressed, because cmdOK_Click
 * works from the window, table, exclusion list and connection it leaves in the members; runFor
 * keeps that order. The snapshot text is produced by modSnapshot and written by SnapshotStore, so
 * the class itself holds only the widgets, the binding and the id of the stored row.
 */
#include "frmChooseSnapshotTitle.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <stdexcept>

#include "Database.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "SelectOnFocus.h"
#include "SnapshotStore.h"
#include "modSnapshot.h"

namespace {
// Layout numbers are in twips, 15 to a pixel at 96 dpi; the division drops any remainder. The
// window width 5910 becomes 394 and its height 1785 becomes 119.
constexpr int px(int twips)
{
    return twips / 15;
}
constexpr int kStoreFailedText = 50203;
}  // namespace

frmChooseSnapshotTitle::frmChooseSnapshotTitle(QWidget* parent)
    : QDialog(
        parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmChooseSnapshotTitle"));
    setModal(true);
    setFixedSize(px(5910), px(1785));
    setStyleSheet(QStringLiteral("frmChooseSnapshotTitle { background: white; }"));
    DialogHead::paintWhite(this);
    DialogHead::addHeading(this, QStringLiteral("#433"), px(5700));

    const QColor slate(63, 70, 80);

    auto* prompt = new QLabel(QStringLiteral("#434"), this);
    prompt->setObjectName(QStringLiteral("lblEtichetta"));
    // With this property the label counts as element 1 of a control array, so modSnapshot::control
    // finds it by name and index 1, not by name alone.
    prompt->setProperty("index", 1);
    prompt->setGeometry(px(180), px(720), px(3675), px(255));

    txtTitle = new QLineEdit(this);
    txtTitle->setObjectName(QStringLiteral("txtTitle"));
    txtTitle->setGeometry(px(180), px(960), px(3615), px(315));
    txtTitle->setMaxLength(SnapshotStore::TitleLength);
    // Without the filter, eventFilter below would not see the box gain focus.
    txtTitle->installEventFilter(this);

    cmdOK = new QPushButton(QStringLiteral("#2"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(px(4080), px(600), px(1635), px(435));
    cmdOK->setDefault(true);
    cmdAnnulla = new QPushButton(QStringLiteral("#59"), this);
    cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    cmdAnnulla->setGeometry(px(4080), px(1200), px(1635), px(435));

    connect(cmdOK, &QPushButton::clicked, this, &frmChooseSnapshotTitle::cmdOK_Click);
    connect(cmdAnnulla, &QPushButton::clicked, this, &frmChooseSnapshotTitle::cmdAnnulla_Click);
    // Comes last so that the child widgets created above exist when the window is handed over.
    Module1::LoadIDE(this);
}

void frmChooseSnapshotTitle::runFor(QWidget* form, const QString& table, const QString& exclude)
{
    VBW_PROC("frmChooseSnapshotTitle", "runFor", VBW_ARG(table));
    frmChooseSnapshotTitle dlg(form);
    dlg.SetForm(form, table, exclude);
    DialogService::instance().modalWindow(dlg);
}

void frmChooseSnapshotTitle::SetForm(
    QWidget* WhichForm, const QString& WhichTable, const QString& Exclude, vdb::Database* helperDb)
{
    VBW_PROC("frmChooseSnapshotTitle", "SetForm");
    m_form = WhichForm;
    m_table = WhichTable;
    m_exclude = Exclude;
    m_db = helperDb ? helperDb : SnapshotStore::helperDatabase();
}

bool frmChooseSnapshotTitle::eventFilter(QObject* watched, QEvent* event)
{
    // The event still goes on to the base class afterwards, so the box receives its focus as
    // usual.
    if (watched == txtTitle && event->type() == QEvent::FocusIn) {
        SelectOnFocus::afterFocusIn(txtTitle, event);
    }
    return QDialog::eventFilter(watched, event);
}

void frmChooseSnapshotTitle::cmdOK_Click()
{
    VBW_PROC("frmChooseSnapshotTitle", "cmdOK_Click");
    // The calling window as it is at this moment. Passwords go in their protected form, so the
    // snapshot restores a server with its password and holds none in clear.
    const QString snapshot =
        modSnapshot::GetSnapshotString(m_form, m_exclude, modSnapshot::MaskedControls::Protect);
    // Stays empty when the row was stored. Otherwise it holds the detail shown in the warning, and
    // the early return skips accept(), which leaves the dialog open with the typed title.
    QString failure;
    try {
        // A missing connection is raised as a DbError so that it takes the same reporting path as
        // a failed write.
        if (!m_db) {
            throw vdb::DbError(0, vdb::JetError::FileNotFound, QStringLiteral("helper.db"));
        }
        m_storedId = SnapshotStore::add(*m_db, m_table, txtTitle->text(), snapshot);
    } catch (const vdb::DbError& e) {
        failure = e.text();
    } catch (const std::invalid_argument&) {
        // For a refused argument the warning names the table instead of an error text.
        failure = m_table;
    }
    if (!failure.isEmpty()) {
        DialogService::show(DialogService::Icon::Warning, Module1::IDE(kStoreFailedText).arg(failure),
            QMessageBox::Ok, kStoreFailedText, this);
        return;
    }
    accept();
}

void frmChooseSnapshotTitle::cmdAnnulla_Click()
{
    VBW_PROC("frmChooseSnapshotTitle", "cmdAnnulla_Click");
    reject();
}
