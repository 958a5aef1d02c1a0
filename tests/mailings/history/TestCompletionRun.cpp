// The completion of an interrupted mailing from the history page, through the real run window
// and sending engine, against the aiosmtpd fixture: what the server receives, what the history
// says afterwards and what the page shows.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>

#include "Database.h"
#include "GridTableView.h"
#include "HistoryTestSupport.h"
#include "LazySqlModel.h"
#include "MailingsGrid.h"
#include "RecipientsModel.h"
#include "Schema.h"
#include "RunSettings.h"
#include "ScriptedDialogs.h"
#include "SendControls.h"
#include "SendSettings.h"
#include "SendingLock.h"
#include "ShellGlobals.h"
#include "SmtpTestServer.h"
#include "StoreGlobals.h"
#include "frmHistoryAddresses.h"
#include "frmHistory_mdi.h"
#include "frmInviaSMTP.h"

using namespace HistoryTest;

namespace {

// The send page's settings for a relay run through the fixture with its test account.
SendControls relayControls(quint16 port)
{
    SendControls c;
    const struct
    {
        const char* name;
        int index;
        QString value;
    } values[] = {
        {"txtSMTP", SmtpBox::Sender, QStringLiteral("news@example.com")},
        {"txtSMTP", SmtpBox::Server, QStringLiteral("127.0.0.1")},
        {"txtSMTP", SmtpBox::Port, QString::number(port)},
        {"chkAuth", -1, QStringLiteral("1")},
        {"txtSMTP", SmtpBox::UserName, QStringLiteral("tester")},
        {"txtSMTP", SmtpBox::Password, QStringLiteral("s3cret")},
        {"chkUseRelay", -1, QStringLiteral("1")},
        {"optRelay", RouteButton::Relay, QStringLiteral("-1")},
        {"optRelay", RouteButton::Direct, QStringLiteral("0")},
        {"txtSMTP", SmtpBox::BlockSize, QStringLiteral("100")},
        {"txtSMTP", SmtpBox::BlockPause, QStringLiteral("0")},
        {"txtSMTP", SmtpBox::Timeout, QStringLiteral("20")},
        {"txtSMTP", SmtpBox::MessagePause, QStringLiteral("0")},
        {"txtSMTP", SmtpBox::Connections, QStringLiteral("2")},
        {"txtSMTP", SmtpBox::Retries, QStringLiteral("0")},
        {"txtSMTP", SmtpBox::RetryPause, QStringLiteral("0")},
        {"chkRetryDirect", -1, QStringLiteral("0")},
        {"txtXmailer", -1, QStringLiteral("0")},
        {"cboXMailer", -1, QStringLiteral("0 ")},
    };
    for (const auto& v : values) {
        c.set(QString::fromLatin1(v.name), v.index, v.value);
    }
    return c;
}

class CompletionRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        auto listDb = open(Store::listDbPath(folder.path));
        listDb->exec("INSERT INTO lists (name, code) VALUES ('News', 'N1')");
        const qint64 list = listDb->lastInsertId();
        std::vector<qint64> contacts;
        for (const char* e : {"amy@example.com", "bob@example.com", "carl@example.com"}) {
            listDb->exec(
                "INSERT INTO addresses (listID, email, name, active, enabled) VALUES (?, ?, ?, 1, 1)",
                {list, QString::fromLatin1(e), QString::fromLatin1(e).section('@', 0, 0)});
            contacts.push_back(listDb->lastInsertId());
        }
        db = open(folder.historyDb);
        done = addMailing(*db, "2026-01-05 10:00:00", "Old news", "News", true);
        // An interrupted mailing: amy was sent, bob and carl are pending.
        mailing = addMailing(*db, "2026-03-01 09:30:00", "March news", "News", false);
        const QString sql = "INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, outcome) "
                            "VALUES (?, ?, ?, ?, ?)";
        db->exec(sql, {mailing, contacts[0], QString("amy@example.com"), 1, 1});
        db->exec(sql, {mailing, contacts[1], QString("bob@example.com"), 0, 0});
        db->exec(sql, {mailing, contacts[2], QString("carl@example.com"), 0, 0});
        QFile eml(QDir(folder.path).filePath(QStringLiteral("history/%1.eml").arg(mailing)));
        ASSERT_TRUE(eml.open(QIODevice::WriteOnly));
        eml.write(
            "From: News <news@example.com>\r\nTo: #email#\r\nSubject: March news\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nHello from "
            "the list\r\n");
        eml.close();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        controls = relayControls(server.port());
        frmHistory_mdi::windows() = {};
        // The engine's completion run with the fixture's settings, as the program hands it the
        // send page's.
        frmHistory_mdi::windows().completion = [this](QWidget* parent, const HistoryMailing& m) {
            RunSources sources;
            sources.localHostName = QStringLiteral("testhost");
            frmInviaSMTP::run(RunSettings::read(RunKind::Completion, controls, sources), parent, m.ID);
        };
        CurrentPageName = "frmHistory_mdi";
        // The run window, played as a user: let it run, then OK once it has ended. The run starts
        // as its window first comes up, before the user's hand is on it: its end is watched from
        // the window's opening.
        dialogs.onOpen = [this](QDialog& w) {
            if (auto* run = qobject_cast<frmInviaSMTP*>(&w)) {
                runEnded = false;
                QObject::connect(run, &frmInviaSMTP::runEnded, run, [this] { runEnded = true; });
            }
        };
        dialogs.onWindow = [this](QDialog& w) -> int {
            auto* run = qobject_cast<frmInviaSMTP*>(&w);
            if (!run) {
                return int(QDialog::Accepted);
            }
            runWindows++;
            bool finished = false;
            if (!runEnded) {
                QEventLoop loop;
                QObject::connect(&w, &QDialog::finished, &loop, [&] {
                    finished = true;
                    loop.quit();
                });
                QObject::connect(run, &frmInviaSMTP::runEnded, &loop, &QEventLoop::quit);
                QTimer::singleShot(60000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            if (!finished && w.isVisible()) {
                w.accept();
            }
            return w.result();
        };
    }
    void TearDown() override
    {
        page.reset();
        frmHistory_mdi::windows() = {};
        CurrentPageName.clear();
    }
    // The history page (made on first use) reloaded, the interrupted mailing current, and a click
    // on its resume mark.
    void clickResumeMark()
    {
        if (!page) {
            page = std::make_unique<frmHistory_mdi>(nullptr, db.get());
            page->resize(900, 600);
            page->show();
        }
        page->PageActivated();
        ASSERT_EQ(page->GridEX1()->currentMailingId(), mailing);
        QTest::mouseClick(
            page->GridEX1()->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, iconCell(0));
    }
    QPoint iconCell(int row) const
    {
        MailingsGrid* g = page->GridEX1();
        return g->tableView()->viewport()->mapFrom(g, g->rowPoint(row, MailingsGrid::CompleteColumn));
    }

    Folder folder;
    std::unique_ptr<vdb::Database> db;
    qint64 done = 0, mailing = 0;
    SmtpTestServer server;
    SendControls controls;
    ScriptedDialogs dialogs;
    std::unique_ptr<frmHistory_mdi> page;
    int runWindows = 0;
    bool runEnded = false;  // the run of the window up has ended
};

TEST_F(CompletionRun, TheResumeMarkCompletesTheMailingThroughTheEngineAndTheGridShowsItComplete)
{
    page = std::make_unique<frmHistory_mdi>(nullptr, db.get());
    page->resize(900, 600);
    page->show();
    page->PageActivated();
    ASSERT_EQ(page->GridEX1()->currentMailingId(), mailing);
    QTest::mouseClick(page->GridEX1()->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, iconCell(0));
    EXPECT_EQ(runWindows, 1);

    ASSERT_TRUE(server.waitForMessages(2, 20000));
    QStringList recipients;
    for (const QByteArray& m : server.messages()) {
        recipients << QString::fromLatin1(SmtpTestServer::envelopeField(m, "X-Test-Rcpt-To"));
        const QByteArray body = SmtpTestServer::body(m);
        EXPECT_TRUE(body.contains("Subject: March news")) << body.constData();
        EXPECT_TRUE(body.contains("Hello from the list"));
    }
    recipients.sort();
    EXPECT_EQ(recipients, (QStringList{"bob@example.com", "carl@example.com"}));
    EXPECT_EQ(
        count(*db, "SELECT COUNT(*) FROM history_addresses WHERE IDmailing = ? AND sent = 1", {mailing}), 3);
    EXPECT_EQ(count(*db, "SELECT complete FROM history_mailings WHERE ID = ?", {mailing}), 1);
    // The page reloaded: the newest mailing current, now without the resume mark.
    EXPECT_EQ(page->GridEX1()->currentRow(), 0);
    const std::optional<bool> complete = page->GridEX1()->completeOfRow(0);
    ASSERT_TRUE(complete.has_value());
    EXPECT_TRUE(*complete);
    EXPECT_EQ(SendingLock::probe(folder.path), SendingLock::State::Free);
}

// A 5xx answer refuses a recipient for good: its row is failed with the server's answer, a later
// completion does not send it again, and the mailing completes once the other rows are settled; a
// 4xx answer keeps its row pending. The recipients window shows the reason of a refused address.
TEST_F(CompletionRun, PermanentRefusalsAreRecordedAsFailedWithTheServersAnswer)
{
    server.stop();
    SmtpTestServer::Options first;
    first.rcptCodes.insert(QStringLiteral("bob@example.com"), 550);
    first.dataCodes.insert(QStringLiteral("carl@example.com"), 451);
    ASSERT_TRUE(server.start(first)) << server.errorString().toStdString();
    controls = relayControls(server.port());
    clickResumeMark();
    ASSERT_EQ(runWindows, 1);
    auto outcome = [&](const char* email) {
        return count(*db, "SELECT outcome FROM history_addresses WHERE IDmailing = ? AND email = ?",
            {mailing, QString::fromLatin1(email)});
    };
    auto reason = [&](const char* email) {
        return db
            ->scalar(QStringLiteral("SELECT reason FROM history_addresses WHERE IDmailing = ? AND email = ?"),
                {mailing, QString::fromLatin1(email)})
            .toString();
    };
    EXPECT_EQ(outcome("bob@example.com"), int(Schema::OutcomeFailed));
    EXPECT_TRUE(reason("bob@example.com").startsWith(QStringLiteral("550 ")))
        << reason("bob@example.com").toStdString();
    EXPECT_EQ(outcome("carl@example.com"), int(Schema::OutcomePending));
    EXPECT_TRUE(reason("carl@example.com").isEmpty());
    EXPECT_EQ(count(*db, "SELECT complete FROM history_mailings WHERE ID = ?", {mailing}), 0);

    // The next completion sends carl only; its 554 at the end of the data settles the mailing.
    server.stop();
    SmtpTestServer::Options second;
    second.dataCodes.insert(QStringLiteral("carl@example.com"), 554);
    ASSERT_TRUE(server.start(second)) << server.errorString().toStdString();
    controls = relayControls(server.port());
    clickResumeMark();
    ASSERT_EQ(runWindows, 2);
    EXPECT_EQ(server.eventCount(QStringLiteral("RCPT bob@example.com")), 0);
    EXPECT_EQ(server.eventCount(QStringLiteral("RCPT carl@example.com")), 1);
    EXPECT_EQ(outcome("carl@example.com"), int(Schema::OutcomeFailed));
    EXPECT_TRUE(reason("carl@example.com").startsWith(QStringLiteral("554 ")))
        << reason("carl@example.com").toStdString();
    EXPECT_EQ(count(*db, "SELECT complete FROM history_mailings WHERE ID = ?", {mailing}), 1);
    const std::optional<bool> complete = page->GridEX1()->completeOfRow(0);
    ASSERT_TRUE(complete.has_value());
    EXPECT_TRUE(*complete);

    // The recipients window: bob's red row tells why when the pointer rests on it.
    QString tip;
    dialogs.onWindow = [&](QDialog& w) {
        auto* win = qobject_cast<frmHistoryAddresses*>(&w);
        EXPECT_NE(win, nullptr);
        if (!win) {
            return int(QDialog::Rejected);
        }
        win->show();
        EXPECT_TRUE(QTest::qWaitFor([win] { return win->model()->isComplete(); }, 5000));
        GridTableView* grid = win->GridEX1();
        QAbstractItemModel* shown = grid->model();
        for (int r = 0; r < shown->rowCount(); ++r) {
            const QModelIndex i = shown->index(r, RecipientsModel::EmailColumn);
            if (shown->data(i).toString() != QStringLiteral("bob@example.com")) {
                continue;
            }
            const QPoint at = grid->visualRect(i).center();
            QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(grid->viewport(), &help);
            tip = QToolTip::text();
        }
        QToolTip::hideText();
        return int(QDialog::Rejected);
    };
    page->button("cmdIndirizzi")->click();
    EXPECT_TRUE(tip.startsWith(QStringLiteral("bob@example.com: 550 "))) << tip.toStdString();
}

TEST_F(CompletionRun, AnotherWorkstationSendingRefusesTheStartWithoutARunWindow)
{
    LockHolder holder(folder.path, false);
    ASSERT_EQ(holder.answer(), "taken");
    page = std::make_unique<frmHistory_mdi>(nullptr, db.get());
    page->resize(900, 600);
    page->show();
    page->PageActivated();
    page->button("cmdCompleta")->click();
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.last().number, Store::rel2Number(11));
    EXPECT_EQ(runWindows, 0);
    EXPECT_EQ(server.messageCount(), 0);
}

}  // namespace
