/*
 * Looks up a numbered text, then expands its line breaks and its argument.
 */
#include "BounceTexts.h"

#include "Messages.h"

namespace BounceTexts {

QString text(int id, const QString& arg)
{
    // Breaks are expanded before the argument goes in, so a path like C:\new stays intact.
    QString t = Module1::IDE(id);
    t.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    if (!arg.isNull())
        t.replace(QStringLiteral("%1"), arg);
    return t;
}

}  // namespace BounceTexts
