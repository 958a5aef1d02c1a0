/*
 * Tests how the program settles on its data folder. IsDatabaseFolder() decides whether a folder is
 * usable, and LoadServerPath2() applies it to the path stored under Database/Path and leaves the
 * outcome in the globals ServerPath and MainCaptionTemplate. An unusable folder leads to message
 * 21 and then to the questions 14, 15 and 16, which the tests answer with queued buttons and file
 * picks. The last tests cover making a new folder and the two commands that store a folder and ask
 * for a restart.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "DataFolder.h"
#include "DataFolderChoice.h"
#include "Database.h"
#include "FolderCopy.h"
#include "RestartStop.h"
#include "ScriptedDialogs.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

using StartupTest::writeFile;

namespace {

// A data folder made from the program's fresh files.
QString freshCopy()
{
    const QString f = TestEnvironment::newFolder("datafolder");
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed copy is reported
    // here and the folder is returned all the same.
    EXPECT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), f, false));
    return f;
}

// The globals are emptied before each test so that no path, caption or password from an earlier
// one can satisfy a check. An empty DbPassword also means that a keyed database is met without its
// password being known.
class DataFolderChoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.enter();
        MyDocumentsPath = box.documents();
        ServerPath.clear();
        MainCaptionTemplate.clear();
        DbPassword.clear();
    }
    void TearDown() override
    {
        MyDocumentsPath.clear();
        ServerPath.clear();
        DbPassword.clear();
    }
    // Strips the message base, so a test can state the whole sequence of messages in order, such
    // as 21, 14, 15, 16.
    QList<int> numbers() const
    {
        QList<int> n;
        for (const auto& m : dialogs.messages) {
            n << m.number - Store::Rel2MessageBase;
        }
        return n;
    }
    Sandbox box;
    ScriptedDialogs dialogs;
};

TEST_F(DataFolderChoiceTest, ValidityTestNeedsBothDatabasesAndTheTemplateFolder)
{
    const QString good = freshCopy();
    EXPECT_TRUE(Release2::IsDatabaseFolder(good));
    // A trailing slash must not change the verdict.
    EXPECT_TRUE(Release2::IsDatabaseFolder(good + "/"));

    const QString noTemplate = freshCopy();
    ASSERT_TRUE(QDir(noTemplate + "/template").removeRecursively());
    EXPECT_FALSE(Release2::IsDatabaseFolder(noTemplate));

    const QString noHistory = freshCopy();
    ASSERT_TRUE(QFile::remove(Store::historyDbPath(noHistory)));
    EXPECT_FALSE(Release2::IsDatabaseFolder(noHistory));
    // The test makes no database where one is missing.
    EXPECT_FALSE(QFileInfo::exists(Store::historyDbPath(noHistory)));

    // A folder of that name is no database.
    const QString folderNamedLikeIt = freshCopy();
    ASSERT_TRUE(QFile::remove(Store::listDbPath(folderNamedLikeIt)));
    ASSERT_TRUE(QDir().mkpath(Store::listDbPath(folderNamedLikeIt)));
    EXPECT_FALSE(Release2::IsDatabaseFolder(folderNamedLikeIt));

    // A list database that wants a password the user has not typed yet still counts.
    const QString keyed = freshCopy();
    vdb::Password::encrypt(Store::listDbPath(keyed), "s3cret");
    EXPECT_TRUE(Release2::IsDatabaseFolder(keyed));

    EXPECT_FALSE(Release2::IsDatabaseFolder(box.root + "/nowhere"));
    EXPECT_FALSE(Release2::IsDatabaseFolder(QString()));
}

TEST_F(DataFolderChoiceTest, AListFileThatIsNoDatabaseIsRefusedAndTestingLeavesNothingBehind)
{
    // The contents are 0, 6 and 1000 bytes long, so neither emptiness nor shortness alone can
    // explain the refusal. The size is printed to tell which case failed.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("notes\n"), QByteArray(1000, 'x')}) {
        const QString f = freshCopy();
        QFile file(Store::listDbPath(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        EXPECT_FALSE(Release2::IsDatabaseFolder(f)) << bytes.size();
    }
    // Testing a good folder, a keyed one, changes nothing in it: no lock file is left behind.
    for (bool keyed : {false, true}) {
        const QString f = freshCopy();
        for (const QString& lock : {Store::listDbPath(f) + "-lock", Store::historyDbPath(f) + "-lock"}) {
            QFile::remove(lock);  // a copy's leftovers; the test must show what the check leaves
        }
        if (keyed) {
            vdb::Password::encrypt(Store::listDbPath(f), "s3cret");
        }
        // Listed after the encryption, so that files left by encrypt() itself are already counted
        // and a difference can come only from the check. Names are compared, not contents.
        const QStringList before = QDir(f + "/data").entryList(QDir::Files | QDir::Hidden, QDir::Name)
            + QDir(f + "/history").entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_TRUE(Release2::IsDatabaseFolder(f));
        const QStringList after = QDir(f + "/data").entryList(QDir::Files | QDir::Hidden, QDir::Name)
            + QDir(f + "/history").entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_EQ(after, before) << keyed;
    }
}

TEST_F(DataFolderChoiceTest, EmptySettingUsesTheDefaultFolderWithoutATest)
{
    // Nothing has created the default folder in this sandbox yet, so success here shows that it is
    // accepted without being tested.
    ASSERT_TRUE(Release2::LoadServerPath2());
    EXPECT_EQ(ServerPath, box.dataFolder());
    EXPECT_EQ(MainCaptionTemplate, Release2::programTitle());
    EXPECT_TRUE(box.setting("Database", "Path").isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DataFolderChoiceTest, StoredDefaultFolderIsEmptiedAndAnotherFolderIsShownInTheCaption)
{
    ASSERT_TRUE(Module1::CreateDataInMyDocs());
    // An empty setting stands for the default folder, so its full path, when stored, is replaced
    // by an empty value on loading.
    box.setSetting("Database", "Path", box.dataFolder());
    ASSERT_TRUE(Release2::LoadServerPath2());
    EXPECT_EQ(ServerPath, box.dataFolder());
    EXPECT_TRUE(box.setting("Database", "Path").isEmpty());

    const QString other = freshCopy();
    box.setSetting("Database", "Path", other);
    ASSERT_TRUE(Release2::LoadServerPath2());
    EXPECT_EQ(ServerPath, other);
    // The plain title goes with the default folder; for another one its path is appended after a
    // dash.
    EXPECT_EQ(MainCaptionTemplate, Release2::programTitle() + " - " + other);
    EXPECT_EQ(box.setting("Database", "Path"), other);
}

TEST_F(DataFolderChoiceTest, VanishedFolderAsksAndNoToEverythingStoresNothing)
{
    const QString vanished = box.root + "/share/gone";
    box.setSetting("Database", "Path", vanished);
    // The buttons are used up in order: Ok closes message 21, then No declines 14, 15 and 16 in
    // turn.
    dialogs.buttons << QMessageBox::Ok << QMessageBox::No << QMessageBox::No << QMessageBox::No;
    EXPECT_FALSE(Release2::LoadServerPath2());
    EXPECT_EQ(numbers(), (QList<int>{21, 14, 15, 16}));
    EXPECT_TRUE(dialogs.messages[0].text.contains(vanished));
    // The old path stays in the settings, so a folder that was only out of reach for a while can
    // be tried again.
    EXPECT_EQ(box.setting("Database", "Path"), vanished);
}

TEST_F(DataFolderChoiceTest, AValidPickIsStoredAndShownInTheCaption)
{
    const QString vanished = box.root + "/gone";
    box.setSetting("Database", "Path", vanished);
    const QString invalid = TestEnvironment::newFolder("empty");
    const QString good = freshCopy();
    // First pass: an unusable pick, named by message 21 in the next pass; then a good one.
    dialogs.buttons << QMessageBox::Ok << QMessageBox::Yes << QMessageBox::Ok << QMessageBox::Yes;
    // Each Yes at message 14 takes one pick, so the order here has to match the buttons: the first
    // Yes gets the invalid folder, the second the good one.
    dialogs.files << invalid << good;
    ASSERT_TRUE(Release2::LoadServerPath2());
    EXPECT_EQ(numbers(), (QList<int>{21, 14, 21, 14}));
    EXPECT_TRUE(dialogs.messages[2].text.contains(invalid));
    EXPECT_EQ(ServerPath, good);
    EXPECT_EQ(box.setting("Database", "Path"), good);
    EXPECT_EQ(MainCaptionTemplate, Release2::programTitle() + " - " + good);
}

TEST_F(DataFolderChoiceTest, ChooseAnotherPathAsksWithoutMessage21First)
{
    // No to 14 and 15 leads on to 16, where Yes takes the program's own folder and stores it.
    dialogs.buttons << QMessageBox::No << QMessageBox::No << QMessageBox::Yes;
    ASSERT_TRUE(Release2::ChooseAnotherPath());
    EXPECT_EQ(numbers(), (QList<int>{14, 15, 16}));
    EXPECT_EQ(ServerPath, StartUp::programFolder());
    EXPECT_EQ(box.setting("Database", "Path"), StartUp::programFolder());

    // numbers() covers everything recorded so far, so the first round has to be cleared before the
    // second is judged.
    dialogs.messages.clear();
    dialogs.buttons << QMessageBox::No << QMessageBox::No << QMessageBox::No;
    EXPECT_FALSE(Release2::ChooseAnotherPath());
    EXPECT_EQ(numbers(), (QList<int>{14, 15, 16}));
}

TEST_F(DataFolderChoiceTest, CreateDbFillsAnEmptyFolderAndRefusesOccupiedOnes)
{
    const QString empty = TestEnvironment::newFolder("new");
    dialogs.files << empty;
    // CreateDb() returns the folder it filled, and an empty string when it refuses the pick or the
    // user cancels.
    EXPECT_EQ(Release2::CreateDb(), empty);
    EXPECT_TRUE(Release2::IsDatabaseFolder(empty));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    struct Case
    {
        QString pick;
        int message;
    };
    // This folder holds no database at all; a single file of the user's under template is enough
    // to make it occupied.
    const QString partly = TestEnvironment::newFolder("partly");
    writeFile(partly + "/template/mine.eml", "the user's own template");
    const QString withList = TestEnvironment::newFolder("withlist");
    // Not a real database, but a file of that name already blocks the folder, since filling it
    // could replace the file.
    writeFile(Store::listDbPath(withList), "somebody's list");
    // The root folder has a message of its own, 18, while the three occupied folders get 19.
    const Case cases[] = {{"/", 18}, {freshCopy(), 19}, {partly, 19}, {withList, 19}};
    for (const Case& c : cases) {
        dialogs.messages.clear();
        dialogs.files << c.pick;
        EXPECT_TRUE(Release2::CreateDb().isEmpty()) << qPrintable(c.pick);
        // Comparing the whole list also proves that a refusal shows one message and no follow-up
        // question.
        ASSERT_EQ(numbers(), QList<int>{c.message}) << qPrintable(c.pick);
    }
    // A refusal must come before anything is written, so the user's files still hold their old
    // bytes.
    EXPECT_EQ(StartupTest::readAll(partly + "/template/mine.eml"), QByteArray("the user's own template"));
    EXPECT_EQ(StartupTest::readAll(Store::listDbPath(withList)), QByteArray("somebody's list"));

    dialogs.messages.clear();
    // The loop has used up the queued files, so the folder dialog has nothing to return.
    EXPECT_TRUE(Release2::CreateDb().isEmpty());  // cancelled
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DataFolderChoiceTest, TheCommandsStoreAUsableFolderAndRestart)
{
    // The restart is handed in as a callable, so the test can count the requests without ending
    // its own process.
    int restarts = 0;
    const QString good = freshCopy();
    dialogs.files << good;
    Release2::OpenDatabaseFolder([&] { ++restarts; });
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(box.setting("Database", "Path"), good);

    const QString bad = TestEnvironment::newFolder("bad");
    dialogs.files << bad;
    Release2::OpenDatabaseFolder([&] { ++restarts; });
    // An unusable pick gives message 21 alone, asks for no restart and leaves the earlier good
    // path stored.
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(numbers(), QList<int>{21});
    EXPECT_EQ(box.setting("Database", "Path"), good);

    const QString target = TestEnvironment::newFolder("target");
    dialogs.files << target;
    // Fills the empty target, stores it in place of the earlier path and asks for the second
    // restart.
    Release2::CreateDatabaseFolder([&] { ++restarts; });
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(box.setting("Database", "Path"), target);
    EXPECT_TRUE(Release2::IsDatabaseFolder(target));
}

}  // namespace
