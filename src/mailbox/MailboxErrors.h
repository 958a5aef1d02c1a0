#pragma once

// The warning box that every mailbox window shows when a mailbox test or download fails to
// connect or log in: "(" code ") " and a text for the code. The POP3 client's failures have two
// numberings, and each window reads the one its Part names:
// - the login checks (the page's test, each download window's check before it reads) use the
//   library numbering: 3, 4, 5, 6, 8 and 213 show messages 16 to 21, any other code the client's
//   description; the server's answer, when there is one, follows on a second line after message 22;
// - the download windows' connection uses the control numbering: 11001 shows message 16, 30000 to
//   30100 the client's own text, any other code InterpretaErrore's text for it.
// A failure without a code still shows a reason, so that a failed download never looks like
// success.

#include <QString>

class Pop3Client;
class QWidget;

namespace MailboxErrors {

// The text id of the reason shown when a failure came without a code (mailboxerrors.tsv).
inline constexpr int NoReasonGiven = 64301;

struct Box
{
    QString text;
    int number = 0;  // the message shown for the code (16 to 21), 0 when the text is the client's own
};

// The box texts, from the error state as the client reports it in each numbering.
Box mailerBox(int code, const QString& description, const QString& serverResponse);
Box controlBox(int code, const QString& lastErrorText);

// Show the warning box `box` (exclamation icon, OK only, the program's title) and wait for the
// user.
void show(const Box& box, QWidget* parent = nullptr);

// Show the warning box for the client's current error state and wait for the user. The callers
// then hide their window as their Part says.
void DisplayErrorMailBee(const Pop3Client& client, QWidget* parent = nullptr);
void DisplayError(const Pop3Client& client, QWidget* parent = nullptr);

}  // namespace MailboxErrors
