#include "MailingsWiring.h"

#include <QHostInfo>

#include "DialogService.h"
#include "PageRegistry.h"
#include "RunSettings.h"
#include "SendControls.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "frmComponi_mdi.h"
#include "frmHistory_mdi.h"
#include "frmInviaSMTP.h"
#include "frmLists_mdi.h"
#include "frmLoadHistory.h"
#include "frmLog.h"

namespace MailingsWiring {

SendControls sendPageControls()
{
    QWidget* page = PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Invia));
    return page ? SendControls::fromWidget(page) : SendControls();
}

void runCompletion(QWidget* parent, const HistoryMailing& mailing, const SendControls& controls)
{
    RunSources sources;
    // A completion takes its list, its message and its list's addresses from the mailing itself.
    sources.allowDuplicates =
        Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), QStringLiteral("ForceDuplicates")) == QLatin1String("1");
    sources.localHostName = QHostInfo::localHostName();
    const RunSettings settings = RunSettings::read(RunKind::Completion, controls, sources);
    frmInviaSMTP::run(settings, parent, mailing.ID);
}

void showLog(QWidget* parent, const QString& path)
{
    frmLog viewer(parent);
    viewer.LoadFile(path);
    DialogService::instance().modalWindow(viewer);
}

void install()
{
    frmHistory_mdi::registerPage();
    frmHistory_mdi::Windows& w = frmHistory_mdi::windows();
    // A completion runs with the send page's settings: without the send page there are none.
    w.completionAvailable = [] { return sendPageControls().has(QStringLiteral("txtSMTP"), 1); };
    w.completion = [](QWidget* parent, const HistoryMailing& mailing) {
        runCompletion(parent, mailing, sendPageControls());
    };
    w.showLog = &showLog;
    // The composer's "load past mailing" picks one in a picker of its own each time.
    frmComponi_mdi::windows().loadHistory = [](QWidget* parent) { return frmLoadHistory::pickMailing(parent); };
    // The contacts page's history command shows the mailings that reached the current contact;
    // the picker reads them itself, by the address.
    frmLists_mdi::windows().history = [](QWidget* parent, const QString& email,
                                         const std::vector<ContactCommands::HistoryMailing>&) {
        frmLoadHistory::showMailingsOf(parent, email);
    };
}

}  // namespace MailingsWiring
