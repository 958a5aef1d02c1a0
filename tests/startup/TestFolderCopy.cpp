/*
 * Checks the listing of a source tree and the copy of that tree into a target folder. The tests
 * build small trees on disk, call the function and then look at both its result and the files that
 * arrived. The copy's last argument decides whether a file already in the target is kept or
 * replaced, and its result turns false when something could not be copied.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "FolderCopy.h"
#include "StartupTestSupport.h"
#include "TestEnvironment.h"

using StartupTest::readAll;
using StartupTest::writeFile;

namespace {

TEST(FolderCopy, ListsFoldersBeforeTheirContentAndSkipsHiddenEntries)
{
    const QString src = TestEnvironment::newFolder("src");
    writeFile(src + "/t.dat", "1");
    writeFile(src + "/data/list.db", "2");
    writeFile(src + "/data/archive/old.db", "3");
    writeFile(src + "/.hidden", "4");
    writeFile(src + "/.git/config", "5");

    const QStringList lines = Release2::ListaCopiaCartella(src, QString()).split("\r\n", Qt::SkipEmptyParts);
    // The order goes level by level, with '>' marking a folder: first the entries of src itself,
    // then those of /data, then those of /data/archive. Within a level folders precede files, so a
    // reader of the list can make a folder before anything has to go into it.
    EXPECT_EQ(
        lines, (QStringList{">/data", "/t.dat", ">/data/archive", "/data/list.db", "/data/archive/old.db"}));
    EXPECT_TRUE(Release2::ListaCopiaCartella(src + "/missing", QString()).isEmpty());
    // The second argument moves the starting point, but paths stay relative to src:
    // "/data/list.db", not "/list.db". The starting folder gets no line of its own.
    EXPECT_EQ(Release2::ListaCopiaCartella(src, "/data").split("\r\n", Qt::SkipEmptyParts),
        (QStringList{">/data/archive", "/data/list.db", "/data/archive/old.db"}));
}

TEST(FolderCopy, ReproducesNestedFoldersAndHonoursOnlyNew)
{
    const QString src = TestEnvironment::newFolder("src");
    writeFile(src + "/a/b/c/deep.txt", "deep");
    writeFile(src + "/top.txt", "new top");
    writeFile(src + "/.secret", "x");
    const QString dst = TestEnvironment::newFolder("dst");
    writeFile(dst + "/top.txt", "user's top");

    EXPECT_TRUE(Release2::CopiaCartella(src, dst, true));
    EXPECT_EQ(readAll(dst + "/a/b/c/deep.txt"), QByteArray("deep"));
    // A file kept because it already exists is no failure: the call above still returned true.
    EXPECT_EQ(readAll(dst + "/top.txt"), QByteArray("user's top"));
    EXPECT_FALSE(QFileInfo::exists(dst + "/.secret"));

    EXPECT_TRUE(Release2::CopiaCartella(src, dst, false));
    EXPECT_EQ(readAll(dst + "/top.txt"), QByteArray("new top"));
}

TEST(FolderCopy, ReportsAMissingSourceOrTargetAndCreatesNothing)
{
    const QString src = TestEnvironment::newFolder("src");
    writeFile(src + "/f.txt", "f");
    const QString missing = TestEnvironment::newFolder("gone") + "/not-there";
    EXPECT_FALSE(Release2::CopiaCartella(src, missing, false));
    EXPECT_FALSE(QFileInfo::exists(missing));
    const QString dst = TestEnvironment::newFolder("dst");
    EXPECT_FALSE(Release2::CopiaCartella(missing, dst, false));
    EXPECT_TRUE(QDir(dst).isEmpty());
}

TEST(FolderCopy, ReportsAFileThatCannotBeWritten)
{
    const QString src = TestEnvironment::newFolder("src");
    writeFile(src + "/data/list.db", "list");
    writeFile(src + "/other.txt", "other");
    const QString dst = TestEnvironment::newFolder("dst");
    // A file where the folder should go: that folder and its file cannot be made.
    writeFile(dst + "/data", "in the way");
    EXPECT_FALSE(Release2::CopiaCartella(src, dst, false));
    // The rest is still copied.
    EXPECT_EQ(readAll(dst + "/other.txt"), QByteArray("other"));
}

TEST(FolderCopy, SurvivesSymbolicLinkLoops)
{
    const QString src = TestEnvironment::newFolder("src");
    writeFile(src + "/sub/file.txt", "x");
    // Following this link would give /sub/loop/sub/loop and so on without end.
    ASSERT_TRUE(QFile::link(src, src + "/sub/loop"));
    ASSERT_TRUE(QFile::link(src + "/sub", src + "/sub/self"));
    const QString dst = TestEnvironment::newFolder("dst");
    EXPECT_TRUE(Release2::CopiaCartella(src, dst, false));
    EXPECT_EQ(readAll(dst + "/sub/file.txt"), QByteArray("x"));
    // The loop is not walked into again.
    EXPECT_FALSE(QFileInfo::exists(dst + "/sub/loop/sub"));
    // QFileInfo::exists follows links, so a link copied as a link would fail here too.
    EXPECT_FALSE(QFileInfo::exists(dst + "/sub/self/file.txt"));
}

}  // namespace
