// The whole program at work: the schedule's launch of a due mailing through the SMTP fixture, a
// waited plug-in's answer carried out on the pages, and the end of the program when the user
// closes its window after visiting every page.
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QTest>

#include "Database.h"
#include "DataFolder.h"
#include "EngineTestSupport.h"
#include "FolderCopy.h"
#include "MDIForm1.h"
#include "OpenConnections.h"
#include "PageFrame.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "Schema.h"
#include "PluginProcess.h"
#include "PluginTestSupport.h"
#include "SecretBox.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellIcons.h"
#include "SmtpTestServer.h"
#include "StoreGlobals.h"
#include "WholeProgram.h"
#include "modPlugins.h"

using namespace WholeProgramTest;

namespace {

// The number of recipients of the launched mailing; the SMTP server, the history and the set of
// distinct addresses are all compared with it.
constexpr int kContacts = 8;

// Writes the data folder the program will start on. The order counts: prepareFolder() copies the
// databases that schedule() writes to, schedule() puts the server's port into the mailing so the
// server must be listening by then, and both come before start().
class RunningProgram : public WholeProgram
{
protected:
    // The sandbox's data folder as a first start leaves it, with one list of `contacts`
    // contacts: its ID.
    qint64 prepareFolder(int contacts)
    {
        const QString folder = box.dataFolder();
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), folder, false));
        auto list = vdb::Database::open(Store::listDbPath(folder));
        list->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('News', 'N1')"));
        const qint64 listId = list->lastInsertId();
        // The connection is let go here because addManyContacts() gets the folder, not this
        // connection, and the program must not find the test still holding list.db.
        list.reset();
        if (contacts > 0) {
            EngineTest::addManyContacts(folder, listId, contacts);
        }
        return listId;
    }

    // One mailing on the schedule as the schedule dialog stores it, due at `due`: its ID.
    qint64 schedule(qint64 listId, const QDateTime& due)
    {
        const QString folder = box.dataFolder();
        // The key file is set before protect() so that the SMTP password is protected with the key
        // of this data folder, the one the program starts on.
        SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/data/secret.key"));
        QString password;
        EXPECT_TRUE(SecretBox::forDataFolder().protect(QStringLiteral("s3cret"), &password));
        const QStringList lines = {QStringLiteral("txtSMTP 0 news@example.com"),
            QStringLiteral("txtSMTP 12 The News"),
            QStringLiteral("txtSMTP 1 127.0.0.1:%1").arg(server.port()), QStringLiteral("chkAuth -1 1"),
            QStringLiteral("txtSMTP 2 tester"), QStringLiteral("txtSMTP 3 ") + password,
            QStringLiteral("optRelay 0 -1"), QStringLiteral("optRelay 1 0"),
            QStringLiteral("chkUseRelay -1 1"), QStringLiteral("txtSMTP 4 100"),
            QStringLiteral("txtSMTP 6 20"), QStringLiteral("txtSMTP 9 4"),
            QStringLiteral("chkRetryDirect -1 0"), QStringLiteral("txtXmailer -1 1")};
        auto db = vdb::Database::open(Store::scheduleDbPath(folder));
        // The row goes in enabled and not started, which is what leaves it for the scheduler to
        // launch; the launch is later read back as started = 1.
        db->exec(QStringLiteral(
                     "INSERT INTO schedule_mailings (mailingtitle, title, date, listID, listcode, listname,"
                     " sendsettings, started, enabled) VALUES ('Issue', 'Hello #name#', ?, ?, 'N1', 'News', "
                     "?, 0, 1)"),
            {due.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), listId,
                lines.join(QStringLiteral("\r\n"))});
        const qint64 id = db->lastInsertId();
        const QString message =
            EngineTest::writeMessageFile(QStringLiteral("#name#"), QStringLiteral("Hello #name#"),
                QStringLiteral("<p>Dear #name#</p>"), QStringLiteral("Dear #name#"));
        // The row's ID names the message file, so mailing 1 has schedule/1.eml. QFile::copy() does
        // not overwrite, so a file already there under that name fails the check.
        EXPECT_TRUE(QFile::copy(message, folder + QStringLiteral("/schedule/%1.eml").arg(id)));
        return id;
    }

    // The start of the current minute: at 14:37:42 it gives 14:37:00. Without the seconds the time
    // is never ahead of the clock, so the mailing is due as soon as the program looks.
    static QDateTime dueNow()
    {
        const QDateTime now = QDateTime::currentDateTime();
        return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
    }

    // Reads one value through a read-only connection that lives for this call only, so polling
    // holds nothing open between tries. A file that can't be opened or queried yet gives an
    // invalid QVariant, which toInt() turns into 0, and the waiting caller tries again. The key is
    // empty, so it reads plain databases only.
    QVariant scalar(const QString& path, const QString& sql, const std::vector<QVariant>& values = {})
    {
        try {
            auto db = vdb::Database::open(path, QString(), vdb::OpenMode::ReadOnly, 200);
            return db->scalar(sql, values);
        } catch (const vdb::DbError&) {
            return QVariant();
        }
    }

    // A member of the fixture, so it outlives TearDown(): the program is ended while the server
    // can still answer.
    SmtpTestServer server;
};

