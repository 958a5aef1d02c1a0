// Twenty reliability trials: the engine in a child process, killed with SIGKILL at random moments
// of a 2,000-recipient mailing and completed after each kill until the mailing is complete.
// Prints per trial and in total: recipients lost, messages received more than once (against the
// connections in flight at the kills), history rows that disagree with the server, and lines of
// <ID>.txt that disagree with the history's sent rows.
//
//   bench_crash_trials [trials=20] [recipients=2000] [connections=5] [seed]

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "CrashTrial.h"
#include "TestEnvironment.h"

int main(int argc, char** argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/velmora-trials-XXXXXX"));
    if (!scratch.isValid())
        return 2;
    // The trials must not touch the user's own settings or runtime folder.
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        QDir(scratch.path()).mkpath(QLatin1String(sub));
    QFile::setPermissions(scratch.path() + QStringLiteral("/runtime"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray root = scratch.path().toUtf8();
    setenv("HOME", (root + "/home").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    TestEnvironment::setScratchRoot(scratch.path());

    const int trials = argc > 1 ? std::atoi(argv[1]) : 20;
    const int recipients = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int connections = argc > 3 ? std::atoi(argv[3]) : 5;
    const auto base = argc > 4 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10))
                               : static_cast<std::uint32_t>(QDateTime::currentMSecsSinceEpoch());
    int lost = 0, duplicated = 0, allowed = 0, mismatches = 0, confirmed = 0, kills = 0, failed = 0;
    for (int i = 0; i < trials; ++i) {
        const std::uint32_t seed = base + static_cast<std::uint32_t>(i);
        const auto r = EngineTest::runCrashTrial(QStringLiteral(VELMORA_ENGINE_RUNNER),
            QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English"), recipients, connections,
            seed, 3);
        if (!r.ok) {
            ++failed;
            std::printf("trial %2d seed %u: FAILED %s\n", i + 1, seed, qPrintable(r.error));
            continue;
        }
        lost += r.lost;
        duplicated += r.duplicated;
        allowed += r.allowedDuplicates;
        mismatches += r.historyMismatches;
        confirmed += r.confirmedMismatches;
        kills += r.kills;
        std::printf("trial %2d seed %u: kills %d  lost %d  duplicated %d (at most %d)  history mismatches %d"
                    "  confirmed-file mismatches %d\n",
            i + 1, seed, r.kills, r.lost, r.duplicated, r.allowedDuplicates, r.historyMismatches,
            r.confirmedMismatches);
        std::fflush(stdout);
    }
    std::printf("%d recipients, %d connections, %d kills: lost %d / duplicated %d (at most %d) / trials %d"
                " (failed %d, history mismatches %d, confirmed-file mismatches %d)\n",
        recipients, connections, kills, lost, duplicated, allowed, trials, failed, mismatches, confirmed);
    return lost == 0 && mismatches == 0 && confirmed == 0 && failed == 0 && duplicated <= allowed ? 0 : 1;
}
