// The set-up scripts as a user runs them. The system's package tools, the build tools and the
// built program are stand-ins on PATH that only write down how they were called: the scripts
// themselves run unchanged, nothing is installed or built, and the record shows what a real run
// would have installed, built and started.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QProcessEnvironment>

#include "TestEnvironment.h"

namespace {

const char* const kStub = R"SH(#!/bin/bash
# Records the call; cmake also makes the folders (and, for a build, the program) it would make.
name="$(basename "$0")"
printf '%s' "$name" >> "$STUB_LOG"
printf ' [%s]' "$@" >> "$STUB_LOG"
printf '\n' >> "$STUB_LOG"
case "$name" in
  dpkg-query) exit 1 ;;                  # nothing is installed yet
  sudo) exec "$@" ;;
  debconf-set-selections) cat > /dev/null ;;
  cmake)
    prev=""
    for a in "$@"; do
      if [ "$prev" = "-B" ]; then mkdir -p "$a"; fi
      if [ "$prev" = "--build" ]; then
        mkdir -p "$a/bin"
        printf '#!/bin/bash\nprintf "velmora2%%s\\n" "$*" >> "$STUB_LOG"\n' > "$a/bin/velmora2"
        chmod +x "$a/bin/velmora2"
      fi
      prev="$a"
    done ;;
esac
exit 0
)SH";

struct ScriptRun
{
    QStringList calls;
    int exitCode = -1;
    QString output;

    // The packages apt-get was asked to install.
    QStringList installed() const
    {
        for (const QString& c : calls) {
            if (c.startsWith(QLatin1String("apt-get")) && c.contains(QLatin1String("[install]"))) {
                QStringList packages;
                const QStringList parts = c.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                bool after = false;
                for (const QString& p : parts) {
                    if (after)
                        packages << p.mid(1, p.size() - 2);
                    if (p == QLatin1String("[--no-install-recommends]"))
                        after = true;
                }
                return packages;
            }
        }
        return {};
    }
    QStringList callsOf(const QString& program) const
    {
        QStringList out;
        for (const QString& c : calls) {
            if (c == program || c.startsWith(program + QLatin1Char(' ')))
                out << c;
        }
        return out;
    }
};