TEST_F(RunningProgram, SchedulerModeLaunchesTheDueMailingOnTheRunningProgram)
{
    ASSERT_TRUE(server.start());
    const qint64 listId = prepareFolder(kContacts);
    const qint64 id = schedule(listId, dueNow());
    // In scheduler mode start() asks only that the main window exists, not that it is visible.
    ASSERT_EQ(start({QStringLiteral("/S")}), StartUp::Outcome::Running);
    EXPECT_TRUE(SchedulerMode);

    // The wait takes "at least" so that a surplus message can't make it time out; the exact count
    // is checked further down.
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.messageCount() >= kContacts; }, 60000))
        << server.messageCount() << " messages reached the server";
    const QString history = Store::historyDbPath(box.dataFolder());
    // The last message reaches the server before the history is sure to be written, so the
    // completed mailing gets a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return scalar(
                       history, QStringLiteral("SELECT COUNT(*) FROM history_mailings WHERE complete <> 0"))
                       .toInt()
                == 1;
        },
        30000))
        << "the history does not hold the mailing complete";
    EXPECT_EQ(
        scalar(history, QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE outcome = 1")).toInt(),
        kContacts);
    // schedule() stored 0 here; the 1 shows that the launch was recorded on this very row.
    EXPECT_EQ(scalar(Store::scheduleDbPath(box.dataFolder()),
                  QStringLiteral("SELECT started FROM schedule_mailings WHERE ID = ?"), {id})
                  .toInt(),
        1);

    // Every recipient once, each message merged for its recipient.
    QSet<QString> recipients;
    QList<QByteArray> bodies;
    for (const QByteArray& r : server.messages()) {
        recipients.insert(QString::fromLatin1(SmtpTestServer::envelopeField(r, "X-Test-Rcpt-To")));
        bodies.append(SmtpTestServer::body(r));
    }
    // Both counts are needed: eight messages with one address served twice would pass the first,
    // but leave only seven entries in the set.
    EXPECT_EQ(server.messageCount(), kContacts);
    EXPECT_EQ(recipients.size(), kContacts);
    for (const auto& m : EngineTest::parseMessages(bodies)) {
        const QString to = m.value(QStringLiteral("__to_addresses__")).value(0);
        const QString n = to.mid(4, 6);  // user<000007>@example.com
        EXPECT_EQ(
            m.value(QStringLiteral("subject")).value(0), QStringLiteral("Hello User %1").arg(n.toInt()));
    }
    // Scheduler mode goes on after the run, with no box asked.
    EXPECT_TRUE(dialogs.messages.isEmpty())
        << dialogs.messages.size() << " boxes, the first " << numbers().value(0);
    EXPECT_EQ(ends, 0);
    EXPECT_NE(main(), nullptr);
    EXPECT_TRUE(SchedulerMode);
}

