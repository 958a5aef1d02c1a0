#include "FreeTextHarvest.h"

#include <QElapsedTimer>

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
    if (!text.contains(QLatin1Char('&'))) {
        return text;
    }
    struct Named
    {
        const char* name;
        char16_t ch;
    };
    static const Named named[] = {{"lt", u'<'}, {"gt", u'>'}, {"amp", u'&'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u' '}};
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        const qsizetype semi = c == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i + 1) : -1;
        if (semi < 0 || semi - i > 10) {
            out.append(c);
            ++i;
            continue;
        }
        const QStringView body = QStringView(text).mid(i + 1, semi - i - 1);
        bool done = false;
        if (body.size() >= 2 && body.at(0) == QLatin1Char('#')) {
            const bool hex = body.at(1) == QLatin1Char('x') || body.at(1) == QLatin1Char('X');
            const QStringView digits = body.mid(hex ? 2 : 1);
            bool ok = !digits.isEmpty();
            for (const QChar d : digits) {
                const char16_t u = d.unicode();
                ok = ok && ((u >= '0' && u <= '9') || (hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))));
            }
            if (ok) {
                const uint code = digits.toUInt(&ok, hex ? 16 : 10);
                const char32_t ch = (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) ? 0xFFFD : code;
                out.append(QString::fromUcs4(&ch, 1));
                done = true;
            }
        } else {
            for (const Named& r : named) {
                if (body == QLatin1StringView(r.name)) {
                    out.append(QChar(r.ch));
                    done = true;
                    break;
                }
            }
        }
        if (done) {
            i = semi + 1;
        } else {
            out.append(c);
            ++i;
        }
    }
    return out;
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
