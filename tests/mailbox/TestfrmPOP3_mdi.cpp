// The subscription request page on a real list.db: a mailbox row per list, every edit stored
// (the password protected), the host:port rule of the server box, the sample links, the cache
// reset and a download started with a click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Database.h"
#include "DovecotServer.h"
#include "ListPickerPanel.h"
#include "Messages.h"
#include "PoisonFreedMemory.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "SecretBox.h"
#include "Settings.h"
#include "SubscriptionAddress.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "frmDownloadPOP3.h"
#include "frmPOP3_mdi.h"

namespace {

class Pop3Page : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module1::DeleteSettingX(Module1::AppName, "Main", "LastListPop");
        Module1::DeleteSettingX(Module1::AppName, "Main", ListPickerPanel::idMarkerKey("LastListPop"));
        path = TestEnvironment::newFolder(QStringLiteral("data"));
        QDir().mkpath(path + "/data");
        QDir().mkpath(path + "/history");
        Schema::createFile(Store::listDbPath(path), Schema::Kind::List);
        Schema::createFile(Store::helperDbPath(path), Schema::Kind::Helper);
        ServerPath = path;
        SecretBox::setDataFolderKeyFile(path + "/data/secret.key");
        db = vdb::Database::open(Store::listDbPath(path));
        db->exec("INSERT INTO lists (name, code) VALUES ('Beta', 'B1')");
        beta = int(db->lastInsertId());
        db->exec("INSERT INTO lists (name, code) VALUES ('Alpha', '')");
        alpha = int(db->lastInsertId());
        CurrentPageName = QString::fromLatin1(Shell::PageKey::POP3);
        page = std::make_unique<frmPOP3_mdi>(nullptr, db.get());
        page->resize(900, 700);
        page->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        page->PageActivated();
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
    // Types over what the box holds, key by key, the event loop turning between the keys.
    void type(QLineEdit* box, const QString& text) { Typing::retype(box, text); }

    QString path;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<frmPOP3_mdi> page;
    int alpha = 0, beta = 0;
    ScriptedDialogs dialogs;
};

TEST_F(Pop3Page, EveryListGetsItsRowAndEveryEditIsStored)
{
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pop3").toInt(), 2);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pop3 WHERE timeout = 30 AND save <> 0 AND listID IN (?, ?)",
                    {alpha, beta})
                  .toInt(),
        2);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pop3 WHERE listID = 0").toInt(), 0);

    choose("Beta");
    EXPECT_FALSE(page->cmdPOP3()->isEnabled());
    type(page->txtPOP3(0), QStringLiteral("  Req@Lists.TEST"));
    // The links show the lower-case address while it is typed.
    EXPECT_TRUE(page->txtHTML()->isEnabled());
    EXPECT_EQ(page->txtHTML()->toPlainText(),
        QStringLiteral("<a href=\"mailto:req@lists.test?subject=Subscribe\">") + Module1::Messaggio(49)
            + QStringLiteral("</a>\n<a href=\"mailto:req@lists.test?subject=Unsubscribe\">")
            + Module1::Messaggio(50) + QStringLiteral("</a>"));
    type(page->txtPOP3(1), QStringLiteral("pop.test"));
    type(page->txtPOP3(2), QStringLiteral("user"));
    type(page->txtPOP3(3), QStringLiteral(" pw "));
    EXPECT_EQ(page->txtPOP3(0)->text(),
        QStringLiteral("req@lists.test"));  // made lower-case and trimmed on leaving
    EXPECT_TRUE(page->cmdPOP3()->isEnabled());
    EXPECT_TRUE(page->cmdTest()->isEnabled());
    QTest::mouseClick(page->chkSSL(), Qt::LeftButton, {}, QPoint(6, page->chkSSL()->height() / 2));
    QTest::mouseClick(
        page->chkSaveMessages(), Qt::LeftButton, {}, QPoint(6, page->chkSaveMessages()->height() / 2));
    EXPECT_TRUE(page->chkKeepUnrecognized()->isEnabled());

    vdb::Statement st =
        db->prepare("SELECT address, server, username, password, SSL, save FROM pop3 WHERE listID = ?");
    st.bind(1, beta);
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text(0), QStringLiteral("req@lists.test"));
    EXPECT_EQ(st.text(1), QStringLiteral("pop.test"));
    EXPECT_EQ(st.text(2), QStringLiteral("user"));
    EXPECT_TRUE(SecretBox::isProtected(st.text(3)));
    QString clear;
    EXPECT_TRUE(SecretBox::forDataFolder().unprotect(st.text(3), &clear));
    EXPECT_EQ(clear, QStringLiteral(" pw "));  // a password is never trimmed where it is stored
    EXPECT_EQ(st.integer(4), 1);
    EXPECT_EQ(st.integer(5), 0);
    st.reset();
    // The rest of the program reads the list's subscription address from the row the page keeps.
    EXPECT_EQ(Store::subscriptionAddress(*db, beta), QStringLiteral("req@lists.test"));
    EXPECT_EQ(Store::subscriptionAddress(beta), QStringLiteral("req@lists.test"));
    EXPECT_EQ(Store::subscriptionAddress(*db, alpha), QString());
    EXPECT_EQ(Store::subscriptionAddress(*db, 999), QString());

    // A list without a code shows message 51 in the disabled box; the other list's values stay its own.
    choose("Alpha");
    EXPECT_FALSE(page->txtHTML()->isEnabled());
    EXPECT_EQ(page->txtHTML()->toPlainText(), Module1::Messaggio(51));
    EXPECT_TRUE(page->txtPOP3(0)->text().isEmpty());
    choose("Beta");
    EXPECT_EQ(page->txtPOP3(1)->text(), QStringLiteral("pop.test"));
    EXPECT_EQ(page->txtPOP3(3)->text(), QStringLiteral(" pw "));
}

