/*
 * Holds the steps around an import that do not depend on the kind of wizard. Before a run,
 * openListDb() and checkTargetList() turn database errors into a null pointer or a warning, so
 * their callers test a result and catch nothing. After it, runProblems() turns the run's counters
 * into lines of text and refetchContactsGrid() renews the page. The control string functions split
 * a snapshot and hand its entries to widgets by position.
 */
#include "ImportWizardSupport.h"

#include "ContactsRepository.h"
#include "Database.h"
#include "DbConnections.h"
#include "DbErrors.h"
#include "ErrorTrap.h"
#include "ImportRun.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "Texts.h"
#include "modSnapshot.h"

namespace ImportWizardSupport {

bool checkTargetList(vdb::Database& db, int listId)
{
    VBW_PROC("ImportWizardSupport", "checkTargetList", VBW_ARG(listId));
    int error = 0;
    try {
        // An id of 0 or less is not looked up at all and is treated like a deleted list.
        if (listId > 0 && Store::ContactsRepository(db).listExists(listId)) {
            return true;
        }
        error = vdb::JetError::RecordDeleted;
    } catch (const vdb::DbError& e) {
        error = e.jetNumber();
    }
    if (!Release2::ProcessDbError(error, Release2::ItemType::List)) {
        // A failure the multi-user check does not know: still nothing is imported without a list.
        Release2::ProcessDbError(vdb::JetError::RecordDeleted, Release2::ItemType::List);
    }
    return false;
}

void refetchContactsGrid()
{
    VBW_PROC("ImportWizardSupport", "refetchContactsGrid");
    // Without a registered page there is nothing to refresh, and the call does nothing.
    if (IPage* page = PageRegistry::instance().page(QString::fromLatin1(Shell::PageKey::Lists))) {
        page->RefreshDb();
    }
}

QString snapshotExclusions()
{
    QString s =
        QStringLiteral("chkDuplicati chkAbilita optFormato-0 optFormato-1 cboSeparatore chkIntestazioni "
                       "cboTimeout txtModo txtURL txtPathOrigine");
    // Each name brings its own leading space, which keeps it apart from the one before; the loop
    // adds cboCampo-0 to cboCampo-17.
    for (int i = 0; i <= 17; ++i) {
        s += QStringLiteral(" cboCampo-%1").arg(i);
    }
    return s;
}

QStringList controlStringEntries(const QString& controlString)
{
    QString normal = controlString;
    // CR LF must be replaced before the lone LF, or each pair would become two CRs and add an
    // empty entry. "a\r\nb\r" gives "a", "b" and a last empty entry after the closing CR.
    normal.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    normal.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return normal.split(QLatin1Char('\r'));
}

void setControlValues(const QString& controlString, int first, const std::vector<QWidget*>& widgets)
{
    const QStringList e = controlStringEntries(controlString);
    // With first = 3 and five entries, widgets 0 and 1 get entries 3 and 4, and the loop ends
    // there.
    for (size_t k = 0; k < widgets.size() && first + int(k) < e.size(); ++k) {
        modSnapshot::SetControlValue(widgets[k], e.at(first + int(k)));
    }
}

// For fields 0 to 14 the positions 2 and 5 are skipped: field 2 gives 3, field 3 gives 4, field 4
// gives 6 and field 14 gives 16.
int captionIndexOf(int i)
{
    if (i == 0)
        return 0;
    if (i == 1)
        return 1;
    if (i == 2)
        return 3;
    if (i == 3)
        return 4;
    return i + 2;  // info3 to info13 stand at 6 to 16
}

QStringList runProblems(const QString& errorCaption, qint64 result, const ContactImport::ImportRun* run)
{
    QStringList problems;
    if (result < 0) {
        problems << errorCaption + QStringLiteral(" (err#") + QString::number(result) + QLatin1Char(')');
    }
    // run may be null, so each test checks it first; the line for a negative result does not need
    // it.
    if (run && run->invalidEntries() > 0) {
        // A contact whose address the import cannot take does not come back without a word.
        problems << Texts::count(Text::InvalidLeftOut, Text::OneInvalidLeftOut, run->invalidEntries());
    }
    if (run && run->cleanedEntries() > 0) {
        problems << Texts::count(Text::ControlsRemoved, Text::OneControlsRemoved, run->cleanedEntries());
    }
    if (run && run->failures() > 0) {
        problems << Texts::count(Text::EntriesFailed, Text::EntryFailed, run->failures());
    }
    if (run && run->wasStopped()) {
        problems << Module1::IDE(Text::RunStopped);
    }
    if (run && run->readFailed()) {
        problems << Module1::IDE(Text::ReadCut).replace(QStringLiteral("%1"), run->errorString());
    }
    return problems;
}

std::unique_ptr<vdb::Database> openListDb()
{
    VBW_PROC("ImportWizardSupport", "openListDb");
    try {
        return Module1::PwdOpenDb(Store::listDbPath(ServerPath), false);
    } catch (const vdb::DbError&) {
        return nullptr;
    }
}

}  // namespace ImportWizardSupport
