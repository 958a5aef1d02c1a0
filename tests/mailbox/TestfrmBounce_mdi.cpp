// The bounce page on a real list.db and a private Dovecot holding real bounce reports: a mailbox
// row per list, every edit stored (the password protected), the host:port rule, the login test,
// the download through the real window (contacts, cache, what the server keeps, the protocol log),
// and the cache reset of the chosen list.
#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "BounceTexts.h"
#include "Database.h"
#include "DovecotServer.h"
#include "ListPickerPanel.h"
#include "MailboxTexts.h"
#include "Messages.h"
#include "MessageView.h"
#include "PageFrame.h"
#include "PoisonFreedMemory.h"
#include "Pop3FaultServer.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "SecretBox.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellIcons.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "TextFitCheck.h"
#include "Typing.h"
#include "frmBounce_mdi.h"
#include "frmDownloadBounce.h"
#include "Pop3Profiles.h"
#include "frmEditPop3Profile.h"
#include "frmNewAddresses.h"

namespace {

QByteArray goldenProfile()
{
    QFile f(QStringLiteral(VELMORA_TEST_DATA_DIR "/home.pop3"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QByteArray report(const char* name)
{
    QFile f(QDir::cleanPath(
        QStringLiteral(VELMORA_TEST_DATA_DIR "/../../platform/mime/data/views/") + QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// A report of the public set, as a real mail server wrote it (tests/fixtures/bounces).
QByteArray publicReport(const QString& name)
{
    QFile f(QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../fixtures/bounces/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

QStringList publicReportNames()
{
    return QDir(QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../fixtures/bounces")))
        .entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
}

// The exim report of the public set that refused refuse-one@ and refuse-two@remote.test, passed
// on without its delivery-status part (as some relays forward a report) and under a Message-ID of
// its own: only its X-Failed-Recipients header names the recipients.
QByteArray headerOnlyReport()
{
    QByteArray raw = publicReport(QStringLiteral("exim-4.96_15+deb12u12-refused.eml"));
    const qsizetype part = raw.indexOf("Content-type: message/delivery-status");
    const qsizetype from = raw.lastIndexOf("\r\n--", part);
    const qsizetype to = raw.indexOf("\r\n--", part);
    EXPECT_TRUE(part > 0 && from > 0 && to > part);
    raw.remove(from, to - from);
    raw.replace("Message-Id: <", "Message-Id: <relayed.");
    EXPECT_FALSE(raw.contains("delivery-status\r\n"));
    return raw;
}

// The lines of a results list, in lower case and sorted.
QStringList linesOf(const QString& text)
{
    QStringList lines =
        text.toLower().split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

class BouncePage : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_server = new DovecotServer;
        if (!s_server->start())
            s_error = s_server->errorString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

protected:
    void SetUp() override
    {
        Module1::DeleteSettingX(Module1::AppName, "Main", "LastListBounce");
        Module1::DeleteSettingX(Module1::AppName, "Main", ListPickerPanel::idMarkerKey("LastListBounce"));
        path = TestEnvironment::newFolder(QStringLiteral("data"));
        QDir().mkpath(path + "/data");
        QDir().mkpath(path + "/history");
        Schema::createFile(Store::listDbPath(path), Schema::Kind::List);
        Schema::createFile(Store::helperDbPath(path), Schema::Kind::Helper);
        ServerPath = path;
        SecretBox::setDataFolderKeyFile(path + "/data/secret.key");
        db = vdb::Database::open(Store::listDbPath(path));
        helper = vdb::Database::open(Store::helperDbPath(path));
        db->exec("INSERT INTO lists (name, code) VALUES ('Beta', 'B1')");
        beta = int(db->lastInsertId());
        db->exec("INSERT INTO lists (name, code) VALUES ('Alpha', '')");
        alpha = int(db->lastInsertId());
        CurrentPageName = QString::fromLatin1(Shell::PageKey::Bounce);
        page = std::make_unique<frmBounce_mdi>(nullptr, db.get(), helper.get());
        page->resize(900, 700);
        page->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        page->PageActivated();
        if (s_server)
            s_server->clearMailbox();
    }
    void TearDown() override
    {
        page.reset();
        SecretBox::setDataFolderKeyFile(QString());
    }

    // Picks the list from the page's list box, as the user does.
    void choose(const QString& name)
    {
        QComboBox* c = page->cboList();
        ASSERT_TRUE(Typing::pick(c, c->findText(name))) << name.toStdString();
        ASSERT_EQ(c->currentText(), name);
    }
    // Ticks or clears a box with a click, as a person does; one that is greyed out cannot be.
    void tick(QCheckBox* box, bool on)
    {
        ASSERT_TRUE(box->isEnabled()) << box->objectName().toStdString();
        if (box->isChecked() != on) {
            Typing::click(box);
        }
        ASSERT_EQ(box->isChecked(), on) << box->objectName().toStdString();
    }
    QString stored(const char* column, int list)
    {
        return db
            ->scalar(QStringLiteral("SELECT %1 FROM bounce_pop3 WHERE listID = ?").arg(QLatin1String(column)),
                {list})
            .toString();
    }
    // Waits for the page's write of a change (it follows a moment after the last one).
    bool storedBecomes(const char* column, int list, const QString& want)
    {
        return QTest::qWaitFor([&] { return stored(column, list) == want; }, 10000);
    }
    void mailbox(DovecotServer& server, const QString& password, int port)
    {
        Typing::retype(page->txtPOP3(0), QStringLiteral("bounces@example.test"));
        Typing::retype(page->txtPOP3(1), QStringLiteral("127.0.0.1"));
        Typing::retype(page->txtPOP3(5), QString::number(port));
        Typing::retype(page->txtPOP3(2), DovecotServer::user());
        Typing::retype(page->txtPOP3(3), password);
        (void)server;
    }
    // Clicks Download and plays the user until the window's summary; the window as it ended.
    // With `results`, the user then clicks the results button and reads its window.
    struct Run
    {
        QString status;
        bool showVisible = false;
        QString removed, notInList;
        bool ended = false;
        qint64 unread = -1;  // messages left unread when the download was cut short
        QString reason;
        QStringList unfit;  // texts of the window that do not show whole
        bool resultsShown = false;
        QString leftHeading, left, right, below;  // the results window's lists
        QStringList resultsUnfit;  // texts of the results window that do not show whole
    };
    Run download(bool results = false)
    {
        Run r;
        dialogs.onWindow = [&](QDialog& d) {
            if (auto* shown = qobject_cast<frmNewAddresses*>(&d)) {
                r.resultsShown = true;
                r.leftHeading = shown->lblSubscriptions()->text();
                r.left = shown->txtSubscriptions()->toPlainText();
                r.right = shown->txtCancellations()->toPlainText();
                r.below =
                    shown->txtRefused()->isVisibleTo(shown) ? shown->txtRefused()->toPlainText() : QString();
                r.resultsUnfit = TextFit::findings(shown);
                return int(QDialog::Accepted);
            }
            auto* w = qobject_cast<frmDownloadBounce*>(&d);
            EXPECT_NE(w, nullptr);
            if (!w)
                return int(QDialog::Rejected);
            w->show();
            r.ended = QTest::qWaitFor([w] { return w->ended(); }, 40000);
            r.status = w->lblStatus()->text();
            r.showVisible = w->cmdShow()->isVisibleTo(w);
            r.unfit = TextFit::findings(w);
            r.removed = w->download()->removedText();
            r.notInList = w->download()->notInListText();
            if (w->download()->cutShort()) {
                r.unread = w->download()->unreadMessages();
                r.reason = w->download()->stopReason();
            }
            if (results)
                Typing::click(w->cmdShow());
            return int(QDialog::Accepted);
        };
        Typing::click(page->cmdPOP3());
        dialogs.onWindow = nullptr;
        return r;
    }
    // The summary: the messages processed and its parts (those naming a new bounced address,
    // those naming only addresses an earlier one named, those naming none), then the contacts
    // deleted and unsubscribed and the bounced addresses of no contact. After the first two, a
    // line whose count is nought is left out.
    struct Summary
    {
        int processed = 0, reports = 0, repeated = 0, unrecognised = 0;
        int deleted = 0, unsubscribed = 0, notInList = 0;
    };
    static QString summary(const Summary& s)
    {
        QString text = Module1::Messaggio(26) + QStringLiteral(" %1").arg(s.processed);
        const auto line = [&text](const QString& label, int n, bool always = false) {
            if (n > 0 || always)
                text += QStringLiteral("\r\n") + label + QStringLiteral(" %1").arg(n);
        };
        line(BounceTexts::text(BounceTexts::NewReports), s.reports, true);
        line(BounceTexts::text(BounceTexts::Repeated), s.repeated);
        line(MailboxTexts::text(MailboxTexts::NotRecognised), s.unrecognised);
        line(BounceTexts::text(BounceTexts::ContactsDeleted), s.deleted);
        line(BounceTexts::text(BounceTexts::ContactsUnsubscribed), s.unsubscribed);
        line(BounceTexts::text(BounceTexts::NotInList), s.notInList);
        return text;
    }
    qint64 count(const QString& sql, const std::vector<QVariant>& v = {})
    {
        return db->scalar(sql, v).toLongLong();
    }

    static DovecotServer* s_server;
    static QString s_error;
    QString path;
    std::unique_ptr<vdb::Database> db, helper;
    std::unique_ptr<frmBounce_mdi> page;
    int alpha = 0, beta = 0;
    ScriptedDialogs dialogs;
};

DovecotServer* BouncePage::s_server = nullptr;
QString BouncePage::s_error;

TEST_F(BouncePage, EveryListGetsOneRowAndEveryEditIsStored)
{
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_pop3"), 2);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM bounce_pop3 WHERE timeout = '30' AND save <> 0 AND hard <> 0 AND soft = 0"
              " AND \"delete\" = 0 AND SSL = 0 AND keepunrecognized = 0 AND listID IN (?, ?)",
            {alpha, beta}),
        2);
    page->RefreshDb();
    page->PageActivated();
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_pop3"), 2);  // a second visit adds none
    db->exec("INSERT INTO lists (name, code) VALUES ('Gamma', '')");
    page->RefreshDb();
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_pop3"), 3);

    choose("Beta");
    EXPECT_EQ(page->txtPOP3(4)->text(), QStringLiteral("30"));
    EXPECT_TRUE(page->chkSaveMessages()->isChecked());
    EXPECT_TRUE(page->chkBounceTypes(0)->isChecked());
    EXPECT_FALSE(page->chkKeepUnrecognized()->isEnabled());
    Typing::retype(page->txtPOP3(0), QStringLiteral("  Bounce@Lists.TEST "));
    Typing::retype(page->txtPOP3(2), QStringLiteral(" User "));
    Typing::retype(page->txtPOP3(3), QStringLiteral(" pw "));
    EXPECT_EQ(
        page->txtPOP3(0)->text(), QStringLiteral("bounce@lists.test"));  // lower-case and trimmed on leaving
    Typing::retype(page->txtPOP3(4), QStringLiteral("abc"));
    Typing::click(page->chkSaveMessages());
    EXPECT_TRUE(page->chkKeepUnrecognized()->isEnabled());
    Typing::click(page->chkKeepUnrecognized());
    Typing::click(page->chkDelete());
    Typing::click(page->chkBounceTypes(1));
    Typing::click(page->chkSSL());
    EXPECT_TRUE(storedBecomes("SSL", beta, "1"));
    EXPECT_EQ(stored("address", beta), QStringLiteral("bounce@lists.test"));
    EXPECT_EQ(stored("username", beta), QStringLiteral(" User "));
    EXPECT_EQ(stored("timeout", beta), QStringLiteral("abc"));  // kept as typed
    EXPECT_EQ(stored("save", beta), QStringLiteral("0"));
    EXPECT_EQ(stored("keepunrecognized", beta), QStringLiteral("1"));
    EXPECT_EQ(stored("\"delete\"", beta), QStringLiteral("1"));
    EXPECT_EQ(stored("soft", beta), QStringLiteral("1"));
    const QString pw = stored("password", beta);
    EXPECT_TRUE(SecretBox::isProtected(pw));
    QString clear;
    EXPECT_TRUE(SecretBox::forDataFolder().unprotect(pw, &clear));
    EXPECT_EQ(clear, QStringLiteral(" pw "));  // never trimmed where it is stored
    EXPECT_EQ(stored("address", alpha), QString());

    // A change typed just before the list changes is stored on the list it was typed for.
    Typing::retype(page->txtPOP3(2), QStringLiteral("last"));
    choose("Alpha");
    EXPECT_EQ(stored("username", beta), QStringLiteral("last"));
    EXPECT_EQ(stored("username", alpha), QString());
    EXPECT_TRUE(page->txtPOP3(2)->text().isEmpty());
    choose("Beta");
    EXPECT_EQ(page->txtPOP3(3)->text(), QStringLiteral(" pw "));
    EXPECT_TRUE(page->chkDelete()->isChecked());
}

TEST_F(BouncePage, TestAndDownloadNeedAllFourBoxesAndTheServerBoxTakesItsPort)
{
    choose("Beta");
    struct Case
    {
        const char* address;
        const char* server;
        const char* user;
        const char* password;
        bool enabled;
    };
    const Case cases[] = {{"a@b.test", "pop", "u", "p", true}, {" ", "pop", "u", "p", false},
        {"a@b.test", "", "u", "p", false}, {"a@b.test", "pop", "  ", "p", false},
        {"a@b.test", "pop", "u", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + std::string("|") + c.server + "|" + c.user + "|" + c.password);
        Typing::retype(page->txtPOP3(0), QString::fromUtf8(c.address));
        Typing::retype(page->txtPOP3(1), QString::fromUtf8(c.server));
        Typing::retype(page->txtPOP3(2), QString::fromUtf8(c.user));
        Typing::retype(page->txtPOP3(3), QString::fromUtf8(c.password));
        EXPECT_EQ(page->cmdTest()->isEnabled(), c.enabled);
        EXPECT_EQ(page->cmdPOP3()->isEnabled(), c.enabled);
    }

    struct Split
    {
        const char* typed;
        const char* server;
        const char* port;
    };
    // Typed key by key, the box splits once a port is being typed; what can still grow into a
    // host of its own (a bare IPv6 address, a host of hex digits) or holds no port waits, and
    // leaving the box splits what the download would read as a host and a port: the boxes show
    // what it will use.
    const Split splits[] = {{"mailhost:995", "mailhost", "995"}, {"mailhost:", "mailhost:", "110"},
        {":995", ":995", "110"}, {"host:abc", "host", "0"}, {"[::1]:2110", "::1", "2110"},
        {"2001:db8::1", "2001:db8::1", "110"}, {"cafe:995", "cafe", "995"}};
    for (const Split& s : splits) {
        SCOPED_TRACE(s.typed);
        Typing::retype(page->txtPOP3(5), QStringLiteral("110"));
        Typing::retype(page->txtPOP3(1), QString::fromUtf8(s.typed));
        // On to the next box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(page->txtPOP3(1)->hasFocus());
        EXPECT_EQ(page->txtPOP3(1)->text(), QString::fromUtf8(s.server));
        EXPECT_EQ(page->txtPOP3(5)->text(), QString::fromUtf8(s.port));
        page->flushChanges();
        EXPECT_EQ(stored("server", beta) + "|" + stored("portnumber", beta),
            QString::fromUtf8(s.server) + "|" + QString::fromUtf8(s.port));
    }
    // Tab goes through the mailbox's boxes as they read: the address, the server, its port and
    // SSL, the user name and the password, the time-out.
    QTest::mouseClick(page->txtPOP3(0), Qt::LeftButton);
    const QWidget* order[] = {page->txtPOP3(1), page->txtPOP3(5), page->chkSSL(), page->txtPOP3(2),
        page->txtPOP3(3), page->txtPOP3(4)};
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << TextFit::controlName(QApplication::focusWidget(), page.get()).toStdString();
    }
    Typing::retype(page->txtPOP3(1), QStringLiteral("mailhost:995"));
    EXPECT_TRUE(page->txtPOP3(5)->hasFocus());
    EXPECT_EQ(page->txtPOP3(5)->cursorPosition(), 3);
    EXPECT_FALSE(page->txtPOP3(5)->hasSelectedText());
    const MailboxDownload::Settings s = page->loginSettings();
    EXPECT_EQ(s.server, QStringLiteral("mailhost"));
    EXPECT_EQ(s.port, 995);
}

// The label above the list picker says what the picker is, not the lists page's delete question.
TEST_F(BouncePage, TheListPickerIsLabelledAsTheListOfTheMailbox)
{
    const QString label = page->picker()->Label3()->text();
    EXPECT_EQ(label, Module1::IDE(181));
    EXPECT_NE(label, Module1::Messaggio(2));
    EXPECT_FALSE(label.contains(QLatin1Char('?'))) << label.toStdString();
}

// The heading shows the bounce page's own picture, the one of its line in the navigation bar,
// not the request page's.
TEST_F(BouncePage, TheHeadingShowsThePagesOwnPicture)
{
    const QLabel* picture = PageFrame::of(page.get())->picture();
    ASSERT_NE(picture, nullptr);
    const QImage shown = picture->pixmap().toImage();
    const QSize size = picture->pixmap().size();
    EXPECT_EQ(shown, ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Bounce)).pixmap(size).toImage());
    EXPECT_NE(shown, ShellIcons::icon(QString::fromLatin1(Shell::PageKey::POP3)).pixmap(size).toImage());
}

TEST_F(BouncePage, ShiftCtrlRAsksThenEmptiesTheChosenListsCacheOnly)
{
    db->exec("INSERT INTO bounce_messages (messageID, uniqueID, listID) VALUES ('a', 'b', ?), ('c', 'd', ?)",
        {beta, alpha});
    choose("Beta");
    dialogs.buttons.enqueue(QMessageBox::Cancel);
    // The user is in the address box.
    Typing::type(page->txtPOP3(0), QString());
    QTest::keyClick(page->txtPOP3(0), Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].defaultButton, QMessageBox::Cancel);
    EXPECT_TRUE(dialogs.messages[0].text.contains("\"Beta\""));
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 2);
    QTest::keyClick(page->txtPOP3(0), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(page->txtPOP3(0), Qt::Key_R, Qt::ShiftModifier);
    QTest::keyClick(page->txtPOP3(0), Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(dialogs.messages.size(), 1);
    QTest::keyClick(page->txtPOP3(0), Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier);  // Enter: Cancel
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 2);
    dialogs.buttons.enqueue(QMessageBox::Ok);
    QTest::keyClick(page->txtPOP3(0), Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages WHERE listID = ?", {beta}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages WHERE listID = ?", {alpha}), 1);
}

TEST_F(BouncePage, LoginTestPlainAndStlsSucceedAWrongPasswordShowsTheServersAnswer)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "STLS" : "plain");
        tick(page->chkSSL(), tls);
        dialogs.messages.clear();
        QSignalSpy tested(page.get(), &MailboxPage::testEnded);
        Typing::click(page->cmdTest());
        ASSERT_TRUE(tested.wait(30000));
        EXPECT_TRUE(tested.at(0).at(0).toBool());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].number, 35);
        EXPECT_TRUE(page->lblConnecting()->text().isEmpty());
    }

    // A wrong password, on a server of its own (a refused login slows the next good one).
    DovecotServer own;
    ASSERT_TRUE(own.start()) << own.errorString().toStdString();
    tick(page->chkSSL(), false);
    Typing::retype(page->txtPOP3(5), QString::number(own.port()));
    Typing::retype(page->txtPOP3(3), QStringLiteral("wrong"));
    dialogs.messages.clear();
    QSignalSpy tested(page.get(), &MailboxPage::testEnded);
    Typing::click(page->cmdTest());
    ASSERT_TRUE(tested.wait(30000));
    EXPECT_FALSE(tested.at(0).at(0).toBool());
    ASSERT_EQ(dialogs.messages.size(), 1);
    const QString text = dialogs.messages[0].text;
    EXPECT_EQ(dialogs.messages[0].number, 18);
    EXPECT_TRUE(text.startsWith(QStringLiteral("(5) ") + Module1::Messaggio(18) + QStringLiteral("\r\n")
        + Module1::Messaggio(22) + QStringLiteral(" -ERR")))
        << text.toStdString();
}

