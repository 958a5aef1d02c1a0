#pragma once

// The program's command line. The switches of the program (/S, /LOADHTML "<file>", /trace) are
// judged on one text made from the arguments, as the user typed them: arguments joined by single
// blanks, an argument holding a blank (or an empty one) framed by double quotes. The options of
// our own that scripts use (--quit-after, --screenshot, --restart-token, --help) are taken out first.

#include <QString>
#include <QStringList>

namespace StartUp {

struct CommandLine
{
    // The command line of the program's switches, without our own options.
    QString text;
    // --quit-after <ms>: ends the event loop after that time (scripts and tests); -1 = never.
    int quitAfterMs = -1;
    // --screenshot <file>: with --quit-after, the main window is saved as a PNG picture just
    // before the program ends (scripts check what the window shows).
    QString screenshotFile;
    // --restart-token=<token>: handed to the new copy by a restart of the program.
    QString restartToken;
    // --help or -h: print the usage and end.
    bool help = false;
};

// `arguments` without the program's own name (argv[1] on).
CommandLine parseArguments(const QStringList& arguments);

// The arguments as one command line text.
QString joinCommandLine(const QStringList& arguments);

// Scheduler mode: the whole command line is exactly "/S" (capital S, nothing around it).
bool isSchedulerSwitch(const QString& commandLine);
// A /LOADHTML request: the trimmed command line begins with exactly "/LOADHTML".
bool isLoadHtml(const QString& commandLine);
// The file after /LOADHTML: the text between the first pair of double quotes after the switch,
// or, without quotes, the rest of the line trimmed. Empty when there is none.
QString loadHtmlFile(const QString& commandLine);

// What --help prints.
QString usageText();

}  // namespace StartUp
