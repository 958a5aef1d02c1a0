#pragma once

// The arguments a plug-in is started with. They go to the plug-in as an argument vector, one
// value per argument, never through a shell, so a folder with blanks or quotes arrives whole:
//
//     -A <program>  -M <message file>  -D <data folder>  -K VelmoraInt2\PluginReturn  -L <language>
//     [-P stdin]  [-F <context word>]  [-S <list id>]  [/R]
//
// The database password never stands on the command line (every user can read a process's
// command line): when one is set, "-P stdin" says that it comes as the first line of the
// plug-in's standard input.

#include <QString>
#include <QStringList>

namespace PluginCommandLine {

// The answer key given with -K: the section PluginReturn of the program's settings.
inline constexpr const char* AnswerKeyPath = "VelmoraInt2\\PluginReturn";
inline constexpr const char* AnswerSection = "PluginReturn";
// The value of -P when a password is set.
inline constexpr const char* PasswordOnStdin = "stdin";

struct Input
{
    QString programPath;  // the program's folder and its file name without extension
    QString messagePath;  // "" when the message could not be saved
    QString dataFolder;
    QString language;
    bool passwordSet = false;
    QString contextWord;  // "" for a page without one
    int listId = 0;  // 0: no -S
    bool quit = false;  // mode 3: /R at the end
};

QStringList arguments(const Input& in);

// The context word of a page key ("SEND" for the send page); "" for a page without one.
QString contextWord(const QString& pageName);
// True for the six pages whose list picker gives the plug-in's list id.
bool readsListId(const QString& pageName);

// The program's own folder, "/" and its file name without extension.
QString programPath();

}  // namespace PluginCommandLine
