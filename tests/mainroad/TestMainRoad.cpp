// The main road of a mailing as a user walks it through the program's main window: a new list
// with its contacts, a message composed with a merge tag and a picture, the send page pointed at a
// real SMTP server with STARTTLS and a login, Send now, the run window to its end, then the
// history page. What is checked is what the server received (read back by an independent parser),
// what history.db holds and which run files the run left.
//
// Every page is made by the factory the program registers, in the order src/app/main.cpp registers
// them, and the engine is wired by the program's own EngineWiring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTabBar>
#include <QTreeView>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <QWebEngineView>
#include <QWebEnginePage>

#include <algorithm>
#include <functional>

#include "AdvancedSettings.h"
#include "ContactGrid.h"
#include "ContactGridColumns.h"
#include "ContactToolWindows.h"
#include "Database.h"
#include "DnsTestServer.h"
#include "EditorWebPage.h"
#include "EngineTestSupport.h"
#include "GridTableView.h"
#include "GroupingGrid.h"
#include "FieldNames.h"
#include "LanguagePaths.h"
#include "LazySqlModel.h"
#include "ListPickerPanel.h"
#include "MDIForm1.h"
#include "MailingsGrid.h"
#include "MailMessage.h"
#include "MessagePreview.h"
#include "frmMessageView.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "ProgramWiring.h"
#include "RecipientsModel.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "Typing.h"
#include "SecretBox.h"
#include "SendTexts.h"
#include "SendingEngine.h"
#include "WodQueue.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "SmtpTestServer.h"
#include "StoreGlobals.h"
#include "SubscriptionAddress.h"
#include "TestEnvironment.h"
#include "UserControl1.h"
#include "frmBlacklist_mdi.h"
#include "frmComponi_mdi.h"
#include "frmEditAddress.h"
#include "frmHistoryAddresses.h"
#include "frmHistory_mdi.h"
#include "frmImpostazioni_mdi.h"
#include "frmInviaSMTP.h"
#include "frmInvia_mdi.h"
#include "frmLists_mdi.h"
#include "frmLoadHistory.h"
#include "frmMsgBox.h"
#include "frmPOP3_mdi.h"
#include "modSendingBusy.h"

namespace {

QString key(const char* pageKey)
{
    return QString::fromLatin1(pageKey);
}

template <class Page> Page* page(const char* pageKey)
{
    return qobject_cast<Page*>(PageRegistry::instance().find(key(pageKey)));
}

// Typing as the keyboard does; letters outside ASCII come as key events with their text.
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

QByteArray pngBytes()
{
    QImage img(6, 6, QImage::Format_RGB32);
    img.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

class MainRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::setUserFolder(TestEnvironment::newFolder(QStringLiteral("settings")));
        Settings::setMachineFolder(TestEnvironment::newFolder(QStringLiteral("machine")));
        EngineTest::useBuiltInLanguage();
        folder = TestEnvironment::newFolder(QStringLiteral("data"));
        Schema::createFreshFolder(folder);
        ServerPath = folder;
        DbPassword.clear();
        SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/data/secret.key"));

        // STARTTLS that must happen before the login, and the login before any mail.
        serverOptions.starttls = true;
        serverOptions.requireTls = true;
        serverOptions.authRequired = true;

        // Every page and window of the program, wired by the function velmora2's main calls, once
        // per process as velmora2 wires them once per run.
        static const StartUp::Hooks wired = ProgramWiring::install();
        (void)wired;
        ShellHooks::hooks().endProgram = [] {};
        PageRegistry::instance().clear();

        // A run starts as its window first comes up, before the user's hand is on it: its end is
        // watched from the window's opening, and the engine is pointed at the test's exchanger
        // before it starts.
        dialogs.onOpen = [this](QDialog& w) {
            auto* run = qobject_cast<frmInviaSMTP*>(&w);
            if (!run)
                return;
            ended = false;
            QObject::connect(run, &frmInviaSMTP::runEnded, run, [this] { ended = true; });
            // Direct delivery reaches the test's exchanger on its own port instead of 25.
            if (directPort > 0)
                run->engine().queue().SetDirectDeliveryPort(directPort);
        };

        main = std::make_unique<MDIForm1>();
        main->MDIForm_Load();
        main->resize(1200, 900);
        main->show();
        QCoreApplication::sendPostedEvents();
        main->MDIForm_Activate();
        // Every work page is there, not only those the road passes through.
        for (const char* k : {Shell::PageKey::Welcome, Shell::PageKey::Componi, Shell::PageKey::Invia,
                 Shell::PageKey::Schedule, Shell::PageKey::History, Shell::PageKey::Ravenmark,
                 Shell::PageKey::Google, Shell::PageKey::Lists, Shell::PageKey::Blacklist,
                 Shell::PageKey::Importa, Shell::PageKey::Esporta, Shell::PageKey::POP3,
                 Shell::PageKey::Bounce, Shell::PageKey::Impostazioni, Shell::PageKey::Sicurezza,
                 Shell::PageKey::Avanzate})
            ASSERT_NE(PageRegistry::instance().find(key(k)), nullptr) << k;
    }

