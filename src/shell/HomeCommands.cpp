#include "HomeCommands.h"

#include <QMetaObject>
#include <QWidget>

#include "MDIForm1.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "LanguagePaths.h"

namespace {

void invokeOnLists(const char* member)
{
    QWidget* lists = PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Lists));
    if (lists && lists->metaObject()->indexOfMethod((QByteArray(member) + "()").constData()) >= 0) {
        QMetaObject::invokeMethod(lists, member);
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
    if (MDIForm1* w = MDIForm1::instance()) {
        w->SelectKey(key, false);
    }
}

void HomeCommands::LaunchQueryBuilder()
{
    invokeOnLists("LaunchQueryBuilder");
}

void HomeCommands::ExecDuplicates()
{
    invokeOnLists("ExecDuplicates");
}

void HomeCommands::ShowTips(bool Forced)
{
    Module1::ShowTips(Forced);
}

void HomeCommands::PopUpPluginsMenu()
{
    if (MDIForm1* w = MDIForm1::instance()) {
        w->PopUpPluginsMenu();
    }
}
