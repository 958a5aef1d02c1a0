#include "IdeDatabase.h"

#include "Database.h"
#include "ErrorTrap.h"

IdeDatabase::IdeDatabase() = default;
IdeDatabase::~IdeDatabase() = default;

bool IdeDatabase::open(const QString& path)
{
    m_db.reset();
    if (path.isEmpty()) {
        return false;
    }
    try {
        // The built-in language lies in the program's folder, which the program never writes.
        m_db = vdb::Database::openReadOnlyUnlocked(path);
    } catch (const vdb::DbError& e) {
        qWarning("Language database %s cannot be opened: %s", qUtf8Printable(path), qUtf8Printable(e.text()));
        m_db.reset();
    }
    return m_db != nullptr;
}

bool IdeDatabase::text(int id, QString* out, bool* isNull) const
{
    if (!m_db) {
        return false;
    }
    try {
        vdb::Statement st = m_db->prepare(QStringLiteral("SELECT text1 FROM ide WHERE id = ?"));
        st.bind(1, id);
        if (!st.next()) {
            return false;
        }
        const bool null = st.isNull(0);
        *out = null ? QString() : st.text(0);
        if (isNull) {
            *isNull = null;
        }
        return true;
    } catch (const vdb::DbError&) {
        // A damaged file or one without the table: the reference stays as it is.
        return false;
    }
}

namespace Module1 {

QString CorrectIDE(const QString& s)
{
    VBW_PROC("Module1", "CorrectIDE");
    QString r = s;
    r.replace(QChar(0x2026), QStringLiteral("..."));
    r.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return r;
}

}  // namespace Module1
