/*
 * Supplies the picker's default font entries and applies a font list text to a copy of a given
 * list, piece by piece from left to right.
 */
#include "EditorFontList.h"

namespace EditorFontList {

QStringList builtIn()
{
    return {QStringLiteral("Arial, Helvetica, sans-serif"), QStringLiteral("Times New Roman, Times, serif"),
        QStringLiteral("Courier New, Courier, mono"),
        QStringLiteral("Georgia, Times New Roman, Times, serif"),
        QStringLiteral("Verdana, Arial, Helvetica, sans-serif"),
        QStringLiteral("Geneva, Arial, Helvetica, sans-serif")};
}

QStringList apply(const QStringList& current, const QString& fontNames)
{
    QString text = fontNames;
    text.remove(QLatin1Char('\n'));
    // Line feeds are already gone, so a CR LF pair leaves one separator. Commas do not separate:
    // an entry is a whole fallback list.
    text.replace(QLatin1Char('\r'), QLatin1Char('|'));
    text.remove(QLatin1Char('\t'));
    QStringList result = current;
    const QStringList pieces = text.split(QLatin1Char('|'));
    for (const QString& raw : pieces) {
        // Blanks only: tabs were removed above, so "Times<TAB>New" joins into one name.
        QString piece = raw;
        while (piece.startsWith(QLatin1Char(' '))) {
            piece.remove(0, 1);
        }
        while (piece.endsWith(QLatin1Char(' '))) {
            piece.chop(1);
        }
        // "Arial|#|Verdana" ends as Verdana alone: "#" also drops what came in through current.
        // Repeated names are kept.
        if (piece == QLatin1String("#")) {
            result.clear();
        } else if (!piece.isEmpty()) {
            result.append(piece);
        }
    }
    return result;
}

}  // namespace EditorFontList
