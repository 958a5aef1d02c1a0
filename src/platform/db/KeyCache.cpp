/*
 * Turns a password and a file's salt into the raw key text for a connection and keeps proven keys
 * in one process-wide table. A caller reads the salt with saltOf(), asks rawKey() for the text,
 * and hands it to remember() once it has opened the file; rawKey() itself stores nothing. The
 * table and both flags are guarded by one mutex.
 */
#include "KeyCache.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <mutex>

namespace vdb::KeyCache {

namespace {

// The engine's defaults for the files it keys with a password.
constexpr int kRounds = 64000;
constexpr int kKeyBytes = 32;
constexpr int kSaltBytes = 16;

struct State
{
    std::mutex lock;
    // By a digest of salt and password: the password itself is not kept as a key.
    QHash<QByteArray, QByteArray> keys;
    bool confirmed = false;
    bool off = false;
    // Atomic because rawKey() counts after it has released the lock.
    std::atomic<int> derivations{0};
};

State& state()
{
    static State s;
    return s;
}

// The salt is part of the digest, so one password used on two files with different salts gets two
// entries.
QByteArray slot(const QString& password, const QByteArray& salt)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(password.toUtf8());
    return h.result();
}

}  // namespace

QByteArray saltOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    const QByteArray salt = f.read(kSaltBytes);
    return salt.size() == kSaltBytes ? salt : QByteArray();
}

QByteArray rawKey(const QString& password, const QByteArray& salt, bool* derived)
{
    State& s = state();
    const QByteArray id = slot(password, salt);
    {
        std::lock_guard<std::mutex> g(s.lock);
        const auto it = s.keys.constFind(id);
        if (it != s.keys.constEnd()) {
            if (derived) {
                *derived = false;
            }
            return it.value();
        }
    }
    // Derived outside the lock, so other threads need not wait through the rounds; two threads
    // asking for the same key at once may both derive it, with equal results.
    QByteArray pass = password.toUtf8();
    unsigned char key[kKeyBytes];
    const int ok = PKCS5_PBKDF2_HMAC_SHA1(pass.constData(), static_cast<int>(pass.size()),
        reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()), kRounds,
        kKeyBytes, key);
    OPENSSL_cleanse(pass.data(), static_cast<size_t>(pass.size()));
    ++s.derivations;
    if (derived) {
        *derived = true;
    }
    if (ok != 1) {
        return QByteArray();
    }
    // 32 key bytes become 64 hex digits, 67 characters with the x and the quotes.
    QByteArray raw = "x'" + QByteArray(reinterpret_cast<const char*>(key), kKeyBytes).toHex().toUpper() + "'";
    OPENSSL_cleanse(key, sizeof key);
    return raw;
}

void remember(const QString& password, const QByteArray& salt, const QByteArray& raw)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.keys.insert(slot(password, salt), raw);
    s.confirmed = true;
}

bool derivationConfirmed()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.confirmed;
}

// Leaves rawKey() working, since it does not look at this flag: callers have to ask disabled()
// first.
void disable()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.off = true;
    s.keys.clear();
}

bool disabled()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.off;
}

int derivations()
{
    return state().derivations.load();
}

void clear()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.keys.clear();
    s.confirmed = false;
    s.off = false;
    s.derivations = 0;
}

}  // namespace vdb::KeyCache
