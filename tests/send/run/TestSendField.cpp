// The settings' table, every setting round the whole road: the send page's controls as a snapshot
// names them, the value read from them, the smtp row of a real list.db, the value read back, a
// scheduled mailing's snapshot, the value restored from it and the controls again. Where each
// control's value lands (the row's column, the snapshot's line, the run's field) is written out
// here on its own, so a setting the table sends to the wrong place fails, not only one it loses.
#include <gtest/gtest.h>

#include <QHostInfo>
#include <QStringList>

#include <vector>

#include "Database.h"
#include "EngineTestSupport.h"
#include "RunSettings.h"
#include "SecretBox.h"
#include "SendControls.h"
#include "SendField.h"
#include "SendSettings.h"
#include "SmtpSettingsRow.h"
#include "SnapshotValues.h"
#include "StoreGlobals.h"

namespace {

enum class Shape { Text, Password, Check, Route, Combo };

// A control of the send page in a snapshot's order, the row's column that keeps its value.
struct Place
{
    QString control;
    int index;
    Shape shape;
    const char* column;  // nullptr: not in the row
};

std::vector<Place> places()
{
    std::vector<Place> p = {
        {"txtSMTP", SmtpBox::Sender, Shape::Text, "sender"},
        {"txtSMTP", SmtpBox::Server, Shape::Text, "server"},
        {"txtSMTP", SmtpBox::UserName, Shape::Text, "username"},
        {"txtSMTP", SmtpBox::Password, Shape::Password, "password"},
        {"txtSMTP", SmtpBox::BlockSize, Shape::Text, "block"},
        {"txtSMTP", SmtpBox::BlockPause, Shape::Text, "pause"},
        {"txtSMTP", SmtpBox::Timeout, Shape::Text, "timeout"},
        {"txtSMTP", SmtpBox::DnsServer, Shape::Text, "dns"},
        {"txtSMTP", SmtpBox::MessagePause, Shape::Text, "pausemsg"},
        {"txtSMTP", SmtpBox::Connections, Shape::Text, "connections"},
        {"txtSMTP", SmtpBox::Retries, Shape::Text, "retries"},
        {"txtSMTP", SmtpBox::RetryPause, Shape::Text, "retriespause"},
        {"txtSMTP", SmtpBox::SenderName, Shape::Text, "sendername"},
        {"txtSMTP", SmtpBox::HeloName, Shape::Text, nullptr},
        {"txtSMTP", SmtpBox::ReplyTo, Shape::Text, "replyto"},
        {"txtSMTP", SmtpBox::Port, Shape::Text, "portnumber"},
        {"optRelay", -1, Shape::Route, "relay"},
        {"chkSSL", -1, Shape::Check, "SSL"},
        {"chkAuth", -1, Shape::Check, "auth"},
        {"chkRetryDirect", -1, Shape::Check, "retrydirect"},
        {"chkRetrySmtp", -1, Shape::Check, "retrysmtp"},
        {"chkDNS", -1, Shape::Check, "specialdns"},
        {"cboEncoding", -1, Shape::Combo, "encoding"},
        {"cboXMailer", -1, Shape::Combo, "xmailertype"},  // and xmailertext
        {"cboDomainType", -1, Shape::Combo, "domaintype"},
        {"txtDomainText", -1, Shape::Text, "domaintext"},
    };
    static const char* const names[] = {"headername0", "headername1", "headername2", "headername3",
        "headername4", "headername5", "headername6", "headername7", "headername8", "headername9"};
    static const char* const values[] = {"headervalue0", "headervalue1", "headervalue2", "headervalue3",
        "headervalue4", "headervalue5", "headervalue6", "headervalue7", "headervalue8", "headervalue9"};
    for (int i = 0; i < 10; ++i) {
        p.push_back({"txtHeaderName", i, Shape::Text, names[i]});
        p.push_back({"txtHeaderValue", i, Shape::Text, values[i]});
    }
    const Place tail[] = {
        {"chkDelivery", -1, Shape::Check, "deliverynotification"},
        {"chkPriority", -1, Shape::Check, "highpriority"},
        {"chkListUnsubscribe", -1, Shape::Check, "listunsubscribe"},
        {"chkIgnoreSocket", -1, Shape::Check, nullptr},
        {"chkShowErrors", -1, Shape::Check, nullptr},
        {"chkWriteDebugLog", -1, Shape::Check, nullptr},
        {"chkUseCache", -1, Shape::Check, nullptr},
        {"chkCompatible", -1, Shape::Check, nullptr},
    };
    p.insert(p.end(), std::begin(tail), std::end(tail));
    return p;
}

// The controls of pass `pass`: every text its own; of the flags (the route among them) only
// the pass's own one set, so two flags that trade places show; the combos' positions vary.
SendControls typed(const std::vector<Place>& all, int pass)
{
    const int encoding = pass % 2;
    const int xMailer = pass % 3 - 1;  // a typed text, none, the program's own
    const int domain = pass % 3;
    SendControls c;
    int flag = 0;
    for (const Place& p : all) {
        switch (p.shape) {
        case Shape::Text:
            c.set(p.control, p.index, QStringLiteral("%1 %2 ü").arg(p.control).arg(p.index));
            break;
        case Shape::Password:
            c.set(p.control, p.index, QStringLiteral(" pa ss:wörd %1").arg(pass));
            break;
        case Shape::Check:
            c.set(p.control, p.index, flag++ == pass ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        case Shape::Route: {
            const bool relay = flag++ == pass;
            c.set(p.control, RouteButton::Relay, relay ? QStringLiteral("-1") : QStringLiteral("0"));
            c.set(p.control, RouteButton::Direct, relay ? QStringLiteral("0") : QStringLiteral("-1"));
            break;
        }
        case Shape::Combo:
            break;
        }
    }
    // Texts a run reads as they are: addresses, a host and numbers within their bounds.
    const struct
    {
        int box;
        const char* text;
    } boxes[] = {{SmtpBox::Sender, "sender@example.com"}, {SmtpBox::ReplyTo, "reply@example.com"},
        {SmtpBox::Server, "smtp.example.test"}, {SmtpBox::Port, "2525"}, {SmtpBox::BlockSize, "7"},
        {SmtpBox::BlockPause, "8"}, {SmtpBox::Timeout, "9"}, {SmtpBox::MessagePause, "10"},
        {SmtpBox::Connections, "11"}, {SmtpBox::Retries, "3"}, {SmtpBox::RetryPause, "12"}};
    for (const auto& b : boxes) {
        c.set(QStringLiteral("txtSMTP"), b.box, QString::fromLatin1(b.text));
    }
    c.set(QStringLiteral("cboEncoding"), -1, QString::number(encoding) + QLatin1Char(' '));
    c.set(
        QStringLiteral("cboXMailer"), -1, QString::number(xMailer) + QStringLiteral(" Mailer %1").arg(pass));
    c.set(QStringLiteral("cboDomainType"), -1, QString::number(domain) + QLatin1Char(' '));
    // Without a HELO name the page shows none.
    if (domain == 1) {
        c.set(QStringLiteral("txtSMTP"), SmtpBox::HeloName, QString());
    }
    return c;
}

int flagCount(const std::vector<Place>& all)
{
    int n = 0;
    for (const Place& p : all) {
        n += p.shape == Shape::Check || p.shape == Shape::Route;
    }
    return n;
}

// The flags' passes, and one with none of them set.
class SendFieldRoundTrip : public ::testing::TestWithParam<int>
{
};

TEST_P(SendFieldRoundTrip, EverySettingKeepsItsPlaceFromTheControlsThroughTheRowAndTheSnapshotBack)
{
    const int pass = GetParam();
    const std::vector<Place> all = places();
    QString folder;
    EngineTest::freshFolderWithList({}, &folder);
    SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/data/secret.key"));
    auto db = vdb::Database::open(Store::listDbPath(folder));
    const SendControls controls = typed(all, pass);

    // The controls -> the value, as an unattended run reads a snapshot; an interactive run reads
    // the same from the page, whose hidden mirrors follow the route and the X-Mailer's position.
    const SendSettings read = SendSettings::fromControls(controls, RunKind::Unattended);
    SendControls page = controls;
    page.set(QStringLiteral("chkUseRelay"), -1,
        controls.chosen(QStringLiteral("optRelay"), RouteButton::Relay) ? QStringLiteral("1")
                                                                        : QStringLiteral("0"));
    page.set(QStringLiteral("txtXmailer"), -1,
        QString::number(controls.comboPosition(QStringLiteral("cboXMailer"))));
    EXPECT_TRUE(SendSettings::fromControls(page, RunKind::Interactive) == read);

    // The value -> the row: each control's value in its own column, the password protected.
    SmtpSettingsRow(db.get()).write(read.toRow());
    for (const Place& p : all) {
        if (!p.column) {
            continue;
        }
        SCOPED_TRACE(p.column);
        const QVariant stored =
            db->scalar(QStringLiteral("SELECT %1 FROM smtp").arg(QLatin1String(p.column)));
        const QString value = controls.value(p.control, p.index);
        switch (p.shape) {
        case Shape::Text:
            EXPECT_EQ(stored.toString(), value);
            break;
        case Shape::Password: {
            QString clear;
            EXPECT_TRUE(SecretBox::isProtected(stored.toString()));
            EXPECT_FALSE(stored.toString().contains(QStringLiteral("wörd")));
            EXPECT_TRUE(SecretBox::forDataFolder().unprotect(stored.toString(), &clear));
            EXPECT_EQ(clear, value);
            break;
        }
        case Shape::Check:
            EXPECT_EQ(stored.toInt(), value == QLatin1String("1") ? 1 : 0);
            break;
        case Shape::Route:
            EXPECT_EQ(stored.toInt(), controls.chosen(p.control, RouteButton::Relay) ? 1 : 0);
            break;
        case Shape::Combo:
            EXPECT_EQ(stored.toInt(), controls.comboPosition(p.control));
            break;
        }
    }
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT xmailertext FROM smtp")).toString(),
        controls.comboText(QStringLiteral("cboXMailer")));

    // The row -> the value. The page's own options and the HELO name as shown are no columns:
    // they come along from the value the row was written from.
    SendSettings fromRow =
        SendSettings::fromRow(SmtpSettingsRow(db.get()).read(), QHostInfo::localHostName());
    for (const SendField& f : SendField::all()) {
        if (!f.column) {
            f.set(fromRow, f.get(read));
        }
    }
    EXPECT_TRUE(fromRow == read);

    // The value -> a snapshot: the lines in the page's order, the password only protected.
    const QString snapshot = fromRow.toSnapshot();
    QStringList lines = snapshot.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.takeLast(), QString());
    QStringList want;
    for (const Place& p : all) {
        const QString head = p.control + QLatin1Char(' ');
        if (p.shape == Shape::Route) {
            for (int i : {RouteButton::Relay, RouteButton::Direct}) {
                want << head + QString::number(i) + QLatin1Char(' ') + controls.value(p.control, i);
            }
        } else if (p.shape != Shape::Password) {
            want << head + QString::number(p.index) + QLatin1Char(' ')
                    + modSnapshot::escapeValue(controls.value(p.control, p.index));
        } else {
            want << QString();  // checked below
        }
    }
    ASSERT_EQ(lines.size(), want.size()) << snapshot.toStdString();
    for (int i = 0; i < lines.size(); ++i) {
        if (want[i].isEmpty()) {
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("txtSMTP 3 enc1:"))) << lines[i].toStdString();
        } else {
            EXPECT_EQ(lines[i], want[i]);
        }
    }
    EXPECT_FALSE(snapshot.contains(QStringLiteral("wörd")));

    // The snapshot -> the value -> the controls: what was typed, every one of them.
    const SendSettings restored = SendSettings::fromSnapshot(snapshot, QStringLiteral("not this one"));
    EXPECT_TRUE(restored == read) << snapshot.toStdString();
    const SendControls back = restored.toControls();
    for (const Place& p : all) {
        if (p.shape == Shape::Route) {
            for (int i : {RouteButton::Relay, RouteButton::Direct}) {
                EXPECT_EQ(back.value(p.control, i), controls.value(p.control, i)) << i;
            }
        } else {
            EXPECT_EQ(back.value(p.control, p.index), controls.value(p.control, p.index))
                << p.control.toStdString() << " " << p.index;
        }
    }

    // What a run takes from it: each field from its own control.
    RunSources src;
    src.localHostName = QStringLiteral("run-host");
    const RunSettings run = RunSettings::read(RunKind::Interactive, restored, src);
    auto box = [&controls](int i) { return controls.value(QStringLiteral("txtSMTP"), i); };
    EXPECT_EQ(run.Sender, box(SmtpBox::Sender));
    EXPECT_EQ(run.SenderName, box(SmtpBox::SenderName).trimmed());
    EXPECT_EQ(run.ReplyTo, box(SmtpBox::ReplyTo));
    EXPECT_EQ(run.Server, box(SmtpBox::Server));
    EXPECT_EQ(run.UserName, box(SmtpBox::UserName).trimmed());
    EXPECT_EQ(run.Password, box(SmtpBox::Password));
    const struct
    {
        int box;
        int RunSettings::*field;
    } numbers[] = {{SmtpBox::Port, &RunSettings::Port}, {SmtpBox::BlockSize, &RunSettings::BlockSize},
        {SmtpBox::BlockPause, &RunSettings::BlockPause}, {SmtpBox::Timeout, &RunSettings::Timeout},
        {SmtpBox::MessagePause, &RunSettings::MessagePause},
        {SmtpBox::Connections, &RunSettings::Connections}, {SmtpBox::Retries, &RunSettings::Retries},
        {SmtpBox::RetryPause, &RunSettings::RetryPause}};
    for (const auto& n : numbers) {
        EXPECT_EQ(run.*n.field, box(n.box).toInt()) << n.box;
    }
    const struct
    {
        const char* control;
        bool RunSettings::*field;
    } flags[] = {{"chkSSL", &RunSettings::SSL}, {"chkAuth", &RunSettings::Authenticate},
        {"chkRetryDirect", &RunSettings::RetryDirect}, {"chkRetrySmtp", &RunSettings::RetrySmtp},
        {"chkDelivery", &RunSettings::DeliveryNotification}, {"chkPriority", &RunSettings::HighPriority},
        {"chkListUnsubscribe", &RunSettings::ListUnsubscribe},
        {"chkIgnoreSocket", &RunSettings::IgnoreSocketErrors}, {"chkShowErrors", &RunSettings::ShowErrors},
        {"chkWriteDebugLog", &RunSettings::WriteDebugLog}, {"chkUseCache", &RunSettings::UseCache},
        {"chkCompatible", &RunSettings::Compatibility}};
    for (const auto& f : flags) {
        EXPECT_EQ(run.*f.field, controls.checked(QLatin1String(f.control))) << f.control;
    }
    EXPECT_EQ(run.UseRelay, controls.chosen(QStringLiteral("optRelay"), RouteButton::Relay));
    EXPECT_EQ(run.DNSServer,
        controls.checked(QStringLiteral("chkDNS")) ? box(SmtpBox::DnsServer).trimmed() : QString());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(run.HeaderName[size_t(i)], controls.value(QStringLiteral("txtHeaderName"), i).trimmed());
        EXPECT_EQ(run.HeaderValue[size_t(i)], controls.value(QStringLiteral("txtHeaderValue"), i).trimmed());
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, SendFieldRoundTrip, ::testing::Range(0, flagCount(places()) + 1));

// Each setting of the table is a member of its own: setting one changes the value and leaves
// every other setting of the table as it was.
TEST(SendField, EachSettingOfTheTableIsAMemberOfItsOwn)
{
    const SendSettings base;
    for (const SendField& f : SendField::all()) {
        SCOPED_TRACE(std::string(f.control) + " " + std::to_string(f.index));
        if (f.form == SendField::Form::Password) {
            continue;  // sealed: compared by its clear text, which no other setting holds
        }
        SendSettings changed = base;
        const QString before = f.get(changed);
        QString other = before + QStringLiteral("x");
        if (f.form == SendField::Form::Check || f.form == SendField::Form::Route) {
            other = SendField::flag(!SendField::isFlag(before));
        } else if (f.form == SendField::Form::ComboPosition) {
            other = QString::number(before.toInt() + 1);
        }
        f.set(changed, other);
        EXPECT_EQ(f.get(changed), other);
        EXPECT_FALSE(changed == base);
        for (const SendField& g : SendField::all()) {
            if (&g != &f) {
                EXPECT_EQ(g.get(changed), g.get(base)) << g.control << " " << g.index;
            }
        }
    }
}

}  // namespace
