/*
 * Copies a folder tree by way of a text list: ListaCopiaCartella writes one line per entry through
 * the recursive listInto, and CopiaCartella splits that text and carries it out line by line. The
 * two share the line format, a leading ">" for folders and kLineEnd between lines, so a change to
 * it has to be made in both.
 */
#include "FolderCopy.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include "ErrorTrap.h"
#include "Release2Files.h"

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// Takes `rel` with or without its leading slash: "/a" with "b" or "/b" gives "/a/b".
QString joinPath(const QString& root, const QString& rel)
{
    QString r = rel;
    if (!r.isEmpty() && !r.startsWith(QLatin1Char('/'))) {
        r.prepend(QLatin1Char('/'));
    }
    return QDir::cleanPath(root + r);
}

void listInto(const QString& root, const QString& rel, QSet<QString>& seen, QString& out)
{
    const QString folder = joinPath(root, rel);
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir()) {
        return;
    }
    // The canonical path has links resolved, so a folder reached by two routes is recognised as
    // the same one. It is empty when the path cannot be resolved.
    const QString canonical = folderInfo.canonicalFilePath();
    if (canonical.isEmpty() || seen.contains(canonical)) {
        return;
    }
    seen.insert(canonical);

    const QString prefix = rel.isEmpty() || rel.startsWith(QLatin1Char('/')) ? rel : QLatin1Char('/') + rel;
    // Name order keeps the copy order the same on every file system.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    QStringList subfolders;
    for (const QFileInfo& e : entries) {
        // Dot names count as hidden only on some systems; this test leaves them out on the others
        // too.
        if (e.fileName().startsWith(QLatin1Char('.'))) {
            continue;
        }
        const QString line = prefix + QLatin1Char('/') + e.fileName();
        if (e.isDir()) {
            // A linked folder gets its line even if its content was listed before, so the copy
            // then holds an empty folder of that name.
            out += QLatin1Char('>') + line + kLineEnd;
            subfolders << line;
        } else if (e.isFile()) {
            out += line + kLineEnd;
        }
        // Sockets, pipes and devices are not data and are not copied.
    }
    // Descending last puts each folder's line before its content: a/x and b.txt give ">/a",
    // "/b.txt", "/a/x".
    for (const QString& sub : subfolders) {
        listInto(root, sub, seen, out);
    }
}

}  // namespace

namespace Release2 {

QString ListaCopiaCartella(const QString& sPath1, const QString& sPath2)
{
    VBW_PROC("Release2", "ListaCopiaCartella", VBW_ARG(sPath1), VBW_ARG(sPath2));
    QString out;
    QSet<QString> seen;
    // The folders above the listed one count as listed, so a link back up ends the walk.
    QFileInfo root(sPath1);
    if (root.isDir()) {
        seen.insert(root.canonicalFilePath());
    }
    // The root itself is to be listed here; left in `seen`, it would be skipped and the list would
    // be empty.
    if (sPath2.isEmpty()) {
        seen.clear();
    }
    listInto(sPath1, sPath2, seen, out);
    return out;
}

bool CopiaCartella(const QString& strFrom, const QString& strTo, bool OnlyNew)
{
    VBW_PROC("Release2", "CopiaCartella", VBW_ARG(strFrom), VBW_ARG(strTo), VBW_ARG(OnlyNew));
    if (!QFileInfo(strFrom).isDir() || !QFileInfo(strTo).isDir()) {
        return false;
    }
    bool ok = true;
    // The list is complete before the first copy, so files created by the copying are not picked
    // up.
    const QStringList lines = ListaCopiaCartella(strFrom, QString()).split(kLineEnd, Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('>'))) {
            QString rel = line.mid(1);
            if (rel.startsWith(QLatin1Char('/'))) {
                rel.remove(0, 1);
            }
            // Folders have lines of their own so that empty ones are copied too; mkpath also
            // succeeds on a folder that exists.
            if (!rel.isEmpty() && !QDir().mkpath(joinPath(strTo, rel))) {
                ok = false;
            }
        } else {
            QString rel = line;
            if (rel.startsWith(QLatin1Char('/'))) {
                rel.remove(0, 1);
            }
            if (!FileCopy2(joinPath(strFrom, rel), joinPath(strTo, rel), OnlyNew)) {
                ok = false;
            }
        }
    }
    return ok;
}

}  // namespace Release2
