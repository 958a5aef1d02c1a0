#pragma once

// A mailing run against the aiosmtpd fixture: a data folder with a list, a composed message, the
// send page's controls as a run reads them, and the real run window driven like a user.

#include <QString>

#include <functional>
#include <vector>

#include "EngineTestSupport.h"
#include "RunSettings.h"
#include "ScriptedDialogs.h"
#include "SendControls.h"
#include "SendSettings.h"
#include "SmtpTestServer.h"

class frmInviaSMTP;

namespace EngineTest {

// The send page's controls for a relay run through `server` with its test account.
SendControls relayControls(
    const SmtpTestServer& server, const QString& sender = QStringLiteral("news@example.com"));

struct RunSetup
{
    QString folder;
    qint64 listId = 0;
    QString messageFile;
    SendControls controls;
    RunSources sources;
};

RunSettings settingsFor(const RunSetup& setup, RunKind kind);

// Plays the user of the run window: lets it run, then (interactive) presses OK once it has ended;
// `beforeShow` runs before the window opens (and its run starts), `atStart` as it opens, `atEnd` as
// its run ends (before OK). Every wait is bounded.
void playRunWindow(ScriptedDialogs& dialogs, int timeoutMs = 60000,
    std::function<void(frmInviaSMTP&)> atStart = {}, std::function<void(frmInviaSMTP&)> atEnd = {},
    std::function<void(frmInviaSMTP&)> beforeShow = {});

}  // namespace EngineTest
