#pragma once

// Where a language's files are: the built-in language folder with the program's data, and the
// folder of the language chosen for this run. Each lookup prefers the chosen language's copy and
// falls back to the built-in one.

#include <QString>

#include <functional>

namespace Module1 {

// The current language folder, ending in "/", or the empty text for the built-in language.
QString LangPath();
// Full path of the local page `page` (a file name below html/), or "about:blank".
QString PagePath(const QString& page);
// Full path of the help page `page` (below help/), or "about:blank".
QString HelpPath(const QString& page);
// Full path of the language file `file` ("ide.dat", "tipofday.txt"), or the empty text. An empty
// name asks for the folder itself (the first of the two that holds a plain file).
QString IdePath(const QString& file);
QString TipsFilename();
// Shows the tip-of-the-day window modally; Forced stores Main\ShowTips = "1" first, so that the
// window does not close itself at once.
void ShowTips(bool Forced);

// The built-in language folder, ending in "/": <dir of executable>/../share/velmora2/languages/English/.
QString BuiltInLanguagePath();

}  // namespace Module1

namespace Languages {

// Sets the language folder of this run (normally once, at start); an empty text selects the
// built-in language. A final "/" is added.
void setCurrentLanguagePath(const QString& folder);
// Points the built-in folder elsewhere (tests, relocated installations); empty restores the default.
void setBuiltInLanguagePath(const QString& folder);

// The application shell's tip-of-the-day window: shows it modally and returns when it has closed.
void setTipWindow(std::function<void()> showModal);

// The existence test of the lookups: a plain, non-hidden file at exactly that path; a path ending
// in "/" names a folder that holds at least one such file.
bool fileExists(const QString& path);

}  // namespace Languages
