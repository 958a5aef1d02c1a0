// The road of a mailing through the program's own windows in the main window: a list of three
// contacts (one with a non-ASCII name, one unsubscribed), a message composed on the composer page
// with a merge tag in the subject and a picture, the send page pointed at the SMTP fixture with
// STARTTLS and AUTH, Send now (pressed while the connection test just started is still under way)
// and the run window to its end; then the history page shows the mailing complete, the recipients
// window lists the two recipients in green, and the two messages the server holds are personalised
// and well formed for an independent parser.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Database.h"
#include "EngineWiring.h"
#include "GridTableView.h"
#include "HistoryTestSupport.h"
#include "LanguagePaths.h"
#include "LazySqlModel.h"
#include "MDIForm1.h"
#include "MailingsGrid.h"
#include "MailingsWiring.h"
#include "Module1Font.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "RecipientsModel.h"
#include "ScriptedDialogs.h"
#include "Typing.h"
#include "SecretBox.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "SmtpTestServer.h"
#include "SpecialFolders.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"
#include "frmHistoryAddresses.h"
#include "frmHistory_mdi.h"
#include "frmInviaSMTP.h"
#include "frmInvia_mdi.h"
#include "frmLists_mdi.h"

using namespace HistoryTest;

namespace {

// What Python's own e-mail parser reads of a message: subject, To, whether it holds the picture,
// and the name its HTML greets; "ERROR ..." when it cannot parse it.
QString parsedByPython(const QByteArray& message)
{
    const QString file = TestEnvironment::newFolder("parse") + "/m.eml";
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) {
        return "ERROR write";
    }
    f.write(message);
    f.close();
    const char* script =
        "import sys, email, email.policy\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "if m.defects: print('ERROR', m.defects); sys.exit(0)\n"
        "parts = [p.get_content_type() for p in m.walk()]\n"
        "html = m.get_body(('html',))\n"
        "text = html.get_content() if html is not None else ''\n"
        "greeting = text.split('Dear ', 1)[1].split(',', 1)[0] if 'Dear ' in text else ''\n"
        "sys.stdout.buffer.write((str(m['subject']) + '|' + str(m['to']) + '|' + ('image/png' in parts and "
        "'yes' or 'no') + '|' + greeting).encode('utf-8'))\n";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", QString::fromLatin1(script), file});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return "ERROR timeout";
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed()
        + QString::fromUtf8(p.readAllStandardError()).trimmed();
}

