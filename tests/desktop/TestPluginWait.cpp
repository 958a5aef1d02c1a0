// A plug-in the program waits for, on a real desktop: started from the explorer bar, it never ends.
// The note that names it comes up over the main window and takes the keyboard; a click on the main
// window is refused there (the note comes to the front with the reason, and the click does
// nothing); Return on the note stops the wait, the plug-in's process is gone, and the main window
// is active again and takes the same click.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include "Desktop.h"
#include "Settings.h"
#include "StartupTestSupport.h"

namespace {

// The example plug-in of the plug-in tests, in a folder of the sandbox, registered as the
// program's installers register one, told to sleep for an hour.
struct EndlessPlugin
{
    explicit EndlessPlugin(const Sandbox& box)
    {
        folder = box.root + QStringLiteral("/plugins/endless/");
        QDir().mkpath(folder);
        exe = folder + QStringLiteral("example-plugin");
        const QString source =
            QStringLiteral(VELMORA_SOURCE_DIR "/tests/fixtures/plugins/example/example-plugin");
        ok = QFile::copy(source, exe)
            && QFile::setPermissions(
                exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            && StartupTest::writeFile(
                folder + QStringLiteral("plugin.ini"), "Title=Endless export\r\nMode=2\r\nLocation=1\r\n")
            && StartupTest::writeFile(folder + QStringLiteral("sleep.txt"), "3600");
        Settings::setUserFolder(box.settingsFolder());
        Module1::SaveSettingX(
            QStringLiteral("VL2PlugIns"), QStringLiteral("endless"), QStringLiteral("Path"), exe);
        ok = ok
            && Module1::GetSettingX(
                   QStringLiteral("VL2PlugIns"), QStringLiteral("endless"), QStringLiteral("Path"))
                == exe;
    }
    ~EndlessPlugin()
    {
        // Whatever the test's end, the plug-in does not outlive it.
        if (const qint64 p = pid(); p > 0) {
            ::kill(pid_t(p), SIGKILL);
        }
    }
    qint64 pid() const
    {
        return StartupTest::readAll(folder + QStringLiteral("pid.txt")).trimmed().toLongLong();
    }

    QString folder;
    QString exe;
    bool ok = false;
};

// Running, and no zombie.
bool alive(qint64 pid)
{
    if (pid <= 0) {
        return false;
    }
    const QByteArray stat = StartupTest::readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() && stat.at(close + 2) != 'Z' && stat.at(close + 2) != 'X';
}

TEST(PluginWaitDesktop, TheNoteNamesTheWaitRefusesTheWindowsClicksAndReturnStopsThePlugin)
{
    ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
    Sandbox box;
    EndlessPlugin plugin(box);
    ASSERT_TRUE(plugin.ok);
    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());
    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    Desktop::Control pageArea;
    ASSERT_TRUE(program.waitForControl(QStringLiteral("pageArea"), -1, &pageArea));
    const QRect area = pageArea.rect & main.geometry;

    // Started from the explorer bar, the note comes up over the window, framed, and takes the
    // keyboard.
    // The plug-ins' group opens at a click on its head; its entry starts the plug-in.
    ASSERT_TRUE(program.clickControl(QStringLiteral("IK_Plugins")));
    ASSERT_TRUE(program.clickControl(QStringLiteral("plugin1")));
    ASSERT_TRUE(Desktop::eventually(
        [&] { return alive(plugin.pid()); }, Desktop::ReactTimeoutMs, QStringLiteral("the plug-in running")));
    const qint64 pid = plugin.pid();
    Desktop::Window note;
    ASSERT_TRUE(program.waitForWindow(
        [&](const Desktop::Window& w) {
            return w.id != main.id && w.mapped && w.transientFor == main.id
                && w.id == Desktop::activeWindow();
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the note over the main window, active"), &note));
    EXPECT_TRUE(note.framed()) << qPrintable(note.describe());
    // Its title names the plug-in.
    EXPECT_TRUE(note.title.contains(QStringLiteral("Endless export"))) << qPrintable(note.describe());
    EXPECT_EQ(Desktop::topmostAt(note.geometry.center()), note.id) << qPrintable(program.describe());

    // A click on the composer's entry of the main window: the page stays, and the note comes to the
    // front again, grown by the line that says why.
    // The page as it stands once the note is drawn: a slow start must not count as a change.
    QString error;
    const QImage before = Desktop::settledScreenshot(area);
    ASSERT_FALSE(before.isNull()) << "the screen never settled with the note up";
    Desktop::Control composer;
    ASSERT_TRUE(program.waitForControl(QStringLiteral("frmComponi_mdi"), -1, &composer));
    ASSERT_TRUE(Desktop::click(composer.centre(), 1, &error)) << qPrintable(error);
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            const std::optional<Desktop::Window> now = Desktop::window(note.id);
            return now && now->geometry.height() > note.geometry.height()
                && Desktop::activeWindow() == note.id
                && Desktop::topmostAt(now->geometry.center()) == note.id;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the note in front with the reason of the refusal")));
    // Time for a page that would come up to show.
    QThread::msleep(500);
    EXPECT_LT(Desktop::changedPixels(before, Desktop::screenshot(), area), area.width() * area.height() / 10)
        << "the page changed while the window waits";
    EXPECT_TRUE(alive(pid));

    // Return on the note stops the wait: the plug-in ends, the note goes, the window is active.
    ASSERT_TRUE(Desktop::key(QStringLiteral("Return"), &error)) << qPrintable(error);
    EXPECT_TRUE(Desktop::eventually(
        [&] { return !alive(pid); }, Desktop::ReactTimeoutMs, QStringLiteral("the plug-in's process gone")));
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            return (!Desktop::window(note.id) || !Desktop::window(note.id)->mapped)
                && Desktop::activeWindow() == main.id;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the note gone and the main window active")));

    // The same click now brings the composer's page up.
    const QImage waited = Desktop::screenshot(&error);
    ASSERT_FALSE(waited.isNull()) << qPrintable(error);
    ASSERT_TRUE(program.clickControl(QStringLiteral("frmComponi_mdi")));
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            return Desktop::changedPixels(waited, Desktop::screenshot(), area)
                > area.width() * area.height() / 10;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the composer's page shown on the click")));
    EXPECT_EQ(Desktop::activeWindow(), main.id) << qPrintable(program.describe());
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());
}

}  // namespace
