/*
 * Looks up a text by id, then fills in its argument and line breaks.
 */
#include "TrackingLinksTexts.h"

#include "ErrorTrap.h"
#include "Messages.h"

namespace TrackingLinksTexts {

QString text(int id, const QString& arg)
{
    VBW_PROC("TrackingLinksTexts", "text", VBW_ARG(id));
    QString t = Module1::IDE(id);
    // An empty but non-null argument still replaces "%1", with nothing.
    if (!arg.isNull()) {
        t.replace(QStringLiteral("%1"), arg);
    }
    t.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return t;
}

}  // namespace TrackingLinksTexts
