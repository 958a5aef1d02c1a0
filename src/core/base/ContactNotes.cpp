/*
 * Looks for the first character that is not a blank, tab or line break; empty notes give false.
 */
#include "ContactNotes.h"

namespace ContactNotes {

bool haveText(const QString& notes)
{
    for (const QChar c : notes) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r')
            && c != QLatin1Char('\n')) {
            return true;
        }
    }
    return false;
}

}  // namespace ContactNotes
