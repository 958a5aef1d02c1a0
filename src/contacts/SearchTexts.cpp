/*
 * Passes text lookups on to ContactsTexts unchanged and keeps none itself.
 */
#include "SearchTexts.h"

#include "ContactsTexts.h"

namespace SearchTexts {

QString text(int id, const QString& arg)
{
    return ContactsTexts::text(id, arg);
}

}  // namespace SearchTexts
