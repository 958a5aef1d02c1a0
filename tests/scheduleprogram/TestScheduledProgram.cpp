// The real program started in scheduler mode ("velmora2 /S", a private home, an X server of its
// own) sends a due scheduled mailing to a list of 50 contacts through the SMTP fixture without any
// window asking anything: the server receives the 50 personal messages, the history holds the
// mailing complete and the schedule row is started. Two programs of two users on one data folder,
// both in scheduler mode, send it once between them.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include "Database.h"
#include "EngineTestSupport.h"
#include "FolderCopy.h"
#include "SecretBox.h"
#include "ServerProcess.h"
#include "SmtpTestServer.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"

using StartupTest::programPath;

namespace {

constexpr int kContacts = 50;

// An X server of the test's own, on the first free display.
class XServer
{
public:
    // Xvfb picks its display by trying one lock after another, beside the other tests' servers. A
    // start that ends before it names its display is tried again; what it said is kept for the
    // failure's message.
    bool start()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce()) {
                return true;
            }
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        return false;
    }
    QString error() const { return m_error; }
    ~XServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString display() const { return m_display; }

private:
    bool startOnce()
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1024x768x24")});
        if (!m_process.waitForStarted(10000)) {
            m_error = m_process.errorString();
            return false;
        }
        QByteArray out;
        ServerProcess::waitUntil(
            [&] {
                m_process.waitForReadyRead(50);
                out += m_process.readAllStandardOutput();
                return out.contains('\n') || m_process.state() != QProcess::Running;
            },
            15000, 10);
        m_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        if (out.trimmed().toInt() > 0 || out.trimmed() == "0") {
            return true;
        }
        m_error = QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }

    QProcess m_process;
    QString m_display;
    QString m_error;
};

class ScheduledProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << qPrintable(programPath());
        ASSERT_TRUE(x.start()) << "Xvfb did not start: " << x.error().toStdString();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    }
    void TearDown() override
    {
        for (QProcess* p : programs) {
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    // The data folder of `box`: the fresh folder the build wrote, a list of 50 contacts, and one
    // mailing scheduled as the schedule dialog stores it: its message copy with merge tags and
    // the send page's snapshot with the password protected by the folder's key. Its ID.
    qint64 prepareFolder(
        const QString& folder, const QDateTime& due, const QDateTime& later, int contacts = kContacts)
    {
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), folder, false));
        auto list = vdb::Database::open(Store::listDbPath(folder));
        list->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('News', 'N1')"));
        const qint64 listId = list->lastInsertId();
        if (contacts > 0) {
            EngineTest::addManyContacts(folder, listId, contacts);
        }
        list.reset();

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
        auto schedule = vdb::Database::open(Store::scheduleDbPath(folder));
        const QString insert = QStringLiteral(
            "INSERT INTO schedule_mailings (mailingtitle, title, date, listID, listcode, listname, "
            "sendsettings,"
            " started, enabled) VALUES ('Issue', 'Hello #name#', ?, ?, 'N1', 'News', ?, 0, 1)");
        schedule->exec(insert,
            {due.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), listId,
                lines.join(QStringLiteral("\r\n"))});
        const qint64 id = schedule->lastInsertId();
        schedule->exec(insert,
            {later.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), listId,
                lines.join(QStringLiteral("\r\n"))});
        laterId = schedule->lastInsertId();
        const QString message =
            EngineTest::writeMessageFile(QStringLiteral("#name#"), QStringLiteral("Hello #name#"),
                QStringLiteral("<p>Dear #name#</p>"), QStringLiteral("Dear #name#"));
        for (qint64 n : {id, laterId}) {
            EXPECT_TRUE(QFile::copy(message, folder + QStringLiteral("/schedule/%1.eml").arg(n)));
        }
        return id;
    }

    QProcess* startScheduler(const Sandbox& box)
    {
        auto* p = new QProcess;
        QProcessEnvironment env = box.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display());
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(programPath(), {QStringLiteral("/S")});
        EXPECT_TRUE(p->waitForStarted(10000));
        programs.append(p);
        return p;
    }

    // What the server received: every recipient once, each message merged for its recipient.
    void expectOneMessagePerContact()
    {
        const QList<QByteArray> received = server.messages();
        ASSERT_EQ(received.size(), kContacts);
        QList<QByteArray> bodies;
        QSet<QString> recipients;
        for (const QByteArray& r : received) {
            bodies.append(SmtpTestServer::body(r));
            recipients.insert(QString::fromLatin1(SmtpTestServer::envelopeField(r, "X-Test-Rcpt-To")));
            EXPECT_EQ(SmtpTestServer::envelopeField(r, "X-Test-Auth-User"), QByteArray("tester"));
        }
        EXPECT_EQ(recipients.size(), kContacts);
        const auto parsed = EngineTest::parseMessages(bodies);
        ASSERT_EQ(int(parsed.size()), kContacts);
        for (int i = 0; i < kContacts; ++i) {
            const auto& m = parsed[size_t(i)];
            const QString to = m.value(QStringLiteral("__to_addresses__")).value(0);
            EXPECT_TRUE(recipients.contains(to)) << to.toStdString();
            const QString n = to.mid(4, 6);  // user<000007>@example.com
            EXPECT_EQ(
                m.value(QStringLiteral("subject")).value(0), QStringLiteral("Hello User %1").arg(n.toInt()));
            EXPECT_TRUE(m.value(QStringLiteral("__text__"))
                            .value(0)
                            .contains(QStringLiteral("Dear User %1").arg(n.toInt())));
        }
    }

    void expectHistoryAndSchedule(const QString& folder, qint64 id)
    {
        auto history = vdb::Database::open(Store::historyDbPath(folder), QString(), vdb::OpenMode::ReadOnly);
        EXPECT_EQ(history->scalar(QStringLiteral("SELECT COUNT(*) FROM history_mailings")).toInt(), 1);
        EXPECT_EQ(history->scalar(QStringLiteral("SELECT complete FROM history_mailings")).toInt(), 1);
        EXPECT_EQ(history->scalar(QStringLiteral("SELECT listname FROM history_mailings")).toString(),
            QStringLiteral("News"));
        EXPECT_EQ(history->scalar(QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE outcome = 1"))
                      .toInt(),
            kContacts);
        auto schedule =
            vdb::Database::open(Store::scheduleDbPath(folder), QString(), vdb::OpenMode::ReadOnly);
        EXPECT_EQ(schedule->scalar(QStringLiteral("SELECT started FROM schedule_mailings WHERE ID = ?"), {id})
                      .toInt(),
            1);
        EXPECT_EQ(schedule->scalar(QStringLiteral("SELECT failed FROM schedule_mailings WHERE ID = ?"), {id})
                      .toInt(),
            0);
        EXPECT_EQ(
            schedule->scalar(QStringLiteral("SELECT started FROM schedule_mailings WHERE ID = ?"), {laterId})
                .toInt(),
            0)
            << "a mailing not yet due waits";
    }

    // Waits until the history records the mailing complete (bounded).
    static bool waitForComplete(const QString& folder, int timeoutMs)
    {
        return ServerProcess::waitUntil(
            [&] {
                try {
                    auto h = vdb::Database::open(
                        Store::historyDbPath(folder), QString(), vdb::OpenMode::ReadOnly, 200);
                    return h->scalar(
                                QStringLiteral("SELECT COUNT(*) FROM history_mailings WHERE complete <> 0"))
                               .toInt()
                        > 0;
                } catch (const vdb::DbError&) {
                    return false;
                }
            },
            timeoutMs, 200);
    }

    XServer x;
    SmtpTestServer server;
    QList<QProcess*> programs;
    qint64 laterId = 0;
};

// A mailing due at the current minute: the first tick of the program sends it. The minute rule
// itself (a row waits for its minute, to the minute) is tested with the tick's fixed clock.
QDateTime dueNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
}

