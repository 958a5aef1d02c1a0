#pragma once

// The rules the send page applies to its settings, apart from the window: the split of a server
// typed with a port, the cleaned HELO name, the throttling presets, and the two conditions that
// enable the Test and Send buttons.

#include <QString>
#include <QStringList>

#include <optional>

struct SendSettings;

namespace SendPageRules {

// A server box text split into host and port text. "h.test:587" gives "h.test" / "587"; a colon
// in first or last place splits nothing; "a:b:c" splits at the first colon ("a" / "0"); an IPv6
// address ("2001:db8::1") is never split, and "[2001:db8::1]:2525" gives the address without its
// brackets and "2525". The port text is the number that starts the text after the colon, blanks
// inside skipped ("25abc" -> "25", "2 5" -> "25", "x" -> "0").
struct ServerAndPort
{
    QString server;
    QString port;
};
std::optional<ServerAndPort> splitServer(const QString& text);

// The HELO name made of a host name: its ASCII letters, digits, "." and "-", case kept (a fully
// qualified name keeps its dots); a name made only of other characters gives an empty text.
QString CorrectDomain(const QString& DomainName);
QString heloSafeName(const QString& name);
// The greeting when no name is left: an address literal.
inline QString fallbackHelo()
{
    return QStringLiteral("[127.0.0.1]");
}

// Throttling preset n as "pausemsg;pause;block;timeout;connections;retries;retriespause"; any n
// outside 0 to 3 gives seven zeros.
QString GetSuggested(int n);
// The preset text of seven box texts in the preset's order (each read as a number, rounded half
// to even; a value outside the 16-bit range counts as 0).
QString actualPreset(const QStringList& boxTexts);
// The preset whose text equals `actual`, -1 for none.
int matchingPreset(const QString& actual);

struct ButtonInputs
{
    bool listChosen = false;
    bool direct = false;  // optRelay(RouteButton::Direct)
    bool retrySmtp = false;  // chkRetrySmtp
    bool auth = false;  // chkAuth
    QString sender;  // txtSMTP(SmtpBox::Sender)
    QString server;  // txtSMTP(SmtpBox::Server)
    QString user;  // txtSMTP(SmtpBox::UserName)
    QString password;  // txtSMTP(SmtpBox::Password)
};
// What the buttons depend on in the settings the page shows (the route as its hidden mirror
// holds it), and whether a list is chosen.
ButtonInputs buttonInputs(const SendSettings& settings, bool listChosen);
// The server box is not blank, and with authentication on neither user name nor password is.
bool serverSettingsComplete(const ButtonInputs& in);
// A list is chosen, the sender is a valid address (every route puts it into MAIL FROM), and
// either direct delivery without the retry through the server, or complete server settings.
bool canSend(const ButtonInputs& in);

}  // namespace SendPageRules
