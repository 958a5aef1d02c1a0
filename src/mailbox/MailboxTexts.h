#pragma once

// The texts both mailbox download windows share (mailboxerrors.tsv, 64301-64309).

#include <QString>

#include "Texts.h"

namespace MailboxTexts {

// "%1": the messages left unread, "%2": why the session ended.
inline constexpr int CutShort = 64302;
inline constexpr int CutShortOne = 64305;  // the same with one message left unread
// Followed by a blank and the number of messages read that were neither a report nor a request.
inline constexpr int NotRecognised = 64303;
// The answer to a close while the download runs.
inline constexpr int Stopping = 64304;

// The lookup with arguments is the program's one (Texts.h).
using Texts::count;
using Texts::text;

}  // namespace MailboxTexts