    void TearDown() override
    {
        // The composer keeps what it holds when the program ends, to offer it at the next start;
        // every test here starts as a first start.
        QString workFolder;
        if (auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi))
            workFolder = composer->workFolder();
        main.reset();
        if (!workFolder.isEmpty())
            QFile::remove(workFolder + QStringLiteral("~last.eml"));
        PageRegistry::instance().clear();
        Settings::setUserFolder(QString());
        Settings::setMachineFolder(QString());
        CurrentPageName.clear();
    }

    void select(const char* pageKey)
    {
        main->SelectKey(key(pageKey), false);
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(CurrentPageName, key(pageKey));
    }

    // The contacts page: the list toolbar's New, the name typed into the rename box, then each
    // contact through the contact toolbar's New and the contact dialog.
    void makeList(const QString& name)
    {
        select(Shell::PageKey::Lists);
        auto* lists = page<frmLists_mdi>(Shell::PageKey::Lists);
        ASSERT_NE(lists, nullptr) << "the contacts page is still a placeholder";
        QTest::mouseClick(lists->cmdListExecute()[0], Qt::LeftButton);
        QLineEdit* box = lists->txtRinominaLista();
        ASSERT_TRUE(box->isVisible());
        box->selectAll();
        typeText(box, name);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_FALSE(box->isVisible());
        ASSERT_EQ(lists->cboList()->currentText(), name);
    }

    void addContact(const QString& email, const QString& name)
    {
        auto* lists = page<frmLists_mdi>(Shell::PageKey::Lists);
        bool played = false;
        dialogs.onWindow = [&](QDialog& w) {
            auto* d = qobject_cast<frmEditAddress*>(&w);
            if (!d)
                return int(QDialog::Rejected);
            played = true;
            typeText(d->txtCampo[0], email);
            typeText(d->txtCampo[1], name);
            QTest::mouseClick(d->cmdSaveNames, Qt::LeftButton);
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(lists->cmdExecute()[0], Qt::LeftButton);
        dialogs.onWindow = nullptr;
        ASSERT_TRUE(played) << "the contact dialog did not open";
    }

    // A left click on the contact's row in the real grid.
    void clickContact(const QString& email)
    {
        auto* lists = page<frmLists_mdi>(Shell::PageKey::Lists);
        GroupingGrid* grid = lists->GridEX1()->grid();
        QTableView* table = grid->tableView();
        LazySqlModel* model = grid->model();
        const int column = model->modelColumnOf(ContactGridColumns::Email);
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->data(model->index(r, column)).toString() == email) {
                table->scrollTo(model->index(r, column));
                QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                    table->visualRect(model->index(r, column)).center());
                return;
            }
        }
        FAIL() << "no row for " << email.toStdString();
    }

    // A click on a tag button of the composer, then on the tag's item of the menu it opens.
    static void chooseTag(frmComponi_mdi* composer, const QString& button, const QString& tag)
    {
        auto* tagButton = composer->findChild<QToolButton*>(button);
        ASSERT_NE(tagButton, nullptr) << button.toStdString();
        QTest::mouseClick(tagButton, Qt::LeftButton);
        auto* tagMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(tagMenu, nullptr) << "the tag menu did not open";
        QAction* item = nullptr;
        QStringList items;
        for (QAction* a : tagMenu->actions()) {
            if (a->isVisible())
                items << a->text();
            if (a->isVisible() && a->text() == tag)
                item = a;
        }
        ASSERT_NE(item, nullptr) << "the tag menu offers " << items.join(' ').toStdString();
        QTest::mouseClick(tagMenu, Qt::LeftButton, Qt::NoModifier, tagMenu->actionGeometry(item).center());
    }

    // The user of Send now's notice and of the run window: the run starts once its window is
    // shown; at its end OK closes it. Bounded.
    int playRun(QDialog& w)
    {
        // Send now first shows its notice in the program's own box (with "do not show again"):
        // read and closed with OK.
        if (auto* box = qobject_cast<frmMsgBox*>(&w)) {
            notices << box->lblMsgVisible->text();
            w.show();
            QTest::mouseClick(box->cmdOK, Qt::LeftButton);
            return w.result();
        }
        auto* run = qobject_cast<frmInviaSMTP*>(&w);
        if (!run)
            return QDialog::Rejected;
        if (!ended) {
            QEventLoop loop;
            QObject::connect(run, &frmInviaSMTP::runEnded, &loop, &QEventLoop::quit);
            QObject::connect(&w, &QDialog::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        endStatus = run->lblStatus()->text();
        runLog = run->GetFullLog();
        if (auto* release = run->findChild<QLabel*>(QStringLiteral("lblRelease")))
            runRelease = release->text();
        if (ended && run->cmdOK()->isVisible() && run->cmdOK()->isEnabled())
            QTest::mouseClick(run->cmdOK(), Qt::LeftButton);
        if (w.isVisible())
            w.reject();
        return w.result();
    }

    static void typeInto(QLineEdit* box, const QString& text)
    {
        EXPECT_TRUE(box->isEnabled() && box->isVisible())
            << box->objectName().toStdString() << " cannot be reached";
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        typeText(box, text);
    }

    // The road from the contacts page to the end of the run: the list "Road News" with Ann, Zoë
    // and Carl (unsubscribed), the message, the send page pointed at `server`, Send now, the run
    // window played to its end and closed with OK.
    void walkTheRoad(bool compose = true)
    {
        ASSERT_TRUE(server.start(serverOptions)) << server.errorString().toStdString();
        // ---- the list and its contacts
        makeList(QStringLiteral("Road News"));
        addContact(QStringLiteral("ann@example.com"), QStringLiteral("Ann Arbor"));
        addContact(QStringLiteral("zoe@example.com"), zoe);
        addContact(QStringLiteral("carl@example.com"), QStringLiteral("Carl Gone"));
        clickContact(QStringLiteral("carl@example.com"));
        auto* lists = page<frmLists_mdi>(Shell::PageKey::Lists);
        QTest::mouseClick(lists->cmdExecute()[8], Qt::LeftButton);  // unsubscribe
        {
            auto db = vdb::Database::open(Store::listDbPath(folder));
            listId = db->scalar(QStringLiteral("SELECT ID FROM lists WHERE name = 'Road News'")).toLongLong();
            ASSERT_GT(listId, 0);
            EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {listId})
                          .toInt(),
                3);
            EXPECT_EQ(db->scalar(QStringLiteral("SELECT name FROM addresses WHERE email = 'zoe@example.com'"))
                          .toString(),
                zoe);
            EXPECT_EQ(
                db->scalar(QStringLiteral("SELECT active FROM addresses WHERE email = 'carl@example.com'"))
                    .toInt(),
                0);
        }
        ASSERT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.first().text.toStdString();

        if (compose) {
            ASSERT_NO_FATAL_FAILURE(composeTheMessage());
        }
        ASSERT_NO_FATAL_FAILURE(sendNow());
    }

    // The message: a picture in the HTML body loaded from a file, the merge tag typed.
    void composeTheMessage()
    {
        select(Shell::PageKey::Componi);
        auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
        ASSERT_NE(composer, nullptr);
        nameTag = Module1::FieldTags[1];
        ASSERT_FALSE(nameTag.isEmpty());
        const QString htmlFolder = TestEnvironment::newFolder(QStringLiteral("html"));
        {
            QFile pic(htmlFolder + QStringLiteral("/logo.png"));
            ASSERT_TRUE(pic.open(QIODevice::WriteOnly));
            pic.write(pngBytes());
            QFile html(htmlFolder + QStringLiteral("/news.html"));
            ASSERT_TRUE(html.open(QIODevice::WriteOnly));
            html.write(("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>Dear " + nameTag
                + ",</p><p><img src=\"logo.png\"></p><p>Our news.</p></body></html>")
                           .toUtf8());
        }
        ASSERT_TRUE(QTest::qWaitFor([composer] { return composer->HTMLEditor()->documentReady(); }, 20000));
        dialogs.files.enqueue(htmlFolder + QStringLiteral("/news.html"));
        composer->menuAction(QStringLiteral("mnuLoadBody"))->trigger();
        ASSERT_TRUE(dialogs.files.isEmpty()) << "the body's file was not asked for";
        ASSERT_TRUE(QTest::qWaitFor([composer] { return composer->HTMLEditor()->documentReady(); }, 20000));
        // The subject: words typed, then the name's tag chosen from the subject's tag menu.
        typeInto(composer->txtSubject(), QStringLiteral("News for "));
        chooseTag(composer, QStringLiteral("cmdTagSubject"), nameTag);
        ASSERT_EQ(composer->txtSubject()->text(), QStringLiteral("News for ") + nameTag);
        // The To line: the name's tag from the To line's tag menu, so each message names its reader.
        composer->txtTo()->clear();
        chooseTag(composer, QStringLiteral("cmdTagTo"), nameTag);
        ASSERT_EQ(composer->txtTo()->text(), nameTag);
        composer->txtAltBody()->setFocus();
        typeText(composer->txtAltBody(), QStringLiteral("Dear ") + nameTag + QStringLiteral(", our news."));
        ASSERT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.first().text.toStdString();
    }

    // The send page: the list, the server with STARTTLS and a login; Send now, the run window to
    // its end, OK.
    void sendNow()
    {
        select(Shell::PageKey::Invia);
        auto* send = page<frmInvia_mdi>(Shell::PageKey::Invia);
        ASSERT_NE(send, nullptr);
        const int listIndex = send->cboList()->findText(QStringLiteral("Road News"));
        ASSERT_GE(listIndex, 0);
        ASSERT_TRUE(Typing::pick(send->cboList(), listIndex));
        QTest::mouseClick(send->optRelay(RouteButton::Relay), Qt::LeftButton);
        // The sender is typed into its drop-down list of earlier senders.
        ASSERT_NE(send->cboMittente()->lineEdit(), nullptr);
        typeInto(send->cboMittente()->lineEdit(), QStringLiteral("news@example.com"));
        ASSERT_EQ(send->txtSMTP(SmtpBox::Sender)->text(), QStringLiteral("news@example.com"));
        typeInto(send->txtSMTP(SmtpBox::Server), QStringLiteral("localhost"));
        typeInto(send->txtSMTP(SmtpBox::Port), QString::number(server.port()));
        if (!send->chkSSL()->isChecked())
            QTest::mouseClick(send->chkSSL(), Qt::LeftButton);
        if (!send->chkAuth()->isChecked())
            QTest::mouseClick(send->chkAuth(), Qt::LeftButton);
        typeInto(send->txtSMTP(SmtpBox::UserName), QStringLiteral("tester"));
        typeInto(send->txtSMTP(SmtpBox::Password), QStringLiteral("s3cret"));
        // A failed message is tried once directly (the page's default): its exchanger is looked
        // up on the test's own DNS server, never on the system's resolver.
        ASSERT_TRUE(send->chkRetryDirect()->isChecked()) << "the page's default is to retry directly";
        ASSERT_TRUE(dns.isRunning() || dns.start()) << dns.errorString().toStdString();
        QTest::mouseClick(send->cmdTab(SendTab::Options), Qt::LeftButton);
        if (!send->chkDNS()->isChecked())
            QTest::mouseClick(send->chkDNS(), Qt::LeftButton);
        ASSERT_TRUE(send->chkDNS()->isChecked());
        typeInto(send->txtSMTP(SmtpBox::DnsServer), dns.address().toString());
        QTest::mouseClick(send->cmdTab(SendTab::Pace), Qt::LeftButton);

        // ---- Send now, the run window to its end, OK
        dialogs.onWindow = [this](QDialog& w) { return playRun(w); };
        QTest::mouseClick(send->cmdInvia(), Qt::LeftButton);
        if (!expectRun)
            return;
        EXPECT_EQ(notices.size(), 1);
        EXPECT_EQ(dialogs.windows.count(QStringLiteral("frmInviaSMTP")), 1)
            << dialogs.windows.join(' ').toStdString();
        EXPECT_TRUE(ended) << "the run did not end";
        EXPECT_FALSE(modSendingBusy::IsSendingBusy());
        for (const auto& m : dialogs.messages)
            ADD_FAILURE() << "unexpected box " << m.number << ": " << m.text.toStdString();
    }

    const QString zoe = QStringLiteral("Zo\u00eb \u0141\u00f3d\u017a");
    QString nameTag;
    qint64 listId = 0;
    bool ended = false;
    QString endStatus;  // what the run window says at its end
    QString runLog;  // the run window's whole log at its end
    QString runRelease;  // the version the run window's title bar shows
    int directPort = 0;  // the port of the test's mail exchanger, when there is one
    bool expectRun = true;  // sendNow checks the run that follows Send now
    DnsTestServer dns;
    QStringList notices;
    SmtpTestServer::Options serverOptions;
    QString folder;
    SmtpTestServer server;
    ScriptedDialogs dialogs;
    std::unique_ptr<MDIForm1> main;
};

