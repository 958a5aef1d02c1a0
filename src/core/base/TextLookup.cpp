/*
 * Turns a text number into a finished interface text: count() picks one of two ids, text() looks
 * the pattern up through Module1::IDE, and substitute() fills in the arguments.
 */
#include "TextLookup.h"

#include "Messages.h"

namespace Texts {

QString substitute(const QString& pattern, const QString& arg1, const QString& arg2)
{
    if (arg1.isNull() && arg2.isNull()) {
        return pattern;
    }
    QString out;
    out.reserve(pattern.size() + arg1.size() + arg2.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar d = pattern.at(i + 1);
            const QString* arg = d == QLatin1Char('1') ? &arg1 : d == QLatin1Char('2') ? &arg2 : nullptr;
            // A marker whose argument is null stays in place, while an empty, non-null argument
            // removes it: "5" and null turn "%1 of %2" into "5 of %2".
            if (arg && !arg->isNull()) {
                out += *arg;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString text(int id, const QString& arg1, const QString& arg2)
{
    return substitute(Module1::IDE(id), arg1, arg2);
}

QString count(int manyId, int oneId, qint64 count, const QString& arg2)
{
    return text(count == 1 ? oneId : manyId, QString::number(count), arg2);
}

}  // namespace Texts
