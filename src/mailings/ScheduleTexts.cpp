/*
 * Looks up a text by id and fills its placeholders; a null argument, unlike an empty one, counts
 * as not given.
 */
#include "ScheduleTexts.h"

#include "Messages.h"

namespace ScheduleTexts {

QString text(int id, const QString& arg1, const QString& arg2)
{
    QString t = Module1::IDE(id);
    if (!arg2.isNull()) {
        t = t.arg(arg1, arg2);
    } else if (!arg1.isNull()) {
        t = t.arg(arg1);
    }
    return t;
}

}  // namespace ScheduleTexts
