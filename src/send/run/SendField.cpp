/*
 * Builds, once, the table that ties each sending setting to its column, its control and a pair of
 * closures that read and write one SendSettings member. Small factories make an entry for one form
 * of control; trimmed, bounded and flagged take such an entry and add the closure that fills
 * RunSettings. Values cross the table as text: get turns a member into its value form, while set
 * and run parse that form back. makeTable lays the entries out in order, and all() hands the same
 * vector to each caller.
 */
#include "SendField.h"

#include <array>

#include "RunSettings.h"
#include "SendSettings.h"

namespace {

using Form = SendField::Form;

// Members in their value form.
SendField text(const char* column, int box, QString SendSettings::*member)
{
    // The control is fixed to txtSMTP, so this serves only the boxes of that array; a text box
    // elsewhere, such as txtDomainText, is written out in makeTable. The last member, run, starts
    // empty, and calling an empty std::function throws, so a caller must test it first.
    return {Form::Text, column, "txtSMTP", box, nullptr,
        [member](const SendSettings& s) { return s.*member; },
        [member](SendSettings& s, const QString& v) { s.*member = v; }, {}};
}

SendField check(const char* column, const char* control, bool SendSettings::*member)
{
    // The member is a bool, so a greyed box does not survive a round trip: "2" is stored as true
    // and comes back as "1".
    return {Form::Check, column, control, -1, nullptr,
        [member](const SendSettings& s) { return SendField::flag(s.*member); },
        [member](SendSettings& s, const QString& v) { s.*member = SendField::isFlag(v); }, {}};
}

SendField position(const char* column, const char* control, const char* holder, int SendSettings::*member)
{
    // toInt gives 0 for text that is not a number, so set cannot fail. No range is applied here;
    // fromRow and fromControls limit the encoding and the domain type after the whole table has
    // been read.
    return {Form::ComboPosition, column, control, -1, holder,
        [member](const SendSettings& s) { return QString::number(s.*member); },
        [member](SendSettings& s, const QString& v) { s.*member = v.toInt(); }, {}};
}

// What a run takes.
SendField trimmed(SendField f, QString RunSettings::*member)
{
    // Only the run's copy is trimmed. SendSettings keeps the blanks as typed, so the page and the
    // snapshot show the text unchanged.
    f.run = [member](RunSettings& r, const QString& v) { r.*member = v.trimmed(); };
    return f;
}

SendField bounded(SendField f, int RunSettings::*member, int low, int high)
{
    // The limits are captured by value, so the range of a setting stands in one place, its
    // makeTable entry. The member of SendSettings stays the typed text, whatever its number is.
    f.run = [member, low, high](
                RunSettings& r, const QString& v) { r.*member = RunSettings::boundedNumber(v, low, high); };
    return f;
}

SendField flagged(SendField f, bool RunSettings::*member)
{
    // This uses the same isFlag test as set, so page and run agree on what counts as on: an empty
    // text and "0" are off, while "1", "2" and "-1" are on.
    f.run = [member](RunSettings& r, const QString& v) { r.*member = SendField::isFlag(v); };
    return f;
}

// One of the ten custom headers' boxes.
SendField header(const char* column, const char* control, int i,
    std::array<QString, 10> SendSettings::*member, std::array<QString, 10> RunSettings::*run)
{
    // The index must lie between 0 and 9, since operator[] on the array checks nothing. Each
    // closure holds its own copy of n, so an entry still reaches its own header after the loop in
    // makeTable has moved on.
    const auto n = size_t(i);
    return {Form::Text, column, control, i, nullptr,
        [member, n](const SendSettings& s) { return (s.*member)[n]; },
        [member, n](SendSettings& s, const QString& v) { (s.*member)[n] = v; },
        [run, n](RunSettings& r, const QString& v) { (r.*run)[n] = v.trimmed(); }};
}

// The row names the headers' columns after their boxes.
const char* const kHeaderNameColumns[10] = {"headername0", "headername1", "headername2", "headername3",
    "headername4", "headername5", "headername6", "headername7", "headername8", "headername9"};
// An entry stores the pointer, not a copy of the name. These literals live as long as the program;
// a name composed in a temporary string would leave the column dangling.
const char* const kHeaderValueColumns[10] = {"headervalue0", "headervalue1", "headervalue2", "headervalue3",
    "headervalue4", "headervalue5", "headervalue6", "headervalue7", "headervalue8", "headervalue9"};

// Moving an entry moves its line in the snapshot text, because toSnapshot walks the table from
// front to back. A new setting also needs a matching member in SendSettings, and a wrapper if a
// run takes its value directly.
std::vector<SendField> makeTable()
{
    using S = SendSettings;
    using R = RunSettings;
    // An entry without a wrapper, such as the DNS server or the encoding, has an empty run. The
    // shown HELO name has no column because fromRow works it out from the domain type. The
    // password's closures seal on the way in and open on the way out, so the text between them is
    // clear.
    std::vector<SendField> t = {
        trimmed(text("sender", SmtpBox::Sender, &S::sender), &R::Sender),
        trimmed(text("server", SmtpBox::Server, &S::server), &R::Server),
        trimmed(text("username", SmtpBox::UserName, &S::userName), &R::UserName),
        {Form::Password, "password", "txtSMTP", SmtpBox::Password, nullptr,
            [](const S& s) { return s.password.open(); },
            [](S& s, const QString& v) { s.password = SealedPassword::seal(v); }, {}},
        bounded(text("block", SmtpBox::BlockSize, &S::blockSize), &R::BlockSize, 1, 1000),
        bounded(text("pause", SmtpBox::BlockPause, &S::blockPause), &R::BlockPause, 0, 600),
        bounded(text("timeout", SmtpBox::Timeout, &S::timeout), &R::Timeout, 1, 600),
        text("dns", SmtpBox::DnsServer, &S::dns),
        bounded(text("pausemsg", SmtpBox::MessagePause, &S::messagePause), &R::MessagePause, 0, 600),
        bounded(text("connections", SmtpBox::Connections, &S::connections), &R::Connections, 1, 50),
        bounded(text("retries", SmtpBox::Retries, &S::retries), &R::Retries, 0, 10),
        bounded(text("retriespause", SmtpBox::RetryPause, &S::retryPause), &R::RetryPause, 0, 600),
        trimmed(text("sendername", SmtpBox::SenderName, &S::senderName), &R::SenderName),
        text(nullptr, SmtpBox::HeloName, &S::shownDomain),
        trimmed(text("replyto", SmtpBox::ReplyTo, &S::replyTo), &R::ReplyTo),
        bounded(text("portnumber", SmtpBox::Port, &S::port), &R::Port, 0, 65535),
        flagged({Form::Route, "relay", "optRelay", -1, "chkUseRelay",
                    [](const S& s) { return SendField::flag(s.relay); },
                    [](S& s, const QString& v) { s.relay = SendField::isFlag(v); }, {}},
            &R::UseRelay),
        flagged(check("SSL", "chkSSL", &S::ssl), &R::SSL),
        flagged(check("auth", "chkAuth", &S::authenticate), &R::Authenticate),
        flagged(check("retrydirect", "chkRetryDirect", &S::retryDirect), &R::RetryDirect),
        flagged(check("retrysmtp", "chkRetrySmtp", &S::retrySmtp), &R::RetrySmtp),
        check("specialdns", "chkDNS", &S::specialDns),
        position("encoding", "cboEncoding", "txtEncoding", &S::encoding),
        position("xmailertype", "cboXMailer", "txtXmailer", &S::xMailerType),
        {Form::ComboText, "xmailertext", "cboXMailer", -1, nullptr, [](const S& s) { return s.xMailerText; },
            [](S& s, const QString& v) { s.xMailerText = v; }, {}},
        position("domaintype", "cboDomainType", "txtDomainType", &S::domainType),
        {Form::Text, "domaintext", "txtDomainText", -1, nullptr, [](const S& s) { return s.domainText; },
            [](S& s, const QString& v) { s.domainText = v; }, {}},
    };
    // A header's name and value stand side by side, so the lines run name 0, value 0, name 1,
    // value 1 and so on. The count must match the column arrays and the arrays in both settings
    // structures.
    for (int i = 0; i < 10; ++i) {
        t.push_back(header(kHeaderNameColumns[i], "txtHeaderName", i, &S::headerName, &R::HeaderName));
        t.push_back(header(kHeaderValueColumns[i], "txtHeaderValue", i, &S::headerValue, &R::HeaderValue));
    }
    // These entries form a second array because they follow the headers in the order. Those with a
    // null column are skipped by fromRow and toRow, so settings loaded from a row have these
    // options at their initial false.
    const SendField tail[] = {
        flagged(
            check("deliverynotification", "chkDelivery", &S::deliveryNotification), &R::DeliveryNotification),
        flagged(check("highpriority", "chkPriority", &S::highPriority), &R::HighPriority),
        flagged(check("listunsubscribe", "chkListUnsubscribe", &S::listUnsubscribe), &R::ListUnsubscribe),
        // The page's own options, kept in the program's settings, not in the row.
        flagged(check(nullptr, "chkIgnoreSocket", &S::ignoreSocketErrors), &R::IgnoreSocketErrors),
        flagged(check(nullptr, "chkShowErrors", &S::showErrors), &R::ShowErrors),
        flagged(check(nullptr, "chkWriteDebugLog", &S::writeDebugLog), &R::WriteDebugLog),
        flagged(check(nullptr, "chkUseCache", &S::useCache), &R::UseCache),
        flagged(check(nullptr, "chkCompatible", &S::compatibility), &R::Compatibility),
    };
    t.insert(t.end(), std::begin(tail), std::end(tail));
    return t;
}

}  // namespace

// The kind follows from the form alone. Numbers typed into boxes, such as the port or the timeout,
// are therefore text columns; only combo positions are integers.
SmtpSettingsRow::Kind SendField::columnKind() const
{
    switch (form) {
    case Form::Password:
        return SmtpSettingsRow::Kind::Password;
    case Form::Check:
    case Form::Route:
        return SmtpSettingsRow::Kind::Bool;
    case Form::ComboPosition:
        return SmtpSettingsRow::Kind::Int;
    case Form::Text:
    case Form::ComboText:
        break;
    }
    return SmtpSettingsRow::Kind::Text;
}

const std::vector<SendField>& SendField::all()
{
    // The table is built on the first call, which the language makes safe when threads race for
    // it. It is const and never rebuilt, so references to its entries stay valid until the
    // program's static objects are destroyed.
    static const std::vector<SendField> table = makeTable();
    return table;
}
