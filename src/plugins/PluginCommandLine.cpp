/*
 * Turns the launch details of a plug-in into its argument list and tells what each page
 * contributes to them. One table maps a page key to its context word and says whether the page's
 * list picker supplies a list id. The launcher asks for these first, fills an Input and passes it
 * to arguments.
 */
#include "PluginCommandLine.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "ErrorTrap.h"
#include "ShellGlobals.h"

namespace PluginCommandLine {
namespace {

struct PageWord
{
    const char* page;
    const char* word;
    // Whether the page's chosen list is passed on with -S.
    bool listPage;
};

const PageWord kWords[] = {
    {Shell::PageKey::Welcome, "WELCOME", false},
    {Shell::PageKey::Componi, "MESSAGE", false},
    {Shell::PageKey::Invia, "SEND", true},
    {Shell::PageKey::Schedule, "SCHEDULE", false},
    {Shell::PageKey::History, "HISTORY", false},
    {Shell::PageKey::Ravenmark, "RAVENMARK", false},
    {Shell::PageKey::Google, "GOOGLE", false},
    {Shell::PageKey::Lists, "CONTACTS", true},
    {Shell::PageKey::Blacklist, "BLACKLISTS", false},
    {Shell::PageKey::Importa, "IMPORT", true},
    {Shell::PageKey::Esporta, "EXPORT", true},
    {Shell::PageKey::POP3, "SUBSCRIPTION", true},
    {Shell::PageKey::Bounce, "BOUNCES", true},
    {Shell::PageKey::Impostazioni, "FIELDS", false},
    {Shell::PageKey::Sicurezza, "SECURITY", false},
    {Shell::PageKey::Avanzate, "SETTINGS", false},
};

// The result points into the static table, so it stays valid; null means the page isn't listed.
const PageWord* find(const QString& pageName)
{
    for (const PageWord& w : kWords) {
        // Page names are compared exactly.
        if (pageName == QLatin1String(w.page)) {
            return &w;
        }
    }
    return nullptr;
}

}  // namespace

QString contextWord(const QString& pageName)
{
    const PageWord* w = find(pageName);
    return w ? QString::fromLatin1(w->word) : QString();
}

bool readsListId(const QString& pageName)
{
    const PageWord* w = find(pageName);
    return w && w->listPage;
}

QString programPath()
{
    VBW_PROC("PluginCommandLine", "programPath");
    const QFileInfo self(QCoreApplication::applicationFilePath());
    // Only the last extension goes: "app.v2.exe" gives "app.v2".
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + self.completeBaseName();
}

QStringList arguments(const Input& in)
{
    VBW_PROC("PluginCommandLine", "arguments");
    QStringList a;
    // These five pairs are present even when a value is empty, so the first ten positions are
    // fixed. With SEND and list 12 but no password or quit, four more follow, 14 in all.
    a << QStringLiteral("-A") << in.programPath;
    a << QStringLiteral("-M") << in.messagePath;
    a << QStringLiteral("-D") << in.dataFolder;
    a << QStringLiteral("-K") << QString::fromLatin1(AnswerKeyPath);
    a << QStringLiteral("-L") << in.language;
    // Input carries only the flag, so the password itself can't end up among the arguments.
    if (in.passwordSet) {
        a << QStringLiteral("-P") << QString::fromLatin1(PasswordOnStdin);
    }
    if (!in.contextWord.isEmpty()) {
        a << QStringLiteral("-F") << in.contextWord;
    }
    if (in.listId > 0) {
        a << QStringLiteral("-S") << QString::number(in.listId);
    }
    if (in.quit) {
        a << QStringLiteral("/R");
    }
    return a;
}

}  // namespace PluginCommandLine
