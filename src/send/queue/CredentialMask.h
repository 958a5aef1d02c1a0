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

}  // namespace CredentialMask
