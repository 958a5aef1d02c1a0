#include "PrefsTexts.h"

#include "Messages.h"

namespace PrefsTexts {

QString text(int id, const QString& arg1, const QString& arg2)
{
    QString t = Module1::IDE(id);
    // Both at once, so a "%2" inside the first argument stays as it is.
    if (!arg2.isNull()) {
        t = t.arg(arg1, arg2);
    } else if (!arg1.isNull()) {
        t = t.arg(arg1);
    }
    return t;
}

}  // namespace PrefsTexts
