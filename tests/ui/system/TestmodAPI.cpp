// Opening documents, starting programs and waiting for them, the drawing freeze, the work area.

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

#include "UrlRecorder.h"
#include "modAPI.h"

// Lancia answers false when it has handed the target on and true when it refuses it. An empty
// target also gives false, yet nothing is opened for it, as the counts at the end show.
TEST(Lancia, OpensWebAddressesAndExistingDocumentsOnly)
{
    QTemporaryDir dir;
    QFile doc(dir.filePath("page one.htm"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write("<html></html>");
    doc.close();
    QFile script(dir.filePath("run.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.close();
    // The owner's execute bit makes this an existing file that is a program, which Lancia must
    // refuse although the path is valid.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    // Each recorder takes over its scheme until it is destroyed, so all three must exist before
    // the first call, or the desktop would get the addresses.
    UrlRecorder web("https");
    UrlRecorder mail("mailto");
    UrlRecorder file("file");
    EXPECT_FALSE(modAPI::Lancia(QString(), "/anything"));
    EXPECT_FALSE(modAPI::Lancia("https://example.org/help?x=1"));
    EXPECT_FALSE(modAPI::Lancia("mailto:someone@example.org"));
    EXPECT_FALSE(modAPI::Lancia(doc.fileName()));
    EXPECT_FALSE(modAPI::Lancia("page one.htm", dir.path()));
    EXPECT_FALSE(modAPI::Lancia(dir.path()));
    EXPECT_TRUE(modAPI::Lancia(script.fileName()));
    EXPECT_TRUE(modAPI::Lancia(dir.filePath("missing.htm")));
    EXPECT_TRUE(modAPI::Lancia("javascript:alert(1)"));
    EXPECT_TRUE(modAPI::Lancia("page one.htm"));  // relative without a folder
    ASSERT_EQ(web.urls.size(), 1);
    EXPECT_EQ(web.urls[0], QUrl("https://example.org/help?x=1"));
    EXPECT_EQ(mail.urls.size(), 1);
    // The three are the document by its full path, the same document by name plus folder, and the
    // folder itself. The size is asserted because the next line indexes the list.
    ASSERT_EQ(file.urls.size(), 3);
    EXPECT_EQ(file.urls[0].toLocalFile(), doc.fileName());
}

TEST(ShellandWait, RunsARealProgramWithArgumentsTakenLiterally)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.txt");
    modAPI::ShellOptions options;
    options.stdoutFile = out;
    // After -c and the script, "sh" becomes $0 and the other four become $1 to $4. printf repeats
    // its format for each, so every argument ends in a bar and any splitting or expansion would
    // change the output.
    const QStringList args = {
        "-c", "printf '%s|' \"$@\"", "sh", "two words", "it's \"quoted\"", "$(touch pwned)", "; ls"};
    const modAPI::ShellResult r = modAPI::ShellandWait3("/bin/sh", args, 10, options);
    EXPECT_EQ(r.outcome, modAPI::ShellOutcome::Finished);
    EXPECT_EQ(r.exitCode, 0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("two words|it's \"quoted\"|$(touch pwned)|; ls|"));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));
}

TEST(ShellandWait, ExitCodeAndStandardInputArePassed)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.txt");
    QFile f(in);
    f.open(QIODevice::WriteOnly);
    f.write("hello\n");
    f.close();
    modAPI::ShellOptions options;
    options.stdinFile = in;
    // The shell exits with 7 only if it read "hello" from the file; otherwise the failed
    // comparison gives 1.
    const auto r =
        modAPI::ShellandWait("/bin/sh", {"-c", "read x; [ \"$x\" = hello ] && exit 7"}, 10, options);
    EXPECT_EQ(r.outcome, modAPI::ShellOutcome::Finished);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_TRUE(r.started());
}

TEST(ShellandWait, AProgramThatCannotStartFailsAtOnce)
{
    const auto r = modAPI::ShellandWait3("/nonexistent/program", {}, 10);
    EXPECT_EQ(r.outcome, modAPI::ShellOutcome::FailedToStart);
    EXPECT_FALSE(r.started());
}

TEST(ShellandWait, AHangingProgramIsStoppedAtTheTimeOutWhileTimersRun)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("pid");
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    // The path after the script arrives as $0. exec keeps the process id, so the number written to
    // the file is that of the sleep itself.
    const auto r = modAPI::ShellandWait3("/bin/sh", {"-c", "echo $$ > \"$0\"; exec sleep 30", pidFile}, 1);
    EXPECT_EQ(r.outcome, modAPI::ShellOutcome::TimedOut);
    EXPECT_GT(ticks, 0);  // the event loop ran during the wait
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = f.readAll().trimmed().toInt();
    // Unreadable text converts to 0, and kill with 0 would address the test's own process group
    // and succeed.
    ASSERT_GT(pid, 0);
    // Signal 0 only asks whether the process exists. An ended child that nobody has waited for
    // still counts as existing, so a failure here proves both.
    EXPECT_NE(::kill(pid, 0), 0);  // stopped and reaped
}

TEST(ShellandWait, WaitingMode2DisablesTheMainWindowAndGivesItBack)
{
    QWidget main;
    main.show();
    bool disabledDuringWait = false;
    // Fires 100 ms into a sleep of 500 ms, and only if the wait keeps the event loop running.
    QTimer::singleShot(100, [&] { disabledDuringWait = !main.isEnabled(); });
    const auto r = modAPI::ShellandWait2("/bin/sh", {"-c", "sleep 0.5"}, 10, &main);
    EXPECT_EQ(r.outcome, modAPI::ShellOutcome::Finished);
    EXPECT_TRUE(disabledDuringWait);
    EXPECT_TRUE(main.isEnabled());
    // The window must be enabled again on this path too, where no program ever ran.
    const auto failed = modAPI::ShellandWait2("/nonexistent", {}, 10, &main);
    EXPECT_FALSE(failed.started());
    EXPECT_TRUE(main.isEnabled());
}

TEST(LockWindowUpdate2, FreezesAndThawsAndIsSkippedWhileTheSplashIsLoaded)
{
    QWidget w;
    EXPECT_EQ(modAPI::LockWindowUpdate2(&w), 1);
    EXPECT_FALSE(w.updatesEnabled());
    // Null thaws the widget frozen by the earlier call, which is not named again.
    EXPECT_EQ(modAPI::LockWindowUpdate2(nullptr), 1);
    EXPECT_TRUE(w.updatesEnabled());
    bool splash = true;
    modAPI::setSplashLoadedQuery([&] { return splash; });
    EXPECT_EQ(modAPI::LockWindowUpdate2(&w), 0);
    EXPECT_TRUE(w.updatesEnabled());
    // The query refers to a local variable, so it must be removed before the test returns.
    modAPI::setSplashLoadedQuery(nullptr);
}

TEST(GetDesktopRectt, WorkAreaInPixelsOrTwips)
{
    int l, t, w, h, lt, tt, wt, ht;
    modAPI::GetDesktopRectt(l, t, w, h, false);
    modAPI::GetDesktopRectt(lt, tt, wt, ht, true);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(QRect(l, t, w, h), area);
    // One pixel counts as 15 twips: a width of 1000 pixels gives 15000.
    EXPECT_EQ(wt, w * 15);
    EXPECT_EQ(ht, h * 15);
    EXPECT_EQ(modAPI::fGetShortName("/nonexistent/x"), QString());
}
