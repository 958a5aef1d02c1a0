/*
 * Looks up a text by id and fills its marks; a null argument leaves its mark standing, an empty
 * one removes it.
 */
#include "TransferTexts.h"

#include "Messages.h"

namespace TransferTexts {

QString text(int id, const QString& arg, const QString& arg2)
{
    QString t = Module1::IDE(id);
    if (!arg.isNull()) {
        t.replace(QStringLiteral("%1"), arg);
    }
    if (!arg2.isNull()) {
        t.replace(QStringLiteral("%2"), arg2);
    }
    return t;
}

}  // namespace TransferTexts