TEST_F(BouncePage, DownloadUnsubscribesTheBouncedContactsOnceAndFetchesNothingTwice)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    for (const char* name : {"postfix-dsn.eml", "exim-dsn.eml", "delayed-dsn.eml", "not-a-report.eml"})
        ASSERT_TRUE(s_server->addMessage(report(name)));
    db->exec(
        "INSERT INTO addresses (listID, email, active, enabled) VALUES (?, 'Missing.User@example.org', 1, 1),"
        " (?, 'slow@example.org', 1, 1), (?, 'missing.user@example.org', 1, 1), (?, 'keep@example.org', 1, "
        "1)",
        {beta, beta, alpha, beta});
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());

    const Run first = download();
    ASSERT_TRUE(first.ended);
    // Four new messages; hard bounces only: postfix and exim reports, the delayed one is soft.
    EXPECT_EQ(first.status,
        summary({.processed = 4, .reports = 2, .unrecognised = 2, .unsubscribed = 1, .notInList = 1}))
        << first.status.toStdString();
    EXPECT_TRUE(first.showVisible);
    EXPECT_EQ(first.removed, QStringLiteral("missing.user@example.org\r\n"));
    EXPECT_EQ(first.notInList, QStringLiteral("gone@example.com\r\n"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages WHERE listID = ?", {beta}), 4);
    EXPECT_EQ(
        count("SELECT active FROM addresses WHERE listID = ? AND email = 'Missing.User@example.org'", {beta}),
        0);
    EXPECT_EQ(count("SELECT enabled FROM addresses WHERE listID = ? AND email = 'Missing.User@example.org'",
                  {beta}),
        1);
    EXPECT_EQ(count("SELECT active FROM addresses WHERE listID = ? AND email = 'missing.user@example.org'",
                  {alpha}),
        1);
    EXPECT_EQ(
        count("SELECT active FROM addresses WHERE listID = ? AND email = 'slow@example.org'", {beta}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE active <> 0 AND email = 'keep@example.org'"), 1);
    EXPECT_EQ(s_server->messageCount(), 4);  // kept on the server: the row's default

    // The log of the session exists, and holds neither the password nor, the second time, a RETR.
    const QString logPath = path + "/history/pop3.log";
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray firstLog = log.readAll();
    log.close();
    EXPECT_FALSE(firstLog.contains(DovecotServer::password().toUtf8()));
    EXPECT_TRUE(firstLog.contains("RETR"));

    db->exec("UPDATE addresses SET active = 1");
    // This time the user presses Test, then Download before the test has answered: the test ends
    // there, and its answer never comes over the download's window.
    dialogs.messages.clear();
    QSignalSpy tested(page.get(), &MailboxPage::testEnded);
    Typing::click(page->cmdTest());
    ASSERT_FALSE(page->lblConnecting()->text().isEmpty());
    const Run second = download();
    ASSERT_TRUE(second.ended);
    EXPECT_EQ(second.status, summary({}));
    QTest::qWait(300);
    ASSERT_EQ(tested.size(), 1);
    EXPECT_FALSE(tested.at(0).at(0).toBool());
    EXPECT_TRUE(page->lblConnecting()->text().isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages[0].number;
    EXPECT_FALSE(second.showVisible);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE active = 0"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 4);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray secondLog = log.readAll().mid(firstLog.size());
    EXPECT_TRUE(secondLog.contains("TOP"));
    EXPECT_FALSE(secondLog.contains("RETR"));
    EXPECT_FALSE(secondLog.contains(DovecotServer::password().toUtf8()));

    // The same mailbox read for another list is new there; with soft bounces and delete on, the
    // soft bounce deletes as a hard one would. The results window lists both kinds apart.
    db->exec("INSERT INTO addresses (listID, email, active) VALUES (?, 'slow@example.org', 1)", {alpha});
    choose("Alpha");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    Typing::click(page->chkDelete());
    Typing::click(page->chkBounceTypes(1));
    const Run other = download();
    EXPECT_EQ(other.status,
        summary({.processed = 4,
            .reports = 3,
            .unrecognised = 1,
            .deleted = 1,
            .unsubscribed = 1,
            .notInList = 1}))
        << other.status.toStdString();
    // A delay is no failure: the soft bounce unsubscribes, the delete option removes hard bounces only.
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ?", {alpha}), 1);
    EXPECT_EQ(
        count("SELECT active FROM addresses WHERE listID = ? AND email = 'slow@example.org'", {alpha}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ?", {beta}), 3);
}

TEST_F(BouncePage, ReportsTheListCannotTakeAreNotCountedAndAreReadAgainLater)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    for (const char* name : {"postfix-dsn.eml", "exim-dsn.eml"})
        ASSERT_TRUE(s_server->addMessage(report(name)));
    db->exec(
        "INSERT INTO addresses (listID, email, active, enabled) VALUES (?, 'missing.user@example.org', 1, 1)",
        {beta});
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    // Another user of the data folder reads the list all through the download.
    auto other = vdb::Database::open(Store::listDbPath(path));
    vdb::Statement reading = other->prepare(QStringLiteral("SELECT email FROM addresses"));
    ASSERT_TRUE(reading.next());
    const Run held = download();
    ASSERT_TRUE(held.ended);
    EXPECT_EQ(held.status, summary({}) + QStringLiteral("\r\n") + BounceTexts::text(BounceTexts::WritesLost))
        << held.status.toStdString();
    reading.reset();
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 0);
    EXPECT_EQ(count("SELECT active FROM addresses WHERE email = 'missing.user@example.org'"), 1);

    const Run free = download();
    EXPECT_EQ(free.status, summary({.processed = 2, .reports = 2, .unsubscribed = 1, .notInList = 1}))
        << free.status.toStdString();
    EXPECT_EQ(count("SELECT active FROM addresses WHERE email = 'missing.user@example.org'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 2);
}

// Another user holds the list while the download reads it (his write of many contacts, say):
// the cache cannot say whether a report was handled before, so the reports are neither applied
// nor deleted from the server, though both keep options are off; the next download takes them.
TEST_F(BouncePage, ReportsWhoseCacheCannotBeReadStayOnTheServer)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    for (const char* name : {"postfix-dsn.eml", "exim-dsn.eml"})
        ASSERT_TRUE(s_server->addMessage(report(name)));
    db->exec(
        "INSERT INTO addresses (listID, email, active, enabled) VALUES (?, 'missing.user@example.org', 1, 1),"
        " (?, 'keep@example.org', 1, 1)",
        {beta, beta});
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    tick(page->chkSaveMessages(), false);
    tick(page->chkKeepUnrecognized(), false);

    auto other = vdb::Database::open(Store::listDbPath(path));
    QString status;
    bool ended = false;
    std::optional<vdb::Transaction> held;
    // Taken once the window has been made with its settings, before it is shown: the session
    // begins at the show, and a download from a server on this machine can be over before a
    // person's hand reaches the window.
    dialogs.beforeOpen = [&](QDialog& d) {
        if (qobject_cast<frmDownloadBounce*>(&d))
            held.emplace(*other, vdb::Transaction::Kind::Exclusive);
    };
    dialogs.onWindow = [&](QDialog& d) {
        auto* w = qobject_cast<frmDownloadBounce*>(&d);
        EXPECT_NE(w, nullptr);
        if (!w)
            return int(QDialog::Rejected);
        EXPECT_TRUE(held.has_value());
        ended = QTest::qWaitFor([w] { return w->ended(); }, 40000);
        status = w->lblStatus()->text();
        held.reset();
        return int(QDialog::Accepted);
    };
    Typing::click(page->cmdPOP3());
    dialogs.onWindow = nullptr;
    dialogs.beforeOpen = nullptr;
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, summary({})) << status.toStdString();
    EXPECT_EQ(s_server->messageCount(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND active <> 0", {beta}), 2);

    const Run free = download();
    ASSERT_TRUE(free.ended);
    EXPECT_EQ(free.status, summary({.processed = 2, .reports = 2, .unsubscribed = 1, .notInList = 1}))
        << free.status.toStdString();
    EXPECT_EQ(count("SELECT active FROM addresses WHERE email = 'missing.user@example.org'"), 0);
    EXPECT_EQ(count("SELECT active FROM addresses WHERE email = 'keep@example.org'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 2);
    EXPECT_EQ(s_server->messageCount(), 0);
}

// Two users of the data folder download the list's bounce mailbox at the same moment. While this
// download fetches a report, the other user's download deletes the contact it names, and the
// person subscribes again: the report, handled meanwhile, does not delete the new subscription.
TEST_F(BouncePage, AReportAnotherUserHandledWhileItWasFetchedIsNotAppliedAgain)
{
    const QString box = TestEnvironment::newFolder(QStringLiteral("two-users"));
    {
        // The server writes every answer a byte at a time: the report takes a moment to come.
        QFile f(box + QStringLiteral("/1"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(report("postfix-dsn.eml"));
    }
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("one-byte"), box)) << server.errorString().toStdString();
    db->exec(
        "INSERT INTO addresses (listID, email, active) VALUES (?, 'missing.user@example.org', 1)", {beta});
    MailboxDownload::Settings s;
    s.server = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.user = QStringLiteral("tester");
    s.password = Pop3FaultServer::password();
    s.timeout = 20;
    BounceDownload::Options o;
    o.listId = beta;
    o.deleteOption = true;

    auto other = vdb::Database::open(Store::listDbPath(path));
    frmDownloadBounce w(*db, helper.get(), s, o);
    w.show();
    bool otherDone = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!otherDone && server.commands().contains("RETR 1")) {
                vdb::Transaction tx(*other, vdb::Transaction::Kind::Immediate);
                other->exec(
                    "INSERT INTO bounce_messages (messageID, uniqueID, listID) VALUES (?, 'uid-1', ?)",
                    {MessageView(report("postfix-dsn.eml")).messageId(), beta});
                other->exec("DELETE FROM addresses WHERE email = 'missing.user@example.org'");
                other->exec("INSERT INTO addresses (listID, email, name, active) VALUES (?, "
                            "'missing.user@example.org',"
                            " 'Back again', 1)",
                    {beta});
                tx.commit();
                otherDone = true;
            }
            return w.ended();
        },
        60000));
    ASSERT_TRUE(otherDone) << "the report came before the other user could act";
    EXPECT_EQ(w.lblStatus()->text(), summary({})) << w.lblStatus()->text().toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = 'missing.user@example.org'"
                    " AND name = 'Back again' AND active <> 0",
                  {beta}),
        1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 1);
}

TEST_F(BouncePage, AFailedRecipientsHeaderAloneUnsubscribesButNeverDeletes)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    // A plain message, no delivery-status part, naming a contact in that header; and a report.
    const QByteArray plain =
        "From: someone@example.net\r\nTo: bounces@example.test\r\nSubject: hello\r\n"
        "Message-ID: <plain-xfr@x>\r\nX-Failed-Recipients: victim@example.org\r\n\r\nJust a note.\r\n";
    ASSERT_TRUE(s_server->addMessage(plain));
    ASSERT_TRUE(s_server->addMessage(report("postfix-dsn.eml")));
    db->exec("INSERT INTO addresses (listID, email, active, enabled) VALUES (?, 'victim@example.org', 1, 1),"
             " (?, 'missing.user@example.org', 1, 1)",
        {beta, beta});
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    Typing::click(page->chkDelete());
    const Run r = download();
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.status, summary({.processed = 2, .reports = 2, .deleted = 1, .unsubscribed = 1}))
        << r.status.toStdString();
    EXPECT_EQ(
        count("SELECT active FROM addresses WHERE listID = ? AND email = 'victim@example.org'", {beta}), 0);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = 'victim@example.org'", {beta}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = 'missing.user@example.org'",
                  {beta}),
        0);
}

