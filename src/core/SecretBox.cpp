/*
 * Encrypts texts with libsodium's secretbox under a key kept in a file. protect gets the key from
 * loadKey, which makes the file when it is missing, and stores the prefix plus the Base64 of
 * nonce, tag and ciphertext; unprotect takes this apart again but never creates a key. The path
 * used by forDataFolder is shared by the process, so setDataFolderKeyFile has to run first.
 */
#include "SecretBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sodium.h>

namespace {

QString g_dataFolderKeyFile;

bool sodiumReady()
{
    // sodium_init gives 0 on the first call, 1 when it was already done and -1 on failure; the
    // static keeps the outcome for later calls.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

SecretBox::SecretBox(const QString& keyFile) : m_keyFile(keyFile)
{
}

void SecretBox::setDataFolderKeyFile(const QString& path)
{
    g_dataFolderKeyFile = path;
}

QString SecretBox::dataFolderKeyFile()
{
    return g_dataFolderKeyFile;
}

SecretBox SecretBox::forDataFolder()
{
    return SecretBox(g_dataFolderKeyFile);
}

bool SecretBox::isProtected(const QString& stored)
{
    return stored.startsWith(QLatin1String(Prefix));
}

// key must have room for crypto_secretbox_KEYBYTES bytes and is filled only when the result is
// true; the caller wipes it after use.
bool SecretBox::loadKey(unsigned char* key, bool create) const
{
    if (m_keyFile.isEmpty() || !sodiumReady()) {
        return false;
    }
    QFile file(m_keyFile);
    if (file.open(QIODevice::ReadOnly)) {
        // Asking for one byte more than a key has exposes a file that is too long. A file of the
        // wrong size is refused and left in place, even with create set.
        const QByteArray bytes = file.read(crypto_secretbox_KEYBYTES + 1);
        if (bytes.size() != int(crypto_secretbox_KEYBYTES)) {
            qWarning("SecretBox: key file %s has the wrong size", qUtf8Printable(m_keyFile));
            return false;
        }
        memcpy(key, bytes.constData(), crypto_secretbox_KEYBYTES);
        return true;
    }
    if (!create) {
        return false;
    }
    // Written under a private name first and then moved to the key file's name without replacing
    // one that another process made meanwhile; both processes then use that one.
    if (!QDir().mkpath(QFileInfo(m_keyFile).absolutePath())) {
        return false;
    }
    const QString temp = m_keyFile + "." + QUuid::createUuid().toString(QUuid::Id128) + ".tmp";
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    // Narrowed while the file is still empty, before the key bytes go in.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    unsigned char fresh[crypto_secretbox_KEYBYTES];
    randombytes_buf(fresh, sizeof fresh);
    const bool written = out.write(reinterpret_cast<const char*>(fresh), sizeof fresh) == qint64(sizeof fresh)
                         && out.flush();
    out.close();
    sodium_memzero(fresh, sizeof fresh);
    // A partly written key must not reach the final name, where the size check would refuse it on
    // each later load.
    if (!written) {
        QFile::remove(temp);
        return false;
    }
    if (!QFile::rename(temp, m_keyFile)) {
        QFile::remove(temp);
    }
    // Reads the key back from the file, since another process's key may have won the name; passing
    // false ends the recursion after one step.
    return loadKey(key, false);
}

bool SecretBox::protect(const QString& plain, QString* out) const
{
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, true)) {
        qWarning("SecretBox: no key file to protect a secret with");
        return false;
    }
    const QByteArray message = plain.toUtf8();
    // The layout is nonce (24 bytes), tag (16), ciphertext: "abc" takes 43 bytes, or 60 Base64
    // characters after the prefix. An empty text still takes 40.
    QByteArray box(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // A fresh nonce for each call makes the same text come out differently every time; it is
    // stored in front because opening the box needs it.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce, key);
    sodium_memzero(key, sizeof key);
    *out = QLatin1String(Prefix) + QString::fromLatin1(box.toBase64());
    return true;
}

bool SecretBox::unprotect(const QString& stored, QString* out) const
{
    // Text without the prefix passes unchanged and needs no key file.
    if (!isProtected(stored)) {
        *out = stored;
        return true;
    }
    const QByteArray box = QByteArray::fromBase64(stored.mid(int(strlen(Prefix))).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // Also catches broken Base64, which decodes to an empty array, and keeps the lengths computed
    // below from going negative.
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        return false;
    }
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, false)) {
        return false;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const int cipherLen = box.size() - int(crypto_secretbox_NONCEBYTES);
    QByteArray message(cipherLen - int(crypto_secretbox_MACBYTES), '\0');
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                              nonce + crypto_secretbox_NONCEBYTES,
                                              static_cast<unsigned long long>(cipherLen), nonce, key);
    sodium_memzero(key, sizeof key);
    // The tag did not match: another key or altered bytes. The caller's *out stays untouched.
    if (rc != 0) {
        return false;
    }
    *out = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return true;
}
