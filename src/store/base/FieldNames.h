#pragma once

// The display names of the contact fields (the one row of `fieldnames` in list.db), the merge
// tags made from them, and their spreading over the windows that show them.

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class QWidget;

namespace vdb {
class Database;
}

namespace Module1 {

// Display names as stored: 0 name, 1 email, 2 none, 3 info1, 4 info2, 5 none, 6..11 info3..info8,
// 12..16 info9..info13.
extern std::array<QString, 17> FieldCaptions;
// Merge tags: 0 email, 1 name, 2..14 info1..info13; empty for a field without a name.
extern std::array<QString, 15> FieldTags;

// Reads `fieldnames` and updates the arrays, the composer's tag menus, the contact grid's column
// captions, the field page and an open search window. A failure goes to the error trap.
void AggiornaNomiCampi();

}  // namespace Module1

namespace FieldNames {

// The columns of `fieldnames` in table order: name, email, info1 ... info13.
using Row = std::array<QString, 15>;

// The first row; Null columns read as empty texts. Throws vdb::DbError, also when there is no row
// (JetError::Generic).
Row readRow(vdb::Database& listDb);

std::array<QString, 17> captionsFromRow(const Row& row);
// The display names in tag order: email, name, info1 ... info13.
QStringList namesInTagOrder(const std::array<QString, 17>& captions);
std::array<QString, 15> tagsFromCaptions(const std::array<QString, 17>& captions);

// The contact grid's columns that carry the user's field names, each with the index of its
// caption in FieldCaptions.
struct GridCaption
{
    int column;
    int caption;
};
QList<GridCaption> gridCaptionColumns();

// The blank-separated list for the composer: the non-empty field tags, "#1#" to "#15#", then
// messages 52, 54 and 101, trimmed. At most 33 words while those messages hold no blank; the tag
// menus are sized from the words of the list.
QString tagList(const std::array<QString, 15>& tags);
QStringList tagWords(const std::array<QString, 15>& tags);

// Runs every step of AggiornaNomiCampi on `listDb`; throws what reading throws, before any
// step has changed anything.
void update(vdb::Database& listDb);

// The connection AggiornaNomiCampi reads (the main window's list.db connection, not owned).
// Without one it opens <ServerPath>/data/list.db with the database password for each run.
void setConnection(vdb::Database* listDb);
// That connection, or nullptr when none was set.
vdb::Database* connection();

// Names that would make two fields share a tag, or a field take a tag the merge already has
// (the numbered tags "#1#" to "#15#", the list-name, list-address and date tags).
struct Conflict
{
    enum class Kind { SameTag, ReservedTag };
    Kind kind;
    int field;  // index in tag order (0 email, 1 name, 2.. info1..)
    int otherField;  // SameTag only, else -1
    QString tag;
};
QList<Conflict> tagConflicts(const QStringList& namesInTagOrder);

// For the field page's save: shows the conflicts in one warning and answers true when there are
// none. The names are in tag order.
bool reportTagConflicts(QWidget* parent, const QStringList& namesInTagOrder);

}  // namespace FieldNames