// With the delete option on, the results window lists each address once, under what was done to
// it: the deleted contact, the contact only a header named (unsubscribed and kept, saying why),
// the address of no contact; a second report for the deleted contact is counted as such.
TEST_F(BouncePage, TheResultsListEachAddressOnceUnderWhatWasDoneToIt)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    const QByteArray plain =
        "From: someone@example.net\r\nTo: bounces@example.test\r\nSubject: hello\r\n"
        "Message-ID: <plain-xfr@x>\r\nX-Failed-Recipients: victim@example.org\r\n\r\nJust a note.\r\n";
    ASSERT_TRUE(s_server->addMessage(report("postfix-dsn.eml")));
    ASSERT_TRUE(s_server->addMessage(plain));
    ASSERT_TRUE(s_server->addMessage(report("postfix-dsn.eml")));  // the same failure reported again
    ASSERT_TRUE(s_server->addMessage(report("exim-dsn.eml")));
    db->exec("INSERT INTO addresses (listID, email, active, enabled) VALUES (?, 'victim@example.org', 1, 1),"
             " (?, 'missing.user@example.org', 1, 1)",
        {beta, beta});
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    Typing::click(page->chkDelete());
    const Run r = download(true);
    EXPECT_EQ(r.status,
        summary(
            {.processed = 4, .reports = 3, .repeated = 1, .deleted = 1, .unsubscribed = 1, .notInList = 1}))
        << r.status.toStdString();
    ASSERT_TRUE(r.resultsShown);
    EXPECT_EQ(r.leftHeading, BounceTexts::text(BounceTexts::Deleted));
    EXPECT_EQ(r.left, QStringLiteral("missing.user@example.org"));
    EXPECT_EQ(r.right,
        QStringLiteral("victim@example.org (") + BounceTexts::text(BounceTexts::KeptInList)
            + QStringLiteral(")"));
    EXPECT_EQ(r.below, QStringLiteral("gone@example.com"));
    EXPECT_TRUE(r.resultsUnfit.isEmpty())
        << r.resultsUnfit.join(QLatin1Char('\n')).toStdString();  // its heading too
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = 'missing.user@example.org'",
                  {beta}),
        0);
    EXPECT_EQ(
        count("SELECT active FROM addresses WHERE listID = ? AND email = 'victim@example.org'", {beta}), 0);
}

