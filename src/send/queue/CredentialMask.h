#pragma once

#include <QString>
#include <QStringList>

// Hides what a client sends while it authenticates, in a protocol transcript: the initial response
// on an "AUTH <mechanism> <response>" line, and every client line that answers a server's 334
// challenge (the LOGIN user name and password, the CRAM-MD5 response). The result depends on the
// text alone, so the same transcript always gives the same masked text. Lines may carry a
// connection marker ("[#3] ") in front.
namespace CredentialMask {

QString mask();
QString apply(const QString& transcript);
// Every occurrence of `secret`, without regard to case, replaced by `replacement`; an empty secret
// changes nothing.
QString replaceSecret(const QString& text, const QString& secret, const QString& replacement);

// The forms a password of an SMTP login takes on the wire: as it is, in Base64 (the LOGIN
// exchange) and inside the Base64 of the PLAIN response ("\0login\0password", and with the
// login as authorisation name). A server may quote any of them back in a reply.
QStringList secretForms(const QString& login, const QString& password);
// Every occurrence of every secret replaced by mask(), longest first; a secret shorter than four
// characters only where it stands as a word of its own (so that a short password does not garble
// every line and show where its letters are).
QString maskSecrets(const QString& text, const QStringList& secrets);

} // namespace CredentialMask
