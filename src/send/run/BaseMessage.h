#pragma once

// The base message of a run: the composed message file loaded once and given the run's sender
// headers, X-Mailer, custom headers and the receipt, priority and unsubscribe headers. The merge
// personalises a copy of it per recipient.

#include <QString>
#include <QStringList>

class MailMessage;
struct RunSettings;

namespace BaseMessage {

// Names a user may not set as a custom header: the ones that make up the message itself.
bool isReservedHeader(const QString& name);
// Headers that belong to one message on the wire, never to a template: Date, Message-ID and the
// trace and signature headers a delivery adds.
bool isTraceHeader(const QString& name);
// Printable ASCII without blank or ":", not empty.
bool isValidHeaderName(const QString& name);

// Loads `file` into `message` with the run's body encodings, without its trace headers. False
// when it cannot be read.
bool load(MailMessage& message, const RunSettings& settings, const QString& file);

// Sets From, Reply-To, X-Mailer, the charset (settings.MessageCharset, taken from the message when
// empty), the custom headers and the option headers. Headers that cannot be set as the user
// asked (a reserved or malformed name, a List-Unsubscribe without a subscription mailbox) are left
// out and described in `warnings`.
void applyRunHeaders(MailMessage& message, RunSettings& settings, QStringList* warnings);
// Only From and Reply-To (a completion re-applies them to a stored message without a From).
void applySenderHeaders(MailMessage& message, const RunSettings& settings);

// True when the message says nothing: no subject, no text in either body (markup, blanks and
// non-breaking spaces do not count; a picture does) and no attachment.
bool saysNothing(const MailMessage& message);

// "%" and the characters that cannot stand in a mailto URL percent-encoded.
QString mailtoAddress(const QString& address);

}  // namespace BaseMessage
