#pragma once

// The command channel: a start of the program with /LOADHTML "<file>" hands the HTML file to the
// running copy's composer, or, when no copy runs, opens it itself once its home page is up.
//
// The request lives in the settings section Action: LoadHtml (the file, made absolute, since the
// running copy has a working folder of its own) and LoadHtmlTime (the request stamp of
// ModComm_VLTime). The starting copy stores it, asks the running copy to come to the front and
// rings it: both are one-line messages on the single-instance socket of the user's private
// folder (SingleInstance; a peer of another user is refused). The running copy, unless it is in
// scheduler mode, then takes the request up (ModComm_ActionLoadHtmlFile): both values are emptied
// whatever follows; a request more than 60 seconds old, or one that finds a dialog in front of
// the pages, is dropped; otherwise the composer comes to the front and imports the file (a path
// that names no file changes nothing). Nothing is shown to the user at any point.
//
// CommHwnd names the running copy (its process id), written when its main window opens.

#include <QDateTime>
#include <QString>

#include <functional>

class SingleInstance;

namespace modCommunication {

inline constexpr int MaxAgeSeconds = 60;

// Stores the request of a /LOADHTML command line and, when another copy runs (`running` is the
// start-up's SingleInstance, which did not get the lock), brings that copy to the front and rings
// it. True when a request was stored.
bool ModComm_ProcessCommandLine(const QString& commandLine, SingleInstance* instance);
// Rings the running copy (at most `timeoutMs`); true when it answered.
bool ModComm_SendUpdate(SingleInstance& instance, int timeoutMs = 1000);
// Writes CommHwnd.
void ModComm_SaveHwnd();
// Carries a stored request out (the ring's and the home page's check).
void ModComm_ActionLoadHtmlFile();
// The ring arrived: taken on the next turn of the event loop, unless in scheduler mode.
void txtComm_Change();
// Ten digits: month, day, seconds since midnight (6 digits), of the local time.
QString ModComm_VLTime();
QString stampOf(const QDateTime& when);

// The clock of the stamps (tests); nullptr restores the system clock.
void setClock(std::function<QDateTime()> clock);
// Where an accepted file goes (default: the composer page, brought to the front). Tests of the
// channel alone may watch it; the default is the real composer.
void setImporter(std::function<void(const QString& path)> importer);
// Whether the running copy is in scheduler mode (default: the main window's scheduler flag).
void setSchedulerQuery(std::function<bool()> query);
// True while the program is in scheduler mode, however it got there: started with /S, or sent to
// the notification area later (closing with mailings waiting), which /S alone does not tell.
bool inSchedulerMode();

}  // namespace modCommunication
