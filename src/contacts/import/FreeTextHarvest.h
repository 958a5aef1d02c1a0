#pragma once

// The e-mail addresses that stand anywhere in a text, found by the harvest every part of the
// program reads addresses from text with (AddressHarvest: the run of address characters around
// each "@", no "&" in a domain, so an address never ends in an entity's remains ("b.org&gt" of a
// "&gt;")); a candidate the address rule accepts and the contact's field can hold is kept trimmed
// and lower-cased, once, in the order of first appearance. "Already collected" is a hash set.
//
// Text from a web page or the clipboard writes a mailbox as "Name &lt;address&gt;": its sources
// decode the character references first (decodeReferences).

#include <QSet>
#include <QString>
#include <QStringList>

#include "AddressHarvest.h"

namespace ContactImport {

class FreeTextHarvest
{
public:
    explicit FreeTextHarvest(QString text);
    // Examines the "@" signs of the text until it is done or `budgetMs` have gone by; true when done.
    bool collectSome(int budgetMs);
    const QStringList& addresses() const { return m_found; }

    static QStringList collect(const QString& text);
    // The text with its numeric character references and the named ones of mail text (lt, gt,
    // amp, quot, apos, nbsp) decoded; a no-break space becomes a blank, a reference to NUL or
    // beyond Unicode U+FFFD; anything else stays as written.
    static QString decodeReferences(const QString& text);

private:
    QString m_text;
    AddressHarvest m_harvest;
    QStringList m_found;
    QSet<QString> m_seen;
};

}  // namespace ContactImport
