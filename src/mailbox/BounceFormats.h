#pragma once

// The two ways a delivery-failure report is recognised by its layout:
// - the built-in layouts of well-known mail servers (a subject, and two markers around the failed
//   recipient in the report's text; then the layouts that list their failed recipients after a
//   fixed statement), all of them hard bounces;
// - the user's own bounce formats (table bounceformats of helper.db), each a set of pattern lists
//   for the subject, up to two headers and the body, with address patterns to leave out;
// and the forced harvest of every address of a report that the delivery-status parsing flagged
// but whose recipient it could not read. Every address these give stands whole in the message's
// text (wholeAddresses): nothing is glued across lines or cut out of a longer word.
//
// Patterns are Like-style wildcards ("*", "?", "#", [abc], [a-z], [!x]) matched against the whole
// text with letter case ignored, by our linear-time matcher: a 5 MB report never makes a pattern
// such as "*a*b*c*@*d*" slow. A pattern with an unclosed "[" matches nothing.

#include <QString>
#include <QStringList>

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

// The failed recipients a report in one of the built-in layouts names, in its order, each once;
// empty when no layout fits. The first fitting row of the table decides: the text between its
// markers, on one line, must be an address or hold one address beside a name or comment; the
// layouts that list several recipients (Postfix, Sendmail) give each one. When no row fits, the
// layouts that name their recipients after a fixed statement are read (qmail, Exim, the
// DragonFly Mail Agent). Every address returned stands whole in the report's text and passes
// isUsableAddress: a text cut across a line end, or out of a longer word, is never returned.
QStringList hardBouncedAddresses(const QString& sSubject, const QString& sBody, const QString& sPlainText);
// The same, joined by "|"; "" when there is none.
QString GetHardBouncedAddress(const QString& sSubject, const QString& sBody, const QString& sPlainText);

// The one address rule of a failed recipient: a user's address (Module1::IsValidEmail) that is
// also an address on the wire (MailAddress::check).
bool isUsableAddress(const QString& address);

// The addresses standing whole in a text, in its order, each once (letter case ignored, the
// first spelling kept): the run of characters around an "@" up to a blank, a line end, an angle
// bracket, parenthesis, square bracket or brace, a comma, semicolon, colon or double quote (a
// full stop or quote closing it left out), when that whole run passes isUsableAddress. A run such
// as "user%relay@gateway" is not an address, and nothing cut out of it is one.
QStringList wholeAddresses(const QString& text);

// Release2::ExtractAddresses, keeping only the addresses that stand whole in the text.
QString harvestWhole(const QString& text, const QString& excludePatterns);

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

// Every address standing whole in the report except those containing "daemon" and the report's
// To address, when the level wants the kind the delivery-status parsing flagged (bHard: a
// failure). The user formats harvest whole addresses alike.
QString GetCustomFormatForced(const MessageView& Messaggio, int level, bool bHard);

}  // namespace BounceFormats
