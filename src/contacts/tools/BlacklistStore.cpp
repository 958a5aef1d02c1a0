/*
 * Reads and updates the blacklist texts in the row with the lowest rowid; line ends are converted
 * on reading only, and a write stores the text as given.
 */
#include "BlacklistStore.h"

#include <QStringList>
#include <QVariant>

#include <vector>

#include "Database.h"

BlacklistStore::Lists BlacklistStore::read()
{
    vdb::Statement st =
        m_db.prepare(QStringLiteral("SELECT addresses, domains FROM blacklist ORDER BY rowid LIMIT 1"));
    if (!st.next()) {
        throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The blacklist row is missing."));
    }
    return Lists{normaliseLineEnds(st.text(0)), normaliseLineEnds(st.text(1))};
}

void BlacklistStore::write(const std::optional<QString>& addresses, const std::optional<QString>& domains)
{
    QStringList sets;
    // The placeholders are positional, so each value is added in step with its column in sets.
    std::vector<QVariant> values;
    if (addresses) {
        sets << QStringLiteral("addresses = ?");
        values.emplace_back(*addresses);
    }
    if (domains) {
        sets << QStringLiteral("domains = ?");
        values.emplace_back(*domains);
    }
    if (sets.isEmpty()) {
        return;
    }
    m_db.execOneRow(QStringLiteral("UPDATE blacklist SET %1 WHERE rowid = (SELECT MIN(rowid) FROM blacklist)")
                        .arg(sets.join(QStringLiteral(", "))),
        values);
}

QString BlacklistStore::normaliseLineEnds(const QString& text)
{
    QString t = text;
    // The pair goes first: replacing lone CRs before it would turn one CR LF into two line ends.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}