TEST_F(MainRoad, ANewListAComposedMessageAndSendNowReachTheServerAndTheHistory)
{
    ASSERT_NO_FATAL_FAILURE(walkTheRoad());
    EXPECT_TRUE(endStatus.contains(QStringLiteral("Sent: 2 / 2."))) << endStatus.toStdString();
    // ---- what the server holds
    ASSERT_TRUE(server.waitForMessages(2, 5000)) << server.log().toStdString();
    QTest::qWait(200);
    const QList<QByteArray> received = server.messages();
    ASSERT_EQ(received.size(), 2);
    QStringList rcpts;
    QList<QByteArray> bodies;
    for (const QByteArray& r : received) {
        rcpts << QString::fromLatin1(SmtpTestServer::envelopeField(r, "X-Test-Rcpt-To"));
        EXPECT_EQ(SmtpTestServer::envelopeField(r, "X-Test-Mail-From"), QByteArray("news@example.com"));
        EXPECT_EQ(SmtpTestServer::envelopeField(r, "X-Test-Auth-User"), QByteArray("tester"));
        bodies << SmtpTestServer::body(r);
    }
    rcpts.sort();
    EXPECT_EQ(rcpts, QStringList({"ann@example.com", "zoe@example.com"}));
    const auto parsed = EngineTest::parseMessages(bodies);
    ASSERT_EQ(parsed.size(), 2u);
    for (const auto& p : parsed) {
        ASSERT_EQ(p.value("__to_addresses__").size(), 1) << p.value("to").join('|').toStdString();
        const QString to = p.value("__to_addresses__").first();
        const QString name = to == QLatin1String("ann@example.com") ? QStringLiteral("Ann Arbor") : zoe;
        EXPECT_EQ(p.value("subject"), QStringList{QStringLiteral("News for ") + name}) << to.toStdString();
        ASSERT_EQ(p.value("__html__").size(), 1) << to.toStdString();
        const QString html = p.value("__html__").first();
        EXPECT_TRUE(html.contains(QStringLiteral("Dear ") + name)) << html.toStdString();
        EXPECT_FALSE(html.contains(nameTag)) << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("cid:")))
            << "the picture is not an inline part: " << html.toStdString();
        ASSERT_EQ(p.value("__text__").size(), 1);
        EXPECT_TRUE(p.value("__text__")
                        .first()
                        .contains(QStringLiteral("Dear ") + name + QStringLiteral(", our news.")));
        EXPECT_EQ(p.value("from").size(), 1);
        EXPECT_EQ(p.value("__to_names__"), QStringList{name});
        EXPECT_EQ(p.value("message-id").size(), 1);
    }
    for (const QByteArray& b : bodies) {
        // Headers on the wire are 7-bit: the non-ASCII name travels encoded.
        const QByteArray head = b.left(b.indexOf("\r\n\r\n"));
        ASSERT_GT(head.size(), 0);
        EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char c) { return (unsigned char)c < 0x80; }))
            << head.constData();
        EXPECT_TRUE(b.contains("Content-Type: image/png")) << "no picture part";
        EXPECT_FALSE(b.contains("carl@example.com"));
    }

    // ---- the data: one complete mailing, its two recipients sent, the run files
    qint64 mailingId = 0;
    {
        auto db = vdb::Database::open(Store::historyDbPath(folder));
        ASSERT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM history_mailings")).toInt(), 1);
        mailingId = db->scalar(QStringLiteral("SELECT ID FROM history_mailings")).toLongLong();
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT complete FROM history_mailings")).toInt(), 1);
        EXPECT_EQ(
            db->scalar(QStringLiteral("SELECT listname FROM history_mailings")).toString(), "Road News");
    }
    const auto rows = EngineTest::historyRows(folder, mailingId);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& [email, outcome] : rows) {
        EXPECT_TRUE(email == "ann@example.com" || email == "zoe@example.com") << email.toStdString();
        EXPECT_EQ(outcome, 1) << email.toStdString() << " is not recorded as sent";
    }
    EXPECT_EQ(EngineTest::historyScalar(
                  folder, QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE sent = 1"))
                  .toInt(),
        2);
    const QString runBase = folder + QStringLiteral("/history/%1").arg(mailingId);
    // The base message keeps its tags; every confirmed address is listed once; the log is there;
    // a complete mailing has no progress file.
    const auto storedMessage =
        EngineTest::parseMessage(EngineTest::readFile(runBase + QStringLiteral(".eml")));
    EXPECT_EQ(storedMessage.value("subject"), QStringList{QStringLiteral("News for ") + nameTag});
    QStringList confirmed = QString::fromUtf8(EngineTest::readFile(runBase + QStringLiteral(".txt")))
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    confirmed.sort();
    EXPECT_EQ(confirmed, QStringList({"ann@example.com", "zoe@example.com"}));
    EXPECT_TRUE(EngineTest::readFile(runBase + QStringLiteral(".txt")).endsWith("\r\n"));
    EXPECT_FALSE(EngineTest::readFile(runBase + QStringLiteral(".log")).isEmpty());
    EXPECT_FALSE(QFile::exists(runBase + QStringLiteral(".prg")));

    // ---- the history page: the mailing complete, its recipients in green
    dialogs.messages.clear();
    select(Shell::PageKey::History);
    auto* history = page<frmHistory_mdi>(Shell::PageKey::History);
    ASSERT_NE(history, nullptr);
    LazySqlModel* model = history->GridEX1()->model();
    ASSERT_TRUE(QTest::qWaitFor([model] { return model->isComplete() && model->rowCount() == 1; }, 5000));
    struct Recipient
    {
        QString email;
        int sent;
        QColor colour;
    };
    QList<Recipient> recipients;
    dialogs.onWindow = [&](QDialog& w) -> int {
        auto* win = qobject_cast<frmHistoryAddresses*>(&w);
        if (!win)
            return QDialog::Rejected;
        win->show();
        RecipientsModel* m = win->model();
        EXPECT_TRUE(QTest::qWaitFor([m] { return m->isComplete(); }, 5000));
        for (int r = 0; r < m->rowCount(); ++r)
            recipients.append({m->data(m->index(r, 0)).toString(), m->data(m->index(r, 1)).toInt(),
                m->data(m->index(r, 0), Qt::ForegroundRole).value<QBrush>().color()});
        return QDialog::Rejected;
    };
    QTest::mouseClick(history->button(QStringLiteral("cmdIndirizzi")), Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_EQ(recipients.size(), 2);
    QStringList emails;
    for (const auto& r : recipients) {
        emails << r.email;
        EXPECT_EQ(r.sent, 1);
        EXPECT_EQ(r.colour, QColor(0, 128, 0)) << r.email.toStdString();
    }
    emails.sort();
    EXPECT_EQ(emails, QStringList({"ann@example.com", "zoe@example.com"}));
    // A complete mailing is not offered for completion.
    QTest::mouseClick(history->button(QStringLiteral("cmdCompleta")), Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().number, 40);

    // ---- the contacts page's history of a contact: the mailing reached Zoë, not Carl
    select(Shell::PageKey::Lists);
    auto* lists = page<frmLists_mdi>(Shell::PageKey::Lists);
    QMap<QString, int> mailingsOf;
    for (const QString& email : {QStringLiteral("zoe@example.com"), QStringLiteral("carl@example.com")}) {
        dialogs.onWindow = [&](QDialog& w) -> int {
            auto* picker = qobject_cast<frmLoadHistory*>(&w);
            if (!picker)
                return QDialog::Rejected;
            w.show();
            LazySqlModel* m = picker->GridEX1()->model();
            EXPECT_TRUE(QTest::qWaitFor([m] { return m->isComplete(); }, 5000));
            mailingsOf[email] = m->rowCount();
            return QDialog::Rejected;
        };
        clickContact(email);
        QTest::mouseClick(lists->cmdExecute()[12], Qt::LeftButton);
    }
    EXPECT_EQ(mailingsOf.value("zoe@example.com", -1), 1);
    EXPECT_EQ(mailingsOf.value("carl@example.com", -1), 0);

    // ---- the composer's past mailing: picked with OK, the sent message comes back with its tags
    select(Shell::PageKey::Componi);
    auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
    composer->txtSubject()->clear();
    dialogs.onWindow = [&](QDialog& w) -> int {
        auto* picker = qobject_cast<frmLoadHistory*>(&w);
        if (!picker)
            return QDialog::Rejected;
        w.show();
        LazySqlModel* m = picker->GridEX1()->model();
        EXPECT_TRUE(QTest::qWaitFor([m] { return m->isComplete() && m->rowCount() == 1; }, 5000));
        QTest::mouseClick(picker->cmdOK(), Qt::LeftButton);
        return w.result();
    };
    composer->menuAction(QStringLiteral("mnuLoadHistory"))->trigger();
    EXPECT_EQ(composer->txtSubject()->text(), QStringLiteral("News for ") + nameTag);
    EXPECT_EQ(composer->txtTo()->text(), nameTag);
    EXPECT_EQ(dialogs.messages.size(), 1) << dialogs.messages.last().text.toStdString();
}

}  // namespace

