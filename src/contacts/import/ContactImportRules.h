#pragma once

// The rules every contact import shares: the import mode, the mapping pattern of the file wizard
// and the treatment of a value by the column it comes from.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ContactImport {

// The import mode code of the import page: "1" add, "2" remove the matching contacts, "4"
// unsubscribe them. Any other code is refused: it changes nothing.
enum class Mode { Add, Remove, Deactivate, Unknown };
Mode modeOf(const QString& code);
// The import wizards show their add-only options when the code's numeric value is below 2.
bool showsAddOptions(const QString& code);

// Results of a run besides the change count.
namespace Result {
constexpr qint64 Unreadable = -1;  // the file cannot be read
constexpr qint64 UnknownMode = -2;  // the mode code is none of 1, 2, 4
constexpr qint64 NoEmailColumn = -3;  // no column (or address-book field) feeds the e-mail field
constexpr qint64 EmailBeyondLine = -4;  // the first line has fewer fields than the e-mail column
}  // namespace Result

// The contact fields a mapping may name, in the order the file wizard offers them: name, email,
// info1 to info13, subscrdate, notes, active.
const QStringList& mappableFields();

struct MappingEntry
{
    QString field;
    int column = 0;  // 1-based
};

struct Mapping
{
    std::vector<MappingEntry> entries;  // in pattern order; only known fields, columns above 0
    int emailColumn = 0;
    int dateColumn = 0;
    int notesColumn = 0;
    int activeColumn = 0;
};

// "name=2;email=1": entries joined by ";", each a field name (trimmed), "=" and a column number
// (the numeric value of the text after "="). Names outside mappableFields() and columns below 1
// are left out; when a name occurs twice the later entry counts for the special columns.
Mapping parsePattern(const QString& pattern);
// The pattern of a mapping as the wizard builds it from its lists (positions by field index,
// 0 = not mapped): ";name=1;email=2" without the leading ";".
QString buildPattern(const std::vector<int>& positions);

// The numeric value the way the old program read numbers: leading blanks skipped, the number the
// text begins with, 0 when it does not begin with one ("1abc" 1, "yes" 0, "-1" -1).
double numericValue(const QString& text);

// The length of a contact's text fields, the e-mail address among them.
inline constexpr qsizetype kFieldLength = 255;
// The first kFieldLength characters (a character outside the BMP is never cut in half).
QString cut255(const QString& text);
// A value for a contact field without its control characters, as every other way into the list
// stores it (a later mailing merges the fields into its headers): every character below U+0020
// but the tab and U+007F goes; a notes value also keeps its line breaks (`multiLine`).
QString withoutControls(const QString& text, bool multiLine = false);
// Notes as the export writes them: the two-character sequences \r, \n and \t turned back.
QString unescapeNotes(const QString& text);
// A date or a date and time: the export's "yyyy-MM-dd HH:mm", ISO forms, then the user's
// regional forms. Empty when the text is no date.
std::optional<QDateTime> parseDate(const QString& text);

// The key an address is matched by: trimmed and lower-cased.
QString keyOf(const QString& address);

}  // namespace ContactImport
