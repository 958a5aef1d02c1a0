#include "LikeMatcher.h"

#include <QChar>
#include <QList>

#include <vector>

namespace vdb {

namespace {

char32_t fold(char32_t c)
{
    return QChar::toCaseFolded(c);
}

}  // namespace

// One element of a compiled pattern: a "*" or a matcher of exactly one character.
struct LikeToken
{
    enum Kind { Star, Any, Digit, Literal, Set } kind = Literal;
    char32_t ch = 0;  // Literal, folded
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // Set, as written (single chars: lo == hi)
};

namespace {

using Token = LikeToken;

bool inRange(char32_t c, char32_t lo, char32_t hi)
{
    if (c >= lo && c <= hi) {
        return true;
    }
    // Without regard to case: [A-Z] takes "q" and [a-z] takes "Q".
    const char32_t fc = fold(c);
    if (fc >= fold(lo) && fc <= fold(hi)) {
        return true;
    }
    const char32_t uc = QChar::toUpper(c);
    return uc >= QChar::toUpper(lo) && uc <= QChar::toUpper(hi);
}

bool tokenMatches(const Token& t, char32_t c)
{
    switch (t.kind) {
    case Token::Any:
        return true;
    case Token::Digit:
        return c >= U'0' && c <= U'9';
    case Token::Literal:
        return fold(c) == t.ch;
    case Token::Set: {
        bool found = false;
        for (const auto& r : t.ranges) {
            if (inRange(c, r.first, r.second)) {
                found = true;
                break;
            }
        }
        return found != t.negated;
    }
    case Token::Star:
        break;
    }
    return false;
}

std::vector<Token> compile(const QList<uint>& p)
{
    std::vector<Token> tokens;
    const qsizetype n = p.size();
    qsizetype unclosedFrom = n + 1;  // no "]" follows any position from here on
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = p[i];
        Token t;
        if (c == U'*') {
            // A run of stars is one star.
            if (!tokens.empty() && tokens.back().kind == Token::Star) {
                continue;
            }
            t.kind = Token::Star;
        } else if (c == U'?') {
            t.kind = Token::Any;
        } else if (c == U'#') {
            t.kind = Token::Digit;
        } else if (c == U'[') {
            // Find the closing bracket; the first character after "[" or "[!" belongs to the list
            // only when it is not "]" (so "[]" is the empty list).
            qsizetype j = i + 1;
            bool negated = false;
            if (j < n && p[j] == U'!') {
                negated = true;
                ++j;
            }
            const qsizetype listStart = j;
            // Once a "[" found no "]" after it, no later "[" can: each is itself at once, so a
            // pattern of many unclosed brackets is read once, not once per bracket.
            if (j < unclosedFrom) {
                while (j < n && p[j] != U']') {
                    ++j;
                }
                if (j >= n) {
                    unclosedFrom = i;
                }
            } else {
                j = n;
            }
            if (j >= n) {
                t.kind = Token::Literal;
                t.ch = fold(c);
                tokens.push_back(t);
                continue;
            }
            if (j == listStart && !negated) {
                // "[]" stands for zero characters: it always matches and takes nothing.
                i = j;
                continue;
            }
            t.kind = Token::Set;
            t.negated = negated;
            for (qsizetype k = listStart; k < j; ++k) {
                const char32_t lo = p[k];
                if (k + 2 < j && p[k + 1] == U'-') {
                    const char32_t hi = p[k + 2];
                    t.ranges.emplace_back(lo <= hi ? lo : hi, lo <= hi ? hi : lo);
                    k += 2;
                } else {
                    t.ranges.emplace_back(lo, lo);
                }
            }
            // "[!]" lists nothing and negates it: any one character.
            i = j;
        } else {
            t.kind = Token::Literal;
            t.ch = fold(c);
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

}  // namespace

LikePattern::LikePattern(const QString& pattern)
    : m_tokens(compile(pattern.toUcs4()))
{
}
LikePattern::~LikePattern() = default;
LikePattern::LikePattern(const LikePattern&) = default;
LikePattern& LikePattern::operator=(const LikePattern&) = default;

bool likeMatch(const QString& pattern, const QString& value)
{
    return LikePattern(pattern).matches(value);
}

bool LikePattern::matches(const QString& value) const
{
    const std::vector<Token>& tokens = m_tokens;
    const QList<uint> v = value.toUcs4();
    const size_t tn = tokens.size();
    const size_t vn = static_cast<size_t>(v.size());

    // Greedy two-pointer matching: every token but "*" takes exactly one character, so on a
    // mismatch it is enough to let the most recent "*" take one more character and retry the
    // tokens after it; earlier stars never need to give anything back.
    size_t ti = 0;
    size_t vi = 0;
    size_t starToken = SIZE_MAX;
    size_t starValue = 0;
    while (vi < vn) {
        if (ti < tn && tokens[ti].kind == Token::Star) {
            starToken = ti++;
            starValue = vi;
        } else if (ti < tn && tokenMatches(tokens[ti], v[vi])) {
            ++ti;
            ++vi;
        } else if (starToken != SIZE_MAX) {
            ti = starToken + 1;
            vi = ++starValue;
        } else {
            return false;
        }
    }
    while (ti < tn && tokens[ti].kind == Token::Star) {
        ++ti;
    }
    return ti == tn;
}

}  // namespace vdb
