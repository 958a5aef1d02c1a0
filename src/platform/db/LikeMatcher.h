#pragma once

// The desktop engine's Like comparison, without regard to case:
//   *        any run of characters (also none)
//   ?        exactly one character
//   #        exactly one digit 0-9
//   [abc]    one of the listed characters; [a-z] a range; [!abc] / [!a-z] none of them
//   [*] [?] [#] [[]   the character itself; "]" outside brackets is itself; "[]" matches nothing
//                     (zero characters); a "[" without a closing "]" is itself
// Case is ignored by Unicode simple case folding (É matches é). The pattern must match the whole
// value. The matcher never backtracks past the last "*" it met, so its time is bounded by
// value length x pattern length whatever the pattern (no exponential blow-up).

#include <QString>

namespace vdb {

bool likeMatch(const QString& pattern, const QString& value);

}  // namespace vdb