// One report names a failed recipient in its delivery-status part and another one only in its
// X-Failed-Recipients header: with the delete option on, the first contact is deleted and the
// second unsubscribed and kept, and the results window says so of each.
TEST_F(BouncePage, AReportWithAHeaderOnlyRecipientListsTheDeletedContactAsDeleted)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    ASSERT_TRUE(
        s_server->addMessage("X-Failed-Recipients: victim@example.org\r\n" + report("postfix-dsn.eml")));
    db->exec("INSERT INTO addresses (listID, email, active, enabled) VALUES (?, 'victim@example.org', 1, 1),"
             " (?, 'missing.user@example.org', 1, 1), (?, 'keep@example.org', 1, 1)",
        {beta, beta, beta});
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    Typing::click(page->chkDelete());
    const Run r = download(true);
    EXPECT_EQ(r.status, summary({.processed = 1, .reports = 1, .deleted = 1, .unsubscribed = 1}))
        << r.status.toStdString();
    ASSERT_TRUE(r.resultsShown);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = 'missing.user@example.org'",
                  {beta}),
        0);
    EXPECT_EQ(
        count("SELECT active FROM addresses WHERE listID = ? AND email = 'victim@example.org'", {beta}), 0);
    EXPECT_EQ(
        count("SELECT active FROM addresses WHERE listID = ? AND email = 'keep@example.org'", {beta}), 1);
    EXPECT_EQ(r.left, QStringLiteral("missing.user@example.org"));
    EXPECT_EQ(r.right,
        QStringLiteral("victim@example.org (") + BounceTexts::text(BounceTexts::KeptInList)
            + QStringLiteral(")"));
}

