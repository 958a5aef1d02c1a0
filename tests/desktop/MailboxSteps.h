#pragma once

// The steps a person takes to download a list's mailbox, shared by the desktop tests of the
// request and bounce downloads.

#include <QString>

#include <gtest/gtest.h>

#include "Desktop.h"

namespace MailboxSteps {

// In the main window `main`: the lists group, the mailbox page `page` (its object name), the one
// list picked from its drop-down with the keys, the mailbox `address` on 127.0.0.1 at `port` with
// the scripted server's login typed in key by key, and Download clicked. `download` is the download
// window, once it is the active one.
::testing::AssertionResult startDownload(Desktop::Program& program, quint64 main, const QString& page,
    const QString& address, quint16 port, Desktop::Window* download);

}  // namespace MailboxSteps
