#include "ListPickers.h"

#include <QComboBox>
#include <QWidget>

#include "Database.h"
#include "ErrorTrap.h"
#include "ListDataSource.h"
#include "MDIForm1.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "modAPI.h"

namespace {

// One pass over the given pages under a drawing freeze, then the page in front again.
void refreshPickers(const char* const* keys, int count)
{
    MDIForm1* main = MDIForm1::instance();
    modAPI::LockWindowUpdate2(main);
    const QString front = CurrentPageName;
    for (int i = 0; i < count; ++i) {
        Module1::AggiornaDataList(PageRegistry::instance().find(QString::fromLatin1(keys[i])));
    }
    if (auto* lists = dynamic_cast<IListDetails*>(
            PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Lists)))) {
        lists->AggiornaDettaglioLista();
    }
    if (main) {
        main->SelectKey(front, true);
    }
    modAPI::LockWindowUpdate2(nullptr);
}

}  // namespace

namespace Module1 {

void AggiornaDataList(QWidget* FormName)
{
    VBW_PROC("Module1", "AggiornaDataList");
    IListPage* page = PageRegistry::asListPage(FormName);
    if (!page || !page->DataList() || !page->cboList()) {
        return;
    }
    int id = 0;
    try {
        id = page->DataList()->ID();
    } catch (const vdb::DbError&) {
        // no current record, or it was deleted meanwhile: the page falls back to its first list
    }
    try {
        page->DataList()->Refresh();
    } catch (const vdb::DbError&) {
        // the page keeps the lists it had
    }
    page->Popola_cboList();
    QComboBox* combo = page->cboList();
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toInt() == id) {
            combo->setCurrentIndex(i);
            break;
        }
    }
    // Also when the selection did not change or no item matched: the page takes its list now.
    page->cboList_Click();
}

void ListeCambiate()
{
    VBW_PROC("Module1", "ListeCambiate");
    static const char* const keys[] = {Shell::PageKey::Esporta, Shell::PageKey::Importa,
        Shell::PageKey::Invia, Shell::PageKey::POP3, Shell::PageKey::Bounce};
    refreshPickers(keys, 5);
}

void ListeAggiornate()
{
    VBW_PROC("Module1", "ListeAggiornate");
    static const char* const keys[] = {Shell::PageKey::Esporta, Shell::PageKey::Importa,
        Shell::PageKey::Invia, Shell::PageKey::POP3, Shell::PageKey::Bounce, Shell::PageKey::Lists};
    refreshPickers(keys, 6);
}

}  // namespace Module1

namespace Release2 {

void SelectListByID(QWidget* FormName, int ListID)
{
    VBW_PROC("Release2", "SelectListByID");
    if (ListID < 1) {
        return;
    }
    IListPage* page = PageRegistry::asListPage(FormName);
    QComboBox* combo = page ? page->cboList() : nullptr;
    if (!combo) {
        return;
    }
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toInt() == ListID) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

}  // namespace Release2