ScriptRun runScript(const QString& script, const QStringList& arguments = {})
{
    const QString stubs = TestEnvironment::newFolder(QStringLiteral("stubs"));
    for (const char* name : {"apt-get", "dpkg-query", "sudo", "debconf-set-selections", "cmake", "ctest"}) {
        const QString path = stubs + QLatin1Char('/') + QLatin1String(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kStub);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString log = TestEnvironment::newFolder(QStringLiteral("log")) + QStringLiteral("/calls.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), stubs + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("STUB_LOG"), log);
    env.insert(QStringLiteral("VELMORA_BUILD_DIR"), TestEnvironment::newFolder(QStringLiteral("build")));
    env.insert(QStringLiteral("VELMORA_JOBS"), QStringLiteral("2"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/bash"),
        QStringList{QStringLiteral(VELMORA_SOURCE_DIR "/") + script} + arguments);
    ScriptRun r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        ADD_FAILURE() << script.toStdString() << " did not end";
    }
    r.exitCode = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    QFile f(log);
    if (f.open(QIODevice::ReadOnly))
        r.calls = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

// What a machine that only runs the program must never get: the mail and POP3 servers (their
// packages start daemons), the test fixtures' peers, the test frameworks and the tools only the
// tests drive (a tray for the desktop tests, synthetic input, HTTP probes, the desktop-file check,
// system-call traces).
const char* const kTestOnly[] = {"postfix", "dovecot-pop3d", "python3-aiosmtpd", "python3-dnslib", "abook",
    "libgtest-dev", "libgmock-dev", "libbenchmark-dev", "trayer", "xdotool", "curl", "desktop-file-utils",
    "strace"};

TEST(Scripts, RunInstallsTheProgramsNeedsBuildsOnlyTheProgramAndStartsIt)
{
    const ScriptRun r =
        runScript(QStringLiteral("scripts/run"), {QStringLiteral("--quit-after"), QStringLiteral("5")});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    const QStringList packages = r.installed();
    ASSERT_FALSE(packages.isEmpty()) << r.calls.join('\n').toStdString();
    for (const char* p : kTestOnly)
        EXPECT_FALSE(packages.contains(QLatin1String(p))) << p;
    // The spam check runs the scorer, and the program is built here from its sources.
    for (const char* p :
        {"spamassassin", "qt6-webengine-dev", "libgmime-3.0-dev", "libsqlcipher-dev", "cmake"})
        EXPECT_TRUE(packages.contains(QLatin1String(p))) << p;
    EXPECT_TRUE(r.callsOf(QStringLiteral("debconf-set-selections")).isEmpty());

    const QStringList builds = r.callsOf(QStringLiteral("cmake"));
    ASSERT_EQ(builds.size(), 2) << builds.join('\n').toStdString();
    EXPECT_TRUE(builds[0].contains(QLatin1String("[-DVELMORA_BUILD_TESTS=OFF]"))) << builds[0].toStdString();
    EXPECT_TRUE(builds[1].contains(QLatin1String("[--build]"))) << builds[1].toStdString();
    EXPECT_TRUE(builds[1].endsWith(QLatin1String("[--target] [velmora2]"))) << builds[1].toStdString();
    EXPECT_TRUE(r.callsOf(QStringLiteral("ctest")).isEmpty());
    EXPECT_EQ(r.callsOf(QStringLiteral("velmora2--quit-after 5")).size(), 1)
        << r.calls.join('\n').toStdString();
}

// The continuous integration runs scripts/test through .ci/run: it gets every package the tests
// need, builds everything and runs the suite.
TEST(Scripts, TheTestRunInstallsEveryPeerBuildsEverythingAndRunsTheSuite)
{
    for (const QString& script : {QStringLiteral(".ci/run"), QStringLiteral("scripts/test")}) {
        const ScriptRun r = runScript(script);
        ASSERT_EQ(r.exitCode, 0) << script.toStdString() << r.output.toStdString();
        const QStringList packages = r.installed();
        for (const char* p : kTestOnly)
            EXPECT_TRUE(packages.contains(QLatin1String(p))) << script.toStdString() << " " << p;
        for (const char* p : {"spamassassin", "qt6-webengine-dev", "xvfb", "sqlcipher"})
            EXPECT_TRUE(packages.contains(QLatin1String(p))) << script.toStdString() << " " << p;
        EXPECT_EQ(r.callsOf(QStringLiteral("debconf-set-selections")).size(), 2) << script.toStdString();
        const QStringList builds = r.callsOf(QStringLiteral("cmake"));
        ASSERT_EQ(builds.size(), 2) << builds.join('\n').toStdString();
        EXPECT_FALSE(builds[0].contains(QLatin1String("VELMORA_BUILD_TESTS=OFF")));
        EXPECT_FALSE(builds[1].contains(QLatin1String("[--target]"))) << builds[1].toStdString();
        EXPECT_EQ(r.callsOf(QStringLiteral("ctest")).size(), 1) << script.toStdString();
    }
}

TEST(Scripts, AnUnknownRoleIsRefusedAndInstallsNothing)
{
    const ScriptRun r = runScript(QStringLiteral("scripts/deps"), {QStringLiteral("server")});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.output.contains(QLatin1String("unknown role"))) << r.output.toStdString();
    EXPECT_TRUE(r.callsOf(QStringLiteral("apt-get")).isEmpty());
}

// The window event handlers that save, close or lay out a window open with the error trap's
// hooks like every other procedure of the window: scripts/untrapped names none of them.
TEST(Scripts, TheWindowsCloseShowAndLayoutHandlersCarryTheTrapsHooks)
{
    const QStringList handlers = {
        QStringLiteral("frmSearchList::closeEvent"),
        QStringLiteral("frmLoadHistory::showEvent"),
        QStringLiteral("frmLoadHistory::closeEvent"),
        QStringLiteral("frmLoadHistory::layoutControls"),
        QStringLiteral("frmHistoryAddresses::showEvent"),
        QStringLiteral("frmHistoryAddresses::layoutGrid"),
        QStringLiteral("frmEditSMTPProfile::done"),
        QStringLiteral("frmPortWizard::reject"),
        QStringLiteral("frmInviaSMTP::closeEvent"),
        QStringLiteral("frmInviaSMTP::reject"),
    };
    QProcess p;
    p.setWorkingDirectory(QStringLiteral(VELMORA_SOURCE_DIR));
    p.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("scripts/untrapped"), QStringLiteral("src/contacts"), QStringLiteral("src/mailings"),
            QStringLiteral("src/send")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString listed = QString::fromUtf8(p.readAll());
    ASSERT_TRUE(listed.contains(QLatin1String("src/"))) << listed.toStdString();  // the script ran and listed
    for (const QString& h : handlers) {
        const QRegularExpression named(
            QStringLiteral(" ") + QRegularExpression::escape(h) + QStringLiteral("(?!\\w)"));
        EXPECT_FALSE(named.match(listed).hasMatch()) << h.toStdString();
    }
}

// The set-up windows of the send page include nothing of the page: scripts/layers finds no such
// include in the sources, and finds one put into a copy of the two folders.
TEST(Scripts, TheSetUpWindowsIncludeNothingOfTheSendPage)
{
    auto layers = [](const QStringList& arguments, QString* output) {
        QProcess p;
        p.setWorkingDirectory(QStringLiteral(VELMORA_SOURCE_DIR));
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(
            QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("scripts/layers")} + arguments);
        EXPECT_TRUE(p.waitForFinished(30000));
        *output = QString::fromUtf8(p.readAll());
        return p.exitCode();
    };
    QString out;
    EXPECT_EQ(layers({}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.startsWith(QLatin1String("0 include(s)"))) << out.toStdString();

    const QString root = TestEnvironment::newFolder(QStringLiteral("layers"));
    for (const char* folder : {"/src/send/page", "/src/send/setup"}) {
        ASSERT_TRUE(QDir().mkpath(root + QLatin1String(folder)));
    }
    auto write = [&root](const char* path, const char* text) {
        QFile f(root + QLatin1String(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("/src/send/page/frmInvia_mdi.h", "#pragma once\n");
    write("/src/send/page/frmInvia_mdi.cpp", "#include \"frmInvia_mdi.h\"\n");
    write("/src/send/setup/ServerChoice.h", "#pragma once\n#include <QString>\n");
    write("/src/send/setup/frmPortWizard.cpp",
        "#include \"frmPortWizard.h\"\n\n#include <QDialog>\n\n#include \"ServerChoice.h\"\n");
    EXPECT_EQ(layers({root}, &out), 0) << out.toStdString();
    write("/src/send/setup/frmPortWizard.cpp",
        "#include \"frmPortWizard.h\"\n\n#include <QDialog>\n\n#include \"ServerChoice.h\"\n"
        "  #  include \"frmInvia_mdi.h\"\n");
    EXPECT_EQ(layers({root}, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("src/send/setup/frmPortWizard.cpp:6:"))) << out.toStdString();
}

}  // namespace
