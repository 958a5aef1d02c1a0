/*
 * Seals texts with libsodium's secretbox and opens them again, reading the key from its file
 * whenever one is needed. protect() and unprotect() load the key into a stack buffer, pass it to
 * seal() or open() and wipe it afterwards. Of the two, protect() may create the key file, while
 * unprotect() needs the one already there. The data folder's key path is shared by the whole
 * process; the reason for the last refusal is kept per thread.
 */
#include "SecretBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

namespace {

QString g_dataFolderKeyFile;

// The static runs sodium_init() once. It returns 1 when the library was already initialised, so
// any result from 0 up counts as ready.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

SecretBox::SecretBox(const QString& keyFile)
    : m_keyFile(keyFile)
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

// The path is copied into the box, so a box made earlier keeps its old path when the data folder's
// key file is set again.
SecretBox SecretBox::forDataFolder()
{
    return SecretBox(g_dataFolderKeyFile);
}

namespace {
thread_local QString g_lastError;
}

void SecretBox::setLastError(const QString& text)
{
    g_lastError = text;
}

QString SecretBox::lastError()
{
    return g_lastError;
}

bool SecretBox::isProtected(const QString& stored)
{
    return stored.startsWith(QLatin1String(Prefix));
}

// Fills `key`, which must have room for crypto_secretbox_KEYBYTES bytes. With `create`, a key file
// that cannot be opened is made and then read through a second call with `create` false, so the
// recursion ends after one step.
bool SecretBox::loadKey(unsigned char* key, bool create) const
{
    if (m_keyFile.isEmpty() || !sodiumReady()) {
        return false;
    }
    QFile file(m_keyFile);
    if (file.open(QIODevice::ReadOnly)) {
        // A key others can read, or that another user could have planted, protects nothing.
        struct stat st
        {
        };
        // The check is made on the open handle, so it concerns the very file that is read below.
        // The mask 077 covers the group and other bits: mode 0640 leaves 040 and is refused, 0600
        // and 0400 leave 0 and pass.
        if (::fstat(file.handle(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
            setLastError(
                QStringLiteral("The key file %1 is not used: it must belong to you and be readable by you "
                               "alone (mode 0600). Correct it with: chmod 600 \"%1\"")
                    .arg(m_keyFile));
            qWarning("SecretBox: %s", qUtf8Printable(lastError()));
            return false;
        }
        // One byte more than a key is asked for, so a file that is too long shows up as a wrong
        // size instead of being cut to fit.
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
    // The temporary file stands in the key file's own folder, so the later rename stays within one
    // directory.
    const QString temp = m_keyFile + "." + QUuid::createUuid().toString(QUuid::Id128) + ".tmp";
    // Made with mode 0600 from the start (never readable by others, not even for a moment), and
    // checked: a file system that ignores modes gets no key.
    const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || (st.st_mode & 0777) != 0600) {
        ::close(fd);
        QFile::remove(temp);
        setLastError(
            QStringLiteral("The key file %1 cannot be made readable by you alone; no key is kept there.")
                .arg(m_keyFile));
        qWarning("SecretBox: %s", qUtf8Printable(lastError()));
        return false;
    }
    QFile out;
    // Once this succeeds, `out` owns the descriptor and closes it.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(temp);
        return false;
    }
    unsigned char fresh[crypto_secretbox_KEYBYTES];
    randombytes_buf(fresh, sizeof fresh);
    // The flush belongs to the test because the write is buffered: a full disk may show up only
    // here.
    const bool written =
        out.write(reinterpret_cast<const char*>(fresh), sizeof fresh) == qint64(sizeof fresh) && out.flush();
    out.close();
    sodium_memzero(fresh, sizeof fresh);
    if (!written) {
        QFile::remove(temp);
        return false;
    }
    if (!QFile::rename(temp, m_keyFile)) {
        QFile::remove(temp);
    }
    // The key is read back from the file instead of taken from `fresh`: if another process won the
    // rename, its key is the one to use.
    return loadKey(key, false);
}

// An empty text gets a box too: 24 nonce and 16 MAC bytes make 40, which is 56 base64 characters,
// or 61 with the prefix.
bool SecretBox::protect(const QString& plain, QString* out) const
{
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, true)) {
        qWarning("SecretBox: no key file to protect a secret with");
        return false;
    }
    const QByteArray box = seal(plain, key);
    sodium_memzero(key, sizeof key);
    *out = QLatin1String(Prefix) + QString::fromLatin1(box.toBase64());
    return true;
}

bool SecretBox::unprotect(const QString& stored, QString* out) const
{
    if (!isProtected(stored)) {
        *out = stored;
        return true;
    }
    // A character outside base64 makes the decoded array empty, which the size test below then
    // turns into a failure.
    const QByteArray box = QByteArray::fromBase64(
        stored.mid(int(strlen(Prefix))).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        return false;
    }
    unsigned char key[crypto_secretbox_KEYBYTES];
    // No key is created here, since a new random key could not open a box sealed under another
    // one.
    if (!loadKey(key, false)) {
        return false;
    }
    const std::optional<QString> clear = open(box, key);
    sodium_memzero(key, sizeof key);
    if (!clear) {
        return false;
    }
    *out = *clear;
    return true;
}

// The result is laid out as nonce, MAC, ciphertext: a text of 5 UTF-8 bytes gives 24 + 16 + 5 = 45
// bytes. As the nonce is random, sealing the same text twice gives different boxes.
QByteArray SecretBox::seal(const QString& plain, const unsigned char* key)
{
    QByteArray message = plain.toUtf8();
    QByteArray box(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char*>(message.constData()),
        static_cast<unsigned long long>(message.size()), nonce, key);
    sodium_memzero(message.data(), size_t(message.size()));
    return box;
}

// Undoes seal(): of 45 bytes, 21 follow the nonce, and without the 16 MAC bytes 5 remain for the
// text.
std::optional<QString> SecretBox::open(const QByteArray& sealed, const unsigned char* key)
{
    if (sealed.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const int cipherLen = sealed.size() - int(crypto_secretbox_NONCEBYTES);
    QByteArray message(cipherLen - int(crypto_secretbox_MACBYTES), '\0');
    // The MAC is verified here, so a wrong key or a changed byte ends in "nothing" and not in
    // garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
            nonce + crypto_secretbox_NONCEBYTES, static_cast<unsigned long long>(cipherLen), nonce, key)
        != 0) {
        return std::nullopt;
    }
    const QString clear = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return clear;
}
