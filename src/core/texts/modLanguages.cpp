/*
 * Keeps the table of installed languages and settles which folder supplies the texts.
 * LoadLanguages must run first: it fills g_languages from the VL2Languages sections, then takes
 * the stored path or, when no choice is recorded, asks the chooser. ShowLanguages works on that
 * table and stores a new path for the next start without touching the current one. Both reach the
 * chooser through runChooser, where "###" means closed without a choice; an empty answer is a real
 * choice, the built-in language.
 */
#include "modLanguages.h"

#include <QFileInfo>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "LanguagePaths.h"
#include "Messages.h"
#include "Settings.h"
#include "cRegistry.h"

namespace {

QList<modLanguages::LanguageEntry> g_languages;
std::function<QString(const QString&)> g_chooser;
std::function<QString(const QString&)> g_defaultChooser;

QString runChooser(const QString& prompt)
{
    // A chooser set with setChooser comes before the default one, and clearing it brings the
    // default back.
    if (g_chooser) {
        return g_chooser(prompt);
    }
    if (g_defaultChooser) {
        return g_defaultChooser(prompt);
    }
    return QStringLiteral("###");  // no chooser window in this program: closed without a choice
}

// The number a setting text begins with, 0 when it begins with none.
int leadingNumber(const QString& text)
{
    int i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    int value = 0;
    bool any = false;
    // The limit is tested before the multiplication, so the largest result is 99999999 * 10 + 9 =
    // 999999999, which fits an int. "12abc" gives 12, "abc" gives 0.
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128 && value < 100000000) {
        value = value * 10 + (text[i].unicode() - '0');
        any = true;
        ++i;
    }
    return any ? value : 0;
}

}  // namespace

namespace modLanguages {

const QList<LanguageEntry>& InstalledLanguages()
{
    VBW_PROC("modLanguages", "InstalledLanguages");
    return g_languages;
}

void setChooser(std::function<QString(const QString& prompt)> chooser)
{
    g_chooser = std::move(chooser);
}

void setDefaultChooser(std::function<QString(const QString& prompt)> chooser)
{
    g_defaultChooser = std::move(chooser);
}

void LoadLanguages()
{
    VBW_PROC("modLanguages", "LoadLanguages");
    const QString app = QStringLiteral("VL2Languages");
    // The installed languages are the sections of VL2Languages, read through the registry class.
    auto sectionsOf = [&app](qint32 root) {
        cRegistry reg;
        reg.setClassKey(root);
        reg.setSectionKey(QStringLiteral("Software\\") + app);
        QStringList names;
        int count = 0;
        reg.EnumerateSections(names, count);
        return names;
    };
    // The machine-wide list counts only when the user has none; the two are never merged.
    QStringList keys = sectionsOf(cRegistry::HKEY_CURRENT_USER);
    bool machine = false;
    if (keys.isEmpty()) {
        keys = sectionsOf(cRegistry::HKEY_LOCAL_MACHINE);
        machine = true;
    }
    g_languages.clear();
    for (const QString& key : keys) {
        if (!Settings::isValidSectionName(key)) {
            continue;
        }
        QString path = Module1::GetSettingX(app, key, QStringLiteral("Path"));
        QString name = Module1::GetSettingX(app, key, QStringLiteral("Name"));
        // Both values are replaced when the machine list is used or when the section gave neither
        // a path nor a name; outside the machine list, one of the two is enough to keep both as
        // read.
        if ((path.isEmpty() && name.isEmpty()) || machine) {
            path = Module1::GetSettingXAnyUser(app, key, QStringLiteral("Path"));
            name = Module1::GetSettingXAnyUser(app, key, QStringLiteral("Name"));
        }
        LanguageEntry e;
        e.LanguageKey = key;
        e.Name = name;
        QString base;
        if (!path.isEmpty()) {
            if (!path.endsWith('/')) {
                path += '/';
            }
            e.Folder = path;
            base = path;
        } else {
            // base is where the files are looked for. Without a path it is the built-in folder
            // while e.Folder stays empty, which is how the table marks the built-in language.
            base = Module1::BuiltInLanguagePath();
        }
        // A section whose folder has no ide.dat is left out, so it takes no number in the list.
        if (!Languages::fileExists(base + QStringLiteral("ide.dat"))) {
            continue;
        }
        if (Languages::fileExists(base + QStringLiteral("lang.png"))) {
            e.FlagPicture = base + QStringLiteral("lang.png");
        }
        g_languages.append(e);
    }

    const QString main = QStringLiteral("Main");
    const QString appName = QString::fromLatin1(Module1::AppName);
    // "1" under LanguageChosen2 ends the asking. With no usable language there is nothing to
    // choose, and the stored path is taken as it is.
    if (leadingNumber(Module1::GetSettingX(appName, main, QStringLiteral("LanguageChosen2"))) == 0
        && !g_languages.isEmpty()) {
        if (VBWPROTECTOR::isUnattended()) {
            // A first start in scheduler mode: nobody is there to choose. The language stored (or
            // the built-in one) serves this run, and the next start with a person asks.
            VBWPROTECTOR::logUnattendedMessage(
                QStringLiteral("no interface language chosen yet: the chooser waits for a"
                               " start with the window"),
                false);
            Languages::setCurrentLanguagePath(
                Module1::GetSettingX(appName, main, QStringLiteral("LanguagePath")));
            return;
        }
        const QString result = runChooser(QString());
        if (result == QLatin1String("###")) {
            // Nothing is stored, so the built-in language serves this run and the next start asks
            // again.
            Languages::setCurrentLanguagePath(QString());
            return;
        }
        Languages::setCurrentLanguagePath(result);
        Module1::SaveSettingX(appName, main, QStringLiteral("LanguagePath"), result);
        Module1::SaveSettingX(appName, main, QStringLiteral("LanguageChosen2"), QStringLiteral("1"));
        return;
    }
    Languages::setCurrentLanguagePath(Module1::GetSettingX(appName, main, QStringLiteral("LanguagePath")));
}

void ShowLanguages()
{
    VBW_PROC("modLanguages", "ShowLanguages");
    if (g_languages.isEmpty()) {
        return;
    }
    const QString result = runChooser(Release2::MessaggioRel2(145));
    if (result == QLatin1String("###")) {
        return;
    }
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("LanguagePath"), result);
    DialogService::show(DialogService::Icon::Information, Release2::MessaggioRel2(146), QMessageBox::Ok, 146);
}

}  // namespace modLanguages
