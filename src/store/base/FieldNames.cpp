/*
 * Turns the first row of `fieldnames` into captions and merge tags and passes them to the windows
 * that show them. AggiornaNomiCampi picks the database; update reads the row, fills the two shared
 * arrays of Module1 and then calls the installed observers, so an observer that looks at the
 * arrays finds them current. The table and the captions put the name before the email, the tags
 * put the email first, and two index tables bridge these orders. The conflict check works on names
 * in tag order and changes no shared state.
 */
#include "FieldNames.h"
#include "FieldNamesObservers.h"

#include <QStringList>

#include "Database.h"
#include "DbConnections.h"
#include "Notice.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "Module1Text.h"
#include "StoreGlobals.h"

namespace Module1 {
std::array<QString, 17> FieldCaptions;
std::array<QString, 15> FieldTags;
}  // namespace Module1

namespace FieldNames {

namespace {

// Borrowed: set it back to nullptr before the database goes away, because AggiornaNomiCampi
// dereferences any pointer that is not null.
vdb::Database* g_connection = nullptr;
Observers g_observers;

constexpr int kSameTagText = 50201;
constexpr int kReservedTagText = 50202;

// Caption index of each column of `fieldnames` (name, email, info1 ... info13).
constexpr int kCaptionOfColumn[15] = {0, 1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Caption index of each field in tag order (email, name, info1 ... info13).
constexpr int kCaptionOfTag[15] = {1, 0, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// tagList offers these three texts and tagConflicts reserves them; both ask here so that the two
// sets stay the same.
QStringList messageTags()
{
    return {Module1::Messaggio(52), Module1::Messaggio(54), Module1::Messaggio(101)};
}

}  // namespace

// The second loop's offset skips the columns between info8 and info9: column 15 shows caption 12
// (info9) and column 19 shows caption 16 (info13).
QList<GridCaption> gridCaptionColumns()
{
    // E-mail, name, info1 and info2 stand in front of the lamps; info3 to info8 follow them, and
    // info9 to info13 come after the date and notes columns.
    QList<GridCaption> columns = {{2, 1}, {3, 0}, {4, 3}, {5, 4}};
    for (int col = 6; col <= 11; ++col) {
        columns.append({col, col});
    }
    for (int col = 15; col <= 19; ++col) {
        columns.append({col, col - 3});
    }
    return columns;
}

// Ordering by rowid makes the choice steady if the table ever holds more than one row. The order
// of the SELECT list must match Row and kCaptionOfColumn, since the values are taken by position.
Row readRow(vdb::Database& listDb)
{
    vdb::Statement st = listDb.prepare(
        QStringLiteral("SELECT name, email, info1, info2, info3, info4, info5, info6, info7, info8, info9,"
                       " info10, info11, info12, info13 FROM fieldnames ORDER BY rowid LIMIT 1"));
    if (!st.next()) {
        throw vdb::DbError(0, vdb::JetError::Generic, QStringLiteral("fieldnames: no current record"));
    }
    Row row;
    for (int i = 0; i < 15; ++i) {
        row[i] = st.text(i);
    }
    return row;
}

// Places each column by kCaptionOfColumn: info3, the fifth column (index 4), lands in caption 6.
// Captions 2 and 5 have no column and stay empty.
std::array<QString, 17> captionsFromRow(const Row& row)
{
    std::array<QString, 17> c;
    for (int i = 0; i < 15; ++i) {
        c[kCaptionOfColumn[i]] = row[i];
    }
    return c;
}

QStringList namesInTagOrder(const std::array<QString, 17>& captions)
{
    QStringList names;
    for (int k = 0; k < 15; ++k) {
        names << captions[kCaptionOfTag[k]];
    }
    return names;
}

// A tag of "##" has nothing between its signs and counts as no tag. It is stored as an empty text,
// so the later fields keep their index.
std::array<QString, 15> tagsFromCaptions(const std::array<QString, 17>& captions)
{
    std::array<QString, 15> tags;
    for (int k = 0; k < 15; ++k) {
        const QString tag = Module1::CreaMarcatore(captions[kCaptionOfTag[k]]);
        tags[k] = tag == QLatin1String("##") ? QString() : tag;
    }
    return tags;
}

QString tagList(const std::array<QString, 15>& tags)
{
    QString list;
    for (const QString& tag : tags) {
        if (!tag.isEmpty()) {
            list += tag + QLatin1Char(' ');
        }
    }
    for (int n = 1; n <= 15; ++n) {
        list += Module1::CreaMarcatore(QString::number(n)) + QLatin1Char(' ');
    }
    for (const QString& t : messageTags()) {
        list += t + QLatin1Char(' ');
    }
    return list.trimmed();
}

// An empty message text leaves two blanks in a row inside the list; skipping empty parts keeps
// that from becoming an empty word.
QStringList tagWords(const std::array<QString, 15>& tags)
{
    return tagList(tags).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void update(vdb::Database& listDb)
{
    const Row row = readRow(listDb);
    Module1::FieldCaptions = captionsFromRow(row);
    Module1::FieldTags = tagsFromCaptions(Module1::FieldCaptions);
    const QString list = tagList(Module1::FieldTags);
    // Calling an empty std::function throws, so each role is tested before its call.
    if (g_observers.composerTags) {
        g_observers.composerTags(list);
    }
    if (g_observers.gridCaptions) {
        g_observers.gridCaptions(Module1::FieldCaptions);
    }
    if (g_observers.namesPage) {
        g_observers.namesPage();
    }
    if (g_observers.searchWindow) {
        g_observers.searchWindow();
    }
}

void setConnection(vdb::Database* listDb)
{
    g_connection = listDb;
}

void setObservers(Observers observers)
{
    g_observers = std::move(observers);
}

// The three lamp columns are listed in the table view too, with an empty caption, so the result
// has 18 entries in either view.
std::vector<ColumnCaption> gridColumnCaptions(const std::array<QString, 17>& c, bool tableView)
{
    std::vector<ColumnCaption> out;
    for (const GridCaption& g : gridCaptionColumns()) {
        out.push_back({g.column, c[g.caption]});
    }
    out.push_back({1, tableView ? QString() : Module1::Messaggio(91)});
    out.push_back({12, tableView ? QString() : Module1::Messaggio(90)});
    out.push_back({13, tableView ? QString() : Module1::Messaggio(85)});
    return out;
}

vdb::Database* connection()
{
    return g_connection;
}

QList<Conflict> tagConflicts(const QStringList& names)
{
    QList<Conflict> out;
    QStringList tags;
    for (const QString& name : names) {
        const QString tag = Module1::CreaMarcatore(name);
        // Empty tags keep their place, because the index in `tags` is reported as the index in
        // `names`.
        tags << (tag == QLatin1String("##") ? QString() : tag);
    }
    QStringList reserved;
    for (int n = 1; n <= 15; ++n) {
        reserved << Module1::CreaMarcatore(QString::number(n));
    }
    for (const QString& t : messageTags()) {
        if (!t.trimmed().isEmpty()) {
            reserved << t.trimmed();
        }
    }
    for (int i = 0; i < tags.size(); ++i) {
        if (tags[i].isEmpty()) {
            continue;
        }
        if (reserved.contains(tags[i], Qt::CaseInsensitive)) {
            out.append(Conflict{Conflict::Kind::ReservedTag, i, -1, tags[i]});
        }
        // Only the next field with the same tag is reported: if fields 2, 3 and 4 share one, the
        // result holds the pairs 2-3 and 3-4 but not 2-4.
        for (int j = i + 1; j < tags.size(); ++j) {
            if (tags[j] == tags[i]) {
                out.append(Conflict{Conflict::Kind::SameTag, i, j, tags[i]});
                break;  // a third field of the same tag meets the second one later
            }
        }
    }
    return out;
}

bool reportTagConflicts(QWidget* parent, const QStringList& names)
{
    const QList<Conflict> conflicts = tagConflicts(names);
    if (conflicts.isEmpty()) {
        return true;
    }
    QStringList lines;
    for (const Conflict& c : conflicts) {
        if (c.kind == Conflict::Kind::SameTag) {
            lines << Module1::IDE(kSameTagText).arg(names[c.field], names[c.otherField], c.tag);
        } else {
            lines << Module1::IDE(kReservedTagText).arg(names[c.field], c.tag);
        }
    }
    // The warning shows a line for each conflict but carries one message number, that of the first
    // conflict.
    const int number = conflicts.first().kind == Conflict::Kind::SameTag ? kSameTagText : kReservedTagText;
    Notice::warn(lines.join(QLatin1Char('\n')), number, parent);
    return false;
}

}  // namespace FieldNames

namespace Module1 {

void AggiornaNomiCampi()
{
    VBW_PROC("Module1", "AggiornaNomiCampi");
    VBW_TRAP({
        if (FieldNames::g_connection) {
            FieldNames::update(*FieldNames::g_connection);
        } else {
            // Opened for this run only; `db` is a local of this branch and ends with it.
            auto db = Module1::PwdOpenDb(Store::listDbPath(ServerPath), false);
            FieldNames::update(*db);
        }
    });
}

}  // namespace Module1
