#pragma once

// The e-mail addresses that stand anywhere in a text: around every "@" the longest run of address
// characters (a-z in either case, 0-9 and . _ - & + ') on both sides; a candidate the address rule
// accepts is kept trimmed and lower-cased, once, in the order of first appearance. One pass over
// the text; "already collected" is a hash set. No domain holds "&": the walk behind the "@" stops
// there, so an address never ends in an entity's remains ("b.org&gt" of a "&gt;").
//
// Text from a web page or the clipboard writes a mailbox as "Name &lt;address&gt;": its sources
// decode the character references first (decodeReferences).

#include <QSet>
#include <QString>
#include <QStringList>

namespace ContactImport {

class FreeTextHarvest
{
public:
    explicit FreeTextHarvest(QString text);
    // Examines the "@" signs of the text until it is done or `budgetMs` have gone by; true when done.
    bool collectSome(int budgetMs);
    const QStringList& addresses() const { return m_found; }

    static QStringList collect(const QString& text);
    static bool isAddressChar(QChar c);
    // The text with its numeric character references and the named ones of mail text (lt, gt,
    // amp, quot, apos, nbsp) decoded; a no-break space becomes a blank, a reference to NUL or
    // beyond Unicode U+FFFD; anything else stays as written.
    static QString decodeReferences(const QString& text);

private:
    QString m_text;
    qsizetype m_pos = 0;
    QStringList m_found;
    QSet<QString> m_seen;
};

}  // namespace ContactImport