TEST_F(ScheduledProgram, SchedulerModeSendsTheDueMailingUnattended)
{
    Sandbox box;
    const qint64 id = prepareFolder(box.dataFolder(), dueNow(), dueNow().addSecs(180));
    QProcess* program = startScheduler(box);
    ASSERT_TRUE(server.waitForMessages(kContacts, 45000))
        << server.messageCount() << " messages; program says:\n"
        << program->readAll().toStdString();
    ASSERT_TRUE(waitForComplete(box.dataFolder(), 15000));
    EXPECT_EQ(program->state(), QProcess::Running) << "scheduler mode goes on after the run";
    expectOneMessagePerContact();
    expectHistoryAndSchedule(box.dataFolder(), id);
    EXPECT_FALSE(QFileInfo::exists(box.dataFolder() + QStringLiteral("/schedule/%1.log").arg(id)));
}

TEST_F(ScheduledProgram, TwoSchedulersOnOneDataFolderSendTheMailingOnce)
{
    Sandbox first;
    Sandbox second;
    const QString shared = first.root + QStringLiteral("/shared");
    const qint64 id = prepareFolder(shared, dueNow(), dueNow().addSecs(180));
    for (const Sandbox* box : {&first, &second}) {
        box->setSetting(QStringLiteral("Database"), QStringLiteral("Path"), shared);
    }
    QProcess* a = startScheduler(first);
    QProcess* b = startScheduler(second);
    ASSERT_TRUE(server.waitForMessages(kContacts, 45000)) << server.messageCount() << " messages; first:\n"
                                                          << a->readAll().toStdString() << "\nsecond:\n"
                                                          << b->readAll().toStdString();
    ASSERT_TRUE(waitForComplete(shared, 15000));
    // Another tick of both: nothing further goes out.
    ServerProcess::waitUntil([] { return false; }, 6000, 100);
    EXPECT_EQ(server.messageCount(), kContacts);
    EXPECT_EQ(a->state(), QProcess::Running);
    EXPECT_EQ(b->state(), QProcess::Running);
    expectOneMessagePerContact();
    expectHistoryAndSchedule(shared, id);
}

// A due mailing whose list has nobody to send to: the run cannot start. The row is already
// launched, so no later tick takes it again; it is marked failed, which keeps it on the schedule
// page, its log says why, and the program goes on without a box.
TEST_F(ScheduledProgram, ADueMailingThatCannotStartIsMarkedFailedAndItsLogSaysWhy)
{
    Sandbox box;
    const qint64 id = prepareFolder(box.dataFolder(), dueNow(), dueNow().addSecs(180), 0);
    QProcess* program = startScheduler(box);
    const QString log = box.dataFolder() + QStringLiteral("/schedule/%1.log").arg(id);
    const auto failedMark = [&] {
        try {
            auto schedule = vdb::Database::open(
                Store::scheduleDbPath(box.dataFolder()), QString(), vdb::OpenMode::ReadOnly, 200);
            return schedule->scalar(QStringLiteral("SELECT failed FROM schedule_mailings WHERE ID = ?"), {id})
                .toInt();
        } catch (const vdb::DbError&) {
            return -1;
        }
    };
    ASSERT_TRUE(ServerProcess::waitUntil([&] { return failedMark() == 1; }, 45000, 200))
        << "program says:\n"
        << program->readAll().toStdString();
    EXPECT_TRUE(ServerProcess::waitUntil([&] { return QFileInfo(log).size() > 0; }, 5000, 100));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray said = f.readAll();
    EXPECT_TRUE(said.startsWith('[') && said.contains(" - ") && said.size() > 40) << said.toStdString();
    EXPECT_EQ(program->state(), QProcess::Running) << "scheduler mode goes on";
    EXPECT_EQ(server.messageCount(), 0);
    auto schedule =
        vdb::Database::open(Store::scheduleDbPath(box.dataFolder()), QString(), vdb::OpenMode::ReadOnly);
    EXPECT_EQ(
        schedule->scalar(QStringLiteral("SELECT started FROM schedule_mailings WHERE ID = ?"), {laterId})
            .toInt(),
        0)
        << "a mailing not yet due waits";
}

}  // namespace