namespace {

// The same road against a server that refuses every message for now (4xx) at the end of its
// data, and a direct retry that finds no exchanger: nothing may be reported sent; the recipients
// stay open for a later completion, the mailing incomplete, and the history shows both as not
// reached.
TEST_F(MainRoad, MessagesTheServerRefusesAreNeverReportedSentAndTheCompletionSendsThemLater)
{
    serverOptions.rejectData = 451;
    ASSERT_NO_FATAL_FAILURE(walkTheRoad());
    EXPECT_TRUE(endStatus.contains(QStringLiteral("Sent: 0 / 2."))) << endStatus.toStdString();
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_EQ(server.eventCount(QStringLiteral("RCPT")), 2) << server.events().join('\n').toStdString();

    const qint64 mailingId =
        EngineTest::historyScalar(folder, QStringLiteral("SELECT MAX(ID) FROM history_mailings"))
            .toLongLong();
    ASSERT_GT(mailingId, 0);
    const auto rows = EngineTest::historyRows(folder, mailingId);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& [email, outcome] : rows)
        EXPECT_EQ(outcome, int(Schema::OutcomePending)) << email.toStdString();
    EXPECT_EQ(
        EngineTest::historyScalar(folder, QStringLiteral("SELECT complete FROM history_mailings")).toInt(),
        0);
    EXPECT_EQ(EngineTest::historyScalar(
                  folder, QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE sent = 1"))
                  .toInt(),
        0);
    const QString runBase = folder + QStringLiteral("/history/%1").arg(mailingId);
    EXPECT_TRUE(EngineTest::readFile(runBase + QStringLiteral(".txt")).isEmpty());

    dialogs.messages.clear();
    select(Shell::PageKey::History);
    auto* history = page<frmHistory_mdi>(Shell::PageKey::History);
    ASSERT_NE(history, nullptr);
    LazySqlModel* model = history->GridEX1()->model();
    ASSERT_TRUE(QTest::qWaitFor([model] { return model->isComplete() && model->rowCount() == 1; }, 5000));
    QList<QColor> colours;
    dialogs.onWindow = [&](QDialog& w) -> int {
        auto* win = qobject_cast<frmHistoryAddresses*>(&w);
        if (!win)
            return QDialog::Rejected;
        win->show();
        RecipientsModel* m = win->model();
        EXPECT_TRUE(QTest::qWaitFor([m] { return m->isComplete(); }, 5000));
        for (int r = 0; r < m->rowCount(); ++r) {
            EXPECT_EQ(m->data(m->index(r, 1)).toInt(), 0);
            colours << m->data(m->index(r, 0), Qt::ForegroundRole).value<QBrush>().color();
        }
        return QDialog::Rejected;
    };
    QTest::mouseClick(history->button(QStringLiteral("cmdIndirizzi")), Qt::LeftButton);
    EXPECT_EQ(colours, QList<QColor>({QColor(255, 0, 0), QColor(255, 0, 0)}));

    // The server takes mail again (on a new port, typed into the send page); the history page's
    // completion, confirmed, sends to both through the run window and completes the mailing.
    server.stop();
    serverOptions.rejectData = 0;
    ASSERT_TRUE(server.start(serverOptions)) << server.errorString().toStdString();
    select(Shell::PageKey::Invia);
    auto* send = page<frmInvia_mdi>(Shell::PageKey::Invia);
    typeInto(send->txtSMTP(SmtpBox::Port), QString::number(server.port()));
    select(Shell::PageKey::History);
    ASSERT_TRUE(QTest::qWaitFor([model] { return model->isComplete() && model->rowCount() == 1; }, 5000));
    ended = false;
    dialogs.onWindow = [this](QDialog& w) { return playRun(w); };
    dialogs.messages.clear();
    dialogs.buttons.enqueue(QMessageBox::Ok);
    QTest::mouseClick(history->button(QStringLiteral("cmdCompleta")), Qt::LeftButton);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.first().number, 41);
    QStringList said;
    for (const auto& m : dialogs.messages)
        said << QString::number(m.number) + QStringLiteral(": ") + m.text;
    EXPECT_TRUE(endStatus.contains(QStringLiteral("Sent: 2 / 2."))) << endStatus.toStdString();
    EXPECT_TRUE(ended) << "the completion did not run; boxes: " << said.join(" / ").toStdString()
                       << "; windows: " << dialogs.windows.join(' ').toStdString();
    ASSERT_TRUE(server.waitForMessages(2, 5000)) << server.log().toStdString();
    QStringList rcpts;
    QList<QByteArray> bodies;
    for (const QByteArray& r : server.messages()) {
        rcpts << QString::fromLatin1(SmtpTestServer::envelopeField(r, "X-Test-Rcpt-To"));
        bodies << SmtpTestServer::body(r);
    }
    rcpts.sort();
    EXPECT_EQ(rcpts, QStringList({"ann@example.com", "zoe@example.com"}));
    for (const auto& p : EngineTest::parseMessages(bodies)) {
        const QString to = p.value("__to_addresses__").value(0);
        EXPECT_EQ(p.value("subject"),
            QStringList{QStringLiteral("News for ")
                + (to == QLatin1String("ann@example.com") ? QStringLiteral("Ann Arbor") : zoe)});
    }
    for (const auto& [email, outcome] : EngineTest::historyRows(folder, mailingId))
        EXPECT_EQ(outcome, int(Schema::OutcomeSent)) << email.toStdString();
    EXPECT_EQ(
        EngineTest::historyScalar(folder, QStringLiteral("SELECT complete FROM history_mailings")).toInt(),
        1);
    QStringList confirmed = QString::fromUtf8(EngineTest::readFile(runBase + QStringLiteral(".txt")))
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    confirmed.sort();
    EXPECT_EQ(confirmed, QStringList({"ann@example.com", "zoe@example.com"}));
}

}  // namespace

