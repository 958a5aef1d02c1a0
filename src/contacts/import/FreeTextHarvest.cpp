#include "FreeTextHarvest.h"

#include <QElapsedTimer>

#include "CharacterReferences.h"
#include "ContactImportRules.h"
#include "ErrorTrap.h"
#include "Module1Text.h"

namespace ContactImport {

FreeTextHarvest::FreeTextHarvest(QString text)
    : m_text(std::move(text))
    , m_harvest(m_text)
{
}

bool FreeTextHarvest::collectSome(int budgetMs)
{
    QElapsedTimer t;
    t.start();
    int sinceCheck = 0;
    QStringView candidate;
    while (m_harvest.next(&candidate)) {
        // An address longer than the contact's e-mail field could only be stored cut, that is wrong.
        if (candidate.size() <= 255 && Module1::IsValidEmail(candidate.toString())) {
            const QString key = keyOf(candidate.toString());
            if (!m_seen.contains(key)) {
                m_seen.insert(key);
                m_found.append(key);
            }
        }
        if (++sinceCheck >= 256) {
            sinceCheck = 0;
            if (t.elapsed() >= budgetMs) {
                return m_harvest.atEnd();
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
    while (!h.collectSome(1000)) { }
    return h.addresses();
}

}  // namespace ContactImport
