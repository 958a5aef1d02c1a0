#include "DuplicateCount.h"

#include <QSet>
#include <QString>

#include "Database.h"
#include "ErrorTrap.h"
#include "Module1Text.h"

namespace Module1 {

namespace {

// Blanks only, as the address fields were always trimmed: a tab or line break stays and makes
// the address invalid.
QString trimBlanks(const QString& s)
{
    int b = 0;
    int e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' ')) {
        ++b;
    }
    while (e > b && s.at(e - 1) == QLatin1Char(' ')) {
        --e;
    }
    return s.mid(b, e - b);
}

}  // namespace

void ContaDuplicati(vdb::Database& db, DuplicateSource source, qint64 id, qint64& NDup, qint64& NInv)
{
    VBW_PROC("Module1", "ContaDuplicati", VBW_ARG(id));
    NDup = 0;
    NInv = 0;
    const QString sql = source == DuplicateSource::ListContacts
        ? QStringLiteral("SELECT email FROM addresses WHERE listID = ?")
        : QStringLiteral("SELECT email FROM history_addresses WHERE IDmailing = ?");
    qint64 dup = 0;
    qint64 inv = 0;
    try {
        vdb::Statement st = db.prepare(sql);
        st.bind(1, id);
        QSet<QString> seen;
        while (st.next()) {
            const QString address = trimBlanks(st.isNull(0) ? QString() : st.text(0)).toLower();
            if (!IsValidEmail(address)) {
                ++inv;
            } else if (seen.contains(address)) {
                ++dup;
            } else {
                seen.insert(address);
            }
        }
    } catch (const vdb::DbError&) {
        return;
    }
    NDup = dup;
    NInv = inv;
}

}  // namespace Module1
