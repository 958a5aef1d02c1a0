#pragma once

// The two ways a delivery-failure report is recognised by its layout:
// - the fourteen built-in layouts of well-known mail servers (a subject, and two markers around
//   the failed recipient in the report's text), all of them hard bounces;
// - the user's own bounce formats (table bounceformats of helper.db), each a set of pattern lists
//   for the subject, up to two headers and the body, with address patterns to leave out;
// and the forced harvest of every address of a report that the delivery-status parsing flagged
// but whose recipient it could not read.
//
// Patterns are Like-style wildcards ("*", "?", "#", [abc], [a-z], [!x]) matched against the whole
// text with letter case ignored, by our linear-time matcher: a 5 MB report never makes a pattern
// such as "*a*b*c*@*d*" slow. A pattern with an unclosed "[" matches nothing.

#include <QString>

#include <vector>

class MessageView;

namespace vdb {
class Database;
}

namespace BounceFormats {

// One row of bounceformats as the matcher reads it (`title` is only shown by the editor).
struct BounceFormat
{
    qint64 id = 0;
    QString title;
    QString subject;
    QString headername1;
    QString headercontent1;
    QString headername2;
    QString headercontent2;
    QString body;
    QString exclude;
    bool hard = true;
};

// The user's formats in the table's stored order (the order the editor shows them in). A NULL
// field reads as "". Throws vdb::DbError when the table cannot be read.
std::vector<BounceFormat> loadBounceFormats(vdb::Database& helperDb);

// The `level` mask: 1 hard bounces wanted, 2 soft bounces wanted.
inline constexpr int LevelHard = 1;
inline constexpr int LevelSoft = 2;

// --- built-in layouts ---

// The text of sTesto between the first sLeftPattern and the next sRightPattern (letter case
// ignored, CR LF taken as CR), trimmed of spaces; "" when either is missing or nothing lies
// between.
QString ExtractText(const QString& sTesto, const QString& sLeftPattern, const QString& sRightPattern);

// The failed recipient cut out of a report in one of the built-in layouts, with blanks, CR, LF and
// tabs removed; "" when no layout fits. The result is not checked for address syntax.
QString GetHardBouncedAddress(const QString& sSubject, const QString& sBody, const QString& sPlainText);

// --- user formats ---

// Whether a Like-style pattern is well formed (every "[" closed).
bool isValidPattern(const QString& pattern);

// The score of a comma-separated pattern list against a text: 0 when the list has no item, 1 when
// an item matches, -1000 otherwise. iMode 0 fits the whole text; iMode 1 (bodies) also takes an
// item found anywhere in the text (as plain text), and tries an item holding "*" as a pattern.
int MatchLike(const QString& sTesto, const QString& sPatterns, int iMode);

// The texts of a message the formats look at.
QString bodyMatchText(const MessageView& msg);
QString harvestText(const MessageView& msg);

// The addresses harvested by the first format (in table order) that fits the message and whose
// kind the level wants, joined by "|"; "" when none fits. The first fitting format ends the walk
// even when it harvests nothing. `matchedFormat` receives that format's id (0 when none fitted).
QString GetCustomFormat(const MessageView& Messaggio, int level, const std::vector<BounceFormat>& formats,
                        qint64* matchedFormat = nullptr);

// Every address of the report except those containing "daemon" and the report's To address, when
// the level wants the kind the delivery-status parsing flagged (bHard: a failure).
QString GetCustomFormatForced(const MessageView& Messaggio, int level, bool bHard);

}  // namespace BounceFormats
