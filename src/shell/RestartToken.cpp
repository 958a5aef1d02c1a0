/*
 * Keeps one restart token per user in a file and checks it when the successor starts. issue writes
 * the token with its time of issue and returns the text for the command line; the new process
 * takes it from there with fromArguments and passes it to consume. consume deletes the file before
 * judging it, while revoke just deletes it.
 */
#include "RestartToken.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

namespace RestartToken {

QString filePath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    // The user ID in the name keeps the files of different users apart.
    return dir + QStringLiteral("/velmora2-restart-") + QString::number(::getuid()) + QStringLiteral(".token");
}

QString issue()
{
    // Eight 32-bit words are 32 random bytes, or 64 hex characters.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    const QString path = filePath();
    // QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return QString();
    }
    // Narrowed before the token is written; consume refuses a file that group or others can read
    // or write.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(token + '\n' + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
    if (!f.commit()) {
        return QString();
    }
    return QString::fromLatin1(token);
}

void revoke()
{
    QFile::remove(filePath());
}

bool consume(const QString& token)
{
    // Returns before the file is touched, so a plain start does not use up a token meant for
    // another process.
    if (token.isEmpty()) {
        return false;
    }
    QFile f(filePath());
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Only a file of our own, readable by nobody else, is trusted.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther;
    const bool private_ = (f.permissions() & others) == 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    QFile::remove(filePath());
    if (!private_ || lines.size() < 2) {
        return false;
    }
    bool ok = false;
    const qint64 issued = lines[1].toLongLong(&ok);
    // Negative when the clock was set back after the issue, which is refused. An age of 120
    // seconds still passes, 121 does not.
    const qint64 age = QDateTime::currentSecsSinceEpoch() - issued;
    if (!ok || age < 0 || age > MaxAgeSeconds) {
        return false;
    }
    // Compared through digests of equal length, so the comparison does not stop at the first
    // differing character.
    const QByteArray a = QCryptographicHash::hash(lines[0].trimmed(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256);
    // Gathers the differing bits of all the bytes, so it stays 0 only when the digests are equal.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

QString fromArguments(const QStringList& arguments)
{
    // An option that comes last has no value after it and gives "".
    const int i = arguments.indexOf(QString::fromLatin1(Argument));
    return (i >= 0 && i + 1 < arguments.size()) ? arguments[i + 1] : QString();
}

}  // namespace RestartToken
