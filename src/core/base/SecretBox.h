#pragma once

// Protected form of stored secrets: "enc1:" followed by base64 of nonce and ciphertext
// (libsodium crypto_secretbox) under a random key kept in a key file of mode 0600, made on first
// use. The key file lives beside the data it protects: the data folder's key for passwords kept in
// the databases, the user's settings folder's key for secrets in the settings store.

#include <QByteArray>
#include <QString>

#include <optional>

class SecretBox
{
public:
    static constexpr const char* Prefix = "enc1:";

    explicit SecretBox(const QString& keyFile);

    // The protected form of `plain`; false (and `out` untouched) when the key cannot be had.
    bool protect(const QString& plain, QString* out) const;
    // The clear text of `stored`. A value without the prefix is an old clear value and is given
    // back as it is. False when a protected value cannot be opened (wrong key, damaged text).
    bool unprotect(const QString& stored, QString* out) const;

    static bool isProtected(const QString& stored);
    // `plain` sealed under `key` (crypto_secretbox_KEYBYTES bytes): a fresh nonce, then the box.
    static QByteArray seal(const QString& plain, const unsigned char* key);
    // The text a sealed value holds under `key`; nothing when it is too short or does not open.
    static std::optional<QString> open(const QByteArray& sealed, const unsigned char* key);
    // Why the last key could not be had on this thread (a key file others can read, one that
    // belongs to another user), for the message to the user; empty when nothing was refused.
    static QString lastError();

    // The key file of the data folder; the data-folder code sets it once the folder is known.
    static void setDataFolderKeyFile(const QString& path);
    static QString dataFolderKeyFile();
    // A box over the data folder's key (protect() fails while no key file was set).
    static SecretBox forDataFolder();

private:
    bool loadKey(unsigned char* key, bool create) const;
    static void setLastError(const QString& text);
    QString m_keyFile;
};
