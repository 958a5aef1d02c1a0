#pragma once

// The steps a person takes to send a mailing, shared by the desktop tests that send one.

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <utility>

#include "Desktop.h"

class SmtpTestServer;

namespace SendSteps {

// The program is built and a display is there; `server` is started on 127.0.0.1 and takes mail
// without a login, as a relay on the local network does.
::testing::AssertionResult ready(SmtpTestServer& server);

// The sandbox's data folder, made from the fresh one, with the list "News" holding `contacts`
// (address and name), in the order given.
::testing::AssertionResult makeFolder(const Sandbox& box, const QList<std::pair<QString, QString>>& contacts);

// In the main window `main`: the composer, `subject` typed into its box and `words` into the
// editor's empty document after a click into it; then the send page, its list picked from the
// drop-down, the sender, the server 127.0.0.1 and `port` typed in, and Send clicked.
::testing::AssertionResult composeAndSend(
    Desktop::Program& program, quint64 main, const QString& subject, const QString& words, quint16 port);

}  // namespace SendSteps
