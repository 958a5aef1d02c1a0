/*
 * Finds private folders for temporary files, maps numeric ids to standard folders, reads a name
 * server from a resolver file and names the charset of the system's text. The private folders
 * build on each other: WorkFolder extends the path from fReturnTempDir, and both hand out a path
 * only after makePrivateFolder has accepted it. The charset takes a similar chain, from the C
 * library's codeset name to charsetForCodePage when that name holds a code page number. No result
 * is cached, and failure comes back as an empty string or false.
 */
#include "SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modGetDirs {

bool isPrivateFolder(const QString& path)
{
    struct stat st;
    // lstat does not follow a link in the last path component, so a symlink to a folder fails the
    // directory test below. A missing path ends here.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    // Any group or other bit counts: 0755 & 077 is 055, so the folder is tightened, while 0700
    // gives 0 and is left alone.
    if ((st.st_mode & 077) != 0) {
        if (::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
            return false;
        }
    }
    return true;
}

bool makePrivateFolder(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        return false;
    }
    if (!QFileInfo::exists(path)) {
        // The result of mkpath is not needed: if no folder came of it, the lstat in
        // isPrivateFolder fails.
        QDir().mkpath(path);
    }
    return isPrivateFolder(path);
}

QString fReturnTempDir()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QStringList candidates;
    // The runtime folder must itself pass the check before a subfolder is tried in it. The list is
    // in order of preference, and the first candidate that can be made wins.
    if (!runtime.isEmpty() && isPrivateFolder(QFile::decodeName(runtime))) {
        candidates << QFile::decodeName(runtime) + QStringLiteral("/velmora2");
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) {
        candidates << cache + QStringLiteral("/velmora2/tmp");
    }
    for (const QString& c : candidates) {
        if (makePrivateFolder(c)) {
            return QDir::cleanPath(c) + QLatin1Char('/');
        }
    }
    return QString();
}

QString WorkFolder()
{
    const QString temp = fReturnTempDir();
    if (temp.isEmpty()) {
        return QString();
    }
    // temp already ends in "/", so the name is appended directly.
    const QString work = temp + QStringLiteral("~wk_vl_i");
    return makePrivateFolder(work) ? work + QLatin1Char('/') : QString();
}

}  // namespace modGetDirs

namespace modGetDirs2 {

QString fGetSpecialFolder(int CSIDL)
{
    QStandardPaths::StandardLocation where;
    switch (CSIDL) {
    case 5:
        where = QStandardPaths::DocumentsLocation;
        break;
    case 26:
    case 28:
        where = QStandardPaths::GenericDataLocation;
        break;
    case 16:
        where = QStandardPaths::DesktopLocation;
        break;
    case 39:
        where = QStandardPaths::PicturesLocation;
        break;
    case 13:
        where = QStandardPaths::MusicLocation;
        break;
    case 14:
        where = QStandardPaths::MoviesLocation;
        break;
    case 32:
        where = QStandardPaths::GenericCacheLocation;
        break;
    default:
        // Leaving here for an unknown id also keeps `where` from being read unset.
        return QString();
    }
    const QString path = QStandardPaths::writableLocation(where);
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString fReturnMyDocumentsDir()
{
    return fGetSpecialFolder(5);
}

QString fReturnAppDataDir()
{
    return fGetSpecialFolder(26);
}

}  // namespace modGetDirs2

namespace modWindows {
bool IsVista()
{
    return false;
}
}  // namespace modWindows

namespace mod_DNS {

QString GetDNSinfo(const QString& resolvConf)
{
    QFile file(resolvConf);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    while (!file.atEnd()) {
        // A line over the limit arrives in pieces, each judged as a line of its own.
        const QByteArray line = file.readLine(4096).trimmed();
        if (!line.startsWith("nameserver")) {
            continue;
        }
        // 10 is the length of "nameserver". A blank must follow, so a longer word such as
        // "nameservers" is passed over, as is a line without a value.
        const QByteArray rest = line.mid(10);
        if (rest.isEmpty() || (rest[0] != ' ' && rest[0] != '\t')) {
            continue;
        }
        QByteArray address = rest.trimmed();
        const qsizetype blank = address.indexOf(' ');
        if (blank > 0) {
            address.truncate(blank);
        }
        // trimmed() leaves NUL bytes in place, and dropping them can expose white space at the
        // end, hence the second trim.
        address.replace('\0', "");
        return QString::fromLatin1(address.trimmed());
    }
    return QString();
}

}  // namespace mod_DNS

namespace modCharset {

QString charsetForCodePage(int cp)
{
    switch (cp) {
    case 874:
        return QStringLiteral("windows-874");
    case 932:
        return QStringLiteral("shift_jis");
    case 936:
        return QStringLiteral("gb2312");
    case 949:
        return QStringLiteral("ks_c_5601-1987");
    case 950:
        return QStringLiteral("big5");
    case 65001:
        return QStringLiteral("utf-8");
    default:
        break;
    }
    if (cp >= 1250 && cp <= 1258) {
        return QStringLiteral("windows-%1").arg(cp);
    }
    return QString();
}

QString charsetForCodeset(const QByteArray& codeset)
{
    const QByteArray c = codeset.trimmed().toUpper();
    // Qt reads and writes the system's text as UTF-8 also under the plain C locale.
    if (c == "UTF-8" || c == "UTF8" || c == "ANSI_X3.4-1968" || c == "ASCII") {
        return QStringLiteral("utf-8");
    }
    if (c.startsWith("ISO-8859-") || c.startsWith("ISO8859-")) {
        // Taking what follows the last "-" serves both spellings: "ISO-8859-15" and "ISO8859-15"
        // give 15. An empty or non-numeric part leaves ok false.
        const QByteArray part = c.mid(c.lastIndexOf('-') + 1);
        bool ok = false;
        const int n = part.toInt(&ok);
        return ok && n >= 1 && n <= 16 ? QStringLiteral("iso-8859-%1").arg(n) : QString();
    }
    if (c.startsWith("CP") || c.startsWith("WINDOWS-")) {
        bool ok = false;
        // "CP1252" loses 2 characters and "WINDOWS-1252" 8; both go on as 1252 and come back as
        // "windows-1252".
        const int n = c.mid(c.startsWith("CP") ? 2 : 8).toInt(&ok);
        return ok ? charsetForCodePage(n) : QString();
    }
    if (c == "KOI8-R") {
        return QStringLiteral("koi8-r");
    }
    if (c == "EUC-JP") {
        return QStringLiteral("euc-jp");
    }
    if (c == "GB2312") {
        return QStringLiteral("gb2312");
    }
    if (c == "BIG5") {
        return QStringLiteral("big5");
    }
    return QString();
}

QString GetWinCharset()
{
    // The answer follows the locale the process has set. The text is copied because a later call
    // may overwrite the C library's buffer.
    return charsetForCodeset(QByteArray(::nl_langinfo(CODESET)));
}

}  // namespace modCharset
