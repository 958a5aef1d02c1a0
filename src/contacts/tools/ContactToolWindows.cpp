/*
 * Stores lambdas in the object that frmLists_mdi::windows() returns by reference, so a tool window
 * opens only when its hook is called later. Answers are copied field by field into the page's own
 * types, and an empty optional passes on a window that gave none.
 */
#include "ContactToolWindows.h"

#include "frmDuplicates.h"
#include "frmLists_mdi.h"
#include "frmQueryBuilder.h"
#include "frmQuickUnsubscribe.h"
#include "frmSearchList.h"

namespace ContactToolWindows {

void install()
{
    frmLists_mdi::Windows& w = frmLists_mdi::windows();
    w.search = [](QWidget* parent) {
        // A null parent, or one that is no frmLists_mdi, opens nothing.
        if (auto* page = qobject_cast<frmLists_mdi*>(parent)) {
            frmSearchList::open(page);
        }
    };
    w.closeSearch = [](QWidget*) { frmSearchList::closeCurrent(); };
    w.queryBuilder = [](QWidget* parent,
                         int listId) -> std::optional<frmLists_mdi::Windows::QueryBuilderResult> {
        const auto result = frmQueryBuilder::ask(parent, listId);
        if (!result) {
            return std::nullopt;
        }
        return frmLists_mdi::Windows::QueryBuilderResult{result->rest, result->matching};
    };
    w.quickUnsubscribe =
        [](QWidget* parent) -> std::optional<frmLists_mdi::Windows::QuickUnsubscribeRequest> {
        const auto answer = frmQuickUnsubscribe::ask(parent);
        if (!answer) {
            return std::nullopt;
        }
        return frmLists_mdi::Windows::QuickUnsubscribeRequest{answer->address, answer->allLists};
    };
    w.duplicates = [](QWidget* parent, int listId) {
        auto* page = qobject_cast<frmLists_mdi*>(parent);
        // Runs even when the parent is no contacts page; the database is then null.
        frmDuplicates::run(parent, page ? page->db() : nullptr, listId);
    };
}

}  // namespace ContactToolWindows
