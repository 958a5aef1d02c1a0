#pragma once

// The rules and the writes of the field names page: which fifteen names may be saved, and how the
// names (the one row of `fieldnames` in list.db) and the default values (defval1 ... defval15 of
// the one row of `advancedsettings` in helper.db) are stored. Every value is bound; nothing here
// needs a window.

#include <QString>
#include <QStringList>

#include <array>

namespace vdb {
class Database;
}

namespace FieldSettings {

inline constexpr int NameLength = 50;
inline constexpr int ValueLength = 255;

// The number a text begins with: an optional sign, digits with "." as decimal point and an
// optional exponent; 0 when the text begins with none.
double leadingNumber(const QString& text);

// A name is a number when it is not empty, converts as a whole to a number in the user's locale,
// and that number equals the number it begins with ("7", "0", "12"; not "7a", "No. 7").
bool isNumericName(const QString& name);

// Why a set of names cannot be saved; empty when it can. The names are in field order
// (e-mail, name, info1 ... info13) and are trimmed here.
struct Refusal
{
    QList<QPair<int, int>> duplicates;  // pairs of fields with the same name, case ignored
    QList<int> numbers;  // fields whose name is a number
    QList<int> takenTags;  // fields whose tag is another field's or a built-in tag
    bool isEmpty() const { return duplicates.isEmpty() && numbers.isEmpty() && takenTags.isEmpty(); }
};
Refusal check(const QStringList& names);

// The tags the merge offers of its own: the numbered tags, the list and date tags and the e-mail
// tag (which only the e-mail field may take as its own).
QStringList builtInTags();

// Writes the fifteen names (field order), each trimmed and cut to NameLength. Throws vdb::DbError
// (RecordDeleted when the row is gone).
void saveNames(vdb::Database& listDb, const QStringList& names);

// Writes defval1 ... defval15, each trimmed and cut to ValueLength. Throws vdb::DbError.
void saveValues(vdb::Database& helperDb, const QStringList& values);

// Writes subscribesubj (index 0) or unsubscribesubj (index 1) exactly as typed, cut to
// ValueLength. Throws vdb::DbError.
void saveSubject(vdb::Database& helperDb, int index, const QString& text);

}  // namespace FieldSettings
