#pragma once

// One reliability trial: a mailing sent by the engine in a child process that is killed with
// SIGKILL at random moments, each time followed by a completion of the mailing, until it is
// complete; then what the server received is compared with what the history says.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace EngineTest {

struct CrashTrialResult
{
    bool ok = false;  // the trial ran to a complete mailing
    QString error;  // why not
    int recipients = 0;
    int kills = 0;
    int lost = 0;  // recipients the server never received
    int duplicated = 0;  // messages received more than once (extra copies)
    int allowedDuplicates = 0;  // connections in flight summed over the kills
    int historyMismatches = 0;  // rows whose "sent" disagrees with what the server holds
    int confirmedMismatches =
        0;  // sent rows missing from <ID>.txt, plus its lines that are no sent row or repeat one
    QStringList log;
};

// `runner`: the engine runner program; `languageDir`: the built-in language folder.
CrashTrialResult runCrashTrial(const QString& runner, const QString& languageDir, int recipients,
    int connections, std::uint32_t seed, int maxKills = 3);

}  // namespace EngineTest
