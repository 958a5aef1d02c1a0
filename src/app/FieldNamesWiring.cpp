#include "FieldNamesWiring.h"

#include "ContactGrid.h"
#include "FieldNamesObservers.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"
#include "frmLists_mdi.h"

namespace FieldNamesWiring {

void install()
{
    FieldNames::Observers o;
    o.composerTags = [](const QString& list) {
        auto* composer =
            dynamic_cast<frmComponi_mdi*>(PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Componi)));
        if (!composer) {
            return;
        }
        if (UserControl1* editor = composer->HTMLEditor()) {
            editor->SetTags(list);
        }
        composer->SetTags(list);
    };
    o.gridCaptions = [](const std::array<QString, 17>& captions) {
        auto* lists = dynamic_cast<frmLists_mdi*>(PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Lists)));
        ContactGrid* grid = lists ? lists->GridEX1() : nullptr;
        if (!grid) {
            return;
        }
        const bool tableView = grid->property("View").toInt() == 0;
        for (const FieldNames::ColumnCaption& c : FieldNames::gridColumnCaptions(captions, tableView)) {
            grid->SetColumnCaption(c.column, c.caption);
        }
    };
    FieldNames::setObservers(std::move(o));
}

}  // namespace FieldNamesWiring
