/*
 * Forwards each command to the main window, the contacts page or Module1. Commands for the main
 * window do nothing while there is none, whereas those for the contacts page tell the user when it
 * cannot be reached.
 */
#include "HomeCommands.h"

#include <QMetaObject>
#include <QWidget>

#include "ErrorTrap.h"
#include "MDIForm1.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "Texts.h"
#include "LanguagePaths.h"

namespace {

void onContactsPage(void (IContactsPage::*command)())
{
    // The contacts page is a subsystem above the shell: it is reached through its interface.
    // Without it the link says so rather than doing nothing.
    QWidget* lists = PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Lists));
    // A null page and a page without the interface both give null here and end in the notice,
    // which goes to the page if there is one and otherwise to the main window.
    if (auto* page = dynamic_cast<IContactsPage*>(lists)) {
        (page->*command)();
    } else {
        Texts::notAvailable(lists ? lists : static_cast<QWidget*>(MDIForm1::instance()));
    }
}

}  // namespace

HomeCommands& HomeCommands::instance()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static HomeCommands commands;
    return commands;
}

void HomeCommands::SelectKey(const QString& key)
{
    VBW_PROC("HomeCommands", "SelectKey");
    if (MDIForm1* w = MDIForm1::instance()) {
        w->SelectKey(key, false);
    }
}

void HomeCommands::LaunchQueryBuilder()
{
    VBW_PROC("HomeCommands", "LaunchQueryBuilder");
    onContactsPage(&IContactsPage::LaunchQueryBuilder);
}

void HomeCommands::ExecDuplicates()
{
    VBW_PROC("HomeCommands", "ExecDuplicates");
    onContactsPage(&IContactsPage::ExecDuplicates);
}

void HomeCommands::ShowTips(bool Forced)
{
    VBW_PROC("HomeCommands", "ShowTips");
    Module1::ShowTips(Forced);
}

void HomeCommands::PopUpPluginsMenu()
{
    VBW_PROC("HomeCommands", "PopUpPluginsMenu");
    if (MDIForm1* w = MDIForm1::instance()) {
        w->PopUpPluginsMenu();
    }
}
