/*
 * Finds the loaded blacklist page by name, has it save its edits, then copies the plain text of
 * its two boxes.
 */
#include "OpenBlacklistPage.h"

#include <QTextEdit>
#include <QWidget>

#include "ErrorTrap.h"
#include "PageRegistry.h"

namespace OpenBlacklistPage {

std::optional<std::pair<QString, QString>> boxes()
{
    VBW_PROC("OpenBlacklistPage", "boxes");
    QWidget* page = PageRegistry::instance().find(QStringLiteral("frmBlacklist_mdi"));
    if (!page)
        return std::nullopt;
    PageRegistry::invoke(page, "savePendingEdits");
    auto* addresses = page->findChild<QTextEdit*>(QStringLiteral("txtAddresses"));
    auto* domains = page->findChild<QTextEdit*>(QStringLiteral("txtDomains"));
    // One missing box gives the same empty result as an unloaded page, never half a pair.
    if (!addresses || !domains)
        return std::nullopt;
    return std::make_pair(addresses->toPlainText(), domains->toPlainText());
}

}  // namespace OpenBlacklistPage
