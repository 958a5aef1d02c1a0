/*
 * Takes one mailing from its waiting row to its run. The launch first looks at the sending lock,
 * then claims the row in schedule.db, reads it into a ScheduledMailing and hands that to the run
 * handler. The database is open only inside the first block, so it is closed again before the run
 * starts. A database error after the claim undoes the claim, while a missing message copy leaves
 * the row started and marked failed. The shell reaches all this through two hooks, which install()
 * must set first.
 */
#include "ScheduledLaunch.h"

#include <QFileInfo>

#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "ScheduleStore.h"
#include "ScheduleTexts.h"
#include "ScheduleTick.h"
#include "SendPageRun.h"
#include "SendingLock.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"

ScheduledLaunch::ScheduledLaunch(const QString& dataFolder)
    : m_dataFolder(dataFolder)
{
}

// Built on the first call with an empty folder, so dataFolder() reads ServerPath afresh each time
// and a later change of it is followed.
ScheduledLaunch& ScheduledLaunch::instance()
{
    static ScheduledLaunch launch;
    return launch;
}

void ScheduledLaunch::install()
{
    VBW_PROC("Release2", "install");
    ShellHooks::hooks().launchScheduledMailing = [](qint64 id) {
        return instance().LaunchScheduledMailing(id);
    };
    ShellHooks::hooks().scheduledMailingRunning = [] { return instance().isSending(); };
}

QString ScheduledLaunch::dataFolder() const
{
    return m_dataFolder.isEmpty() ? ServerPath : m_dataFolder;
}

QString ScheduledLaunch::databasePath() const
{
    return ScheduleStore::databasePath(dataFolder());
}

// The test and the change are one statement, so two callers cannot both win: for the same waiting
// row the first gets a count of 1 and true, the second finds started already 1, changes 0 rows and
// gets false.
bool ScheduledLaunch::claim(vdb::Database& db, qint64 MailingID)
{
    VBW_PROC("Release2", "claim");
    return db.exec(
               QStringLiteral(
                   "UPDATE schedule_mailings SET started = 1 WHERE ID = ? AND started = 0 AND enabled <> 0"),
               {QVariant(MailingID)})
        == 1;
}

bool ScheduledLaunch::anotherUserSends() const
{
    VBW_PROC("Release2", "anotherUserSends");
    // The next try may read a lock whose state cannot be read now.
    return SendingLock::mayBeHeld(dataFolder(), [](const QString& why) {
        qWarning("scheduled mailing not launched: the sending lock cannot be read: %s", qUtf8Printable(why));
    });
}

// True means the row was claimed and dealt with, which includes a missing message copy; false
// means that no run took place and the mailing was not used up by this call.
bool ScheduledLaunch::LaunchScheduledMailing(qint64 MailingID)
{
    VBW_PROC("Release2", "LaunchScheduledMailing", VBW_ARG(MailingID));
    if (anotherUserSends()) {
        refreshSchedulePage();
        return false;
    }
    ScheduledMailing m;
    bool claimed = false;
    try {
        auto db = ScheduleStore::open(dataFolder());
        claimed = claim(*db, MailingID);
        if (!claimed) {
            // Already launched, disabled, deleted or claimed by another user.
            db.reset();
            // The connection is closed before the page reads the same database again.
            refreshSchedulePage();
            return false;
        }
        vdb::Statement st = db->prepare(
            QStringLiteral("SELECT ID, mailingtitle, title, date, listID, listcode, listname, sendsettings"
                           " FROM schedule_mailings WHERE ID = ?"));
        st.bind(1, MailingID);
        m.ID = MailingID;
        if (st.next()) {
            m.mailingtitle = st.text(1);
            m.title = st.text(2);
            m.date = ScheduleTick::parseDate(st.value(3));
            m.listID = st.integer(4);
            m.listcode = st.text(5);
            m.listname = st.text(6);
            m.sendsettings = st.text(7);
        }
        m.messageFile = ScheduleStore::messagePath(dataFolder(), MailingID);
        if (!QFileInfo(m.messageFile).isFile()) {
            // The row stays started, so the mailing is not offered again at every tick; its mark
            // lets the schedule page show what became of it.
            ScheduleStore::markFailed(*db, MailingID);
            db.reset();
            reportMissingMessage(MailingID, m.messageFile);
            refreshSchedulePage();
            return true;
        }
    } catch (const vdb::DbError& e) {
        // The file is gone or held by another workstation. A claim that cannot go on to its run
        // is given back, so the mailing is not lost: a later launch finds it waiting.
        qWarning("scheduled mailing %lld not launched: %s", static_cast<long long>(MailingID),
            qUtf8Printable(e.text()));
        // Still false when opening or claiming threw: the row may then belong to another user's
        // launch and must not be reset. The condition on failed leaves a row already marked as
        // failed alone.
        if (claimed) {
            try {
                auto db = ScheduleStore::open(dataFolder());
                db->exec(
                    QStringLiteral("UPDATE schedule_mailings SET started = 0 WHERE ID = ? AND started <> 0"
                                   " AND failed = 0"),
                    {QVariant(MailingID)});
            } catch (const vdb::DbError&) {
                qWarning(
                    "scheduled mailing %lld stays claimed without a run", static_cast<long long>(MailingID));
            }
        }
        refreshSchedulePage();
        return false;
    }
    // Without a handler of its own the launcher uses the run window's unattended run.
    const RunHandler run = m_run ? m_run : RunHandler(&SendPageRun::runScheduled);
    // isSending() answers from this flag, and the shell asks it through its hook while the run is
    // going on.
    m_sending = true;
    VBW_TRAP(run(m));
    m_sending = false;
    refreshSchedulePage();
    return true;
}

void ScheduledLaunch::reportMissingMessage(qint64 MailingID, const QString& path) const
{
    VBW_PROC("Release2", "reportMissingMessage");
    if (VBWPROTECTOR::isUnattended() || SchedulerMode) {
        // Nobody is there to answer a box: the scheduler goes on with the next due mailing.
        VBWPROTECTOR::logUnattendedMessage(Module1::Messaggio(42) + QLatin1Char(' ')
                + ScheduleTexts::text(ScheduleTexts::MissingMessage, QString::number(MailingID), path),
            true);
        return;
    }
    DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(42), QMessageBox::Ok, 42);
}

void ScheduledLaunch::refreshSchedulePage()
{
    VBW_PROC("Release2", "refreshSchedulePage");
    // Without a registered schedule page there is nothing to refresh.
    if (IPage* page = PageRegistry::instance().page(QString::fromLatin1(Shell::PageKey::Schedule))) {
        page->RefreshDb();
    }
}

namespace Release2 {

void LaunchScheduledMailing(qint64 MailingID)
{
    ScheduledLaunch::instance().LaunchScheduledMailing(MailingID);
}

}  // namespace Release2
