// A full-body subscription request whose "key: value" lines try to smuggle header lines into the
// contact's fields (encoded line breaks, a bare CR, a NUL), downloaded from a private Dovecot;
// then a mailing to that list through a real SMTP server, merged with those fields in its subject,
// read back by an independent parser: the values arrive as text and no header of theirs appears.
#include <gtest/gtest.h>

#include <QTest>

#include "Database.h"
#include "DovecotServer.h"
#include "EngineTestSupport.h"
#include "FieldNames.h"
#include "RunFixture.h"
#include "ScriptedDialogs.h"
#include "SmtpTestServer.h"
#include "StoreGlobals.h"
#include "frmDownloadPOP3.h"
#include "frmInviaSMTP.h"

using namespace EngineTest;

namespace {

TEST(RequestToMailing, BodyValuesOfARequestNeverBecomeHeadersOfALaterMailing)
{
    useBuiltInLanguage();
    const auto savedTags = Module1::FieldTags;
    Module1::FieldTags = {};
    Module1::FieldTags[0] = QStringLiteral("#email#");
    Module1::FieldTags[1] = QStringLiteral("#name#");
    Module1::FieldTags[2] = QStringLiteral("#colour#");
    Module1::FieldTags[3] = QStringLiteral("#time#");

    DovecotServer pop3;
    ASSERT_TRUE(pop3.start()) << pop3.errorString().toStdString();
    SmtpTestServer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.errorString().toStdString();

    QString folder;
    const qint64 listId = freshFolderWithList({}, &folder);
    auto db = vdb::Database::open(Store::listDbPath(folder));
    db->exec(QStringLiteral(
                 "INSERT INTO pop3 (listID, address, timeout, save) VALUES (?, 'req@lists.test', 30, 1)"),
        {listId});

    // Quoted-printable turns =0D=0A into a line break inside the "Colour" line, =0D into a bare CR.
    const QByteArray request = "From: Ann <ann@example.com>\r\nTo: req@lists.test\r\nSubject: Subscribe\r\n"
                               "Message-ID: <inject@x>\r\nDate: Tue, 1 Dec 2026 10:00:00 +0000\r\n"
                               "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                               "Colour: blue=0D=0ABcc: evil@attacker.example=0D=0AX-Injected: yes\r\n"
                               "Time: noon=0DX-Other: 1\r\n"
                               "Name: Ann=00Null=0A To: evil2@attacker.example\r\n";
    ASSERT_TRUE(pop3.addMessage(request));

    {
        ScriptedDialogs dialogs;
        RequestDownload::Settings s = frmDownloadPOP3::settingsFrom(
            QStringLiteral("127.0.0.1:%1").arg(pop3.port()), QString(), DovecotServer::user(),
            DovecotServer::password(), QStringLiteral("20"), false, false, false, false, true);
        frmDownloadPOP3 w(*db, s);
        w.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.ended(); }, 40000));
        ASSERT_EQ(w.download()->outcome(), RequestDownload::Outcome::Finished);
    }
    const QString stored =
        db
            ->scalar(QStringLiteral(
                "SELECT name || '|' || info1 || '|' || info2 FROM addresses WHERE email = 'ann@example.com'"))
            .toString();
    EXPECT_EQ(stored.toStdString(), "AnnNull|blue|noon");
    for (QChar c : {QChar('\r'), QChar('\n'), QChar(u'\0')}) {
        EXPECT_FALSE(stored.contains(c)) << int(c.unicode());
    }
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses")).toInt(), 1);

    // The next mailing merges the fields into its subject, its To name and its bodies.
    RunSetup setup;
    setup.folder = folder;
    setup.listId = listId;
    setup.messageFile =
        writeMessageFile(QStringLiteral("#name#"), QStringLiteral("Your #colour# news at #time#"),
            QStringLiteral("<p>#colour# at #time#</p>"), QStringLiteral("#colour# at #time#"));
    setup.controls = relayControls(smtp);
    ScriptedDialogs dialogs;
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(setup, RunKind::Interactive), nullptr);
    Module1::FieldTags = savedTags;
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(smtp.waitForMessages(1, 20000));
    ASSERT_EQ(smtp.messages().size(), 1);
    const QByteArray raw = SmtpTestServer::body(smtp.messages().front());
    EXPECT_EQ(SmtpTestServer::envelopeField(smtp.messages().front(), "X-Test-Rcpt-To"),
        QByteArray("ann@example.com"));
    const auto parsed = parseMessage(raw);
    EXPECT_EQ(parsed.value(QStringLiteral("subject")).value(0).toStdString(), "Your blue news at noon");
    EXPECT_EQ(
        parsed.value(QStringLiteral("__to_addresses__")), QStringList{QStringLiteral("ann@example.com")});
    for (const char* header : {"bcc", "x-injected", "x-other"}) {
        EXPECT_FALSE(parsed.contains(QLatin1String(header))) << header;
    }
    const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    EXPECT_FALSE(head.contains("attacker")) << head.constData();
    EXPECT_FALSE(raw.contains('\0'));
    EXPECT_TRUE(parsed.value(QStringLiteral("__text__")).value(0).contains(QStringLiteral("blue at noon")));
}

}  // namespace
