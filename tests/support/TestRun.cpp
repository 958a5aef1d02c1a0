#include "TestRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestEnvironment.h"

int runTestProgram(int argc, char** argv, const AppFactory& makeApp)
{
    // Listing tests (ctest's discovery) must not need a display or a scratch folder.
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--gtest_list_tests") {
            listing = true;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) {
        return RUN_ALL_TESTS();
    }

    // Nothing a test does may touch the real user's home, settings or runtime folder.
    QTemporaryDir scratch(QDir::tempPath() + "/velmora-test-XXXXXX");
    if (!scratch.isValid()) {
        return 2;
    }
    const QByteArray root = scratch.path().toUtf8();
    QDir(scratch.path()).mkpath("home");
    QDir(scratch.path()).mkpath("config");
    QDir(scratch.path()).mkpath("data");
    QDir(scratch.path()).mkpath("cache");
    QDir(scratch.path()).mkpath("runtime");
    QFile::setPermissions(scratch.path() + "/runtime",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("HOME", (root + "/home").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen screen is 800 pixels wide unless told otherwise, narrower than the main
    // window's design size, and a window never opens larger than its screen: the tests get the
    // screen of a desktop that holds every window at its design size.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QString config = scratch.path() + "/offscreen-screen.json";
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1280, "height": 1024}]})")
                < 0
            || !file.flush()) {
            return 2;
        }
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8().constData(), 1);
    }
    // Chromium refuses to start as root with its sandbox on.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("HTTPS_PROXY");

    const std::unique_ptr<QCoreApplication> app = makeApp(argc, argv);
    QCoreApplication::setApplicationName("VelmoraTest");
    TestEnvironment::setScratchRoot(scratch.path());

    return RUN_ALL_TESTS();
}