// A report that names its failed recipients only in its X-Failed-Recipients header may only
// unsubscribe them; a delivery-status report for the same addresses later in the same download
// deletes them. Each contact is listed once, under what was finally done to it, whichever report
// came first, and the Deleted column and the summary count the contacts deleted.
TEST_F(BouncePage, AContactALaterReportDeletedIsListedOnceAsDeleted)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    const QString headerOnly = QStringLiteral("header only");
    struct Case
    {
        QString first, then;  // a report of the public set, or the header-only one
        bool deleteOption;
        QStringList deleted, unsubscribed;  // the results window's two lists
    };
    const QStringList both{"refuse-one@remote.test", "refuse-two@remote.test"};
    const Case cases[] = {
        {headerOnly, "postfix-3.7.11_0+deb12u1-refused.eml", true, both, {}},
        {headerOnly, "sendmail-8.17.1.9_2+deb12u2-refused.eml", true, both, {}},
        {headerOnly, "courier-1.0.16_3+b6-refused.eml", true, both, {}},
        {headerOnly, "opensmtpd-6.8.0p2_4+b4-refused.eml", true, both, {}},
        {headerOnly, "exim-4.96_15+deb12u12-refused.eml", true, both, {}},
        {"exim-4.96_15+deb12u12-refused.eml", headerOnly, true, both, {}},
        {headerOnly, "postfix-3.7.11_0+deb12u1-refused.eml", false, {}, both},
    };
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.first + " then " + c.then + (c.deleteOption ? " deleting" : " unsubscribing")).toStdString());
        s_server->clearMailbox();
        db->exec("DELETE FROM bounce_messages");
        db->exec("DELETE FROM addresses");
        for (const QString& name : {c.first, c.then})
            ASSERT_TRUE(s_server->addMessage(name == headerOnly ? headerOnlyReport() : publicReport(name)));
        db->exec("INSERT INTO addresses (listID, email, active) VALUES (?, 'refuse-one@remote.test', 1),"
                 " (?, 'refuse-two@remote.test', 1), (?, 'keep@example.org', 1)",
            {beta, beta, beta});
        tick(page->chkDelete(), c.deleteOption);
        const Run r = download(true);
        ASSERT_TRUE(r.ended);
        const qint64 gone = 3 - count("SELECT COUNT(*) FROM addresses WHERE listID = ?", {beta});
        EXPECT_EQ(gone, c.deleted.size());
        EXPECT_EQ(
            count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND email LIKE 'refuse-%' AND active <> 0",
                {beta}),
            0);
        EXPECT_EQ(
            count("SELECT active FROM addresses WHERE listID = ? AND email = 'keep@example.org'", {beta}), 1);
        EXPECT_EQ(r.status,
            summary({.processed = 2,
                .reports = 1,
                .repeated = 1,
                .deleted = int(c.deleted.size()),
                .unsubscribed = int(c.unsubscribed.size())}))
            << r.status.toStdString();
        ASSERT_TRUE(r.resultsShown);
        EXPECT_EQ(linesOf(r.left), c.deleted) << r.left.toStdString();
        EXPECT_EQ(linesOf(r.right), c.unsubscribed) << r.right.toStdString();
        EXPECT_TRUE(r.below.isEmpty()) << r.below.toStdString();
    }
}

// Each line of the summary says what it counts. The messages processed fall in three parts that
// add up to them: those that named a bounced address no earlier message of the download named,
// those that named only such addresses, and those that named none. Then the contacts deleted and
// unsubscribed (a list may hold an address twice: both contacts count), and the bounced
// addresses of no contact. Each mailbox is a mix: the whole public set of reports (a report of a
// delay is none for a download of hard bounces), plain messages, a report only a header names.
TEST_F(BouncePage, TheSummaryCountsTheMessagesInPartsThatAddUpThenTheContacts)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    const QString publicSet = QStringLiteral("the public set");
    const QString headerOnly = QStringLiteral("header only");
    const QString plain = QStringLiteral("plain");
    struct Case
    {
        const char* what;
        QStringList messages;
        bool deleteOption;
        Summary want;
        QStringList deleted, unsubscribed, notInList;  // the results window's lists
    };
    const QStringList contacts{"later@remote.test", "refuse-one@remote.test", "refuse-two@remote.test"};
    const QStringList unknown{"nosuchuser@local.test"};
    const Case cases[] = {
        {"the public set, then a plain message", {publicSet, plain}, false,
            {.processed = 20,
                .reports = 3,
                .repeated = 14,
                .unrecognised = 3,
                .unsubscribed = 4,
                .notInList = 1},
            {}, contacts, unknown},
        {"a report only a header names, the public set, a plain message, deleting",
            {headerOnly, publicSet, plain}, true,
            {.processed = 21, .reports = 3, .repeated = 15, .unrecognised = 3, .deleted = 4, .notInList = 1},
            contacts, {}, unknown},
        {"no report among them", {plain, "opensmtpd-6.8.0p2_4+b4-expired-delayed.eml", plain}, false,
            {.processed = 3, .unrecognised = 3}, {}, {}, {}},
    };
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_server->clearMailbox();
        db->exec("DELETE FROM bounce_messages");
        db->exec("DELETE FROM addresses");
        int plainOnes = 0;
        for (const QString& m : c.messages) {
            if (m == publicSet) {
                for (const QString& name : publicReportNames())
                    ASSERT_TRUE(s_server->addMessage(publicReport(name)));
            } else if (m == headerOnly) {
                ASSERT_TRUE(s_server->addMessage(headerOnlyReport()));
            } else if (m == plain) {
                ASSERT_TRUE(s_server->addMessage("From: a@b.test\r\nSubject: hello\r\nMessage-ID: <hello-"
                    + QByteArray::number(++plainOnes) + "@x>\r\n\r\nhi\r\n"));
            } else {
                ASSERT_TRUE(s_server->addMessage(publicReport(m)));
            }
        }
        db->exec("INSERT INTO addresses (listID, email, active) VALUES (?, 'Refuse-One@Remote.test', 1),"
                 " (?, 'refuse-one@remote.test', 1), (?, 'refuse-two@remote.test', 1), (?, "
                 "'later@remote.test', 1),"
                 " (?, 'keep@example.org', 1)",
            {beta, beta, beta, beta, beta});
        tick(page->chkDelete(), c.deleteOption);
        const bool anyBounce = c.want.reports > 0;
        const Run r = download(anyBounce);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, summary(c.want)) << r.status.toStdString();
        // The message lines, read from the window, add up to the messages processed.
        const auto shown = [&r](const QString& label) {
            for (const QString& line : r.status.split(QStringLiteral("\r\n")))
                if (line.startsWith(label + QLatin1Char(' ')))
                    return line.mid(label.size() + 1).toInt();
            return 0;
        };
        EXPECT_EQ(shown(BounceTexts::text(BounceTexts::NewReports))
                + shown(BounceTexts::text(BounceTexts::Repeated))
                + shown(MailboxTexts::text(MailboxTexts::NotRecognised)),
            shown(Module1::Messaggio(26)));
        EXPECT_EQ(shown(Module1::Messaggio(26)),
            int(count("SELECT COUNT(*) FROM bounce_messages WHERE listID = ?", {beta})));
        // The contact lines are what list.db says.
        EXPECT_EQ(shown(BounceTexts::text(BounceTexts::ContactsDeleted)),
            5 - int(count("SELECT COUNT(*) FROM addresses WHERE listID = ?", {beta})));
        EXPECT_EQ(shown(BounceTexts::text(BounceTexts::ContactsUnsubscribed)),
            int(count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND active = 0", {beta})));
        EXPECT_EQ(count("SELECT active FROM addresses WHERE email = 'keep@example.org'"), 1);
        EXPECT_EQ(r.showVisible, anyBounce);
        EXPECT_TRUE(r.unfit.isEmpty())
            << r.unfit.join(QLatin1Char('\n')).toStdString();  // the whole summary shows
        if (anyBounce) {
            ASSERT_TRUE(r.resultsShown);
            EXPECT_EQ(linesOf(r.left), c.deleted) << r.left.toStdString();
            EXPECT_EQ(linesOf(r.right), c.unsubscribed) << r.right.toStdString();
            EXPECT_EQ(linesOf(r.below), c.notInList) << r.below.toStdString();
        }
    }
}

// A report that names several failed recipients (here through a bounce format of the user's that
// harvests every address of the report): each is applied, counted and listed.
TEST_F(BouncePage, EveryFailedRecipientOfAReportIsCountedAndListed)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    helper->exec(
        "INSERT INTO bounceformats (title, subject, exclude, hard) VALUES ('Relay', 'Failed delivery*',"
        " 'mailer@relay.test,bounces@example.test', 1)");
    ASSERT_TRUE(s_server->addMessage(
        "From: mailer@relay.test\r\nTo: bounces@example.test\r\nSubject: Failed delivery\r\n"
        "Message-ID: <multi@relay.test>\r\n\r\n"
        "Could not deliver to one@example.org and two@example.org.\r\n"));
    db->exec("INSERT INTO addresses (listID, email, active) VALUES (?, 'one@example.org', 1), (?, "
             "'two@example.org', 1)",
        {beta, beta});
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    const Run r = download();
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.status, summary({.processed = 1, .reports = 1, .unsubscribed = 2})) << r.status.toStdString();
    EXPECT_EQ(r.removed, QStringLiteral("one@example.org\r\ntwo@example.org\r\n"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND active = 0", {beta}), 2);
}

// A report whose contacts cannot be changed (here another program's trigger refuses the change of
// one address) keeps neither its cache row nor any change it made before the refusal, stays on the
// server, and is not counted; the reports around it are handled as ever. Once the list takes the
// change, the next download applies it.
TEST_F(BouncePage, AReportWhoseChangeIsRefusedKeepsNothingAndIsReadAgain)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    helper->exec(
        "INSERT INTO bounceformats (title, subject, exclude, hard) VALUES ('Relay', 'Failed delivery*',"
        " 'mailer@relay.test,bounces@example.test', 1)");
    struct Case
    {
        const char* refused;  // the address whose change the trigger refuses
        const char* untouched;  // an address of the same report that must stay subscribed
    };
    // A report naming one address, and one naming two whose second is refused.
    const Case cases[] = {{"missing.user@example.org", nullptr}, {"two@example.org", "one@example.org"}};
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    tick(page->chkSaveMessages(), false);
    tick(page->chkKeepUnrecognized(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        s_server->clearMailbox();
        db->exec("DELETE FROM bounce_messages");
        db->exec("DELETE FROM addresses");
        ASSERT_TRUE(s_server->addMessage(report("postfix-dsn.eml")));
        ASSERT_TRUE(s_server->addMessage(
            "From: mailer@relay.test\r\nTo: bounces@example.test\r\nSubject: Failed delivery\r\n"
            "Message-ID: <multi@relay.test>\r\n\r\n"
            "Could not deliver to one@example.org and two@example.org.\r\n"));
        ASSERT_TRUE(s_server->addMessage(report("exim-dsn.eml")));
        for (const char* email :
            {"missing.user@example.org", "one@example.org", "two@example.org", "gone@example.com"})
            db->exec("INSERT INTO addresses (listID, email, active) VALUES (?, ?, 1)",
                {beta, QString::fromLatin1(email)});
        db->exec(
            QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF active ON addresses WHEN OLD.email = '%1' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(QLatin1String(c.refused)));
        const int refusedReport = c.untouched ? 2 : 1;  // the contacts of the refused report
        const Run refused = download();
        ASSERT_TRUE(refused.ended);
        EXPECT_EQ(refused.status, summary({.processed = 2, .reports = 2, .unsubscribed = 4 - refusedReport}))
            << refused.status.toStdString();
        EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 2);
        EXPECT_EQ(count("SELECT active FROM addresses WHERE email = ?", {QString::fromLatin1(c.refused)}), 1);
        if (c.untouched)
            EXPECT_EQ(
                count("SELECT active FROM addresses WHERE email = ?", {QString::fromLatin1(c.untouched)}), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE active = 0"), 4 - refusedReport);
        EXPECT_EQ(s_server->messageCount(), 1);

        db->exec("DROP TRIGGER refuse");
        const Run taken = download();
        ASSERT_TRUE(taken.ended);
        EXPECT_EQ(taken.status, summary({.processed = 1, .reports = 1, .unsubscribed = refusedReport}))
            << taken.status.toStdString();
        EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 3);
        EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE active = 0"), 4);
        EXPECT_EQ(s_server->messageCount(), 0);
    }
}