namespace {

// Every caption the user can see, on every page of the program: none is left as the text id it
// was made with ("#218", ":116").
TEST_F(MainRoad, EveryPageShowsItsCaptionsAsTexts)
{
    const QRegularExpression textId(QStringLiteral("(?<![\\w#])[#:][0-9]+(?![\\w#])"));
    QStringList found;
    auto check = [&](const QString& where, const QString& text) {
        if (textId.match(text).hasMatch())
            found << where + QStringLiteral(" \"") + text + QLatin1Char('"');
    };
    const char* const keys[] = {Shell::PageKey::Welcome, Shell::PageKey::Componi, Shell::PageKey::Invia,
        Shell::PageKey::Schedule, Shell::PageKey::History, Shell::PageKey::Ravenmark, Shell::PageKey::Google,
        Shell::PageKey::Lists, Shell::PageKey::Blacklist, Shell::PageKey::Importa, Shell::PageKey::Esporta,
        Shell::PageKey::POP3, Shell::PageKey::Bounce, Shell::PageKey::Impostazioni, Shell::PageKey::Sicurezza,
        Shell::PageKey::Avanzate};
    for (const char* k : keys) {
        main->SelectKey(key(k), false);
        QCoreApplication::sendPostedEvents();
        const QString page = QString::fromLatin1(k);
        check(page + QStringLiteral(" title"), main->windowTitle());
        for (QWidget* w : main->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            const QString where = page + QLatin1Char(' ') + w->objectName();
            if (auto* l = qobject_cast<QLabel*>(w))
                check(where, l->text());
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                check(where, b->text());
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                check(where, g->title());
            else if (auto* t = qobject_cast<QTabBar*>(w)) {
                for (int i = 0; i < t->count(); ++i)
                    check(where, t->tabText(i));
            } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
                QAbstractItemModel* m = v->model();
                auto* table = qobject_cast<QTableView*>(v);
                auto* tree = qobject_cast<QTreeView*>(v);
                QHeaderView* header = table ? table->horizontalHeader() : tree ? tree->header() : nullptr;
                if (!m || !header || !header->isVisible())
                    continue;
                for (int c = 0; c < m->columnCount(); ++c) {
                    if (!header->isSectionHidden(c))
                        check(where + QStringLiteral(" column"), m->headerData(c, Qt::Horizontal).toString());
                }
            }
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral("\n")).toStdString();
}

// The composer's preview for a contact, on a desktop without a program for message files, shows
// the merged message in the program's own viewer instead of nothing.
TEST_F(MainRoad, ThePreviewWithoutADesktopViewerShowsTheProgramsOwnViewer)
{
    select(Shell::PageKey::Componi);
    auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
    ASSERT_NE(composer, nullptr);
    typeInto(composer->txtSubject(), QStringLiteral("Previewed subject"));
    composer->HTMLEditor()->setHTML("<html><body><p>The previewed body</p></body></html>");
    composer->txtAltBody()->setFocus();
    composer->txtAltBody()->selectAll();
    typeText(composer->txtAltBody(), QStringLiteral("The previewed text"));
    MessagePreview::setDesktopHandlerQuery([] { return false; });
    QString subject, text;
    dialogs.onWindow = [&](QDialog& w) {
        if (auto* viewer = qobject_cast<frmMessageView*>(&w)) {
            subject = viewer->shownSubject();
            text = viewer->shownText();
        }
        return int(QDialog::Accepted);
    };
    auto* preview = composer->findChild<QToolButton*>(QStringLiteral("cmdPreview"));
    ASSERT_NE(preview, nullptr);
    preview->click();
    MessagePreview::setDesktopHandlerQuery(nullptr);
    dialogs.onWindow = nullptr;
    ASSERT_TRUE(dialogs.windows.contains(QStringLiteral("frmMessageView")))
        << dialogs.windows.join(' ').toStdString();
    EXPECT_EQ(subject, QStringLiteral("Previewed subject"));
    EXPECT_TRUE(text.contains(QStringLiteral("The previewed text"))) << text.toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The spam check scores the message as the run would send it: in Base64 when the send page's
// encoding says so, in quoted-printable otherwise; the composer's own message keeps its encodings.
TEST_F(MainRoad, TheSpamChecksMessageTakesTheSendPagesEncoding)
{
    select(Shell::PageKey::Componi);
    auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
    ASSERT_NE(composer, nullptr);
    typeInto(composer->txtSubject(), QStringLiteral("Encoded"));
    composer->HTMLEditor()->setHTML("<html><body><p>The body \xc3\xa9t\xc3\xa9</p></body></html>");
    composer->txtAltBody()->setFocus();
    composer->txtAltBody()->selectAll();
    typeText(composer->txtAltBody(), QStringLiteral("The plain text"));
    select(Shell::PageKey::Invia);
    auto* send = page<frmInvia_mdi>(Shell::PageKey::Invia);
    ASSERT_NE(send, nullptr);
    ASSERT_GE(send->cboEncoding()->count(), 2);
    // The encoding is on the page's second tab.
    QTest::mouseClick(send->cmdTab(SendTab::Options), Qt::LeftButton);
    for (const int index : {1, 0}) {
        ASSERT_TRUE(Typing::pick(send->cboEncoding(), index)) << index;
        const QString path = composer->MessagePath2();
        ASSERT_FALSE(path.isEmpty());
        MailMessage m;
        ASSERT_TRUE(m.loadFromFile(path));
        const MailMessage::TransferEncoding want =
            index == 1 ? MailMessage::Base64 : MailMessage::QuotedPrintable;
        EXPECT_EQ(m.bodyEncoding(), want) << index;
        EXPECT_EQ(m.altBodyEncoding(), want) << index;
        EXPECT_EQ(m.altBodyText().trimmed(), QStringLiteral("The plain text"));
        // The run's own message file is left to the engine's choice.
        EXPECT_EQ(composer->message().bodyEncoding(), MailMessage::QuotedPrintable) << index;
    }
}

}  // namespace

namespace {

// What the direct retry of the page's default settings meets after the relay refused Zoë for good.
struct DirectRoute
{
    const char* name;
    bool exchanger;  // the recipients' domain has a mail exchanger
    int exchangerRcpt;  // its answer to Zoë's RCPT (0: it takes her message)
};

void PrintTo(const DirectRoute& route, std::ostream* os)
{
    *os << route.name;
}

class MainRoadRefusal : public MainRoad, public ::testing::WithParamInterface<DirectRoute>
{
};

// The relay refuses one recipient with a 550 under the send page's default settings, so the
// message is tried once more directly. The recipient's outcome keeps the most telling answer of
// both routes: the relay's permanent refusal (with its reply, in history.db, the run window and
// the recipients window) unless the direct route refused it too (its reply then) or delivered it.
// The mailing is complete either way, with nothing left for a completion.
TEST_P(MainRoadRefusal, APermanentRefusalKeepsItsReplyWhateverTheDirectRetryMeets)
{
    const DirectRoute route = GetParam();
    const QString relayReply = QStringLiteral("5.1.1 the relay knows no Zoe");
    const QString exchangerReply = QStringLiteral("5.7.1 the exchanger turns Zoe away");
    serverOptions.rcptCodes.insert(QStringLiteral("zoe@example.com"), 550);
    serverOptions.refusalText = relayReply;
    SmtpTestServer exchanger;
    if (route.exchanger) {
        SmtpTestServer::Options mx;
        mx.authRequired = false;
        if (route.exchangerRcpt != 0)
            mx.rcptCodes.insert(QStringLiteral("zoe@example.com"), route.exchangerRcpt);
        mx.refusalText = exchangerReply;
        ASSERT_TRUE(exchanger.start(mx)) << exchanger.errorString().toStdString();
        dns.addMx(QStringLiteral("example.com"), 10, QStringLiteral("mx.example.com"));
        dns.addA(QStringLiteral("mx.example.com"), QStringLiteral("127.0.0.1"));
        directPort = exchanger.port();
    }
    ASSERT_NO_FATAL_FAILURE(walkTheRoad());

    // ---- what the servers received
    ASSERT_TRUE(server.waitForMessages(1, 5000)) << server.log().toStdString();
    ASSERT_EQ(server.messageCount(), 1);
    EXPECT_EQ(SmtpTestServer::envelopeField(server.messages().first(), "X-Test-Rcpt-To"),
        QByteArray("ann@example.com"));
    EXPECT_EQ(server.eventCount(QStringLiteral("RCPT zoe@example.com")), 1)
        << server.events().join('\n').toStdString();
    const bool delivered = route.exchanger && route.exchangerRcpt == 0;
    if (route.exchanger) {
        EXPECT_EQ(exchanger.eventCount(QStringLiteral("RCPT zoe@example.com")), 1)
            << exchanger.events().join('\n').toStdString();
        if (delivered) {
            ASSERT_TRUE(exchanger.waitForMessages(1, 5000));
            EXPECT_EQ(SmtpTestServer::envelopeField(exchanger.messages().first(), "X-Test-Rcpt-To"),
                QByteArray("zoe@example.com"));
        }
        EXPECT_EQ(exchanger.eventCount(QStringLiteral("RCPT ann@example.com")), 0);
    }

    // ---- what history.db says
    const qint64 mailingId =
        EngineTest::historyScalar(folder, QStringLiteral("SELECT MAX(ID) FROM history_mailings"))
            .toLongLong();
    ASSERT_GT(mailingId, 0);
    QMap<QString, int> outcomes;
    for (const auto& [email, outcome] : EngineTest::historyRows(folder, mailingId))
        outcomes.insert(email, outcome);
    EXPECT_EQ(outcomes.value(QStringLiteral("ann@example.com"), -1), int(Schema::OutcomeSent));
    EXPECT_EQ(outcomes.value(QStringLiteral("zoe@example.com"), -1),
        int(delivered ? Schema::OutcomeSent : Schema::OutcomeFailed));
    const QString reason = EngineTest::historyScalar(folder,
        QStringLiteral(
            "SELECT reason FROM history_addresses WHERE IDmailing = ? AND email = 'zoe@example.com'"),
        {mailingId})
                               .toString();
    const QString expectedReply = route.exchanger ? exchangerReply : relayReply;
    if (!delivered) {
        EXPECT_TRUE(reason.contains(expectedReply)) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QStringLiteral("550"))) << reason.toStdString();
        EXPECT_EQ(EngineTest::historyScalar(folder,
                      QStringLiteral("SELECT sent FROM history_addresses WHERE email = 'zoe@example.com'"))
                      .toInt(),
            0);
        // ---- the run window said why
        EXPECT_TRUE(runLog.contains(QStringLiteral("zoe@example.com: ")) && runLog.contains(expectedReply))
            << runLog.toStdString();
    }
    EXPECT_EQ(EngineTest::historyScalar(
                  folder, QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"), {mailingId})
                  .toInt(),
        1);

    // ---- the run window's title bar shows the program's version, as the main window's header does
    QString mainRelease;
    for (QLabel* l : main->findChildren<QLabel*>(QStringLiteral("lblRelease"))) {
        if (l->window() == main.get())
            mainRelease = l->text();
    }
    EXPECT_FALSE(mainRelease.isEmpty());
    EXPECT_EQ(runRelease, mainRelease);

    // ---- the recipients window shows the reply beside the refused address
    select(Shell::PageKey::History);
    auto* history = page<frmHistory_mdi>(Shell::PageKey::History);
    ASSERT_NE(history, nullptr);
    LazySqlModel* model = history->GridEX1()->model();
    ASSERT_TRUE(QTest::qWaitFor([model] { return model->isComplete() && model->rowCount() == 1; }, 5000));
    QMap<QString, QString> shown;
    dialogs.onWindow = [&](QDialog& w) -> int {
        auto* win = qobject_cast<frmHistoryAddresses*>(&w);
        if (!win)
            return QDialog::Rejected;
        win->show();
        RecipientsModel* m = win->model();
        EXPECT_TRUE(QTest::qWaitFor([m] { return m->isComplete(); }, 5000));
        for (int r = 0; r < m->rowCount(); ++r)
            shown.insert(
                m->data(m->index(r, 0)).toString(), m->data(m->index(r, 0), Qt::ToolTipRole).toString());
        return QDialog::Rejected;
    };
    dialogs.messages.clear();
    QTest::mouseClick(history->button(QStringLiteral("cmdIndirizzi")), Qt::LeftButton);
    ASSERT_TRUE(shown.contains(QStringLiteral("zoe@example.com")))
        << QStringList(shown.keys()).join(' ').toStdString();
    if (!delivered) {
        EXPECT_TRUE(shown.value(QStringLiteral("zoe@example.com")).contains(expectedReply))
            << shown.value(QStringLiteral("zoe@example.com")).toStdString();
    }
    // Nothing is left to complete.
    QTest::mouseClick(history->button(QStringLiteral("cmdCompleta")), Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().number, 40);
}

INSTANTIATE_TEST_SUITE_P(DefaultSettings, MainRoadRefusal,
    ::testing::Values(DirectRoute{"NoExchanger", false, 0}, DirectRoute{"ExchangerRefuses", true, 550},
        DirectRoute{"ExchangerAccepts", true, 0}),
    [](const ::testing::TestParamInfo<DirectRoute>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Send now on a start where the composer was never opened: the message has neither a subject nor
// any text. The run asks first; No sends nothing and records no mailing, Yes sends as asked.
TEST_F(MainRoad, SendNowWithAMessageThatSaysNothingAsksBeforeAnythingIsSent)
{
    expectRun = false;
    dialogs.buttons.enqueue(QMessageBox::No);
    ASSERT_NO_FATAL_FAILURE(walkTheRoad(false));
    QList<int> asked;
    for (const auto& m : dialogs.messages)
        asked << m.number;
    EXPECT_EQ(asked, QList<int>{SendTexts::EmptyMessage});
    EXPECT_EQ(dialogs.messages.value(0).icon, DialogService::Icon::Question);
    EXPECT_FALSE(ended);
    EXPECT_EQ(dialogs.windows.count(QStringLiteral("frmInviaSMTP")), 0)
        << dialogs.windows.join(' ').toStdString();
    QTest::qWait(300);
    EXPECT_EQ(server.eventCount(QStringLiteral("MAIL")), 0) << server.events().join('\n').toStdString();
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_EQ(
        EngineTest::historyScalar(folder, QStringLiteral("SELECT COUNT(*) FROM history_mailings")).toInt(),
        0);
    EXPECT_FALSE(modSendingBusy::IsSendingBusy());

    // Asked again, the user wants it sent after all.
    dialogs.messages.clear();
    dialogs.buttons.enqueue(QMessageBox::Yes);
    auto* send = page<frmInvia_mdi>(Shell::PageKey::Invia);
    dialogs.onWindow = [this](QDialog& w) { return playRun(w); };
    QTest::mouseClick(send->cmdInvia(), Qt::LeftButton);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.first().number, SendTexts::EmptyMessage);
    EXPECT_TRUE(ended) << endStatus.toStdString() << "\n" << runLog.toStdString();
    ASSERT_TRUE(server.waitForMessages(2, 5000)) << server.log().toStdString();
    const qint64 mailingId =
        EngineTest::historyScalar(folder, QStringLiteral("SELECT MAX(ID) FROM history_mailings"))
            .toLongLong();
    for (const auto& [email, outcome] : EngineTest::historyRows(folder, mailingId))
        EXPECT_EQ(outcome, int(Schema::OutcomeSent)) << email.toStdString();
}

}  // namespace

namespace {

// The page keys (Alt and a digit) switch pages from every control of the composer: after a click
// on one of its buttons (which take no focus: the key goes where the focus then is), from its
// boxes and from the editor.
TEST_F(MainRoad, PageKeysSwitchPagesFromEveryControlOfTheComposer)
{
    select(Shell::PageKey::Componi);
    auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([composer] { return composer->HTMLEditor()->documentReady(); }, 20000));
    composer->HTMLEditor()->setHTML("<html><body><p>Some news</p></body></html>");
    const struct
    {
        Qt::Key key;
        const char* page;
    } keys[] = {{Qt::Key_3, Shell::PageKey::Invia}, {Qt::Key_4, Shell::PageKey::History}};
    QStringList missed;
    auto tryFrom = [&](const QString& name, const std::function<void()>& act) {
        for (const auto& k : keys) {
            select(Shell::PageKey::Componi);
            QApplication::setActiveWindow(main.get());
            act();
            QCoreApplication::sendPostedEvents();
            // The key goes where the platform sends it: the focus widget, else the active window.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : main.get();
            const QString at = target->objectName() + QStringLiteral(" (")
                + QString::fromLatin1(target->metaObject()->className()) + QChar(')');
            QTest::keyClick(target, k.key, Qt::AltModifier);
            QCoreApplication::sendPostedEvents();
            if (CurrentPageName != QString::fromLatin1(k.page))
                missed << name + QStringLiteral(", key at ") + at + QStringLiteral(": Alt+")
                        + QKeySequence(k.key).toString() + QStringLiteral(" left ") + CurrentPageName;
        }
    };
    for (QToolButton* b : composer->findChildren<QToolButton*>()) {
        const QString name = b->objectName();
        // The buttons that open no window or menu of their own.
        if (name != QLatin1String("cmdTextFromHTML") && name != QLatin1String("cmdHideAltBody")
            && name != QLatin1String("cmdShowAltBody"))
            continue;
        tryFrom(QStringLiteral("a click on ") + name, [b] {
            if (b->isVisible())
                QTest::mouseClick(b, Qt::LeftButton);
        });
    }
    tryFrom(QStringLiteral("txtSubject"),
        [composer] { QTest::mouseClick(composer->txtSubject(), Qt::LeftButton); });
    tryFrom(QStringLiteral("txtTo"), [composer] { QTest::mouseClick(composer->txtTo(), Qt::LeftButton); });
    tryFrom(QStringLiteral("txtAltBody"), [composer] {
        if (composer->txtAltBody()->isVisible())
            QTest::mouseClick(composer->txtAltBody()->viewport(), Qt::LeftButton);
    });
    EXPECT_TRUE(missed.isEmpty()) << missed.join('\n').toStdString();
}

}  // namespace

