#include "EngineWiring.h"

#include "DialogService.h"
#include "HistoryStore.h"
#include "SendPageRun.h"
#include "frmHistory_mdi.h"
#include "frmLog.h"

namespace EngineWiring {

void install()
{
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