// Typed key by key as a person types, the port box holding 7. While the person types, the server
// box gives its port away only once the text after the colon can be nothing but a port (the port
// box then takes the focus and the keys that follow); a text that is no host and port (a bare
// IPv6 address, a port that is not yet a number) stays whole. Leaving the box splits what the
// download would still read as a host and a port, so the boxes show what it will use.
TEST_F(Pop3Page, ServerBoxTakesItsPortApart)
{
    choose("Beta");
    struct Case
    {
        const char* typed;
        const char* server;  // while the focus is still in the boxes
        const char* port;
        bool portBoxFocused;
        const char* leftServer;  // once the person has gone on with Tab (and stored)
        const char* leftPort;
    };
    const Case cases[] = {{"host:9", "host", "9", true, "host", "9"},
        {"host:", "host:", "7", false, "host:", "7"}, {":995", ":995", "7", false, ":995", "7"},
        {"host:abc", "host:abc", "7", false, "host", "0"},
        {"host:12:34", "host", "12:34", true, "host", "12:34"},
        {"2001:db8::1", "2001:db8::1", "7", false, "2001:db8::1", "7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Typing::retype(page->txtPOP3(5), QStringLiteral("7"));
        Typing::retype(page->txtPOP3(1), QString::fromUtf8(c.typed));
        EXPECT_EQ(page->txtPOP3(1)->text(), QString::fromUtf8(c.server));
        EXPECT_EQ(page->txtPOP3(5)->text(), QString::fromUtf8(c.port));
        EXPECT_EQ(page->txtPOP3(5)->hasFocus(), c.portBoxFocused);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(page->txtPOP3(1)->text(), QString::fromUtf8(c.leftServer));
        EXPECT_EQ(page->txtPOP3(5)->text(), QString::fromUtf8(c.leftPort));
        page->flushChanges();
        EXPECT_EQ(
            db->scalar("SELECT server || '|' || portnumber FROM pop3 WHERE listID = ?", {beta}).toString(),
            QString::fromUtf8(c.leftServer) + "|" + QString::fromUtf8(c.leftPort));
    }
}

// A host:port typed key by key, the event loop running between the keys as it does for a person.
TEST_F(Pop3Page, AHostAndPortTypedKeyByKeyKeepEveryDigit)
{
    choose("Beta");
    const struct
    {
        const char* typed;
        const char* server;
        const char* port;
    } cases[] = {{"mailhost:995", "mailhost", "995"}, {"127.0.0.1:51210", "127.0.0.1", "51210"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(page->txtPOP3(1), QString());
        type(page->txtPOP3(5), QString());
        page->txtPOP3(1)->setFocus();
        for (const QChar ch : QString::fromUtf8(c.typed)) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            QTest::keyClicks(focused, QString(ch), Qt::NoModifier, 20);
        }
        EXPECT_EQ(page->txtPOP3(1)->text(), QString::fromUtf8(c.server));
        EXPECT_EQ(page->txtPOP3(5)->text(), QString::fromUtf8(c.port));
        EXPECT_EQ(
            db->scalar("SELECT server || '|' || portnumber FROM pop3 WHERE listID = ?", {beta}).toString(),
            QString::fromUtf8(c.server) + "|" + QString::fromUtf8(c.port));
    }
}

// The box of a refused login stays up while the server closes the connection; the page then
// goes on, and a second test with the right password logs in.
TEST_F(Pop3Page, ARefusedLoginBoxOutlastsTheServersCloseAndTheNextTestLogsIn)
{
    // A socket freed under its own handler then fails at once, as it does in a long-running program.
    const PoisonFreedMemory poison;
    DovecotServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    choose("Beta");
    type(page->txtPOP3(0), QStringLiteral("req@lists.test"));
    type(page->txtPOP3(1), QStringLiteral("127.0.0.1"));
    type(page->txtPOP3(5), QString::number(server.port()));
    type(page->txtPOP3(2), DovecotServer::user());
    type(page->txtPOP3(3), QStringLiteral("wrong"));
    dialogs.thinkMs = 1500;
    QSignalSpy tested(page.get(), &frmPOP3_mdi::testEnded);
    QTest::mouseClick(page->cmdTest(), Qt::LeftButton);
    ASSERT_TRUE(tested.wait(30000));
    EXPECT_FALSE(tested.at(0).at(0).toBool());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 18);
    QTest::qWait(1500);

    type(page->txtPOP3(3), DovecotServer::password());
    QTest::mouseClick(page->cmdTest(), Qt::LeftButton);
    ASSERT_TRUE(tested.wait(30000));
    ASSERT_EQ(tested.size(), 2);
    EXPECT_TRUE(tested.at(1).at(0).toBool());
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].number, 35);
}

