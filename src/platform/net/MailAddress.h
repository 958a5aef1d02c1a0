#pragma once

#include <QString>

// The wire-level rule of a mail address, the one the SMTP client, the sending queue and the message
// layer apply: printable, no blank or angle bracket outside a quoted local part, and exactly one "@"
// outside quotes, whose domain is what follows it. The user-level rule of the Parts (the address
// fields of the windows, the import) is Module1::IsValidEmail; this one guards what goes on the wire.
namespace MailAddress {

enum class Problem {
    None,
    Empty,  // nothing at all
    LineBreak,  // CR, LF or NUL: would end the command or the header line
    Control,  // another control character
    BlankOrBracket,  // a blank, "<" or ">" outside a quoted local part
    NotOneAt,  // no unquoted "@", more than one, or a quote left open
};

// What is wrong with `address` for an envelope (MAIL FROM, RCPT TO) or a header mailbox; None when
// nothing is.
Problem check(const QString& address);

// Position of the one unquoted "@", or -1 when there is none, more than one, or a quote is left
// open.
qsizetype soleAt(const QString& address);

// What follows the one unquoted "@"; empty when the address has no such "@".
QString domainOf(const QString& address);

}  // namespace MailAddress
