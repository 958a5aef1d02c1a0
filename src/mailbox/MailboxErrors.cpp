/*
 * Turns the error state of a failed mailbox session into a warning box. mailerBox and controlBox
 * only build the Box, from a code and the client's texts, so a caller can keep it and show it
 * after the session has gone. DisplayErrorMailBee and DisplayError do both steps at once: they
 * read the client's current state, build the box and pass it to show.
 */
#include "MailboxErrors.h"

#include "DbErrors.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "Pop3Client.h"

namespace MailboxErrors {

namespace {

QString noReason()
{
    return Module1::IDE(NoReasonGiven);
}

}  // namespace

void show(const Box& box, QWidget* parent)
{
    DialogService::Message msg;
    msg.icon = DialogService::Icon::Warning;
    msg.text = box.text;
    msg.buttons = QMessageBox::Ok;
    msg.number = box.number;
    DialogService::instance().message(parent, msg);
}

Box mailerBox(int code, const QString& description, const QString& serverResponse)
{
    VBW_PROC("MailboxErrors", "mailerBox", VBW_ARG(qint64(code)));
    // The failures the library numbering names, in the order of their messages.
    static constexpr struct
    {
        int code;
        int message;
    } kNamed[] = {{3, 16}, {4, 17}, {5, 18}, {6, 19}, {8, 20}, {213, 21}};
    Box box;
    QString reason;
    for (const auto& n : kNamed) {
        if (n.code == code) {
            reason = Module1::Messaggio(n.message);
            box.number = n.message;
        }
    }
    // A number still 0 means the table has no entry for the code. Code 5 takes message 18 and
    // reads "(5) " and that message; code 7 keeps the client's description; code 0 takes the stock
    // reason whatever the description says.
    if (box.number == 0)
        reason = code == 0 ? noReason() : description;
    if (reason.trimmed().isEmpty())
        reason = noReason();
    box.text = QStringLiteral("(%1) ").arg(code) + reason;
    if (!serverResponse.isEmpty())
        box.text += QStringLiteral("\r\n") + Module1::Messaggio(22) + QStringLiteral(" ") + serverResponse;
    return box;
}

Box controlBox(int code, const QString& lastErrorText)
{
    VBW_PROC("MailboxErrors", "controlBox", VBW_ARG(qint64(code)));
    Box box;
    QString reason;
    if (code == 11001) {
        reason = Module1::Messaggio(16);
        box.number = 16;
    } else if (code >= 30000 && code <= 30100) {
        reason = lastErrorText;
    } else if (code == 0) {
        reason = lastErrorText.trimmed().isEmpty() ? noReason() : lastErrorText.trimmed();
    } else {
        reason = Module1::InterpretaErrore(code, lastErrorText);
    }
    // The text can still be blank here, as for code 30010 with an empty lastErrorText: the box
    // then shows "(30010) " and the stock reason, not a bare code.
    if (reason.trimmed().isEmpty())
        reason = noReason();
    box.text = QStringLiteral("(%1) ").arg(code) + reason;
    return box;
}

void DisplayErrorMailBee(const Pop3Client& client, QWidget* parent)
{
    VBW_PROC("MailboxErrors", "DisplayErrorMailBee");
    show(mailerBox(client.errorCode(), client.errorDescription(), client.serverResponse()), parent);
}

void DisplayError(const Pop3Client& client, QWidget* parent)
{
    VBW_PROC("MailboxErrors", "DisplayError");
    show(controlBox(client.lastError(), client.lastErrorText()), parent);
}

}  // namespace MailboxErrors
