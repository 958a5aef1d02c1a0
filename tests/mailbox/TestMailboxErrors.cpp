/*
 * Checks how a failed POP3 session becomes a warning box, in two numberings: mailerBox works with
 * small codes, controlBox with socket codes and the client's own. The two table tests call these
 * builders directly and compare the text and the message number. The others show a box, either one
 * built by hand or the ones DisplayErrorMailBee and DisplayError make from a Pop3Client whose
 * open() has really failed against a Pop3FaultServer. ScriptedDialogs records what is shown, so
 * each of those tests creates it before displaying anything.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <optional>

#include "DbErrors.h"
#include "MailboxErrors.h"
#include "Messages.h"
#include "Pop3Client.h"
#include "Pop3FaultServer.h"
#include "ScriptedDialogs.h"

namespace {

using Module1::Messaggio;

// No line end follows the second part; the exact text comparisons depend on that.
QString crlfLine(const QString& a, const QString& b)
{
    return a + QStringLiteral("\r\n") + b;
}

TEST(MailboxErrors, LoginCheckBoxNamesTheCodeItsTextAndTheServersAnswer)
{
    struct Case
    {
        int code;
        QString description, response;
        QString text;
        // The Messaggio number the box carries, or 0 when its text comes from elsewhere.
        int number;
    };
    const QString noReason = Module1::IDE(MailboxErrors::NoReasonGiven);
    const QString refused = QStringLiteral("-ERR [AUTH] Authentication failed.");
    // Codes 3, 4, 5, 6, 8 and 213 take the fixed texts 16 to 21 and drop the description. Other
    // codes show the description, or the no-reason text when it is empty, as 0 and 9 do. A server
    // answer adds a second line led by text 22: code 213 with "HELLO" gives "(213) ", text 21, a
    // line break, text 22 and " HELLO".
    const Case cases[] = {
        {0, {}, {}, QStringLiteral("(0) ") + noReason, 0},
        {3, QStringLiteral("lookup failed"), {}, QStringLiteral("(3) ") + Messaggio(16), 16},
        {4, QStringLiteral("refused"), {}, QStringLiteral("(4) ") + Messaggio(17), 17},
        {5, QStringLiteral("login refused"), refused,
            crlfLine(QStringLiteral("(5) ") + Messaggio(18), Messaggio(22) + QStringLiteral(" ") + refused),
            18},
        {6, QStringLiteral("late"), {}, QStringLiteral("(6) ") + Messaggio(19), 19},
        {8, QStringLiteral("tls"), {}, QStringLiteral("(8) ") + Messaggio(20), 20},
        {213, QStringLiteral("garbage"), QStringLiteral("HELLO"),
            crlfLine(QStringLiteral("(213) ") + Messaggio(21), Messaggio(22) + QStringLiteral(" HELLO")), 21},
        {7, QStringLiteral("The mail server closed the connection"), {},
            QStringLiteral("(7) The mail server closed the connection"), 0},
        {-1, QStringLiteral("Something odd"), {}, QStringLiteral("(-1) Something odd"), 0},
        {9, {}, {}, QStringLiteral("(9) ") + noReason, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const MailboxErrors::Box box = MailboxErrors::mailerBox(c.code, c.description, c.response);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.number, c.number);
    }
    // The messages really are the mailbox texts, not placeholders.
    for (int n = 16; n <= 22; ++n) {
        // The table takes its expected texts from Messaggio too, so an empty text would match
        // itself there and go unnoticed.
        EXPECT_FALSE(Messaggio(n).isEmpty());
        EXPECT_FALSE(Messaggio(n).startsWith(QChar('#'))) << n;
    }
}

TEST(MailboxErrors, DownloadConnectionBoxUsesTheSocketTextsAndTheClientsOwn)
{
    struct Case
    {
        int code;
        QString lastErrorText;
        QString text;
        int number;
    };
    // Codes 30007 and 30100 keep the client's text untouched, so " own text " leaves two spaces
    // after "(30100)". The unknown code 12345 has its text trimmed, and with no text it repeats
    // the code: "(12345) 12345".
    const Case cases[] = {
        {11001, QStringLiteral("host"), QStringLiteral("(11001) ") + Messaggio(16), 16},
        {30007, QStringLiteral("The mailbox session is already open"),
            QStringLiteral("(30007) The mailbox session is already open"), 0},
        {30100, QStringLiteral(" own text "), QStringLiteral("(30100)  own text "), 0},
        {10060, QStringLiteral("no answer"),
            QStringLiteral("(10060) ") + Module1::InterpretaErrore(10060, QStringLiteral("no answer")), 0},
        {10061, QString(), QStringLiteral("(10061) ") + Module1::MessaggioErrore(10061), 0},
        {12345, QString(), QStringLiteral("(12345) 12345"), 0},
        {12345, QStringLiteral("  spaced  "), QStringLiteral("(12345) spaced"), 0},
        {0, QString(), QStringLiteral("(0) ") + Module1::IDE(MailboxErrors::NoReasonGiven), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const MailboxErrors::Box box = MailboxErrors::controlBox(c.code, c.lastErrorText);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.number, c.number);
    }
    // The expected values above come from the same lookups, so only these checks notice a missing
    // text.
    EXPECT_FALSE(Module1::MessaggioErrore(10060).isEmpty()) << "the socket time-out has a text of its own";
    EXPECT_FALSE(Module1::MessaggioErrore(10061).isEmpty());
}

// The boxes as a window shows them after the client's real failure.
TEST(MailboxErrors, RefusedLoginShowsOneWarningBoxInEachNumbering)
{
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("pass-refused"))) << server.errorString().toStdString();
    Pop3Client client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setUserName(QStringLiteral("tester"));
    client.setPassword(QStringLiteral("wrong"));
    // Stays empty until the callback runs, which tells "no result yet" from a result of false.
    std::optional<bool> ok;
    client.open([&ok](bool r) { ok = r; });
    ASSERT_TRUE(QTest::qWaitFor([&ok] { return ok.has_value(); }, 10000));
    ASSERT_FALSE(*ok);

    ScriptedDialogs dialogs;
    MailboxErrors::DisplayErrorMailBee(client);
    MailboxErrors::DisplayError(client);
    ASSERT_EQ(dialogs.messages.size(), 2);
    const auto& mailer = dialogs.messages.at(0);
    EXPECT_EQ(mailer.icon, DialogService::Icon::Warning);
    EXPECT_EQ(mailer.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(mailer.title.isEmpty()) << "the program's title";
    EXPECT_EQ(mailer.number, 18);
    EXPECT_EQ(mailer.text,
        crlfLine(QStringLiteral("(5) ") + Messaggio(18),
            Messaggio(22) + QStringLiteral(" -ERR [AUTH] Authentication failed.")));
    const auto& control = dialogs.messages.at(1);
    EXPECT_EQ(control.icon, DialogService::Icon::Warning);
    // The same refusal that the first box numbers 5 is 30004 here, with the client's own error
    // text.
    EXPECT_EQ(control.text, QStringLiteral("(30004) ") + client.lastErrorText());
    EXPECT_FALSE(control.text.contains(QStringLiteral("\r\n")));
    // The password given to the client must not appear in the box.
    EXPECT_FALSE(control.text.contains(QStringLiteral("wrong")));
}

TEST(MailboxErrors, ABoxIsShownAsAWarningWithItsNumber)
{
    ScriptedDialogs dialogs;
    QWidget parent;
    // No client is involved: code 4 becomes text 17, and the empty server answer adds no second
    // line.
    MailboxErrors::show(MailboxErrors::mailerBox(4, QStringLiteral("refused"), QString()), &parent);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(dialogs.messages[0].number, 17);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("(4) ") + Messaggio(17));
}

TEST(MailboxErrors, SilentServerShowsTheTimeOutTexts)
{
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("silent"))) << server.errorString().toStdString();
    Pop3Client client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setUserName(QStringLiteral("tester"));
    client.setPassword(Pop3FaultServer::password());
    // The client has to give up by itself before the 10000 ms wait below runs out.
    client.setTimeout(1);
    std::optional<bool> ok;
    client.open([&ok](bool r) { ok = r; });
    ASSERT_TRUE(QTest::qWaitFor([&ok] { return ok.has_value(); }, 10000));
    ASSERT_FALSE(*ok);

    ScriptedDialogs dialogs;
    MailboxErrors::DisplayErrorMailBee(client);
    MailboxErrors::DisplayError(client);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages.at(0).text, QStringLiteral("(6) ") + Messaggio(19));
    // One time-out, two numberings: 6 in the first box, the socket code 10060 in the second.
    EXPECT_EQ(dialogs.messages.at(1).text, QStringLiteral("(10060) ") + Module1::MessaggioErrore(10060));
}

}  // namespace
