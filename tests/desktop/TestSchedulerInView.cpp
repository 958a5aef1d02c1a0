// Scheduler mode on a desktop with no notification area and no task bar (openbox as it comes): the
// window of a start with /S stays on screen, framed and mapped, and says in its title and in a strip
// at its top that the scheduler runs and which mailing is due next, read again from schedule.db as
// the scheduler ticks; a click in it brings the user back.
#include <QDateTime>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include "Database.h"
#include "Desktop.h"
#include "FolderCopy.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"

namespace {

// The strip's pale yellow.
const QRgb kNoticeColour = qRgb(255, 244, 194);

// The share of the strip's margin, the top rows of the client area on screen, that shows the
// strip's colour.
double noticeShare(const QImage& shot, const QRect& client, int rows = 3)
{
    const QRect band = QRect(client.left(), client.top(), client.width(), rows) & shot.rect();
    if (shot.isNull() || band.isEmpty()) {
        return 0;
    }
    int hits = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            if ((shot.pixel(x, y) & 0xFFFFFF) == (kNoticeColour & 0xFFFFFF)) {
                ++hits;
            }
        }
    }
    return double(hits) / (band.width() * band.height());
}

qint64 addMailing(vdb::Database& db, const QString& title, const QDateTime& due)
{
    db.exec(
        QStringLiteral("INSERT INTO schedule_mailings (mailingtitle, title, date, listID, listcode, listname,"
                       " sendsettings, started, enabled) VALUES (?, 'Hello', ?, 1, 'N1', 'News', '', 0, 1)"),
        {title, due.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    return db.lastInsertId();
}

TEST(SchedulerInView, WithoutANotificationAreaTheWindowStaysOnScreenSayingWhatIsDueNext)
{
    ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
    Sandbox box;
    const QString folder = box.dataFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), folder, false));
    const QDate tomorrow = QDate::currentDate().addDays(1);
    qint64 autumn = 0;
    {
        auto db = vdb::Database::open(Store::scheduleDbPath(folder));
        addMailing(*db, QStringLiteral("Winter issue"), QDateTime(tomorrow.addDays(1), QTime(9, 40)));
        autumn = addMailing(*db, QStringLiteral("Autumn issue"), QDateTime(tomorrow, QTime(10, 15)));
    }

    Desktop::Program program(box);
    ASSERT_TRUE(program.start({QStringLiteral("/S")})) << qPrintable(program.describe());
    Desktop::Window main;
    ASSERT_TRUE(program.waitForWindow(
        [](const Desktop::Window& w) { return w.mapped && w.title.contains(QStringLiteral("Autumn issue")); },
        Desktop::StartTimeoutMs, QStringLiteral("the window in view naming the next mailing"), &main));
    EXPECT_TRUE(main.framed()) << qPrintable(main.describe());
    EXPECT_FALSE(main.states.contains(QStringLiteral("HIDDEN"))) << qPrintable(main.describe());
    EXPECT_TRUE(main.title.contains(QStringLiteral("10:15"))) << qPrintable(main.title);
    EXPECT_FALSE(main.title.contains(QStringLiteral("Winter issue"))) << qPrintable(main.title);
    EXPECT_EQ(Desktop::topmostAt(main.geometry.center()), main.id) << qPrintable(program.describe());
    EXPECT_TRUE(Desktop::eventually([&] { return noticeShare(Desktop::screenshot(), main.geometry) > 0.9; },
        Desktop::ReactTimeoutMs, QStringLiteral("the strip across the top of the window")));

    // Another user of the data folder switches the autumn issue off: within a tick or two the
    // window names the winter issue.
    {
        auto db = vdb::Database::open(Store::scheduleDbPath(folder));
        db->exec(QStringLiteral("UPDATE schedule_mailings SET enabled = 0 WHERE ID = ?"), {autumn});
    }
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            const auto w = Desktop::window(main.id);
            return w && w->mapped && w->title.contains(QStringLiteral("Winter issue"));
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the title naming the winter issue")));

    // A click in the window: scheduler mode ends, the window stays, with its own title, no strip.
    QString error;
    ASSERT_TRUE(
        Desktop::clickIn(main.id, QPoint(main.geometry.width() / 2, main.geometry.height() / 2), 1, &error))
        << qPrintable(error);
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            const auto w = Desktop::window(main.id);
            return w && w->mapped && w->title == QStringLiteral("Velmora");
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the window back with its own title")));
    EXPECT_TRUE(Desktop::eventually([&] { return noticeShare(Desktop::screenshot(), main.geometry) < 0.1; },
        Desktop::ReactTimeoutMs, QStringLiteral("the strip gone")));
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());
}

}  // namespace
