#include "ImportWizardSupport.h"

#include "Database.h"
#include "DbErrors.h"
#include "ErrorTrap.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"

namespace ImportWizardSupport {

bool checkTargetList(vdb::Database& db, int listId)
{
    VBW_PROC("ImportWizardSupport", "checkTargetList", VBW_ARG(listId));
    int error = 0;
    try {
        if (listId > 0 && db.scalar(QStringLiteral("SELECT COUNT(*) FROM lists WHERE ID = ?"), {listId}).toLongLong() > 0) {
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
    if (IPage* page = PageRegistry::instance().page(QString::fromLatin1(Shell::PageKey::Lists))) {
        page->RefreshDb();
    }
}

QString snapshotExclusions()
{
    QString s = QStringLiteral("chkDuplicati chkAbilita optFormato-0 optFormato-1 cboSeparatore chkIntestazioni "
                               "cboTimeout txtModo txtURL txtPathOrigine");
    for (int i = 0; i <= 17; ++i) {
        s += QStringLiteral(" cboCampo-%1").arg(i);
    }
    return s;
}

}  // namespace ImportWizardSupport
