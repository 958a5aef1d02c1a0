#include "EngineWiring.h"

#include <QTextEdit>

#include "DialogService.h"
#include "HistoryStore.h"
#include "PageRegistry.h"
#include "SendPageRun.h"
#include "SendingEngine.h"
#include "ShellGlobals.h"
#include "frmBlacklist_mdi.h"
#include "frmHistory_mdi.h"
#include "frmLog.h"

namespace EngineWiring {

void install()
{
    // A run takes the blacklist page's boxes as they stand, once the page has stored its pending
    // edits, so an edit counts for this run at once; without the page it reads list.db.
    SendingEngine::setBlacklistSource([]() -> std::optional<std::pair<QString, QString>> {
        auto* page = dynamic_cast<frmBlacklist_mdi*>(
            PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Blacklist)));
        if (!page) {
            return std::nullopt;
        }
        page->savePendingEdits();
        return std::pair{page->txtAddresses()->toPlainText(), page->txtDomains()->toPlainText()};
    });
    frmHistory_mdi::windows().completionAvailable = [] { return SendPageRun::sendPage() != nullptr; };
    frmHistory_mdi::windows().completion = [](QWidget* parent, const HistoryMailing& mailing) {
        SendPageRun::runCompletion(parent, mailing.ID);
    };
    frmHistory_mdi::windows().showLog = [](QWidget* parent, const QString& path) {
        frmLog viewer(parent);
        viewer.LoadFile(path);
        DialogService::instance().modalWindow(viewer);
    };
}

}  // namespace EngineWiring
