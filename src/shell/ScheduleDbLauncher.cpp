/*
 * Launches one scheduled mailing from claim to finished run. LaunchScheduledMailing first makes
 * sure a run handler exists, then claims the row, reads it, checks its message file and calls the
 * handler, which runs before the method returns. The result tells whether the row was claimed, not
 * whether anything was sent. Once a handler exists, each way out refreshes the schedule page, so
 * that it can show the row's new state.
 */
#include "ScheduleDbLauncher.h"

#include <QDir>
#include <QFileInfo>

#include "Database.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "ScheduleTick.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"

ScheduleDbLauncher::ScheduleDbLauncher(const QString& dataFolder) : m_dataFolder(dataFolder) {}

QString ScheduleDbLauncher::dataFolder() const
{
    return m_dataFolder.isEmpty() ? ServerPath : m_dataFolder;
}

QString ScheduleDbLauncher::databasePath() const
{
    return Store::scheduleDbPath(dataFolder());
}

// The WHERE clause makes the test and the change one step: the first caller changes 1 row, a
// second finds started = 1 and changes 0. A disabled or absent row also gives 0.
bool ScheduleDbLauncher::claim(vdb::Database& db, qint64 MailingID)
{
    return db.exec(QStringLiteral("UPDATE schedule_mailings SET started = 1 WHERE ID = ? AND started = 0 AND enabled <> 0"),
                   {QVariant(MailingID)}) == 1;
}

bool ScheduleDbLauncher::hasRunHandler() const
{
    return m_run || ShellHooks::hooks().runScheduledMailing;
}

bool ScheduleDbLauncher::LaunchScheduledMailing(qint64 MailingID)
{
    VBW_PROC("Release2", "LaunchScheduledMailing", VBW_ARG(MailingID));
    // A handler set on this object wins over the hook. The local copy stays valid even if
    // setRunHandler is called during the run.
    const RunHandler run = m_run ? m_run : RunHandler(ShellHooks::hooks().runScheduledMailing);
    if (!run) {
        // Without a run window a claim would mark the mailing started and never send it.
        return false;
    }
    ScheduledMailing m;
    bool claimed = false;
    try {
        auto db = vdb::Database::open(databasePath());
        claimed = claim(*db, MailingID);
        if (claimed) {
            // Read only after the claim, so the details belong to a row this call owns.
            vdb::Statement st = db->prepare(QStringLiteral(
                "SELECT ID, mailingtitle, title, date, listID, listcode, listname, sendsettings"
                " FROM schedule_mailings WHERE ID = ?"));
            st.bind(1, MailingID);
            if (st.next()) {
                m.ID = st.integer(0);
                m.mailingtitle = st.text(1);
                m.title = st.text(2);
                m.date = ScheduleTick::parseDate(st.value(3));
                m.listID = st.integer(4);
                m.listcode = st.text(5);
                m.listname = st.text(6);
                m.sendsettings = st.text(7);
            } else {
                // The row can be deleted between the claim and this read; the ID is kept, the
                // other fields stay empty.
                m.ID = MailingID;
            }
        }
    } catch (const vdb::DbError& e) {
        // Another workstation holds the file, or it is gone: the row stays waiting and a later
        // tick tries again.
        qWarning("scheduled mailing %lld not launched: %s", static_cast<long long>(MailingID), e.what());
        refreshSchedulePage();
        return claimed;
    }
    if (!claimed) {
        refreshSchedulePage();
        return false;
    }
    // Mailing 17 has its message in schedule/17.eml under the data folder.
    m.messageFile = QDir(dataFolder()).filePath(QStringLiteral("schedule/%1.eml").arg(MailingID));
    if (!QFileInfo(m.messageFile).isFile()) {
        // The row stays started: the user sees it in the history of the schedule, not again and
        // again at every tick.
        if (m_notify) {
            m_notify(Module1::Messaggio(42), 42);
        }
        refreshSchedulePage();
        return true;
    }
    // isSending answers true to whoever asks while the handler is at work.
    m_sending = true;
    VBW_TRAP(run(m));
    m_sending = false;
    refreshSchedulePage();
    return true;
}

void ScheduleDbLauncher::refreshSchedulePage() const
{
    // Nothing needs refreshing when no schedule page is registered.
    if (IPage* page = PageRegistry::instance().page(QString::fromLatin1(Shell::PageKey::Schedule))) {
        page->RefreshDb();
    }
}
