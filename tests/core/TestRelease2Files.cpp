// Splitting full names, file existence and copies.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Release2Files.h"

namespace {
// Covers splitting full names, telling whether a file is there, and copying with or without
// replacing. Splitting works on the text alone and never needs the file, while the other tests
// build real files in a temporary folder that is deleted when the test ends. Copies are judged by
// reading the target back, not by the returned value alone.
void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
// Gives "<missing>" for a file that does not open, so a target that was never made cannot pass for
// an empty one.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
}  // namespace

TEST(FileSplit, LaterSeparatorDecides)
{
    // Both kinds of slash separate, and whichever comes last decides: "a/b\c.eml" splits at the
    // backslash. The folder loses its separator, so "/top.eml" gives the same empty folder as a
    // plain name.
    struct Case
    {
        QString full, path, name;
    } cases[] = {
        {"/home/u/a.eml", "/home/u", "a.eml"},
        {"C:\\data\\a.eml", "C:\\data", "a.eml"},
        {"a/b\\c.eml", "a/b", "c.eml"},
        {"a\\b/c.eml", "a\\b", "c.eml"},
        {"plain.eml", "", "plain.eml"},
        {"/home/u/", "/home/u", ""},
        {"/top.eml", "", "top.eml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Release2::FileGetPath(c.full), c.path) << c.full.toStdString();
        EXPECT_EQ(Release2::FileGetFilename(c.full), c.name) << c.full.toStdString();
    }
}

TEST(IsFileExisting, OrdinaryVisibleFilesOnly)
{
    QTemporaryDir dir;
    write(dir.filePath("a.htm"), "x");
    write(dir.filePath(".hidden"), "x");
    write(dir.filePath("ro.htm"), "x");
    // Without write permission the file must still count as existing.
    QFile::setPermissions(dir.filePath("ro.htm"), QFileDevice::ReadOwner);
    // The star is a legal character in this file's name, so it tells a literal lookup from a
    // pattern.
    write(dir.filePath("star*.htm"), "x");
    QDir(dir.path()).mkdir("folder");
    EXPECT_TRUE(Release2::IsFileExisting(dir.filePath("a.htm")));
    EXPECT_TRUE(Release2::IsFileExisting(dir.filePath("ro.htm")));
    EXPECT_FALSE(Release2::IsFileExisting(dir.filePath(".hidden")));
    EXPECT_FALSE(Release2::IsFileExisting(dir.filePath("folder")));
    EXPECT_FALSE(Release2::IsFileExisting(dir.filePath("missing.htm")));
    EXPECT_FALSE(Release2::IsFileExisting(QString()));
    // A plain name is a name: "*" is not a wildcard there.
    EXPECT_FALSE(Release2::IsFileExisting(dir.filePath("*.htm")));
    EXPECT_TRUE(Release2::IsFileExisting(dir.filePath("star*.htm")));
    // Wildcards work in this function only; IsFileExisting takes the same text as a literal name.
    EXPECT_TRUE(Release2::IsFileMatching(dir.filePath("*.htm")));
    EXPECT_FALSE(Release2::IsFileMatching(dir.filePath("*.txt")));
}

TEST(FileCopy2, ReplacesOrKeepsAndReportsFailure)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src.db");
    const QString dst = dir.filePath("dst.db");
    write(src, "new");
    write(dst, "old");
    // With true as the last argument an existing target is kept, and the call still reports
    // success. True therefore does not mean that the target now holds the source's content.
    EXPECT_TRUE(Release2::FileCopy2(src, dst, true));
    EXPECT_EQ(read(dst), QByteArray("old"));
    EXPECT_TRUE(Release2::FileCopy2(src, dst, false));
    EXPECT_EQ(read(dst), QByteArray("new"));
    const QString fresh = dir.filePath("fresh.db");
    // Keeping applies to a target that exists; a new one is made all the same.
    EXPECT_TRUE(Release2::FileCopy2(src, fresh, true));
    EXPECT_EQ(read(fresh), QByteArray("new"));
    EXPECT_FALSE(Release2::FileCopy2(dir.filePath("missing"), dir.filePath("x.db"), false));
    // A failed copy may not leave an empty target behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("x.db")));
    EXPECT_FALSE(Release2::FileCopy2(src, dir.filePath("no/such/folder/x.db"), false));
}
