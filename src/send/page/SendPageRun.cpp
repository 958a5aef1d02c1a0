#include "SendPageRun.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QHostInfo>
#include <QMetaObject>
#include <QWidget>

#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "Texts.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "RunFiles.h"
#include "ScheduleLauncher.h"
#include "SchedulerTray.h"
#include "RunTagCheck.h"
#include "RuntimeError.h"
#include "SendControls.h"
#include "SendSettings.h"
#include "SmtpSettingsRow.h"
#include "frmInvia_mdi.h"
#include "Settings.h"
#include "StoreGlobals.h"
#include "frmInviaSMTP.h"
#include "frmInviaScheduled.h"
#include "modSendingBusy.h"
#include "SubscriptionAddress.h"

namespace SendPageRun {

namespace {

bool allowDuplicates()
{
    return Module1::GetSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
               QStringLiteral("ForceDuplicates"))
        == QLatin1String("1");
}

// The composer writes its current message to its file and names it; "" when it cannot.
QString composedMessageFile()
{
    auto* composer =
        dynamic_cast<IComposedMessage*>(PageRegistry::instance().find(QStringLiteral("frmComponi_mdi")));
    return composer ? composer->MessagePath() : QString();
}

// The password of the smtp row, for a snapshot that holds none it can open.
QString storedPassword()
{
    try {
        auto db = vdb::Database::open(Store::listDbPath(ServerPath), DbPassword, vdb::OpenMode::ReadOnly);
        return SendSettings::fromRow(SmtpSettingsRow(db.get()).read(), QHostInfo::localHostName())
            .password.open();
    } catch (const vdb::DbError&) {
    } catch (const RuntimeError&) {
    }
    return {};
}

}  // namespace

QWidget* sendPage()
{
    return PageRegistry::instance().find(QStringLiteral("frmInvia_mdi"));
}

void readListDetails(qint64 listId, QString* code, QString* subscriptionAddress)
{
    try {
        auto db = vdb::Database::open(Store::listDbPath(ServerPath), DbPassword, vdb::OpenMode::ReadOnly);
        if (code)
            *code = Store::listCode(*db, listId);
        if (subscriptionAddress)
            *subscriptionAddress = Store::subscriptionAddress(*db, listId);
    } catch (const vdb::DbError&) {
    }
}

RunSettings LoadFromMainForms(QWidget* page, RunKind kind)
{
    RunSources src;
    src.allowDuplicates = allowDuplicates();
    src.localHostName = QHostInfo::localHostName();
    src.messageFile = composedMessageFile();
    auto* send = dynamic_cast<frmInvia_mdi*>(page);
    if (kind != RunKind::Completion && send) {
        QComboBox* list = send->cboList();
        const qint64 id = list->currentData().toLongLong();
        src.listId = QString::number(id);
        src.listName = list->currentText();
        readListDetails(id, &src.listCode, &src.subscriptionAddress);
    }
    // Without the send page a run has no settings of its own: every value is empty.
    const SendSettings settings =
        send ? send->sendSettings() : SendSettings::fromControls(SendControls(), kind);
    return RunSettings::read(kind, settings, src);
}

std::unique_ptr<QDialog> prepareImmediate(QWidget* page)
{
    auto w = std::make_unique<frmInviaSMTP>(page ? page->window() : nullptr);
    w->PrepareForImmediateSending(LoadFromMainForms(page, RunKind::Interactive));
    return w;
}

void runCompletion(QWidget* parent, qint64 mailingId)
{
    QWidget* page = sendPage();
    if (!page) {
        Texts::notAvailable(parent);
        return;
    }
    frmInviaSMTP::run(LoadFromMainForms(page, RunKind::Completion), parent, mailingId);
}

void runScheduled(const ScheduledMailing& m)
{
    frmInviaScheduled holder;
    holder.restoreSnapshot(m.sendsettings, storedPassword());
    holder.txtMessagePath = m.messageFile;
    holder.txtMailingID = QString::number(m.ID);
    holder.txtListID = QString::number(m.listID);
    holder.txtListCode = m.listcode;
    holder.txtListName = m.listname;
    QString subscription;
    readListDetails(m.listID, nullptr, &subscription);
    const RunSettings settings = holder.settings(QHostInfo::localHostName(), allowDuplicates(), subscription);
    const QString log =
        ServerPath + QStringLiteral("/schedule/") + QString::number(m.ID) + QStringLiteral(".log");
    const auto logLine = [&log](const QString& text) {
        RunFiles::append(log,
            (QStringLiteral("[") + QDateTime::currentDateTime().toString(Qt::ISODate) + QStringLiteral(" - ")
                + text + QStringLiteral("]\r\n"))
                .toUtf8());
    };
    // Nobody is there to answer: tags that will not merge are logged and the run goes on.
    RunTagCheck::confirm(settings, nullptr, logLine);
    const frmInviaSMTP::Result r = frmInviaSMTP::run(settings, nullptr);
    if (r.lockRefused) {
        // Another user is sending: the mailing waits for the next tick instead of being lost.
        try {
            auto db = vdb::Database::open(Store::scheduleDbPath(ServerPath));
            db->exec(QStringLiteral("UPDATE schedule_mailings SET started = 0 WHERE ID = ?"), {m.ID});
        } catch (const vdb::DbError& e) {
            logLine(QStringLiteral("the mailing stays launched without a run: ") + e.text());
        }
        return;
    }
    if (r.ran) {
        return;
    }
    // The run did not take place (the list cannot be read, it has no contact to send to, the
    // sender is not valid, ...). The row is already launched, so no tick offers it again: its
    // failed mark keeps it on the schedule page, and the reason is said.
    const QString reason =
        r.failureReason.isEmpty() ? QStringLiteral("the run did not start") : r.failureReason;
    try {
        auto db = vdb::Database::open(Store::scheduleDbPath(ServerPath));
        db->exec(QStringLiteral("UPDATE schedule_mailings SET failed = 1 WHERE ID = ?"), {m.ID});
    } catch (const vdb::DbError& e) {
        logLine(QStringLiteral("the mailing could not be marked failed: ") + e.text());
    }
    logLine(reason);
    if (VBWPROTECTOR::isUnattended() || SchedulerMode) {
        if (SchedulerTray* tray = SchedulerTray::instance())
            tray->balloon(QStringLiteral("Velmora"), reason, 2);
    } else {
        // Launched by hand: the user is there to be told.
        DialogService::show(DialogService::Icon::Warning, reason, QMessageBox::Ok, 0);
    }
}

}  // namespace SendPageRun
