#include "HomeCommands.h"

#include <QMetaObject>
#include <QWidget>

#include "ErrorTrap.h"
#include "MDIForm1.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "Texts.h"
#include "LanguagePaths.h"

namespace {

void invokeOnLists(const char* member)
{
    // The contacts page is a subsystem above the shell: it is reached by name. Without it (or
    // without the command) the link says so rather than doing nothing.
    QWidget* lists = PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Lists));
    if (!PageRegistry::invoke(lists, member)) {
        Texts::notAvailable(lists ? lists : static_cast<QWidget*>(MDIForm1::instance()));
    }
}

}  // namespace

HomeCommands& HomeCommands::instance()
{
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
    invokeOnLists("LaunchQueryBuilder");
}

void HomeCommands::ExecDuplicates()
{
    VBW_PROC("HomeCommands", "ExecDuplicates");
    invokeOnLists("ExecDuplicates");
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
