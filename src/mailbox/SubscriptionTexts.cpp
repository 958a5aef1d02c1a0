/*
 * Fetches the text with the given number and, unless the argument is null, substitutes it for
 * "%1".
 */
#include "SubscriptionTexts.h"

#include "Messages.h"

namespace SubscriptionTexts {

QString text(int id, const QString& arg)
{
    QString t = Module1::IDE(id);
    if (!arg.isNull())
        t.replace(QStringLiteral("%1"), arg);
    return t;
}

}  // namespace SubscriptionTexts
