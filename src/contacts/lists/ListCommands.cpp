/*
 * Carries out the list commands through a ContactsRepository made for each call, so no state is
 * kept here between commands.
 */
#include "ListCommands.h"

#include <QRandomGenerator>

#include "ContactsRepository.h"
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
        // bounded(26) gives 0 to 25, so the string's terminating null is never picked.
        s += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(26)]);
    }
    return s;
}

int newList(vdb::Database& db, const QString& namePrefix)
{
    // The ID exists only once the repository assigns it, so name and code come from a callback:
    // prefix "List" and ID 12 give "List 12" and six letters followed by 12.
    return Store::ContactsRepository(db).createList([&](int id) {
        return Store::ContactsRepository::ListNaming{
            EmailNormaliser::cutField(namePrefix + QLatin1Char(' ') + QString::number(id)),
            RandomChars(6) + QString::number(id)};
    });
}

void renameList(vdb::Database& db, int id, const QString& name)
{
    Store::ContactsRepository(db).renameList(id, EmailNormaliser::cutField(name));
}

void setCode(vdb::Database& db, int id, const QString& code)
{
    Store::ContactsRepository(db).setListCode(id, code);
}

void deleteList(vdb::Database& db, int id)
{
    Store::ContactsRepository(db).deleteList(id);
}

}  // namespace ListCommands
