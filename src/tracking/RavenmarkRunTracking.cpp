/*
 * Decides before a run whether its message may go out, and reports the number sent afterwards.
 * AuthorizeMailing looks for bad addresses in the text first and asks the service only if none is
 * found; an empty result means the message may be sent. UpdateSent tries the stored account, lets
 * an interactive user replace it, then posts the number until it is accepted or the user gives up.
 * Both read the answers through the modRavenmark helpers.
 */
#include "RavenmarkRunTracking.h"

#include <QRegularExpression>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "MailMessage.h"
#include "RavenmarkService.h"
#include "TrackingServiceTexts.h"
#include "frmLoginTracking.h"

namespace {

// The first line of a text for a log line.
QString firstLine(const QString& text)
{
    return modRavenmark::SplitAnswer(text).value(0);
}

}  // namespace

RavenmarkRunTracking::RavenmarkRunTracking(RunTracking* codes)
    : m_codes(codes)
{
}

// The order matters: AuthorizeMailing answers a match at index 0 with oldUrlsReason and a match at
// a later index with badUrlsReason.
QStringList RavenmarkRunTracking::obsoleteFragments()
{
    // The service's own hosted tracker is gone; a template whose placeholders were never filled
    // in leads nowhere.
    return {QStringLiteral("/app/app.php?p=/default/tracker/index/m/"), QStringLiteral("%tollimarurl"),
        QStringLiteral("?hop=%mailing")};
}

QString RavenmarkRunTracking::oldUrlsReason()
{
    return QStringLiteral("Sorry, this message cannot be sent:\r\nit contains old Ravenmark urls which would "
                          "not work anymore.");
}

QString RavenmarkRunTracking::badUrlsReason()
{
    return QStringLiteral(
        "Sorry, this message cannot be sent:\r\nit contains bad Ravenmark urls which would not work.");
}

QString RavenmarkRunTracking::AuthorizeMailing(const MailMessage& message, const RunLog& log)
{
    VBW_PROC("modRavenmark", "AuthorizeMailing");
    const QString text = message.bodyText() + message.altBodyText();
    const QStringList fragments = obsoleteFragments();
    for (int i = 0; i < fragments.size(); ++i) {
        if (!fragments.at(i).isEmpty() && text.contains(fragments.at(i), Qt::CaseInsensitive))
            return i == 0 ? oldUrlsReason() : badUrlsReason();
    }
    const QString code = GetMessageMailingCode(message);
    // No code, which is also the case when m_codes is null, means there is nothing to verify, so
    // the message is allowed without a request.
    if (code.isEmpty())
        return QString();
    const QString answer =
        modRavenmark::PostToApi(QStringLiteral("verifymailing.php"), {{QStringLiteral("m"), code}}, false);
    const QStringList lines = modRavenmark::SplitAnswer(answer);
    const QString status = modRavenmark::TrimBlanks(lines.value(0));
    if (modRavenmark::StatusCode(status) > 0) {
        const QString reason = modRavenmark::TrimBlanks(lines.value(1));
        return reason.isEmpty() ? TrackingServiceTexts::text(TrackingServiceTexts::RefusedNoReason, status)
                                : reason;
    }
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    // "Timeout" or an empty answer is logged here. "0" and "-1" are not: they are numbers, though
    // not codes above zero, and let the message pass silently.
    if (status != QLatin1String("00") && !number.match(status).hasMatch() && log) {
        // No answer in the service's grammar: the mailing goes out without its consent.
        log(TrackingServiceTexts::text(TrackingServiceTexts::AuthorizeUnreachable));
    }
    return QString();
}

QString RavenmarkRunTracking::GetMessageMailingCode(const MailMessage& message)
{
    return m_codes ? m_codes->GetMessageMailingCode(message) : QString();
}

void RavenmarkRunTracking::UpdateSent(
    const QString& mailingCode, qint64 sent, bool interactive, const RunLog& log)
{
    VBW_PROC("modRavenmark", "UpdateSent", VBW_ARG(mailingCode), VBW_ARG(sent), VBW_ARG(interactive));
    if (mailingCode.isEmpty())
        return;
    auto unattendedFailure = [&](const QString& why) {
        const QString line = TrackingServiceTexts::text(TrackingServiceTexts::SentNotReported, why);
        if (log)
            log(line);
        if (m_balloon)
            m_balloon(line);
        else
            VBWPROTECTOR::logUnattendedMessage(line, true);
    };

    // The stored account is tried with a harmless listing request first, so that an interactive
    // user can be asked for another login before the number is posted.
    RavenmarkAccount::Login account = RavenmarkAccount::stored();
    QString refusal;
    if (!account.complete()) {
        refusal = TrackingServiceTexts::text(TrackingServiceTexts::NoStoredAccount);
    } else {
        const QString answer = modRavenmark::PostToApi(QStringLiteral("listmailings.php"),
            {{QStringLiteral("l"), account.user}, {QStringLiteral("p"), account.password}}, true);
        // The generic error text runs over several lines; only its first is kept, so that the log
        // and the balloon get a single line.
        if (!modRavenmark::IsSuccess(answer))
            refusal = firstLine(modRavenmark::ErrorText(answer));
    }
    if (!refusal.isEmpty()) {
        if (!interactive) {
            unattendedFailure(refusal);
            return;
        }
        // A cancelled dialog gives an empty account, which skips the loop below and leads straight
        // to the manual update box.
        account = m_askLogin ? m_askLogin(nullptr) : frmLoginTracking::ask(nullptr);
    }

    bool reported = false;
    // Interactive runs may pass here repeatedly with the same account and number. Unattended runs
    // pass once: success breaks out and failure returns, so the box at the end is never shown to
    // them.
    while (!account.user.trimmed().isEmpty() && !account.password.trimmed().isEmpty()) {
        const QString answer = modRavenmark::PostToApi(QStringLiteral("updatemailingsize.php"),
            {{QStringLiteral("l"), account.user}, {QStringLiteral("p"), account.password},
                {QStringLiteral("m"), mailingCode}, {QStringLiteral("s"), QString::number(sent)}},
            true);
        if (modRavenmark::IsSuccess(answer)) {
            reported = true;
            break;
        }
        if (!interactive) {
            unattendedFailure(firstLine(modRavenmark::ErrorText(answer)));
            return;
        }
        // 4 is the Retry button; any other result ends the attempts.
        if (modRavenmark::RavenmarkError(answer, true) != 4)
            break;
    }
    if (!reported)
        DialogService::show(DialogService::Icon::Information,
            QStringLiteral("Please update Ravenmark mailing size manually"), QMessageBox::Ok,
            ManualUpdateBox);
}
