#include "PluginAnswer.h"

#include <QStringList>

#include <cmath>
#include <limits>

#include "ErrorTrap.h"
#include "ListPickers.h"
#include "MDIForm1.h"
#include "PageRegistry.h"
#include "PluginCommandLine.h"
#include "PluginHost.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "modPlugins.h"

namespace PluginAnswer {
namespace {

struct PageWord
{
    const char* word;
    const char* page;
};

const PageWord kSelect[] = {
    {"SELECTMESSAGE", Shell::PageKey::Componi},
    {"SELECTSEND", Shell::PageKey::Invia},
    {"SELECTHISTORY", Shell::PageKey::History},
    {"SELECTSCHEDULE", Shell::PageKey::Schedule},
    {"SELECTCONTACTS", Shell::PageKey::Lists},
    {"SELECTBLACKLISTS", Shell::PageKey::Blacklist},
    {"SELECTIMPORT", Shell::PageKey::Importa},
    {"SELECTEXPORT", Shell::PageKey::Esporta},
    {"SELECTSUBSCRIPTION", Shell::PageKey::POP3},
    {"SELECTBOUNCES", Shell::PageKey::Bounce},
    {"SELECTFIELDS", Shell::PageKey::Impostazioni},
    {"SELECTSECURITY", Shell::PageKey::Sicurezza},
    {"SELECTWELCOME", Shell::PageKey::Welcome},
    {"SELECTSETTINGS", Shell::PageKey::Avanzate},
    {"SELECTGOOGLE", Shell::PageKey::Google},
    {"SELECTRAVENMARK", Shell::PageKey::Ravenmark},
};

const PageWord kReload[] = {
    {"RELOADSEND", Shell::PageKey::Invia},
    {"RELOADHISTORY", Shell::PageKey::History},
    {"RELOADSCHEDULE", Shell::PageKey::Schedule},
    {"RELOADCONTACTS", Shell::PageKey::Lists},
    {"RELOADBLACKLISTS", Shell::PageKey::Blacklist},
    {"RELOADSUBSCRIPTION", Shell::PageKey::POP3},
    {"RELOADBOUNCES", Shell::PageKey::Bounce},
    {"RELOADFIELDS", Shell::PageKey::Impostazioni},
    {"RELOADSECURITY", Shell::PageKey::Sicurezza},
    {"RELOADSETTINGS", Shell::PageKey::Avanzate},
};

// RELOADLISTS: the pages whose list pickers follow the lists; the contacts page is not among them.
const char* const kListPages[] = {Shell::PageKey::Invia, Shell::PageKey::Blacklist, Shell::PageKey::Importa,
    Shell::PageKey::Esporta, Shell::PageKey::POP3, Shell::PageKey::Bounce};

void refresh(const char* page)
{
    if (IPage* p = PageRegistry::instance().page(QString::fromLatin1(page))) {
        p->RefreshDb();
    }
}

int listIdOf(const QString& argument)
{
    const double r = std::nearbyint(modPlugins::LeadingNumber(argument));
    if (r < 1 || r > double(std::numeric_limits<qint32>::max())) {
        return 0;
    }
    return int(r);
}

}  // namespace

void clear()
{
    VBW_PROC("PluginAnswer", "clear");
    const QString app = QString::fromLatin1(Module1::AppName);
    const QString section = QString::fromLatin1(PluginCommandLine::AnswerSection);
    Module1::SaveSettingX(app, section, QStringLiteral("Action"), QString());
    Module1::SaveSettingX(app, section, QStringLiteral("Parameter"), QString());
}

const char* selectPage(const QString& word)
{
    for (const PageWord& w : kSelect) {
        if (word == QLatin1String(w.word)) {
            return w.page;
        }
    }
    return nullptr;
}

bool perform(const QString& word, const QString& argument)
{
    VBW_PROC("PluginAnswer", "perform", VBW_ARG(word), VBW_ARG(argument));
    if (const char* page = selectPage(word)) {
        if (MDIForm1* w = MDIForm1::instance()) {
            w->SelectKey(QString::fromLatin1(page), false);
        }
        return true;
    }
    for (const PageWord& r : kReload) {
        if (word == QLatin1String(r.word)) {
            refresh(r.page);
            return true;
        }
    }
    if (word == QLatin1String("RELOADLISTS")) {
        for (const char* page : kListPages) {
            refresh(page);
        }
        return true;
    }
    if (word == QLatin1String("RELOADMESSAGE")) {
        if (!argument.isEmpty() && PluginHost::hooks().openEml) {
            PluginHost::hooks().openEml(argument);
        }
        return true;
    }
    if (word == QLatin1String("CHOOSELIST")) {
        // The page in front after the words before this one have run.
        Release2::SelectListByID(PageRegistry::instance().find(CurrentPageName), listIdOf(argument));
        return true;
    }
    return false;
}

}  // namespace PluginAnswer

namespace Module1 {

void ProcessPluginReturn()
{
    VBW_PROC("Module1", "ProcessPluginReturn");
    const QString app = QString::fromLatin1(Module1::AppName);
    const QString section = QString::fromLatin1(PluginCommandLine::AnswerSection);
    // The store reads its file afresh at every read: what the plug-in wrote is what we see.
    const QString text = Module1::GetSettingX(app, section, QStringLiteral("Action"));
    // Consumed before any word runs, so an answer is carried out at most once.
    PluginAnswer::clear();
    const int n = modPlugins::PluginArgumentSplit(text, QStringLiteral(" "));
    QStringList words;
    for (int i = 1; i <= n; ++i) {
        words << modPlugins::PluginArgumentPart(i);
    }
    // Every word may reload or bring up a page, at a few milliseconds each in the full window: an
    // answer of thousands of words would hold the program for minutes. No plug-in needs more
    // than a few words; the rest is left out and the log says so.
    if (words.size() > PluginAnswer::MaxWords) {
        VBWPROTECTOR::logUnattendedMessage(
            QStringLiteral("A plug-in's answer holds %1 words; only the first %2 were carried out.")
                .arg(words.size())
                .arg(PluginAnswer::MaxWords),
            false);
        words = words.mid(0, PluginAnswer::MaxWords);
    }
    for (int i = 0; i < words.size(); ++i) {
        const QString argument = i + 1 < words.size() ? words.at(i + 1) : QString();
        // A word's argument is not skipped: it is looked at as a word in its own turn.
        VBW_TRAP(PluginAnswer::perform(words.at(i).toUpper(), argument));
    }
}

}  // namespace Module1
