/*
 * Asks the dialog service for an existing folder; when the trapped call yields no value, the
 * caller gets an empty string.
 */
#include "modAPIFolders.h"

#include "DialogService.h"
#include "ErrorTrap.h"

namespace modAPI {

QString BrowseForFolder(QWidget* owner, const QString& Title, const QString& StartDir)
{
    VBW_PROC("modAPI", "BrowseForFolder", VBW_ARG(Title), VBW_ARG(StartDir));
    return VBW_TRAP_VALUE(DialogService::instance().existingDirectory(owner, Title, StartDir))
        .value_or(QString());
}

}  // namespace modAPI
