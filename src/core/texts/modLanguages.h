#pragma once

// Installed languages: the table read once at start from VL2Languages in the settings store,
// the language folder of this run, the chooser at the first start and from the settings page.

#include <QList>
#include <QString>

#include <functional>

namespace modLanguages {

struct LanguageEntry
{
    QString LanguageKey;  // the section name under VL2Languages
    QString Folder;  // with a final "/"; empty for the built-in language
    QString FlagPicture;  // full path of the folder's lang.png, or empty
    QString Name;
};

// The usable languages, numbered from 1 in the order of the settings (index 0 here is number 1).
const QList<LanguageEntry>& InstalledLanguages();

// Builds the table and fixes the language folder of the run; at the first start with at least
// one usable language, the chooser decides it.
void LoadLanguages();
// Lets the user pick another language for the next start (the settings page's button).
void ShowLanguages();

// How the chooser is shown: gets the prompt (empty = as designed), returns the chosen Folder or
// "###" when closed without a choice. nullptr goes back to the default chooser.
void setChooser(std::function<QString(const QString& prompt)> chooser);
// The default chooser: the chooser window, installed at start by frmLanguagesList::install()
// (the window lives in a library of its own, with the browser). Without one, the chooser
// answers "###".
void setDefaultChooser(std::function<QString(const QString& prompt)> chooser);

}  // namespace modLanguages