namespace {

// A list as the user makes it, with what the program gave it and what the user typed for it.
struct MadeList
{
    QString name;
    QString code;  // made by the program with the list
    QString subscriptionAddress;
    QStringList contacts;
};

// Where the user picks the list before the preview, and whether the pages' pickers are kept in
// step (Shift+Ctrl+S).
struct PickCase
{
    const char* name;
    const char* pickOn;
    bool inStep;
};

void PrintTo(const PickCase& c, std::ostream* os)
{
    *os << c.name;
}

// What the program's own viewer shows of the previewed message.
struct Shown
{
    bool opened = false;
    bool html = false;
    QString subject;
    QString page;  // the text of the HTML page as the viewer's browser holds it
    bool pageRead = false;
    QString text;  // the plain-text tab
};

// The composer's preview of a message written with the list's merge tags: two lists with their
// contacts and their subscription addresses typed on the subscription requests page, the field
// page's sample values, a subject and bodies typed with the list's, the contact's and the address
// tags, a list picked on one page, the preview opened with the composer's button. What is checked
// is what the program's own viewer shows: its subject, its page and its plain text carry the list
// the send page holds (the one the mailing would go to), and follow it when another list is
// picked.
class MainRoadPreview : public MainRoad, public ::testing::WithParamInterface<PickCase>
{
protected:
    void SetUp() override
    {
        SynchroListsFlag = false;
        CurrentListID = 0;
        MainRoad::SetUp();
        // The desktop here has no program for message files: the preview opens the program's
        // own viewer, whose texts the test reads.
        MessagePreview::setDesktopHandlerQuery([] { return false; });
    }
    void TearDown() override
    {
        MessagePreview::setDesktopHandlerQuery(nullptr);
        MainRoad::TearDown();
        SynchroListsFlag = false;
        CurrentListID = 0;
    }

