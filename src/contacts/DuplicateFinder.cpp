/*
 * Finds contacts that share an address, ignoring outer blanks and letter case, within a set of
 * lists, and changes single contacts by ID. find() returns every member of each group with the
 * compared address in key; the rows come in no set order, so callers must group by key. The
 * actions return false when no row has the ID. List IDs can also be turned into one text and back.
 */
#include "DuplicateFinder.h"

#include <QStringList>
#include <QVariant>

#include "Database.h"

std::vector<DuplicateFinder::Contact> DuplicateFinder::find(const std::vector<int>& listIds)
{
    std::vector<Contact> out;
    if (listIds.empty()) {
        return out;
    }
    QStringList marks;
    for (size_t i = 0; i < listIds.size(); ++i) {
        marks << QStringLiteral("?");
    }
    // This condition stands twice in the query, for the groups and for the contacts. With lists 3
    // and 7 the values bound are therefore 3, 7, 3, 7.
    const QString inLists = QStringLiteral("listID IN (%1)").arg(marks.join(QLatin1Char(',')));
    QString info;
    for (int i = 1; i <= 13; ++i) {
        info += QStringLiteral(", a.info%1").arg(i);
    }
    // The groups first (the same grouping a bare GROUP BY makes), then one pass over the contacts
    // of the lists that picks those whose address is in a group held more than once.
    const QString sql =
        QStringLiteral("SELECT a.ID, a.email, l.name, a.name%1, a.subscrdate, a.active, a.enabled, LCASE(TRIM(a.email))"
                       " FROM addresses AS a JOIN lists AS l ON l.ID = a.listID"
                       " WHERE a.%2 AND LCASE(TRIM(a.email)) IN"
                       " (SELECT LCASE(TRIM(email)) FROM addresses WHERE %2 GROUP BY LCASE(TRIM(email))"
                       "  HAVING COUNT(*) > 1 AND LCASE(TRIM(email)) <> '')")
            .arg(info, inLists);
    vdb::Statement st = m_db.prepare(sql);
    int pos = 1;
    for (int pass = 0; pass < 2; ++pass) {
        for (int id : listIds) {
            st.bind(pos++, qint64(id));
        }
    }
    while (st.next()) {
        Contact c;
        c.id = st.integer(0);
        c.email = st.text(1);
        c.listName = st.text(2);
        c.name = st.text(3);
        for (int i = 0; i < 13; ++i) {
            // Four columns come first, so the info fields fill 4 to 16 and subscrdate follows at
            // 17. A column added to the SELECT shifts these numbers.
            c.info[size_t(i)] = st.text(4 + i);
        }
        c.subscrdate = st.text(17);
        c.active = st.integer(18) != 0;
        c.enabled = st.integer(19) != 0;
        c.key = st.text(20);
        out.push_back(std::move(c));
    }
    return out;
}

bool DuplicateFinder::deleteContact(qint64 id)
{
    return m_db.exec(QStringLiteral("DELETE FROM addresses WHERE ID = ?"), {id}) > 0;
}

bool DuplicateFinder::disable(qint64 id)
{
    return m_db.exec(QStringLiteral("UPDATE addresses SET enabled = 0 WHERE ID = ?"), {id}) > 0;
}

bool DuplicateFinder::unsubscribe(qint64 id)
{
    return m_db.exec(QStringLiteral("UPDATE addresses SET active = 0 WHERE ID = ?"), {id}) > 0;
}

QString DuplicateFinder::listIdString(const std::vector<int>& ids)
{
    QStringList parts;
    for (int id : ids) {
        parts << QString::number(id);
    }
    return parts.join(QLatin1Char('|'));
}

std::vector<int> DuplicateFinder::parseListIds(const QString& ids)
{
    std::vector<int> out;
    for (const QString& part : ids.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        // Whatever is not a positive number is dropped without an error: "3||x|-2| 7" gives 3 and
        // 7. Repeated IDs stay.
        if (ok && id > 0) {
            out.push_back(id);
        }
    }
    return out;
}
