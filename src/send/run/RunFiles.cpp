/*
 * Builds the paths of a mailing's files under the history folder and reads and writes those files.
 * The static helpers take a full path and report failure as false or an empty list, while the
 * member functions fix the extension and byte layout for one mailing ID. writeWhole() leaves the
 * old content in place until its commit, whereas append() changes the file directly. The folder is
 * not created here, so it must exist before a write.
 */
#include "RunFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include "Charsets.h"

RunFiles::RunFiles(const QString& dataFolder, qint64 mailingId)
    : m_folder(historyFolder(dataFolder))
    , m_id(mailingId)
{
}

QString RunFiles::historyFolder(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/history");
}

QString RunFiles::logTxtPath(const QString& dataFolder)
{
    return historyFolder(dataFolder) + QStringLiteral("/log.txt");
}

QString RunFiles::path(const QString& extension) const
{
    return m_folder + QChar('/') + QString::number(m_id) + QChar('.') + extension;
}

const QStringList& RunFiles::extensions()
{
    static const QStringList all{QStringLiteral("eml"), QStringLiteral("txt"), QStringLiteral("log"),
        QStringLiteral("prg"), QStringLiteral("ok"), QStringLiteral("txt.run")};
    return all;
}

bool RunFiles::writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // A short write, as on a full disk, counts as failure and leaves the previous file as it was.
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool RunFiles::append(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // QFile buffers its output, so the flush lets a write error show in the result.
    return f.write(bytes) == bytes.size() && f.flush();
}

QStringList RunFiles::readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return Charsets::decodeUtf8OrWindows1252(f.readAll()).split(lineEnd, Qt::SkipEmptyParts);
}

QStringList RunFiles::readEndedLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    // For "a\r\nb" the last line end is at index 2, so three bytes stay; with no line end, -1 + 1
    // empties the buffer.
    if (!bytes.isEmpty() && !bytes.endsWith('\n') && !bytes.endsWith('\r'))
        bytes.truncate(std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r')) + 1);
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return Charsets::decodeUtf8OrWindows1252(bytes).split(lineEnd, Qt::SkipEmptyParts);
}

bool RunFiles::writeConfirmed(const QStringList& addresses) const
{
    QByteArray out;
    // An empty list still writes the file, with no bytes in it.
    for (const QString& a : addresses)
        out += a.toUtf8() + "\r\n";
    return writeWhole(path(QStringLiteral("txt")), out);
}

bool RunFiles::writeProgress(qint64 confirmedCount) const
{
    return writeWhole(path(QStringLiteral("prg")), " " + QByteArray::number(confirmedCount) + " ");
}

void RunFiles::removeProgress() const
{
    // The result is ignored, so an absent mark is no error.
    QFile::remove(path(QStringLiteral("prg")));
}