TEST_F(RunningProgram, AWaitedPluginsAnswerIsCarriedOutOnThePages)
{
    const qint64 listId = prepareFolder(2);
    {
        auto db = vdb::Database::open(Store::listDbPath(box.dataFolder()));
        for (int i = 2; i <= 4; ++i) {
            db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, ?)"),
                {QStringLiteral("List %1").arg(i), QStringLiteral("L%1").arg(i)});
        }
    }
    // The loop adds three lists after the first one, so their IDs run from listId + 1 to listId +
    // 3 and this is "List 3". It is neither the first nor the last, so a page that merely falls
    // back on either end does not pass.
    const qint64 chosen = listId + 2;
    const PluginTest::Installed p =
        PluginTest::install(QStringLiteral("waited"), "Title=Waited\r\nMode=2\r\nLocation=1\r\n");
    // Three commands in one answer, and the middle one takes the list's ID as its argument: with
    // listId 1 it is CHOOSELIST 3.
    p.setAnswer(QStringLiteral("SELECTCONTACTS CHOOSELIST %1 RELOADCONTACTS").arg(chosen));
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    // The run starts from another page than the contacts, so the contacts page can only come to
    // the front through the answer.
    selectPage(Shell::PageKey::Componi);

    // The plug-in takes a moment, as a real one does: the main window waits for it meanwhile.
    p.setSleep(1.0);
    // clickNavigation() and not selectPage(): the line starts a plug-in, and selectPage() would
    // wait for a page called plugin1.
    clickNavigation("plugin1");
    // The start of the wait has to be seen first; otherwise the check for its end would pass
    // before the plug-in had begun. The one second of sleep leaves time to see it.
    ASSERT_TRUE(QTest::qWaitFor([] { return PluginProcess::instance().isWaiting(); }, 10000))
        << "the plug-in is not waited for";
    EXPECT_FALSE(main()->isEnabled()) << "the main window does not wait while the plug-in runs";
    ASSERT_TRUE(QTest::qWaitFor([] { return !PluginProcess::instance().isWaiting(); }, 30000))
        << "the wait for the plug-in never ended";
    ASSERT_TRUE(
        QTest::qWaitFor([] { return CurrentPageName == QLatin1String(Shell::PageKey::Lists); }, 10000))
        << "the answer did not bring the contacts page; the page in front is " << qPrintable(CurrentPageName)
        << "; the plug-in ran " << PluginTest::calls(p).size() << " times";
    IListPage* lists = PageRegistry::instance().listPage(QString::fromLatin1(Shell::PageKey::Lists));
    ASSERT_NE(lists, nullptr);
    // The list is known by the ID kept as the entry's data, not by its position or text, and is
    // polled because the page can come to the front before its list is chosen.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return lists->cboList()->currentData().toLongLong() == chosen; }, 10000))
        << "the list of the answer is not chosen";
    EXPECT_TRUE(main()->isEnabled());
    ASSERT_EQ(PluginTest::calls(p).size(), 1u);
}

// The pages of work, each with its head (the home page and the web pages have none).
const char* const kWorkPages[] = {Shell::PageKey::Componi, Shell::PageKey::Invia, Shell::PageKey::Schedule,
    Shell::PageKey::History, Shell::PageKey::Lists, Shell::PageKey::Blacklist, Shell::PageKey::Importa,
    Shell::PageKey::Esporta, Shell::PageKey::POP3, Shell::PageKey::Bounce, Shell::PageKey::Impostazioni,
    Shell::PageKey::Sicurezza, Shell::PageKey::Avanzate};

