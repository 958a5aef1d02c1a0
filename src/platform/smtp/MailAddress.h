#pragma once

#include <QString>

// The "@" rule of an envelope address, shared by the SMTP client and the sending queue: an
// address has exactly one "@" outside a quoted local part, and its domain is what follows it.
namespace MailAddress {

// Position of the one unquoted "@", or -1 when there is none, more than one, or a quote is left
// open.
qsizetype soleAt(const QString& address);

// What follows the one unquoted "@"; empty when the address has no such "@".
QString domainOf(const QString& address);

}  // namespace MailAddress
