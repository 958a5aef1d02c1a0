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

#include <vector>

namespace vdb {

struct LikeToken;

// A pattern compiled once, for matching many values (a statement's rows, a list of addresses).
// Compiling reads the pattern once, whatever its brackets.
class LikePattern
{
public:
    explicit LikePattern(const QString& pattern);
    ~LikePattern();
    LikePattern(const LikePattern&);
    LikePattern& operator=(const LikePattern&);
    bool matches(const QString& value) const;

private:
    std::vector<LikeToken> m_tokens;
};

bool likeMatch(const QString& pattern, const QString& value);

}  // namespace vdb
