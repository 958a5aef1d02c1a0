#pragma once

// Folders and facts of the machine: the private temporary folder and the work folder, the user's
// documents and data folders, the first DNS server and the charset of the system's text.

#include <QByteArray>
#include <QString>

namespace modGetDirs {

// The user's private temporary folder, with its trailing "/": below $XDG_RUNTIME_DIR when that is
// a private folder of this user, else below the user's cache folder. Mode 0700, owned by the user,
// never a symbolic link. "" when no such folder can be had.
QString fReturnTempDir();

// The program's work folder "~wk_vl_i" in that temporary folder, made on first use with the same
// checks; with its trailing "/", or "" when it cannot be made safely.
QString WorkFolder();

// True when `path` is a folder owned by this user, not a symlink, and closed to group and others
// (the mode is tightened to 0700 when it is ours but too open).
bool isPrivateFolder(const QString& path);
// Makes `path` (and its parents) and checks it with isPrivateFolder.
bool makePrivateFolder(const QString& path);

}  // namespace modGetDirs

namespace modGetDirs2 {

// The folder of a special-folder id: 5 documents, 26 and 28 application data, 16 desktop, 39
// pictures, 13 music, 14 videos, 32 cache. "" for any other id. No trailing separator.
QString fGetSpecialFolder(int CSIDL);
QString fReturnMyDocumentsDir();
QString fReturnAppDataDir();

}  // namespace modGetDirs2

namespace modWindows {
// The version-6 family of another system; always false here.
bool IsVista();
}  // namespace modWindows

namespace mod_DNS {
// The first "nameserver" of the resolver configuration; "" when there is none.
QString GetDNSinfo(const QString& resolvConf = QStringLiteral("/etc/resolv.conf"));
}  // namespace mod_DNS

namespace modCharset {
// The MIME charset of the system's text: "utf-8" on a UTF-8 system, else by the codeset name.
QString GetWinCharset();
// The MIME name for a C library codeset name ("UTF-8", "ISO-8859-15", "CP1252"); "" when unknown.
QString charsetForCodeset(const QByteArray& codeset);
// The MIME name for a Windows code page number (874, 932, 936, 949, 950, 1250-1258; 65001 utf-8).
QString charsetForCodePage(int codePage);
}  // namespace modCharset
