// The send settings as one value: the smtp row read into it, written into a scheduled mailing's
// snapshot and read back, the password protected all the way; and what the engine receives from
// the real send page showing that row.
#include <QHostInfo>

#include <gtest/gtest.h>

#include <memory>

#include "Database.h"
#include "EngineTestSupport.h"
#include "RunSettings.h"
#include "SecretBox.h"
#include "SendPageRun.h"
#include "SendSettings.h"
#include "SmtpSettingsRow.h"
#include "StoreGlobals.h"
#include "frmInvia_mdi.h"

using namespace EngineTest;

namespace {

struct RowCase
{
    const char* label;
    SmtpSettingsRow::Values row;  // written over the fresh folder's row
    // What the run reads from it.
    QString server;
    int port;
    bool relay;
    int encoding;
    QString xMailer;  // "own" for the program's own
    QString helo;  // "local" for the local host's corrected name
    int blockSize;
    int timeout;
    QString dns;
};

const QString kPassword = QStringLiteral("pa ss:wörd ");

SmtpSettingsRow::Values row(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    SmtpSettingsRow::Values v;
    for (const auto& [column, value] : values)
        v.insert(QLatin1String(column), value);
    return v;
}

std::vector<RowCase> cases()
{
    return {
        {"IPv6RelayWithLoginBase64AndFreeHelo",
            row({{"sender", QStringLiteral(" news@example.com ")}, {"sendername", QStringLiteral("The News")},
                {"server", QStringLiteral("[::1]:2525")}, {"portnumber", QStringLiteral("25")},
                {"auth", true}, {"username", QStringLiteral("tester")}, {"password", kPassword},
                {"relay", true}, {"retrydirect", false}, {"encoding", 1}, {"xmailertype", 0},
                {"domaintype", 2}, {"domaintext", QStringLiteral("helo.example")},
                {"block", QStringLiteral("50")}, {"timeout", QStringLiteral("20")},
                {"headername0", QStringLiteral(" X-Campaign ")}, {"headervalue0", QStringLiteral("spring")},
                {"listunsubscribe", true}}),
            QStringLiteral("::1"), 2525, true, 1, QString(), QStringLiteral("helo.example"), 50, 20,
            QString()},
        {"DirectDeliveryRetryingThroughTheRelayWithTheOwnMailer",
            row({{"sender", QStringLiteral("a@example.com")}, {"server", QStringLiteral("mail.example.com")},
                {"portnumber", QStringLiteral("587")}, {"auth", false}, {"password", QString()},
                {"relay", false}, {"retrysmtp", true}, {"encoding", 0}, {"xmailertype", 1}, {"domaintype", 0},
                {"block", QStringLiteral("2000")}, {"timeout", QStringLiteral("0")}, {"SSL", true}}),
            QStringLiteral("mail.example.com"), 587, false, 0, QStringLiteral("own"), QStringLiteral("local"),
            1000, 1, QString()},
        {"CustomMailerNoHeloAndItsOwnDnsServer",
            row({{"sender", QStringLiteral("b@example.com")}, {"server", QStringLiteral("2001:db8::25")},
                {"portnumber", QStringLiteral("2526")}, {"auth", true}, {"username", QStringLiteral("u")},
                {"password", kPassword}, {"relay", true}, {"xmailertype", -1},
                {"xmailertext", QStringLiteral("Custom Mailer 2")}, {"domaintype", 1}, {"specialdns", true},
                {"dns", QStringLiteral(" 127.0.0.1 ")}, {"block", QStringLiteral("7")},
                {"timeout", QStringLiteral("600")}, {"deliverynotification", true}, {"highpriority", true}}),
            QStringLiteral("2001:db8::25"), 2526, true, 0, QStringLiteral("Custom Mailer 2"),
            QStringLiteral("local"), 7, 600, QStringLiteral("127.0.0.1")},
    };
}

// The values of a run that come from the send settings.
void expectSameRun(const RunSettings& a, const RunSettings& b, const char* label)
{
    SCOPED_TRACE(label);
    EXPECT_EQ(a.Sender, b.Sender);
    EXPECT_EQ(a.SenderName, b.SenderName);
    EXPECT_EQ(a.ReplyTo, b.ReplyTo);
    EXPECT_EQ(a.Server, b.Server);
    EXPECT_EQ(a.Port, b.Port);
    EXPECT_EQ(a.SSL, b.SSL);
    EXPECT_EQ(a.UserName, b.UserName);
    EXPECT_EQ(a.Password, b.Password);
    EXPECT_EQ(a.Authenticate, b.Authenticate);
    EXPECT_EQ(a.UseRelay, b.UseRelay);
    EXPECT_EQ(a.DNSServer, b.DNSServer);
    EXPECT_EQ(a.BlockSize, b.BlockSize);
    EXPECT_EQ(a.BlockPause, b.BlockPause);
    EXPECT_EQ(a.Timeout, b.Timeout);
    EXPECT_EQ(a.MessagePause, b.MessagePause);
    EXPECT_EQ(a.Encoding, b.Encoding);
    EXPECT_EQ(a.Connections, b.Connections);
    EXPECT_EQ(a.Retries, b.Retries);
    EXPECT_EQ(a.RetryPause, b.RetryPause);
    EXPECT_EQ(a.RetryDirect, b.RetryDirect);
    EXPECT_EQ(a.RetrySmtp, b.RetrySmtp);
    EXPECT_EQ(a.HeloDomain, b.HeloDomain);
    EXPECT_EQ(a.XMailer, b.XMailer);
    EXPECT_EQ(a.HeaderName, b.HeaderName);
    EXPECT_EQ(a.HeaderValue, b.HeaderValue);
    EXPECT_EQ(a.DeliveryNotification, b.DeliveryNotification);
    EXPECT_EQ(a.HighPriority, b.HighPriority);
    EXPECT_EQ(a.ListUnsubscribe, b.ListUnsubscribe);
}

TEST(SendSettingsTest, TheRowTheSnapshotAndTheSendPageGiveOneValueWithThePasswordProtected)
{
    useBuiltInLanguage();
    const QString localHost = QHostInfo::localHostName();
    for (const RowCase& c : cases()) {
        SCOPED_TRACE(c.label);
        QString folder;
        freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")}}, &folder);
        SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/data/secret.key"));
        auto db = vdb::Database::open(Store::listDbPath(folder));
        SmtpSettingsRow(db.get()).write(c.row);
        const QString clear = c.row.value(QStringLiteral("password")).toString();
        if (!clear.isEmpty()) {
            const QString stored = db->scalar(QStringLiteral("SELECT password FROM smtp")).toString();
            EXPECT_TRUE(SecretBox::isProtected(stored));
            EXPECT_FALSE(stored.contains(clear));
        }

        // smtp row -> value: the password sealed in memory.
        const SendSettings value = SendSettings::fromRow(SmtpSettingsRow(db.get()).read(), localHost);
        EXPECT_EQ(value.password.open(), clear);
        EXPECT_EQ(value.password.isEmpty(), clear.isEmpty());
        if (!clear.isEmpty()) {
            EXPECT_FALSE(value.password.sealedBytes().contains(clear.toUtf8()));
        }

        // value -> snapshot: the password in the data folder's protected form only.
        const QString snapshot = value.toSnapshot();
        if (!clear.isEmpty()) {
            EXPECT_FALSE(snapshot.contains(clear.trimmed())) << snapshot.toStdString();
            EXPECT_TRUE(snapshot.contains(QStringLiteral("txtSMTP 3 enc1:"))) << snapshot.toStdString();
        }

        // snapshot -> value: the same value; the stored password stands in only for a snapshot
        // without one.
        const SendSettings back = SendSettings::fromSnapshot(snapshot, QStringLiteral("stored elsewhere"));
        EXPECT_EQ(back.password.open(), clear.isEmpty() ? QStringLiteral("stored elsewhere") : clear);
        SendSettings same = back;
        same.password = value.password;
        EXPECT_TRUE(same == value) << back.toSnapshot().toStdString() << "\n---\n" << snapshot.toStdString();

        // What a run reads from the value.
        RunSources src;
        src.localHostName = QStringLiteral("run-host");
        const RunSettings run = RunSettings::read(RunKind::Unattended, back, src);
        EXPECT_EQ(run.Server, c.server);
        EXPECT_EQ(run.Port, c.port);
        EXPECT_EQ(run.UseRelay, c.relay);
        EXPECT_EQ(run.Encoding, c.encoding);
        EXPECT_EQ(run.XMailer,
            c.xMailer == QLatin1String("own") ? RunSettings::ownXMailer(RunKind::Unattended) : c.xMailer);
        EXPECT_EQ(run.HeloDomain,
            c.helo == QLatin1String("local") ? (c.row.value(QStringLiteral("domaintype")).toInt() == 0
                    ? RunSettings::correctDomain(localHost)
                    : RunSettings::fallbackDomain(QStringLiteral("run-host")))
                                             : c.helo);
        EXPECT_EQ(run.BlockSize, c.blockSize);
        EXPECT_EQ(run.Timeout, c.timeout);
        EXPECT_EQ(run.DNSServer, c.dns);
        EXPECT_EQ(run.Password, clear.isEmpty() ? QStringLiteral("stored elsewhere") : clear);
        EXPECT_EQ(run.Sender, c.row.value(QStringLiteral("sender")).toString().trimmed());

        // What the engine receives from the real send page showing the row: the same run as the
        // value read from the row gives.
        frmInvia_mdi page(nullptr, db.get());
        page.PageActivated();
        // The first activation may put the suggested pace into the boxes; the page stores what
        // it shows, and the engine receives that.
        ASSERT_TRUE(page.flushStore());
        const SendSettings shown = SendSettings::fromRow(SmtpSettingsRow(db.get()).read(), localHost);
        const RunSettings fromPage = SendPageRun::LoadFromMainForms(&page, RunKind::Interactive);
        src.localHostName = localHost;
        const RunSettings fromRow = RunSettings::read(RunKind::Interactive, shown, src);
        expectSameRun(fromPage, fromRow, c.label);
        EXPECT_EQ(fromPage.Server, c.server);
        EXPECT_EQ(fromPage.Port, c.port);
        EXPECT_EQ(fromPage.Password, clear);
        EXPECT_EQ(fromPage.XMailer,
            c.xMailer == QLatin1String("own") ? RunSettings::ownXMailer(RunKind::Interactive) : c.xMailer);
        EXPECT_EQ(fromPage.ListName, QStringLiteral("News"));
        // The page itself shows the same value, password included.
        EXPECT_EQ(page.sendSettings().password.open(), clear);
        EXPECT_EQ(page.sendSettings().toRow().value(QStringLiteral("server")),
            c.row.value(QStringLiteral("server")));
    }
}

}  // namespace
