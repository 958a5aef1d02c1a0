/*
 * Looks up start-up texts by number; text() also turns each literal backslash-n into CR LF.
 */
#include "StartUpTexts.h"

#include "Messages.h"

namespace StartUp {

QString rel2(int n)
{
    return Release2::MessaggioRel2(static_cast<short>(n));
}

QString text(int textId)
{
    QString t = Module1::IDE(textId);
    t.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    return t;
}

}  // namespace StartUp
