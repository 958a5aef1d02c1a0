/*
 * Turns a grid's layout state into JSON and back, and keeps it in a file. Saving builds the whole
 * text first and then replaces the file in one step. Loading limits the size, parses, and checks
 * the values against the columns the grid has; the result is built in a local state and handed
 * over only after the last check, so a refused file leaves the caller's state as it was.
 */
#include "GridLayoutFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

namespace {

// Larger files are not layouts of ours.
constexpr qint64 kMaxFileSize = 1 << 20;
constexpr int kMaxWidth = 100000;

// The array keeps the order of the keys, which matters: the first key sorts first, later ones only
// break its ties.
QJsonArray keysToJson(const QVector<GridSortKey>& keys)
{
    QJsonArray a;
    for (const GridSortKey& k : keys) {
        a.append(QJsonObject{{"column", k.column},
            {"order", k.order == Qt::DescendingOrder ? QStringLiteral("desc") : QStringLiteral("asc")}});
    }
    return a;
}

// Refuses an unknown column, a column named twice or an order other than "asc" and "desc"; an
// empty array is fine, a missing one is not. Keys are appended as they are read, so after false
// `out` may hold some of them and must be dropped.
bool keysFromJson(const QJsonValue& v, const QSet<int>& known, QVector<GridSortKey>* out)
{
    if (!v.isArray()) {
        return false;
    }
    QSet<int> seen;
    for (const QJsonValue& e : v.toArray()) {
        const QJsonObject o = e.toObject();
        const int c = o.value("column").toInt(-1);
        const QString order = o.value("order").toString();
        if (!known.contains(c) || seen.contains(c) || (order != "asc" && order != "desc")) {
            return false;
        }
        seen.insert(c);
        out->append(GridSortKey{c, order == "desc" ? Qt::DescendingOrder : Qt::AscendingOrder});
    }
    return true;
}

}  // namespace

namespace GridLayoutFile {

QByteArray toJson(const GridLayoutState& s)
{
    QJsonArray cols;
    for (const GridLayoutState::Column& c : s.columns) {
        cols.append(QJsonObject{{"index", c.index}, {"position", c.position}, {"width", c.width},
            {"visible", c.visible}, {"caption", c.caption}, {"emptyGroupCaption", c.emptyGroupCaption}});
    }
    QJsonObject root{{"format", FormatName}, {"version", FormatVersion}, {"columns", cols},
        {"sort", keysToJson(s.sortKeys)}, {"groups", keysToJson(s.groups)}, {"view", s.view},
        {"totalsMode", s.totalsMode}, {"frozenColumns", s.frozenColumns},
        {"groupByBoxInfoText", s.groupByBoxInfoText}, {"fontFamily", s.fontFamily},
        {"fontPointSize", s.fontPointSize}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool fromJson(const QByteArray& json, const QVector<int>& knownColumns, GridLayoutState* state)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        return false;
    }
    const QJsonObject root = doc.object();
    if (root.value("format").toString() != FormatName || root.value("version").toInt() != FormatVersion) {
        return false;
    }
    const QSet<int> known(knownColumns.begin(), knownColumns.end());
    GridLayoutState s;
    QSet<int> seen, positions;
    for (const QJsonValue& v : root.value("columns").toArray()) {
        const QJsonObject o = v.toObject();
        GridLayoutState::Column c;
        // A missing or non-integer number becomes -1, which the position and width checks below
        // refuse.
        c.index = o.value("index").toInt(-1);
        c.position = o.value("position").toInt(-1);
        c.width = o.value("width").toInt(-1);
        c.visible = o.value("visible").toBool(true);
        c.caption = o.value("caption").toString();
        c.emptyGroupCaption = o.value("emptyGroupCaption").toString();
        // Unique positions from 0 to n - 1, with each column present, make a full ordering without
        // gaps. For three columns 0, 2, 1 passes, while 0, 1, 1 and 0, 1, 3 are refused. A width
        // of 0 is allowed.
        if (!known.contains(c.index) || seen.contains(c.index) || c.position < 0
            || c.position >= knownColumns.size() || positions.contains(c.position) || c.width < 0
            || c.width > kMaxWidth) {
            return false;
        }
        seen.insert(c.index);
        positions.insert(c.position);
        s.columns.append(c);
    }
    // `seen` holds known indexes only, so equal sizes mean that no column was left out; a missing
    // "columns" array fails here too, unless the grid has no columns.
    if (seen.size() != known.size()) {
        return false;
    }
    if (!keysFromJson(root.value("sort"), known, &s.sortKeys)
        || !keysFromJson(root.value("groups"), known, &s.groups)) {
        return false;
    }
    // The -1 defaults make a missing number fail the test below. Freezing all columns is allowed;
    // a totals mode of 1 is not.
    s.view = root.value("view").toInt(-1);
    s.totalsMode = root.value("totalsMode").toInt(-1);
    s.frozenColumns = root.value("frozenColumns").toInt(-1);
    if ((s.view != 0 && s.view != 1) || (s.totalsMode != 0 && s.totalsMode != 2) || s.frozenColumns < 0
        || s.frozenColumns > knownColumns.size()) {
        return false;
    }
    s.groupByBoxInfoText = root.value("groupByBoxInfoText").toString();
    s.fontFamily = root.value("fontFamily").toString();
    // Unlike the numbers above, a missing size is accepted and reads as 0.
    s.fontPointSize = root.value("fontPointSize").toDouble(0);
    if (s.fontPointSize < 0 || s.fontPointSize > 200) {
        return false;
    }
    *state = s;
    return true;
}

// QSaveFile writes to a temporary file, and only commit() puts it in the place of the old one, so
// a failure before that leaves the old file whole.
bool save(const QString& path, const GridLayoutState& state)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray data = toJson(state);
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool load(const QString& path, const QVector<int>& knownColumns, GridLayoutState* state)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileSize) {
        return false;
    }
    // The read is bounded as well: should the file grow after the size check, at most 1048576
    // bytes are taken, and a JSON text cut short fails to parse.
    return fromJson(f.read(kMaxFileSize), knownColumns, state);
}

}  // namespace GridLayoutFile
