#include "MailingsWiring.h"

#include "frmComponi_mdi.h"
#include "frmHistory_mdi.h"
#include "frmLists_mdi.h"
#include "frmLoadHistory.h"

namespace MailingsWiring {

void install()
{
    frmHistory_mdi::registerPage();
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
