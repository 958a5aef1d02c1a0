#include "MailAddress.h"

namespace MailAddress {

namespace {

bool isLineBreakOrNul(QChar c)
{
    return c == QChar('\r') || c == QChar('\n') || c == QChar(u'\0');
}

bool isControl(QChar c)
{
    return c.unicode() < 32 || c.unicode() == 127;
}

bool isBlankOrBracket(QChar c)
{
    return c == QChar(' ') || c == QChar('\t') || c == QChar('<') || c == QChar('>');
}

}  // namespace

Problem check(const QString& address)
{
    if (address.isEmpty())
        return Problem::Empty;
    // Line breaks first: they are the characters that would let an address end the command it
    // stands in, whatever else is wrong with it.
    for (QChar c : address) {
        if (isLineBreakOrNul(c))
            return Problem::LineBreak;
    }
    bool quoted = false;
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (isControl(c))
            return Problem::Control;
        if (quoted) {
            if (c == QChar('\\'))
                ++i;
            else if (c == QChar('"'))
                quoted = false;
            continue;
        }
        if (c == QChar('"'))
            quoted = true;
        else if (isBlankOrBracket(c))
            return Problem::BlankOrBracket;
    }
    return soleAt(address) < 0 ? Problem::NotOneAt : Problem::None;
}

qsizetype soleAt(const QString& address)
{
    bool quoted = false;
    qsizetype at = -1;
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (quoted) {
            if (c == QChar('\\'))
                ++i;
            else if (c == QChar('"'))
                quoted = false;
            continue;
        }
        if (c == QChar('"')) {
            quoted = true;
        } else if (c == QChar('@')) {
            if (at >= 0)
                return -1;
            at = i;
        }
    }
    return quoted ? -1 : at;
}

QString domainOf(const QString& address)
{
    const qsizetype at = soleAt(address);
    return at < 0 ? QString() : address.mid(at + 1);
}

}  // namespace MailAddress
