#include "AddressHarvest.h"

namespace {

// True when the line starting at `pos` is a message-id header (its addresses are no recipients).
bool startsIdHeader(const QString& text, qsizetype pos)
{
    const QStringView line = QStringView(text).mid(pos, 16);
    static const char* const headers[] = {"message-id:", "references:", "in-reply-to:"};
    for (const char* h : headers) {
        if (line.startsWith(QLatin1String(h), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

}  // namespace

AddressHarvest::AddressHarvest(const QString& text, Ends ends)
    : m_text(text)
    , m_ends(ends)
{
    m_lineIsIdHeader = startsIdHeader(m_text, 0);
}

bool AddressHarvest::isAddressChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_'
        || u == '-' || u == '&' || u == '+' || u == '\'';
}

// The header state is carried forward line by line instead of looked for again from each "@"
// (one line may hold any number of addresses).
void AddressHarvest::advanceLinesTo(qsizetype pos)
{
    const qsizetype n = m_text.size();
    for (; m_scanned < pos; ++m_scanned) {
        const QChar c = m_text[m_scanned];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            continue;
        }
        const qsizetype next = m_scanned + 1;
        if (next >= n) {
            continue;
        }
        if (c == QLatin1Char('\r') && m_text[next] == QLatin1Char('\n')) {
            continue;  // the LF of this CR LF ends the line
        }
        if (m_text[next] == QLatin1Char('\n') || m_text[next] == QLatin1Char('\r')) {
            m_lineIsIdHeader = false;  // an empty line: nothing below continues a header
            continue;
        }
        // A folded continuation (starting with a blank) belongs to the header above it.
        if (m_text[next] != QLatin1Char(' ') && m_text[next] != QLatin1Char('\t')) {
            m_lineIsIdHeader = startsIdHeader(m_text, next);
        }
    }
}

bool AddressHarvest::next(QStringView* candidate)
{
    const qsizetype n = m_text.size();
    const QChar* s = m_text.constData();
    while (m_at < n) {
        const qsizetype p = m_text.indexOf(QLatin1Char('@'), m_at);
        if (p < 0) {
            m_at = n;
            return false;
        }
        m_at = p + 1;
        qsizetype start = p;
        while (start > 0 && isAddressChar(s[start - 1])) {
            --start;
        }
        qsizetype end = p + 1;
        while (end < n && isAddressChar(s[end]) && s[end] != QLatin1Char('&')) {
            ++end;
        }
        while (m_ends == Ends::SentenceTrimmed && end > p + 1
            && (s[end - 1] == QLatin1Char('.') || s[end - 1] == QLatin1Char('-')
                || s[end - 1] == QLatin1Char('\''))) {
            --end;
        }
        advanceLinesTo(start);
        if (m_lineIsIdHeader) {
            continue;
        }
        *candidate = QStringView(m_text).mid(start, end - start);
        return true;
    }
    return false;
}
