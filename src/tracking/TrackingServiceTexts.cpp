/*
 * Looks up a text by id and puts a non-null argument in place of "%1".
 */
#include "TrackingServiceTexts.h"

#include "Messages.h"

namespace TrackingServiceTexts {

QString text(int id, const QString& arg)
{
    QString t = Module1::IDE(id);
    if (!arg.isNull())
        t.replace(QStringLiteral("%1"), arg);
    return t;
}

}  // namespace TrackingServiceTexts
