/*
 * Connects the field-name observers and the advanced-settings page readers to the windows that
 * hold the data. install() only stores callbacks; each one looks its window up when it is called,
 * so a page may be created or closed at any time afterwards. Observers push new names into open
 * windows and do nothing for absent ones, while the page readers return the boxes' contents or an
 * empty optional.
 */
#include "FieldNamesWiring.h"

#include "AdvancedSettings.h"
#include "ContactGrid.h"
#include "FieldNamesObservers.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"
#include "frmImpostazioniAvanzate_mdi.h"
#include "frmImpostazioni_mdi.h"
#include "frmLists_mdi.h"
#include "frmSearchList.h"

namespace FieldNamesWiring {

namespace {

// Null when the registry finds nothing under the key or the page is not a Page; callers must test
// the result.
template <typename Page> Page* loadedPage(const char* key)
{
    return dynamic_cast<Page*>(PageRegistry::instance().find(QString::fromLatin1(key)));
}

}  // namespace

void install()
{
    FieldNames::Observers o;
    o.composerTags = [](const QString& list) {
        auto* composer = loadedPage<frmComponi_mdi>(Shell::PageKey::Componi);
        if (!composer) {
            return;
        }
        if (UserControl1* editor = composer->HTMLEditor()) {
            editor->SetTags(list);
        }
        composer->SetTags(list);
    };
    o.gridCaptions = [](const std::array<QString, 17>& captions) {
        auto* lists = loadedPage<frmLists_mdi>(Shell::PageKey::Lists);
        // A missing page and a page without a grid both end here as null, so the captions are
        // skipped.
        if (ContactGrid* grid = lists ? lists->GridEX1() : nullptr) {
            grid->showFieldNames(captions);
        }
    };
    o.namesPage = [] {
        if (auto* page = loadedPage<frmImpostazioni_mdi>(Shell::PageKey::Impostazioni)) {
            page->showStoredNames();
        }
    };
    o.searchWindow = [] {
        frmSearchList* search = frmSearchList::current();
        // A search window that exists but is hidden is not refreshed here.
        if (search && search->isVisible()) {
            search->AggiornaNomiCampiSearch();
        }
    };
    FieldNames::setObservers(std::move(o));

    AdvancedSettings::Pages pages;
    pages.advancedPage = []() -> std::optional<AdvancedSettings::KeywordBoxes> {
        if (auto* page = loadedPage<frmImpostazioniAvanzate_mdi>(Shell::PageKey::Avanzate)) {
            return page->keywordBoxes();
        }
        return std::nullopt;
    };
    pages.fieldPage = []() -> std::optional<AdvancedSettings::ValueBoxes> {
        if (auto* page = loadedPage<frmImpostazioni_mdi>(Shell::PageKey::Impostazioni)) {
            return page->valueBoxes();
        }
        return std::nullopt;
    };
    AdvancedSettings::setPages(std::move(pages));
}

}  // namespace FieldNamesWiring