TEST_F(RunningProgram, ClosingTheWindowAfterEveryPageEndsTheProgramAndLetsGoOfEveryFile)
{
    const qint64 listId = prepareFolder(3);
    {
        auto db = vdb::Database::open(Store::listDbPath(box.dataFolder()));
        // No list has the ID listId + 100, so this address belongs to nothing and the exit
        // clean-up has to delete it.
        db->exec(QStringLiteral("INSERT INTO addresses (listID, email) VALUES (?, 'orphan@example.org')"),
            {listId + 100});
    }
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    for (const char* key : kWorkPages) {
        // A failed ASSERT inside selectPage() leaves only selectPage(), and the loop goes on; the
        // trace says which page the failure belongs to.
        SCOPED_TRACE(key);
        selectPage(key);
    }
    main()->close();
    ASSERT_TRUE(waitForEnd()) << "closing the window did not end the program";
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(restarts.empty());
    // The window and the pages have to be gone before the files are checked, since the pages hold
    // connections of their own while they live.
    endRun();
    for (const QString& file : {Store::listDbPath(box.dataFolder()), Store::helperDbPath(box.dataFolder()),
             Store::historyDbPath(box.dataFolder()), Store::scheduleDbPath(box.dataFolder())}) {
        EXPECT_TRUE(vdb::OpenConnections::holding(file).isEmpty()) << qPrintable(
            file) << ": " << qPrintable(vdb::OpenConnections::holding(file).join(QStringLiteral(", ")));
    }
    // The exit clean-up ran on list.db, and the file can be had to itself.
    EXPECT_EQ(scalar(Store::listDbPath(box.dataFolder()),
                  QStringLiteral("SELECT COUNT(*) FROM addresses WHERE email = 'orphan@example.org'"))
                  .toInt(),
        0);
    // An exclusive open throws if the file can't be had alone, so this also catches a holder that
    // OpenConnections does not list. The connection is dropped at once.
    EXPECT_NO_THROW(
        vdb::Database::open(Store::listDbPath(box.dataFolder()), QString(), vdb::OpenMode::Exclusive));
}

// Every page's head shows the picture of its line in the navigation bar, the composer's too (it
// had none).
TEST_F(RunningProgram, EveryPagesHeadShowsThePictureOfItsNavigationLine)
{
    prepareFolder(3);
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    for (const char* key : kWorkPages) {
        SCOPED_TRACE(key);
        selectPage(key);
        const PageFrame* frame = PageFrame::of(PageRegistry::instance().find(QString::fromLatin1(key)));
        ASSERT_NE(frame, nullptr);
        const QLabel* picture = frame->picture();
        ASSERT_NE(picture, nullptr) << "the page's head has no picture";
        EXPECT_TRUE(picture->isVisible());
        const QSize size = picture->pixmap().size();
        // Two null images compare equal, so an empty picture has to be ruled out before the
        // comparison below. The icon is then drawn at the size shown, as images of different sizes
        // never match.
        ASSERT_FALSE(size.isEmpty());
        EXPECT_EQ(
            picture->pixmap().toImage(), ShellIcons::icon(QString::fromLatin1(key)).pixmap(size).toImage());
    }
}

// The upgrade of an older list.db needs the file to itself, as the password change does: at the
// start of the whole program it gets it, and the pages then open on the upgraded file.
TEST_F(RunningProgram, AnOlderListDatabaseIsUpgradedAtTheStartOfTheWholeProgram)
{
    prepareFolder(2);
    {
        auto db = vdb::Database::open(Store::listDbPath(box.dataFolder()));
        // Only the release number is set back; the tables stay as the copied folder has them. The
        // block closes the connection before start(), because the upgrade needs the file to
        // itself.
        db->exec(QStringLiteral("UPDATE settings SET dbrelease = 1000"));
    }
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    EXPECT_TRUE(dialogs.messages.isEmpty())
        << dialogs.messages.size() << " boxes, the first " << numbers().value(0);
    EXPECT_EQ(
        scalar(Store::listDbPath(box.dataFolder()), QStringLiteral("SELECT dbrelease FROM settings")).toInt(),
        Schema::ListRelease);
    selectPage(Shell::PageKey::Lists);
    IListPage* lists = PageRegistry::instance().listPage(QString::fromLatin1(Shell::PageKey::Lists));
    ASSERT_NE(lists, nullptr);
    // The one list made by prepareFolder() is still there after the upgrade.
    EXPECT_EQ(lists->cboList()->count(), 1);
}

}  // namespace
