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

// Reads `address` as the wire rule does: `visit(i, c, quoted)` for every character outside a
// backslash escape, `quoted` telling that it belongs to a quoted string (its quotes included). A
// visit answering false stops the reading. False when it was stopped or a quote is left open.
template <class Visit> bool read(const QString& address, Visit visit)
{
    bool quoted = false;
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (!visit(i, c, quoted || c == QChar('"')))
            return false;
        if (quoted) {
            if (c == QChar('\\'))
                ++i;
            else if (c == QChar('"'))
                quoted = false;
        } else if (c == QChar('"')) {
            quoted = true;
        }
    }
    return !quoted;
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
    Problem problem = Problem::None;
    read(address, [&](qsizetype, QChar c, bool quoted) {
        if (isControl(c))
            problem = Problem::Control;
        else if (!quoted && isBlankOrBracket(c))
            problem = Problem::BlankOrBracket;
        return problem == Problem::None;
    });
    if (problem != Problem::None)
        return problem;
    return soleAt(address) < 0 ? Problem::NotOneAt : Problem::None;
}

qsizetype soleAt(const QString& address)
{
    qsizetype at = -1;
    const bool whole = read(address, [&](qsizetype i, QChar c, bool quoted) {
        if (quoted || c != QChar('@'))
            return true;
        if (at >= 0)
            return false;  // a second "@"
        at = i;
        return true;
    });
    return whole ? at : -1;
}

QString domainOf(const QString& address)
{
    const qsizetype at = soleAt(address);
    return at < 0 ? QString() : address.mid(at + 1);
}

}  // namespace MailAddress
