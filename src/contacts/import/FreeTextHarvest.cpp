#include "FreeTextHarvest.h"

#include <QElapsedTimer>

#include "CharacterReferences.h"
#include "ContactImportRules.h"
#include "ErrorTrap.h"
#include "Module1Text.h"

namespace ContactImport {

FreeTextHarvest::FreeTextHarvest(QString text) : m_text(std::move(text)) {}

bool FreeTextHarvest::isAddressChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
           u == '-' || u == '&' || u == '+' || u == '\'';
}

bool FreeTextHarvest::collectSome(int budgetMs)
{
    QElapsedTimer t;
    t.start();
    const QChar* s = m_text.constData();
    const qsizetype n = m_text.size();
    int sinceCheck = 0;
    while (m_pos < n) {
        const qsizetype at = m_text.indexOf(QLatin1Char('@'), m_pos);
        if (at < 0) {
            m_pos = n;
            break;
        }
        // Each walk stops at the neighbouring "@" at the latest, so every character is visited
        // at most twice over the whole text.
        qsizetype b = at;
        while (b > 0 && isAddressChar(s[b - 1])) {
            --b;
        }
        qsizetype e = at + 1;
        while (e < n && isAddressChar(s[e]) && s[e] != QLatin1Char('&')) {
            ++e;
        }
        const QString candidate = m_text.mid(b, e - b);
        // An address longer than the contact's e-mail field could only be stored cut, that is wrong.
        if (candidate.size() <= 255 && Module1::IsValidEmail(candidate)) {
            const QString key = keyOf(candidate);
            if (!m_seen.contains(key)) {
                m_seen.insert(key);
                m_found.append(key);
            }
        }
        m_pos = at + 1;
        if (++sinceCheck >= 256) {
            sinceCheck = 0;
            if (t.elapsed() >= budgetMs) {
                return false;
            }
        }
    }
    return true;
}

QString FreeTextHarvest::decodeReferences(const QString& text)
{
    VBW_PROC("FreeTextHarvest", "decodeReferences");
    // A no-break space between words must part them like any other space.
    return CharacterReferences::decode(text, QLatin1Char(' '));
}

QStringList FreeTextHarvest::collect(const QString& text)
{
    VBW_PROC("FreeTextHarvest", "collect");
    FreeTextHarvest h(text);
    while (!h.collectSome(1000)) {
    }
    return h.addresses();
}

}  // namespace ContactImport