// A change that makes SQLite take the whole batch back (as a full disk or a failing disk can)
// loses that batch: the window says writes were lost, the deletions asked for in the session are
// taken back, and the report after it goes into a batch of its own, never into the list outside
// a batch. The next download takes the lost report.
TEST_F(BouncePage, AChangeThatTakesTheBatchBackLosesItAndTheNextReportGoesIntoANewOne)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    tick(page->chkSaveMessages(), false);
    tick(page->chkKeepUnrecognized(), false);
    for (const char* name : {"postfix-dsn.eml", "exim-dsn.eml"})
        ASSERT_TRUE(s_server->addMessage(report(name)));
    for (const char* email : {"missing.user@example.org", "gone@example.com"})
        db->exec("INSERT INTO addresses (listID, email, active) VALUES (?, ?, 1)",
            {beta, QString::fromLatin1(email)});
    db->exec("CREATE TRIGGER refuse BEFORE UPDATE OF active ON addresses WHEN OLD.email = "
             "'missing.user@example.org' BEGIN SELECT RAISE(ROLLBACK, 'taken back'); END");
    const Run lost = download();
    ASSERT_TRUE(lost.ended);
    EXPECT_EQ(lost.status,
        summary({.processed = 1, .reports = 1, .unsubscribed = 1}) + QStringLiteral("\r\n")
            + BounceTexts::text(BounceTexts::WritesLost))
        << lost.status.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 1);
    EXPECT_EQ(count("SELECT active FROM addresses WHERE email = 'missing.user@example.org'"), 1);
    EXPECT_EQ(count("SELECT active FROM addresses WHERE email = 'gone@example.com'"), 0);
    EXPECT_EQ(s_server->messageCount(), 2);

    db->exec("DROP TRIGGER refuse");
    const Run taken = download();
    ASSERT_TRUE(taken.ended);
    EXPECT_EQ(taken.status, summary({.processed = 1, .reports = 1, .unsubscribed = 1}))
        << taken.status.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE active = 0"), 2);
    EXPECT_EQ(s_server->messageCount(), 0);
}

TEST_F(BouncePage, KeepOptionsDecideWhatStaysOnTheServer)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    struct Case
    {
        bool save, keepUnrecognized;
        int left;  // of postfix, exim (bounces), not-a-report and a plain message (unrecognised)
    };
    const Case cases[] = {{true, false, 4}, {true, true, 4}, {false, true, 2}, {false, false, 0}};
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.save) + std::to_string(c.keepUnrecognized));
        s_server->clearMailbox();
        db->exec("DELETE FROM bounce_messages");
        for (const char* name : {"postfix-dsn.eml", "exim-dsn.eml", "not-a-report.eml"})
            ASSERT_TRUE(s_server->addMessage(report(name)));
        ASSERT_TRUE(
            s_server->addMessage("From: a@b.test\r\nSubject: hello\r\nMessage-ID: <hello@x>\r\n\r\nhi\r\n"));
        // The keep box is greyed out while messages are saved: it is set first, as a person
        // must set it.
        tick(page->chkSaveMessages(), false);
        tick(page->chkKeepUnrecognized(), c.keepUnrecognized);
        tick(page->chkSaveMessages(), c.save);
        const Run r = download();
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, summary({.processed = 4, .reports = 2, .unrecognised = 2, .notInList = 2}));
        EXPECT_EQ(s_server->messageCount(), c.left);
        if (c.save && c.keepUnrecognized) {
            // Messages met before are deleted too once both keep options are off.
            tick(page->chkSaveMessages(), false);
            tick(page->chkKeepUnrecognized(), false);
            const Run again = download();
            EXPECT_EQ(again.status, summary({}));
            EXPECT_EQ(s_server->messageCount(), 0);
        }
    }
}

TEST_F(BouncePage, CloseDuringTheDownloadStopsAfterTheMessageInHandAndKeepsWhatWasDone)
{
    ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
    const QByteArray dsn = report("postfix-dsn.eml");
    constexpr int kReports = 100;
    {
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        for (int i = 0; i < kReports; ++i) {
            const QByteArray address = "user" + QByteArray::number(i) + "@example.org";
            db->exec("INSERT INTO addresses (listID, email, active) VALUES (?, ?, 1)",
                {beta, QString::fromLatin1(address)});
            ASSERT_TRUE(s_server->addMessage(QByteArray(dsn).replace("missing.user@example.org", address)));
        }
        tx.commit();
    }
    choose("Beta");
    mailbox(*s_server, DovecotServer::password(), s_server->port());
    tick(page->chkSaveMessages(), false);
    bool refused = false, closed = false, summary = true;
    dialogs.onWindow = [&](QDialog& d) {
        auto* w = qobject_cast<frmDownloadBounce*>(&d);
        EXPECT_NE(w, nullptr);
        if (!w)
            return int(QDialog::Rejected);
        w->show();
        // Closed once the download is under way.
        EXPECT_TRUE(QTest::qWaitFor([w] { return w->lblStatus()->text().contains(" 5 / "); }, 30000));
        w->close();
        // The close is refused with the box that says the download stops after the message in
        // hand. While a person reads it the download may reach that point; the window stays under
        // the box until it is answered, and closes by itself after that.
        refused = dialogs.messages.size() == 1 && dialogs.messages[0].number == MailboxTexts::Stopping
            && w->isVisible();
        closed = QTest::qWaitFor([w] { return w->ended() && !w->isVisible(); }, 30000);
        summary = w->cmdShow()->isVisibleTo(w) || w->lblStatus()->text().startsWith(Module1::Messaggio(26));
        return w->result();
    };
    Typing::click(page->cmdPOP3());
    EXPECT_TRUE(refused);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(summary);
    const qint64 done = count("SELECT COUNT(*) FROM bounce_messages WHERE listID = ?", {beta});
    EXPECT_GE(done, 5);
    EXPECT_LT(done, kReports);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND active = 0", {beta}), done);
    // QUIT committed the deletions of exactly the messages processed.
    EXPECT_EQ(s_server->messageCount(), kReports - done);
}