TEST(MailingRoad, AComposedMessageSentNowShowsCompleteInTheHistoryAndReachesEachSubscriberPersonalised)
{
    Settings::setUserFolder(TestEnvironment::newFolder(QStringLiteral("settings")));
    Settings::setMachineFolder(TestEnvironment::newFolder(QStringLiteral("machine")));
    Languages::setBuiltInLanguagePath(
        QStringLiteral(VELMORA_SHARE_DIR) + QStringLiteral("/languages/English/"));
    Languages::setCurrentLanguagePath(QString());
    Messages::unloadTables();
    const Folder folder = freshFolder();
    MailCharset = QStringLiteral("utf-8");
    SecretBox::setDataFolderKeyFile(folder.path + QStringLiteral("/data/secret.key"));
    {
        auto listDb = open(Store::listDbPath(folder.path));
        listDb->exec("INSERT INTO lists (name, code) VALUES ('Friends', 'FR1')");
        const qint64 list = listDb->lastInsertId();
        const QString sql =
            "INSERT INTO addresses (listID, email, name, active, enabled) VALUES (?, ?, ?, ?, 1)";
        listDb->exec(sql,
            {list, QString("zoe@example.com"), QString::fromUtf8("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m"), 1});
        listDb->exec(sql, {list, QString("bob@example.com"), QString("Bob Stone"), 1});
        listDb->exec(sql, {list, QString("gone@example.com"), QString("Gone Away"), 0});
    }
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.starttls = true;
    o.requireTls = true;
    ASSERT_TRUE(server.start(o)) << server.errorString().toStdString();

    ScriptedDialogs dialogs;
    ShellHooks::hooks() = ShellHooks::Hooks{};
    ShellHooks::hooks().endProgram = [] {};
    PageRegistry::instance().clear();
    Shell::installFormHooks();
    frmLists_mdi::registerPage();
    frmComponi_mdi::registerPage();
    MailingsWiring::install();
    EngineWiring::install();
    frmInvia_mdi::registerPage();

    int runWindows = 0;
    // The run starts as its window first comes up, before the user's hand is on it: its end is
    // watched from the window's opening.
    bool ended = false;
    dialogs.onOpen = [&](QDialog& w) {
        if (auto* run = qobject_cast<frmInviaSMTP*>(&w)) {
            ended = false;
            QObject::connect(run, &frmInviaSMTP::runEnded, run, [&] { ended = true; });
        }
    };
    dialogs.onWindow = [&](QDialog& w) -> int {
        auto* run = qobject_cast<frmInviaSMTP*>(&w);
        if (!run) {
            return int(QDialog::Accepted);
        }
        ++runWindows;
        bool finished = false;
        if (!ended) {
            QEventLoop loop;
            QObject::connect(&w, &QDialog::finished, &loop, [&] {
                finished = true;
                loop.quit();
            });
            QObject::connect(run, &frmInviaSMTP::runEnded, &loop, &QEventLoop::quit);
            QTimer::singleShot(90000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (!finished && w.isVisible()) {
            w.accept();
        }
        return w.result();
    };

    auto main = std::make_unique<MDIForm1>();
    main->MDIForm_Load();
    main->show();
    QCoreApplication::sendPostedEvents();
    main->MDIForm_Activate();

    // The message, on the composer page: a merge tag in the subject, a greeting with the name and
    // a picture from the work folder.
    main->SelectKey(QString::fromLatin1(Shell::PageKey::Componi), false);
    auto* composer = qobject_cast<frmComponi_mdi*>(PageRegistry::instance().find(Shell::PageKey::Componi));
    ASSERT_NE(composer, nullptr);
    UserControl1* editor = composer->HTMLEditor();
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->documentReady(); }, 60000));
    const QString picture = QDir(modGetDirs::WorkFolder()).filePath("dot.png");
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(picture, "PNG"));
    editor->setHTML(QByteArray("<html><body><p>Dear #2#,</p><p>our news.</p><img src=\"")
        + QUrl::fromLocalFile(picture).toEncoded() + QByteArray("\"></body></html>"));
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->documentReady(); }, 30000));
    Typing::retype(composer->txtSubject(), QStringLiteral("News for #email#"));
    Typing::retype(composer->txtAltBody(), QStringLiteral("Dear #2#, our news."));

    // The send page: the fixture's server with STARTTLS and its account, the list, Send now.
    main->SelectKey(QString::fromLatin1(Shell::PageKey::Invia), false);
    auto* send = qobject_cast<frmInvia_mdi*>(PageRegistry::instance().find(Shell::PageKey::Invia));
    ASSERT_NE(send, nullptr);
    const auto tick = [](QCheckBox* box, bool on) {
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        ASSERT_EQ(box->isChecked(), on) << box->objectName().toStdString();
    };
    QTest::mouseClick(send->optRelay(RouteButton::Relay), Qt::LeftButton);
    Typing::retype(send->cboMittente()->lineEdit(), QStringLiteral("news@example.com"));
    Typing::retype(send->txtSMTP(SmtpBox::Server), QStringLiteral("localhost"));
    Typing::retype(send->txtSMTP(SmtpBox::Port), QString::number(server.port()));
    tick(send->chkSSL(), true);
    tick(send->chkAuth(), true);
    Typing::retype(send->txtSMTP(SmtpBox::UserName), QStringLiteral("tester"));
    Typing::retype(send->txtSMTP(SmtpBox::Password), QStringLiteral("s3cret"));
    tick(send->chkRetryDirect(), false);
    ASSERT_GT(send->cboList()->count(), 0);
    ASSERT_TRUE(Typing::pick(send->cboList(), 0));
    // The two notes before a run ("don't show again" ticked earlier by this user).
    Module1::SaveSettingX(Module1::AppName, "Messages", "98", "1");
    Module1::SaveSettingX(Module1::AppName, "Messages", "99", "1");
    ASSERT_TRUE(send->cmdInvia()->isEnabled());
    // The user presses Test, then Send before the test has answered: the run goes ahead on its
    // own, and the test's answer never comes over the run.
    QSignalSpy testEnded(send, &frmInvia_mdi::connectionTestFinished);
    QTest::mouseClick(send->cmdTest(), Qt::LeftButton);
    ASSERT_NE(send->connectionTest(), nullptr);
    QTest::mouseClick(send->cmdInvia(), Qt::LeftButton);
    EXPECT_EQ(runWindows, 1);
    ASSERT_EQ(testEnded.size(), 1);
    EXPECT_FALSE(testEnded.first().first().toBool());
    EXPECT_EQ(send->connectionTest(), nullptr);
    for (const DialogService::Message& m : dialogs.messages) {
        EXPECT_NE(m.number, 35) << "the test's answer came during the run";
    }

    ASSERT_TRUE(server.waitForMessages(2, 30000)) << server.log().toStdString();
    QStringList seen;
    for (const QByteArray& m : server.messages()) {
        const QString rcpt = QString::fromLatin1(SmtpTestServer::envelopeField(m, "X-Test-Rcpt-To"));
        const QString parsed = parsedByPython(SmtpTestServer::body(m));
        EXPECT_FALSE(parsed.startsWith("ERROR")) << parsed.toStdString();
        const QStringList f = parsed.split('|');
        ASSERT_EQ(f.size(), 4) << parsed.toStdString();
        EXPECT_EQ(f[0], "News for " + rcpt);
        EXPECT_TRUE(f[1].contains(rcpt)) << f[1].toStdString();
        EXPECT_EQ(f[2], "yes");  // the picture went along
        EXPECT_EQ(f[3],
            rcpt.startsWith("zoe") ? QString::fromUtf8("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m")
                                   : QString("Bob Stone"));
        seen << rcpt;
    }
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"bob@example.com", "zoe@example.com"}));
    EXPECT_EQ(server.messageCount(), 2);

    // The history page: the mailing complete, its two recipients accepted, in green.
    main->SelectKey(QString::fromLatin1(Shell::PageKey::History), false);
    auto* history = qobject_cast<frmHistory_mdi*>(PageRegistry::instance().find(Shell::PageKey::History));
    ASSERT_NE(history, nullptr);
    LazySqlModel* model = history->GridEX1()->model();
    ASSERT_TRUE(QTest::qWaitFor([model] { return model->isComplete() && model->rowCount() == 1; }, 5000));
    const std::optional<bool> complete = history->GridEX1()->completeOfRow(0);
    ASSERT_TRUE(complete.has_value());
    EXPECT_TRUE(*complete);
    QStringList green;
    dialogs.onWindow = [&](QDialog& w) -> int {
        if (auto* win = qobject_cast<frmHistoryAddresses*>(&w)) {
            win->show();
            RecipientsModel* m = win->model();
            EXPECT_TRUE(QTest::qWaitFor([m] { return m->isComplete(); }, 5000));
            for (int r = 0; r < m->rowCount(); ++r) {
                if (m->data(m->index(r, 0), Qt::ForegroundRole).value<QBrush>().color()
                    == QColor(0, 128, 0)) {
                    green << m->data(m->index(r, 0)).toString();
                }
            }
            EXPECT_EQ(m->rowCount(), 2);
        }
        return int(QDialog::Accepted);
    };
    history->button("cmdIndirizzi")->click();
    EXPECT_EQ(green, (QStringList{"bob@example.com", "zoe@example.com"}));

    main.reset();
    PageRegistry::instance().clear();
    for (const char* key :
        {Shell::PageKey::Lists, Shell::PageKey::Componi, Shell::PageKey::History, Shell::PageKey::Invia}) {
        PageRegistry::unregisterFactory(QString::fromLatin1(key));
    }
    frmHistory_mdi::windows() = {};
    frmLists_mdi::windows() = {};
    frmComponi_mdi::windows() = {};
    ShellHooks::hooks() = ShellHooks::Hooks{};
    Settings::setUserFolder(QString());
    Settings::setMachineFolder(QString());
    CurrentPageName.clear();
}

}  // namespace