    // A new list on the contacts page with its contacts, each through the contact dialog; the code
    // the program gave it is read from list.db.
    void makeList(MadeList& list)
    {
        ASSERT_NO_FATAL_FAILURE(MainRoad::makeList(list.name));
        for (const QString& email : std::as_const(list.contacts))
            ASSERT_NO_FATAL_FAILURE(addContact(email, email.section(QLatin1Char('@'), 0, 0)));
        auto db = vdb::Database::open(Store::listDbPath(folder));
        const qint64 id =
            db->scalar(QStringLiteral("SELECT ID FROM lists WHERE name = ?"), {list.name}).toLongLong();
        ASSERT_GT(id, 0);
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {id}).toInt(),
            list.contacts.size());
        list.code = db->scalar(QStringLiteral("SELECT code FROM lists WHERE ID = ?"), {id}).toString();
        ASSERT_FALSE(list.code.isEmpty());
        listIds.insert(list.name, id);
    }

    QComboBox* pickerOf(const char* pageKey)
    {
        if (key(pageKey) == key(Shell::PageKey::Invia))
            return page<frmInvia_mdi>(pageKey)->cboList();
        if (key(pageKey) == key(Shell::PageKey::Lists))
            return page<frmLists_mdi>(pageKey)->cboList();
        return page<frmPOP3_mdi>(pageKey)->picker()->cboList();
    }

    // The page shown, its list picker opened with a click and the list's entry clicked.
    void pickList(const char* pageKey, const QString& name)
    {
        ASSERT_NO_FATAL_FAILURE(select(pageKey));
        QComboBox* box = pickerOf(pageKey);
        const int index = box->findText(name);
        ASSERT_GE(index, 0) << pageKey << " offers no " << name.toStdString();
        ASSERT_TRUE(Typing::pick(box, index)) << pageKey << ": " << name.toStdString();
        ASSERT_EQ(box->currentText().toStdString(), name.toStdString()) << pageKey;
    }

    // The subscription requests page: the list picked, its mailbox's address typed.
    void typeSubscriptionAddress(const MadeList& list)
    {
        ASSERT_NO_FATAL_FAILURE(pickList(Shell::PageKey::POP3, list.name));
        auto* requests = page<frmPOP3_mdi>(Shell::PageKey::POP3);
        Typing::retype(requests->txtPOP3(0), list.subscriptionAddress);
        // The address is the list's once the user leaves the box.
        QTest::keyClick(requests->txtPOP3(0), Qt::Key_Tab);
        EXPECT_EQ(Store::subscriptionAddress(listIds.value(list.name)).toStdString(),
            list.subscriptionAddress.toStdString());
    }

    // The composer's Preview button; the viewer that opens is read as the user reads it, its page
    // once the browser has shown the message.
    Shown preview()
    {
        Shown shown;
        auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
        dialogs.onWindow = [&](QDialog& w) {
            auto* viewer = qobject_cast<frmMessageView*>(&w);
            if (!viewer)
                return int(QDialog::Rejected);
            shown.opened = true;
            w.show();
            shown.subject = viewer->shownSubject();
            shown.text = viewer->shownText();
            shown.html = viewer->showsHtml();
            if (QWebEnginePage* p = viewer->htmlPage()) {
                // Read again until the browser has the message's text (the page loads after the
                // viewer opens).
                shown.pageRead = QTest::qWaitFor(
                    [&] {
                        auto got = std::make_shared<std::pair<bool, QString>>(false, QString());
                        p->toPlainText([got](const QString& t) { *got = {true, t}; });
                        if (!QTest::qWaitFor([got] { return got->first; }, 5000))
                            return false;
                        shown.page = got->second;
                        return shown.page.contains(QStringLiteral("Dear"));
                    },
                    20000);
            }
            return int(QDialog::Accepted);
        };
        auto* button = composer->findChild<QToolButton*>(QStringLiteral("cmdPreview"));
        EXPECT_NE(button, nullptr);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        dialogs.onWindow = nullptr;
        return shown;
    }

    QMap<QString, qint64> listIds;
};