// The label above the list picker says what the picker is, not the lists page's delete question.
TEST_F(Pop3Page, TheListPickerIsLabelledAsTheListOfTheMailbox)
{
    const QString label = page->picker()->Label3()->text();
    EXPECT_EQ(label, Module1::IDE(181));
    EXPECT_NE(label, Module1::Messaggio(2));
    EXPECT_FALSE(label.contains(QLatin1Char('?'))) << label.toStdString();
}

TEST_F(Pop3Page, ShiftCtrlRAsksThenEmptiesTheRequestCache)
{
    db->exec("INSERT INTO oldmessages (messageID, uniqueID) VALUES ('a', 'b')");
    dialogs.buttons.enqueue(QMessageBox::Cancel);
    QTest::keyClick(page->txtPOP3(0), Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM oldmessages").toInt(), 1);
    QTest::keyClick(page->txtPOP3(0), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(page->txtPOP3(0), Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(dialogs.messages.size(), 1);
    dialogs.buttons.enqueue(QMessageBox::Ok);
    QTest::keyClick(page->txtPOP3(0), Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM oldmessages").toInt(), 0);
}

TEST_F(Pop3Page, DownloadFromThePageAndTheLoginTest)
{
    DovecotServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    ASSERT_TRUE(server.addMessage("From: fan@example.com\r\nTo: req@lists.test\r\nSubject: Subscribe\r\n"
                                  "Message-ID: <p1@x>\r\n\r\nhi\r\n"));
    choose("Beta");
    type(page->txtPOP3(0), QStringLiteral("req@lists.test"));
    type(page->txtPOP3(1), QStringLiteral("127.0.0.1"));
    type(page->txtPOP3(5), QString::number(server.port()));
    type(page->txtPOP3(2), DovecotServer::user());
    type(page->txtPOP3(3), DovecotServer::password());

    QTest::mouseClick(page->cmdTest(), Qt::LeftButton);
    QSignalSpy tested(page.get(), &frmPOP3_mdi::testEnded);
    ASSERT_TRUE(tested.wait(20000));
    EXPECT_TRUE(tested.at(0).at(0).toBool());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 35);

    bool ended = false;
    dialogs.onWindow = [&](QDialog& d) {
        auto* w = qobject_cast<frmDownloadPOP3*>(&d);
        EXPECT_NE(w, nullptr);
        if (!w)
            return int(QDialog::Rejected);
        EXPECT_FALSE(w->isFullBody());
        w->show();
        ended = QTest::qWaitFor([w] { return w->ended(); }, 30000);
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(page->cmdPOP3(), Qt::LeftButton);
    EXPECT_TRUE(ended);
    EXPECT_EQ(dialogs.windows, QStringList{"frmDownloadPOP3"});
    EXPECT_EQ(
        db->scalar("SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = 'fan@example.com'", {beta})
            .toInt(),
        1);
    EXPECT_EQ(server.messageCount(), 1);  // kept on the server: the row's default
}

}  // namespace
