#pragma once

// The key derivation of keyed databases, done once per file and password in a run.
//
// SQLCipher turns a password into the file's key with PBKDF2 (HMAC-SHA1, 64,000 rounds, over the
// salt in the file's first 16 bytes), on every connection it keys: tens of milliseconds each, and
// the program opens list.db several times while it starts. Here the key is derived once, kept in
// this process's memory only, and every later connection is keyed with it directly (SQLCipher's
// raw key form), skipping the derivation. Nothing of it is ever written anywhere.

#include <QByteArray>
#include <QString>

namespace vdb::KeyCache {

// The salt of a keyed file (its first 16 bytes); empty when the file is shorter.
QByteArray saltOf(const QString& path);

// The raw key text for sqlite3_key ("x'<64 hex digits>'") of `password` on a file with `salt`:
// from memory when known, else derived now (and remembered only after a connection proved it,
// see remember()). `derived` tells which.
QByteArray rawKey(const QString& password, const QByteArray& salt, bool* derived = nullptr);
// Keeps a raw key that opened its file.
void remember(const QString& password, const QByteArray& salt, const QByteArray& raw);
// Whether a raw key derived here has opened a file in this run (the derivation matches the
// engine's own): after that a raw key that fails means a wrong password.
bool derivationConfirmed();
// The engine's settings did not match the derivation here: use the password form from now on.
void disable();
bool disabled();

// Derivations done in this run (for the benchmark).
int derivations();
// Forgets every key (tests).
void clear();

}  // namespace vdb::KeyCache
