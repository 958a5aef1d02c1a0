#pragma once

// The conversation with the tracking service: where its API and pages are, how a request is
// formed and sent, how an answer reads and how a failed one is shown.
//
// Requests are form-encoded POSTs through the program's one HTTP request routine
// (Module1::GetUrlResponse), one at a time on the interface thread. A request that carries the
// account's password goes only to an https address (the transport verifies the certificate);
// the redirect service is asked only over https, and an address it names is taken only when it
// is an https address.
//
// An answer's lines end at CR LF, CR or LF. Line 1, trimmed of blanks, is the status: "00" is
// success; a status whose leading digits have a value above zero is an error code with the
// service's message on line 2; anything else means the service did not answer in this grammar.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace modRavenmark {

using Fields = QList<QPair<QString, QString>>;

// The text without the blanks (spaces only) at its ends.
QString TrimBlanks(const QString& text);

// --- answers ---------------------------------------------------------------------------------

// The answer's lines; a line end after the last line adds no empty line.
QStringList SplitAnswer(const QString& Response);
// Line 1 trimmed of blanks ("" for an empty answer).
QString AnswerStatus(const QString& Response);
bool IsSuccess(const QString& Response);
// The value of the status's leading decimal digits (0 when it has none), saturated.
qint64 StatusCode(const QString& status);
// The text shown for a failed answer: "" for success, line 2 trimmed when the status is a
// positive code (the status itself when there is no line 2), else the generic text.
QString ErrorText(const QString& Response);
QString GenericErrorText();

// --- requests --------------------------------------------------------------------------------

// Every byte of the value's UTF-8 form other than A-Z, a-z and 0-9 as "%XX" (upper-case hex).
QString EncodeValue(const QString& value);
// name=value pairs in the given order, joined by "&", each value encoded once.
QString RequestBody(const Fields& fields);
// POSTs the fields to the API base followed by `script`, 30-second time-out, transfer errors
// silenced; the answer text ("" on a failure, "Timeout" without an answer). `carriesPassword`:
// refused ("") unless the API base is an https address.
QString PostToApi(const QString& script, const Fields& fields, bool carriesPassword);

// --- addresses -------------------------------------------------------------------------------

// Each: run cache, then the redirect service's answer, then the setting (section Ravenmark:
// ApiUrl, LoginUrl, RegisterUrl, HomeUrl, trimmed), then the built-in default.
QString RavenmarkApiUrl_New();
QString RavenmarkLoginUrl_New();
QString RavenmarkRegisterUrl_New();
QString RavenmarkHomeUrl_New();
// "&language=" and the interface language's code in capitals.
QString RavenmarkLangID();
// Forgets the run cache (tests; a new data folder).
void resetAddressCache();

// --- account ---------------------------------------------------------------------------------

// True when the service accepts the account (listmailings.php answers "00"); unless Silent, a
// refusal is shown with RavenmarkError(answer, false).
bool RavenmarkVerifyLogin(const QString& Username, const QString& Password, bool Silent);

// Shows a failed answer in a warning box: with AskUser, buttons Retry and Cancel and the button
// pressed as the result (4 Retry, 2 Cancel); otherwise OK and 0. Success shows nothing (0).
int RavenmarkError(const QString& Response, bool AskUser);

// The message numbers of the boxes of the tracking service's windows (the dialog service gets
// them; the texts are the service's or the fixed ones).
inline constexpr int ServiceErrorBox = 65451;

}  // namespace modRavenmark