// A connection dropped half-way through the fifth of ten reports: the summary says how many
// messages were left unread and why; the next download reads those and only those.
TEST_F(BouncePage, ADownloadCutShortSaysSoAndTheNextGoesOnWhereItStopped)
{
    const QString box = TestEnvironment::newFolder(QStringLiteral("cut-short"));
    const QByteArray dsn = report("postfix-dsn.eml");
    for (int i = 1; i <= 10; ++i) {
        const QByteArray address = "user" + QByteArray::number(i) + "@example.org";
        db->exec("INSERT INTO addresses (listID, email, active) VALUES (?, ?, 1)",
            {beta, QString::fromLatin1(address)});
        QFile f(box + QStringLiteral("/%1").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(dsn).replace("missing.user@example.org", address));
    }
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("drop-fifth-retr-once"), box))
        << server.errorString().toStdString();
    choose("Beta");
    Typing::retype(page->txtPOP3(0), QStringLiteral("bounces@example.test"));
    Typing::retype(page->txtPOP3(1), QStringLiteral("127.0.0.1"));
    Typing::retype(page->txtPOP3(5), QString::number(server.port()));
    Typing::retype(page->txtPOP3(2), DovecotServer::user());
    Typing::retype(page->txtPOP3(3), Pop3FaultServer::password());

    const Run cut = download();
    ASSERT_TRUE(cut.ended);
    EXPECT_EQ(cut.unread, 6);
    EXPECT_TRUE(
        cut.reason.startsWith(QLatin1String(Pop3Client::entryFor(Pop3Client::Failure::ConnectionLost).text)))
        << cut.reason.toStdString();
    EXPECT_EQ(cut.status,
        summary({.processed = 4, .reports = 4, .unsubscribed = 4}) + QStringLiteral("\r\n")
            + MailboxTexts::text(MailboxTexts::CutShort, "6", cut.reason))
        << cut.status.toStdString();
    EXPECT_TRUE(cut.unfit.isEmpty())
        << cut.unfit.join(QLatin1Char('\n')).toStdString();  // the whole summary shows
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages WHERE listID = ?", {beta}), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND active = 0", {beta}), 4);

    const qsizetype before = server.commands().size();
    const Run next = download();
    ASSERT_TRUE(next.ended);
    EXPECT_EQ(next.unread, -1);
    EXPECT_EQ(next.status, summary({.processed = 6, .reports = 6, .unsubscribed = 6}))
        << next.status.toStdString();
    QByteArrayList fetched;
    for (const QByteArray& command : server.commands().mid(before))
        if (command.startsWith("RETR "))
            fetched << command;
    EXPECT_EQ(fetched, (QByteArrayList{"RETR 5", "RETR 6", "RETR 7", "RETR 8", "RETR 9", "RETR 10"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM addresses WHERE listID = ? AND active = 0", {beta}), 10);
}

// One new report followed by reports already handled, from a slow server: the report's change is
// committed while the download still waits on the server, so another user of the list can write.
TEST_F(BouncePage, TheListIsFreeForOtherWritesWhileTheDownloadWaitsOnTheServer)
{
    const QString box = TestEnvironment::newFolder(QStringLiteral("slow"));
    const QByteArray dsn = report("postfix-dsn.eml");
    for (int i = 1; i <= 10; ++i) {
        QFile f(box + QStringLiteral("/%1").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dsn);
        if (i > 1)
            db->exec("INSERT INTO bounce_messages (messageID, uniqueID, listID) VALUES ('', ?, ?)",
                {QStringLiteral("uid-%1").arg(i), beta});
    }
    db->exec(
        "INSERT INTO addresses (listID, email, active) VALUES (?, 'missing.user@example.org', 1)", {beta});
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("slow-top"), box)) << server.errorString().toStdString();
    choose("Beta");
    Typing::retype(page->txtPOP3(0), QStringLiteral("bounces@example.test"));
    Typing::retype(page->txtPOP3(1), QStringLiteral("127.0.0.1"));
    Typing::retype(page->txtPOP3(5), QString::number(server.port()));
    Typing::retype(page->txtPOP3(2), DovecotServer::user());
    Typing::retype(page->txtPOP3(3), Pop3FaultServer::password());
    auto other = vdb::Database::open(Store::listDbPath(path), QString(), vdb::OpenMode::ReadWrite, 0);
    bool midway = false, stillRunning = false, ended = false;
    QString writeError = QStringLiteral("not tried");
    QString status;
    dialogs.onWindow = [&](QDialog& d) {
        auto* w = qobject_cast<frmDownloadBounce*>(&d);
        EXPECT_NE(w, nullptr);
        if (!w)
            return int(QDialog::Rejected);
        w->show();
        // Three slow headers after the new report was applied.
        midway = QTest::qWaitFor([w] { return w->lblStatus()->text().contains(" 5 / 10"); }, 30000);
        try {
            other->exec("UPDATE lists SET name = 'Beta' WHERE ID = ?", {beta});
            writeError.clear();
        } catch (const vdb::DbError& e) {
            writeError = e.text();
        }
        stillRunning = w->downloading();
        ended = QTest::qWaitFor([w] { return w->ended(); }, 30000);
        status = w->lblStatus()->text();
        return int(QDialog::Accepted);
    };
    Typing::click(page->cmdPOP3());
    dialogs.onWindow = nullptr;
    EXPECT_TRUE(midway);
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(writeError.isEmpty()) << writeError.toStdString();
    EXPECT_TRUE(ended);
    EXPECT_EQ(status, summary({.processed = 1, .reports = 1, .unsubscribed = 1})) << status.toStdString();
    EXPECT_EQ(
        count("SELECT active FROM addresses WHERE listID = ? AND email = 'missing.user@example.org'", {beta}),
        0);
}

TEST_F(BouncePage, ARefusedLoginChangesNothing)
{
    DovecotServer own;
    ASSERT_TRUE(own.start()) << own.errorString().toStdString();
    ASSERT_TRUE(own.addMessage(report("postfix-dsn.eml")));
    db->exec(
        "INSERT INTO addresses (listID, email, active) VALUES (?, 'missing.user@example.org', 1)", {beta});
    choose("Beta");
    mailbox(own, QStringLiteral("wrong"), own.port());
    tick(page->chkSaveMessages(), false);
    bool hidden = false;
    dialogs.onWindow = [&](QDialog& d) {
        d.show();
        hidden = QTest::qWaitFor([&d] { return !d.isVisible(); }, 30000);
        return int(QDialog::Rejected);
    };
    Typing::click(page->cmdPOP3());
    EXPECT_TRUE(hidden);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 18);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_messages"), 0);
    EXPECT_EQ(count("SELECT active FROM addresses WHERE listID = ?", {beta}), 1);
    EXPECT_EQ(own.messageCount(), 1);
}

// The box of a refused login stays up while the server closes the connection (as a person takes
// a moment to read it); the page then goes on: the download is refused alike, and a second test
// with the right password logs in.
TEST_F(BouncePage, ARefusedLoginBoxOutlastsTheServersCloseAndThePageGoesOn)
{
    // A socket freed under its own handler then fails at once, as it does in a long-running program.
    const PoisonFreedMemory poison;
    DovecotServer own;
    ASSERT_TRUE(own.start()) << own.errorString().toStdString();
    ASSERT_TRUE(own.addMessage(report("postfix-dsn.eml")));
    choose("Beta");
    mailbox(own, QStringLiteral("wrong"), own.port());
    tick(page->chkSaveMessages(), false);
    dialogs.thinkMs = 1500;

    QSignalSpy tested(page.get(), &MailboxPage::testEnded);
    Typing::click(page->cmdTest());
    ASSERT_TRUE(tested.wait(30000));
    EXPECT_FALSE(tested.at(0).at(0).toBool());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 18);

    bool hidden = false;
    dialogs.onWindow = [&](QDialog& d) {
        d.show();
        hidden = QTest::qWaitFor([&d] { return !d.isVisible(); }, 30000);
        return int(QDialog::Rejected);
    };
    Typing::click(page->cmdPOP3());
    dialogs.onWindow = nullptr;
    EXPECT_TRUE(hidden);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].number, 18);
    // The server's close has long arrived; the program is still here and reads the mailbox.
    QTest::qWait(1500);
    EXPECT_EQ(own.messageCount(), 1);

    Typing::retype(page->txtPOP3(3), DovecotServer::password());
    Typing::click(page->cmdTest());
    ASSERT_TRUE(tested.wait(30000));
    ASSERT_EQ(tested.size(), 2);
    EXPECT_TRUE(tested.at(1).at(0).toBool());
    ASSERT_EQ(dialogs.messages.size(), 3);
    EXPECT_EQ(dialogs.messages[2].number, 35);
}

