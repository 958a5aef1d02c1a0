#pragma once

#include <QString>
#include <QStringList>

// The one rule by which a secret is hidden in whatever we write down: a session log, a protocol
// transcript, an error text, the trace. Every form a secret takes is replaced by the mask, the
// longest first (so a secret that holds another is hidden whole); a secret shorter than
// MinAnywhere only where it stands as a word of its own, so that a short password neither garbles
// every line nor shows where its letters are.
namespace SecretMask {

inline constexpr int MinAnywhere = 4;

// "********": what stands in place of a secret.
QString mask();

// The forms a password takes on the wire of a mail session: as typed, in Base64 (the LOGIN
// exchange, POP3's AUTH) and inside the Base64 of a PLAIN response ("\0login\0password", and with
// the login as authorisation name). A server may quote any of them back. Empty without a password.
QStringList forms(const QString& login, const QString& password);

// `text` with every secret of `secrets` replaced by `replacement`; empty secrets are ignored.
QString apply(const QString& text, const QStringList& secrets, const QString& replacement = mask());

}  // namespace SecretMask
