// Special folders, the private work folder, the DNS server and the system charset.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "SpecialFolders.h"

namespace {
// Checks the folder, resolver and charset helpers against the running system and against small
// inputs made on the spot. The folder tests look at real directories through lstat and permission
// bits, the resolver test writes its samples to a temporary file and passes the path to the
// parser, and the charset test walks tables of expected names. No state is shared between tests.
// writeTemp reuses one file name, so within a folder a new sample replaces the one before it.
QString writeTemp(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = dir.filePath("resolv.conf");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}
}  // namespace

TEST(SpecialFolders, TempAndWorkFolderArePrivateAndEndInASeparator)
{
    const QString temp = modGetDirs::fReturnTempDir();
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_TRUE(temp.endsWith('/'));
    const QString work = modGetDirs::WorkFolder();
    ASSERT_FALSE(work.isEmpty());
    EXPECT_EQ(work, temp + "~wk_vl_i/");
    struct stat st;
    // lstat does not follow links, so a symlink that leads to a directory would fail the S_ISDIR
    // check below.
    ASSERT_EQ(::lstat(QFile::encodeName(work).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SpecialFolders, ASymlinkOrAnOpenFolderIsNotTakenAsPrivate)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    QDir().mkpath(target);
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(target, link));
    // The target is a real directory, so the refusal has to come from the link itself.
    EXPECT_FALSE(modGetDirs::isPrivateFolder(link));
    // Our own folder that is too open is closed, then accepted.
    ::chmod(QFile::encodeName(target).constData(), 0755);
    EXPECT_TRUE(modGetDirs::isPrivateFolder(target));
    // 0755 let others read the folder; an empty flag set here shows that the mode changed on disk,
    // not just the answer.
    EXPECT_EQ(QFileInfo(target).permissions() & QFileDevice::ReadOther, QFileDevice::Permissions());
    EXPECT_FALSE(modGetDirs::makePrivateFolder("relative/path"));
}

TEST(SpecialFolders, SpecialFolderIdsMapToTheUsersFolders)
{
    EXPECT_FALSE(modGetDirs2::fReturnMyDocumentsDir().isEmpty());
    EXPECT_FALSE(modGetDirs2::fReturnMyDocumentsDir().endsWith('/'));
    EXPECT_EQ(modGetDirs2::fReturnAppDataDir(), modGetDirs2::fGetSpecialFolder(26));
    EXPECT_EQ(modGetDirs2::fGetSpecialFolder(9999), QString());
    EXPECT_FALSE(modWindows::IsVista());
}

TEST(SpecialFolders, FirstNameServerOfTheResolverConfiguration)
{
    QTemporaryDir dir;
    struct Case
    {
        QByteArray content;
        QString server;
    } cases[] = {
        {"# comment\nsearch lan\nnameserver 10.0.0.53\nnameserver 10.0.0.54\n", "10.0.0.53"},
        {"nameserver   192.168.1.1   \n", "192.168.1.1"},
        {"nameservers 1.1.1.1\noptions edns0\n", ""},
        {"", ""},
        {"nameserver fe80::1%eth0\n", "fe80::1%eth0"},
    };
    // The keyword must match as a whole word, so "nameservers" yields nothing; blanks around the
    // address are dropped, and of two servers the first wins.
    for (const Case& c : cases) {
        EXPECT_EQ(mod_DNS::GetDNSinfo(writeTemp(dir, c.content)), c.server) << c.content.constData();
    }
    EXPECT_EQ(mod_DNS::GetDNSinfo(dir.filePath("missing")), QString());
}

TEST(SpecialFolders, CharsetNamesOfCodePagesAndCodesets)
{
    const std::pair<int, const char*> pages[] = {{1252, "windows-1252"}, {874, "windows-874"},
        {932, "shift_jis"}, {936, "gb2312"}, {949, "ks_c_5601-1987"}, {950, "big5"}, {437, ""},
        {1250, "windows-1250"}};
    for (const auto& [cp, name] : pages) {
        EXPECT_EQ(modCharset::charsetForCodePage(cp), QString::fromLatin1(name)) << cp;
    }
    // ANSI_X3.4-1968 is plain ASCII, a subset of UTF-8, hence "utf-8"; a codeset without a mapping
    // gives an empty name.
    const std::pair<const char*, const char*> sets[] = {{"UTF-8", "utf-8"}, {"ISO-8859-15", "iso-8859-15"},
        {"CP1251", "windows-1251"}, {"ANSI_X3.4-1968", "utf-8"}, {"TIS-620", ""}};
    for (const auto& [set, name] : sets) {
        EXPECT_EQ(modCharset::charsetForCodeset(set), QString::fromLatin1(name)) << set;
    }
    EXPECT_FALSE(modCharset::GetWinCharset().isEmpty());
}
