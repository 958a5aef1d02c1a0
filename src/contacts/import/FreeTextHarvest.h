#pragma once

// The e-mail addresses that stand anywhere in a text: around every "@" the longest run of address
// characters (a-z in either case, 0-9 and . _ - & + ') on both sides; a candidate the address rule
// accepts is kept trimmed and lower-cased, once, in the order of first appearance. One pass over
// the text; "already collected" is a hash set.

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

private:
    QString m_text;
    qsizetype m_pos = 0;
    QStringList m_found;
    QSet<QString> m_seen;
};

}  // namespace ContactImport
