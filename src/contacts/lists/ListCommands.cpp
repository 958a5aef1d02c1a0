#include "ListCommands.h"

#include <QRandomGenerator>

#include "Database.h"
#include "EmailNormaliser.h"
#include "ErrorTrap.h"

namespace ListCommands {

QString RandomChars(int i)
{
    VBW_PROC("ListCommands", "RandomChars");
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString s;
    for (int n = 0; n < i; ++n) {
        s += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(26)]);
    }
    return s;
}

int newList(vdb::Database& db, const QString& namePrefix)
{
    vdb::Transaction tx(db, vdb::Transaction::Kind::Immediate);
    db.exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, ?)"), {QString(), QString()});
    const int id = int(db.lastInsertId());
    const QString name = EmailNormaliser::cutField(namePrefix + QLatin1Char(' ') + QString::number(id));
    db.execOneRow(QStringLiteral("UPDATE lists SET name = ?, code = ? WHERE ID = ?"),
                  {name, RandomChars(6) + QString::number(id), id});
    tx.commit();
    return id;
}

void renameList(vdb::Database& db, int id, const QString& name)
{
    db.execOneRow(QStringLiteral("UPDATE lists SET name = ? WHERE ID = ?"), {EmailNormaliser::cutField(name), id});
}

void setCode(vdb::Database& db, int id, const QString& code)
{
    db.execOneRow(QStringLiteral("UPDATE lists SET code = ? WHERE ID = ?"), {code, id});
}

void deleteList(vdb::Database& db, int id)
{
    db.execOneRow(QStringLiteral("DELETE FROM lists WHERE ID = ?"), {id});
}

}  // namespace ListCommands