// The preview fills the list's tags with the list the send page holds, by its name, its code and
// its subscription address, and the contact's tags with the field page's sample values; picking
// another list, on the send page or on a page whose picker is kept in step with it, changes what
// the next preview shows, and a list picked on a page out of step with it changes nothing.
TEST_P(MainRoadPreview, ThePreviewShowsTheListTheSendPageHolds)
{
    const PickCase pc = GetParam();
    MadeList alpha{QStringLiteral("Alpha News"), QString(), QStringLiteral("join-alpha@example.com"),
        {QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}};
    MadeList beta{QStringLiteral("Beta Letters"), QString(), QStringLiteral("join-beta@example.org"),
        {QStringLiteral("carl@example.net"), QStringLiteral("dora@example.net")}};
    ASSERT_NO_FATAL_FAILURE(makeList(alpha));
    ASSERT_NO_FATAL_FAILURE(makeList(beta));
    ASSERT_NE(alpha.code, beta.code);
    ASSERT_NO_FATAL_FAILURE(typeSubscriptionAddress(alpha));
    ASSERT_NO_FATAL_FAILURE(typeSubscriptionAddress(beta));

    // The field page's sample values: the preview's reader.
    const QString sampleEmail = QStringLiteral("sam.reader@example.com");
    const QString sampleName = QStringLiteral("Sam Reader");
    const QString sampleInfo1 = QStringLiteral("Springfield");
    ASSERT_NO_FATAL_FAILURE(select(Shell::PageKey::Impostazioni));
    auto* fields = page<frmImpostazioni_mdi>(Shell::PageKey::Impostazioni);
    ASSERT_NE(fields, nullptr);
    Typing::retype(fields->txtValore(0), sampleEmail);
    Typing::retype(fields->txtValore(1), sampleName);
    Typing::retype(fields->txtValore(2), sampleInfo1);
    ASSERT_TRUE(Typing::click(fields->cmdSaveValues()));
    ASSERT_EQ(AdvancedSettings::defaultValues()[1].toStdString(), sampleName.toStdString());

    if (pc.inStep) {
        // Shift+Ctrl+S from a page keeps the pages' list pickers in step; the program says so.
        QTest::keyClick(pickerOf(Shell::PageKey::Lists), Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
        ASSERT_TRUE(SynchroListsFlag) << "Shift+Ctrl+S did not put the pickers in step";
    }
    for (const auto& m : dialogs.messages) {
        if (!(pc.inStep && m.text == QLatin1String("-1")))
            ADD_FAILURE() << "unexpected box " << m.number << ": " << m.text.toStdString();
    }
    dialogs.messages.clear();

    // ---- the message: every tag typed, in the subject, the HTML body and the plain text
    const QString listName = Module1::Messaggio(52);
    const QString listCode = Module1::Messaggio(53);
    const QString listAddress = Module1::Messaggio(54);
    const QString emailTag = Module1::FieldTags[0];
    const QString nameTag = Module1::FieldTags[1];
    const QString info1Tag = Module1::FieldTags[2];
    for (const QString& t : {listName, listCode, listAddress, emailTag, nameTag, info1Tag})
        ASSERT_FALSE(t.isEmpty());
    const QString subject = listName + QStringLiteral(" / ") + listCode + QStringLiteral(" for ") + nameTag;
    const QString body = QStringLiteral("Dear ") + nameTag + QStringLiteral(" of ") + info1Tag
        + QStringLiteral(" (") + emailTag + QStringLiteral("), this is ") + listName + QStringLiteral(" [")
        + listCode + QStringLiteral("]; join at ") + listAddress + QStringLiteral(" today.");
    const QString text = QStringLiteral("Plain: ") + body;

    ASSERT_NO_FATAL_FAILURE(select(Shell::PageKey::Componi));
    auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
    ASSERT_NE(composer, nullptr);
    UserControl1* editor = composer->HTMLEditor();
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->documentReady(); }, 20000));
    Typing::retype(composer->txtSubject(), subject);
    ASSERT_EQ(composer->txtSubject()->text().toStdString(), subject.toStdString());
    // A click into the document, Ctrl+A over what it holds, then the words key by key, each to
    // where the platform sends it.
    main->activateWindow();
    QApplication::setActiveWindow(main.get());
    QWebEngineView* view = editor->webView();
    QWidget* surface = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(20, 12));
    ASSERT_TRUE(QTest::qWaitFor([surface] { return QApplication::focusWidget() == surface; }, 5000));
    ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : body) {
        QTest::keyClick(QGuiApplication::focusWindow(), char(c.unicode()));
        QTest::qWait(2);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<QVariant> t = editor->runScript(QStringLiteral("document.body.innerText"));
            return t && t->toString().trimmed() == body;
        },
        10000))
        << editor->runScript(QStringLiteral("document.body.innerText"))
               .value_or(QVariant())
               .toString()
               .toStdString();
    if (!composer->txtAltBody()->isVisible()) {
        auto* show = composer->findChild<QToolButton*>(QStringLiteral("cmdShowAltBody"));
        ASSERT_NE(show, nullptr);
        ASSERT_TRUE(Typing::click(show));
    }
    Typing::retype(composer->txtAltBody(), text);
    ASSERT_EQ(composer->txtAltBody()->toPlainText().toStdString(), text.toStdString());

    const auto merged = [&](const QString& t, const MadeList& l) {
        QString m = t;
        m.replace(listName, l.name)
            .replace(listCode, l.code)
            .replace(listAddress, l.subscriptionAddress)
            .replace(emailTag, sampleEmail)
            .replace(nameTag, sampleName)
            .replace(info1Tag, sampleInfo1);
        return m;
    };

    // ---- the second list first (the pickers start on the first), then back to the first. The
    // send page holds the list picked on it, or on a page in step with it; a list picked on a page
    // out of step leaves the send page on its own, the first.
    const bool sendPageFollows = key(pc.pickOn) == key(Shell::PageKey::Invia) || pc.inStep;
    for (const MadeList* picked : {&beta, &alpha}) {
        SCOPED_TRACE(picked->name.toStdString());
        const MadeList* list = sendPageFollows ? picked : &alpha;
        ASSERT_NO_FATAL_FAILURE(pickList(pc.pickOn, picked->name));
        ASSERT_NO_FATAL_FAILURE(select(Shell::PageKey::Componi));
        const Shown shown = preview();
        ASSERT_TRUE(shown.opened) << dialogs.windows.join(' ').toStdString();
        EXPECT_EQ(shown.subject.toStdString(), merged(subject, *list).toStdString());
        EXPECT_TRUE(shown.html) << "the viewer shows no HTML page";
        EXPECT_TRUE(shown.pageRead) << "the viewer's page never showed the message: "
                                    << shown.page.toStdString();
        EXPECT_EQ(shown.page.trimmed().toStdString(), merged(body, *list).toStdString());
        EXPECT_TRUE(shown.text.contains(merged(text, *list))) << shown.text.toStdString();
        for (const auto& m : dialogs.messages)
            ADD_FAILURE() << "unexpected box " << m.number << ": " << m.text.toStdString();
        dialogs.messages.clear();
        // The list the preview named is the one the send page shows for the mailing.
        ASSERT_NO_FATAL_FAILURE(select(Shell::PageKey::Invia));
        EXPECT_EQ(pickerOf(Shell::PageKey::Invia)->currentText().toStdString(), list->name.toStdString());
    }
}

const auto caseName = [](const ::testing::TestParamInfo<PickCase>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(Pickers, MainRoadPreview,
    ::testing::Values(PickCase{"OnTheSendPage", Shell::PageKey::Invia, false},
        PickCase{"OnTheContactsPageOutOfStep", Shell::PageKey::Lists, false}),
    caseName);

// With the pickers in step the send page follows a list picked elsewhere only once it is shown;
// the preview names that list before.
INSTANTIATE_TEST_SUITE_P(PickersInStep, MainRoadPreview,
    ::testing::Values(PickCase{"OnTheContactsPage", Shell::PageKey::Lists, true},
        PickCase{"OnTheRequestsPage", Shell::PageKey::POP3, true}),
    caseName);

}  // namespace