// A host:port typed key by key, the event loop running between the keys as it does for a person:
// the port goes to its own box whole, the caret staying after the digits already there.
TEST_F(BouncePage, AHostAndPortTypedKeyByKeyKeepEveryDigit)
{
    choose("Beta");
    struct Case
    {
        const char* typed;
        const char* server;
        const char* port;
    };
    const Case cases[] = {{"mailhost:995", "mailhost", "995"}, {"127.0.0.1:51210", "127.0.0.1", "51210"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Typing::retype(page->txtPOP3(1), QString());
        Typing::retype(page->txtPOP3(5), QString());
        Typing::type(page->txtPOP3(1), QString::fromUtf8(c.typed), 20);
        EXPECT_EQ(page->txtPOP3(1)->text(), QString::fromUtf8(c.server));
        EXPECT_EQ(page->txtPOP3(5)->text(), QString::fromUtf8(c.port));
        EXPECT_TRUE(storedBecomes("portnumber", beta, QString::fromUtf8(c.port)));
        EXPECT_EQ(stored("server", beta), QString::fromUtf8(c.server));
    }
}

TEST_F(BouncePage, DownloadWithoutAnyListShowsMessageZero)
{
    page.reset();
    db->exec("DELETE FROM lists");
    page = std::make_unique<frmBounce_mdi>(nullptr, db.get(), helper.get());
    page->show();
    page->PageActivated();
    EXPECT_FALSE(page->txtPOP3(0)->isEnabled());
    // The empty boxes grey out Test and Download: nobody can click them. The command itself,
    // asked without a list, says so.
    EXPECT_FALSE(page->cmdPOP3()->isEnabled());
    EXPECT_FALSE(page->cmdTest()->isEnabled());
    page->cmdPOP3_Click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bounce_pop3"), 2);  // the old rows wait for the exit clean-up
}

TEST(Pop3ProfileFile, IsByteExactAndOnlyItsOwnHeaderReads)
{
    const Pop3Profiles::Profile home{
        "Home", "me@example.org", "pop.example.org", "995", "Me", "s3cr\\et pw", true};
    const QByteArray golden = goldenProfile();
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(Pop3Profiles::encode(home, 2, 0, 132), golden);
    const ProfileFile::Parsed back = Pop3Profiles::decode(golden);
    ASSERT_EQ(back.result, ProfileFile::Parsed::Result::Ok);
    EXPECT_EQ(back.text, Pop3Profiles::snapshotText(home));

    const QByteArray body = golden.mid(golden.indexOf("\r\n"));
    struct Case
    {
        QByteArray file;
        ProfileFile::Parsed::Result result;
    };
    const Case cases[] = {{"VL2POP3PROFILE:999999999999" + body, ProfileFile::Parsed::Result::Ok},
        {"VL2POP3PROFILE:000000000000" + body, ProfileFile::Parsed::Result::Ok},
        {"vl2pop3profile:000200000132" + body, ProfileFile::Parsed::Result::NotProfile},
        {"VL2SMTPPROFILE:000200000132" + body, ProfileFile::Parsed::Result::NotProfile},
        {"VL2POP3PROFILE:000200000132\r\n", ProfileFile::Parsed::Result::Empty},
        {"VL2POP3PROFILE:000200000132", ProfileFile::Parsed::Result::NotProfile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.left(30).toStdString());
        EXPECT_EQ(Pop3Profiles::decode(c.file).result, c.result);
    }
    EXPECT_EQ(Pop3Profiles::titleFromFileName("/x/Home.POP3"), QStringLiteral("Home"));
}

TEST_F(BouncePage, ProfilesFromThePageIntoThePageAndThroughFiles)
{
    choose("Beta");
    Typing::retype(page->txtPOP3(0), QStringLiteral("b@example.org"));
    Typing::retype(page->txtPOP3(1), QStringLiteral("pop.b.test"));
    Typing::retype(page->txtPOP3(5), QStringLiteral("2110"));
    Typing::retype(page->txtPOP3(2), QStringLiteral("bee"));
    Typing::retype(page->txtPOP3(3), QStringLiteral(" pass "));
    Typing::retype(page->txtPOP3(4), QStringLiteral("45"));
    tick(page->chkSSL(), true);

    bool opened = false;
    dialogs.onWindow = [&](QDialog& d) {
        auto* w = qobject_cast<frmEditPop3Profile*>(&d);
        EXPECT_NE(w, nullptr);
        if (!w)
            return int(QDialog::Rejected);
        opened = true;
        EXPECT_EQ(w->lblPosition()->text(), QStringLiteral("0/0"));
        EXPECT_FALSE(w->txtPOP3(1)->isEnabled());
        EXPECT_FALSE(w->button("CmdUseThis")->isEnabled());
        Typing::click(w->button("cmdNewFromCurrent"));
        EXPECT_EQ(w->lblPosition()->text(), QStringLiteral("1/1"));
        EXPECT_EQ(w->txtPOP3(3)->text(), QStringLiteral(" pass "));
        EXPECT_TRUE(w->txtPOP3(10)->text().isEmpty());
        Typing::type(w->txtPOP3(10), QStringLiteral("Bee"));
        Typing::click(w->button("cmdNewBlank"));
        EXPECT_EQ(w->lblPosition()->text(), QStringLiteral("2/2"));
        Typing::type(w->txtPOP3(10), QStringLiteral("Other"));
        Typing::type(w->txtPOP3(1), QStringLiteral("mailhost:995"));
        Typing::retype(w->txtPOP3(5), QStringLiteral("1995"));
        EXPECT_EQ(w->txtPOP3(10)->text(), QStringLiteral("Other"));
        EXPECT_EQ(w->txtPOP3(1)->text(), QStringLiteral("mailhost:995"));
        EXPECT_EQ(w->txtPOP3(5)->text(), QStringLiteral("1995"));
        Typing::click(w->button("cmdBack"));
        Typing::click(w->button("cmdBack"));
        EXPECT_EQ(w->txtPOP3(10)->text(), QStringLiteral("Bee"));
        Typing::click(w->button("cmdForward"));
        Typing::click(w->button("cmdForward"));
        EXPECT_EQ(w->lblPosition()->text(), QStringLiteral("2/2"));
        Typing::click(w->button("CmdUseThis"));
        return w->result();
    };
    Typing::click(page->cmdProfiles());
    EXPECT_TRUE(opened);
    EXPECT_EQ(dialogs.windows, QStringList{"frmEditPop3Profile"});
    // The server goes first, its port split off, then the profile's port replaces it; the
    // profile's empty boxes empty the page's; the time-out stays.
    EXPECT_EQ(page->txtPOP3(1)->text(), QStringLiteral("mailhost"));
    EXPECT_EQ(page->txtPOP3(5)->text(), QStringLiteral("1995"));
    EXPECT_TRUE(page->txtPOP3(0)->text().isEmpty());
    EXPECT_TRUE(page->txtPOP3(3)->text().isEmpty());
    EXPECT_EQ(page->txtPOP3(4)->text(), QStringLiteral("45"));
    EXPECT_FALSE(page->chkSSL()->isChecked());
    page->flushChanges();
    EXPECT_EQ(stored("server", beta) + "|" + stored("portnumber", beta), QStringLiteral("mailhost|1995"));
    EXPECT_EQ(helper->scalar("SELECT COUNT(*) FROM pop3profiles").toInt(), 2);
    const QString pw = helper->scalar("SELECT password FROM pop3profiles WHERE title = 'Bee'").toString();
    EXPECT_TRUE(SecretBox::isProtected(pw));

    // Save the first profile to a file (asked before replacing, owner-only), load files back.
    const QString dir = TestEnvironment::newFolder(QStringLiteral("profiles"));
    const QString saved = dir + "/Bee.pop3";
    QFile existing(saved);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QFile golden(dir + "/Home.POP3");
    ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
    golden.write(goldenProfile());
    golden.close();
    QFile bad(dir + "/bad.pop3");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("vl2pop3profile:000200000132\r\nAAAA");
    bad.close();
    QFile empty(dir + "/empty.pop3");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write("VL2POP3PROFILE:000200000132\r\n");
    empty.close();
    dialogs.messages.clear();
    frmEditPop3Profile w(page.get(), helper.get());
    w.SetForm(page.get());
    w.show();
    dialogs.files.enqueue(saved);
    dialogs.buttons.enqueue(QMessageBox::Yes);
    Typing::click(w.button("cmdSave"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, BounceTexts::ProfileOverwrite);
    EXPECT_EQ(dialogs.fileStarts.value(0), QStringLiteral("Bee.pop3"));
    QFile out(saved);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    EXPECT_EQ(bytes, Pop3Profiles::encode(Pop3Profiles::read(*helper, Pop3Profiles::ids(*helper).front())));
    EXPECT_FALSE(bytes.endsWith("\r\n"));
    EXPECT_EQ(QFile::permissions(saved) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
        QFileDevice::Permissions());

    for (const QString& f : {dir + "/bad.pop3", dir + "/empty.pop3"})
        dialogs.files.enqueue(f);
    Typing::click(w.button("cmdLoad"));
    Typing::click(w.button("cmdLoad"));
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].number, Store::rel2Number(154));
    EXPECT_EQ(w.count(), 2);
    dialogs.files.enqueue(dir + "/Home.POP3");
    Typing::click(w.button("cmdLoad"));
    EXPECT_EQ(w.count(), 3);
    EXPECT_EQ(w.lblPosition()->text(), QStringLiteral("3/3"));
    EXPECT_EQ(w.txtPOP3(10)->text(), QStringLiteral("Home"));
    EXPECT_EQ(w.txtPOP3(3)->text(), QStringLiteral("s3cr\\et pw"));
    EXPECT_EQ(w.txtPOP3(1)->text(), QStringLiteral("pop.example.org"));
    EXPECT_TRUE(w.chkSSL()->isChecked());
    Typing::click(w.button("cmdDeleteThis"));
    EXPECT_EQ(dialogs.messages.size(), 2);  // deleted without a question
    EXPECT_EQ(w.count(), 2);
    EXPECT_EQ(w.lblPosition()->text(), QStringLiteral("1/2"));
}

// A stored profile whose password cannot be opened: said, its place kept so the profiles after it
// can still be reached, offered only for deletion, and nothing is written over it.
TEST_F(BouncePage, AProfileThatCannotBeReadIsSaidAndTheOthersStayReachable)
{
    for (const char* title : {"One", "Broken", "Three"}) {
        helper->exec("INSERT INTO pop3profiles (title, address, server, portnumber, username, password, SSL)"
                     " VALUES (?, 'b@example.com', 'pop.example.com', '110', 'user', '', 0)",
            {QString::fromLatin1(title)});
    }
    helper->exec("UPDATE pop3profiles SET password = 'enc1:AAAAnotsealedhere' WHERE title = 'Broken'");
    dialogs.messages.clear();
    frmEditPop3Profile w(page.get(), helper.get());
    w.SetForm(page.get());
    w.show();
    EXPECT_EQ(w.lblPosition()->text(), QStringLiteral("1/3"));
    Typing::click(w.button("cmdForward"));
    EXPECT_EQ(w.lblPosition()->text(), QStringLiteral("2/3"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, BounceTexts::ProfileUnreadable);
    EXPECT_FALSE(w.button("CmdUseThis")->isEnabled());
    EXPECT_TRUE(w.button("cmdDeleteThis")->isEnabled());
    Typing::click(w.button("cmdForward"));
    EXPECT_EQ(w.lblPosition()->text(), QStringLiteral("3/3"));
    EXPECT_EQ(w.txtPOP3(10)->text(), QStringLiteral("Three"));
    Typing::click(w.button("cmdBack"));
    EXPECT_EQ(helper->scalar("SELECT password FROM pop3profiles WHERE title = 'Broken'").toString(),
        QStringLiteral("enc1:AAAAnotsealedhere"));
    Typing::click(w.button("cmdDeleteThis"));
    EXPECT_FALSE(helper->scalar("SELECT ID FROM pop3profiles WHERE title = 'Broken'").isValid());
    EXPECT_EQ(w.count(), 2);
}

}  // namespace
