/*
 * Splits file names, tests for files and copies one file. The two split functions work on the text
 * alone and never touch the disk. Both existence tests share one idea of a visible file, and the
 * copy goes through QSaveFile so that a failed write leaves an existing destination as it was.
 */
#include "Release2Files.h"
#include "ErrorTrap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Release2 {
namespace {

qsizetype lastSeparator(const QString& s)
{
    // lastIndexOf gives -1 for a missing separator, so the larger value is the later separator, or
    // -1 when there is none. In "C:\a/b" the positions are 2 and 4, which splits it into "C:\a"
    // and "b".
    return std::max(s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\')));
}

bool isVisibleFile(const QFileInfo& info)
{
    return info.isFile() && !info.fileName().startsWith(QLatin1Char('.'));
}

}  // namespace

QString FileGetPath(const QString& sFullPath)
{
    VBW_PROC("Release2", "FileGetPath");
    const qsizetype sep = lastSeparator(sFullPath);
    return sep < 0 ? QString() : sFullPath.left(sep);
}

QString FileGetFilename(const QString& sFullPath)
{
    VBW_PROC("Release2", "FileGetFilename");
    const qsizetype sep = lastSeparator(sFullPath);
    return sep < 0 ? sFullPath : sFullPath.mid(sep + 1);
}

bool IsFileExisting(const QString& sFile)
{
    VBW_PROC("Release2", "IsFileExisting");
    if (sFile.isEmpty()) {
        return false;
    }
    return isVisibleFile(QFileInfo(sFile));
}

bool IsFileMatching(const QString& sPattern)
{
    VBW_PROC("Release2", "IsFileMatching");
    const QFileInfo info(sPattern);
    const QDir dir = info.dir();
    // Name filters ignore case unless QDir::CaseSensitive is given, so "*.TXT" also finds "a.txt".
    const QFileInfoList matches = dir.entryInfoList({info.fileName()}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& m : matches) {
        if (isVisibleFile(m)) {
            return true;
        }
    }
    return false;
}

bool FileCopy2(const QString& Source, const QString& Destination, bool OnlyNew)
{
    VBW_PROC("Release2", "FileCopy2");
    if (OnlyNew && QFileInfo::exists(Destination)) {
        return true;
    }
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    QSaveFile out(Destination);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0) {
            break;
        }
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    // Until this commit the data sits in a temporary file; only now does it take the destination's
    // name.
    if (!out.commit()) {
        return false;
    }
    // Set after the commit, when the file exists under its final name. The outcome does not change
    // the result.
    QFile::setPermissions(Destination, in.permissions());
    return true;
}

}  // namespace Release2
