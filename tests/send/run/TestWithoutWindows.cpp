// The run's parts need no window: this program links them with a main that makes no QApplication,
// and what the process has loaded shows whether any of them brought Qt Widgets or WebEngine with it.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include "EngineTestSupport.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "Notice.h"

namespace {

QStringList loadedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList out;
    if (!maps.open(QIODevice::ReadOnly)) {
        return out;
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0) {
            const QString path = QString::fromUtf8(line.mid(slash));
            if (!out.contains(path)) {
                out << path;
            }
        }
    }
    return out;
}

}  // namespace

TEST(RunWithoutWindows, TheProcessLoadsNeitherWidgetsNorTheBrowser)
{
    const QStringList libs = loadedLibraries();
    ASSERT_FALSE(libs.isEmpty());
    bool core = false;
    for (const QString& lib : libs) {
        core = core || lib.contains(QLatin1String("libQt6Core.so"));
        EXPECT_FALSE(lib.contains(QLatin1String("libQt6Widgets"))) << lib.toStdString();
        EXPECT_FALSE(lib.contains(QLatin1String("libQt6WebEngine"))) << lib.toStdString();
    }
    EXPECT_TRUE(core);
}

// Without a window there is no box to wait on: a warning of the parts below the windows goes to
// the error log of unattended runs.
TEST(RunWithoutWindows, AWarningIsLoggedNotShown)
{
    EngineTest::useBuiltInLanguage();
    ASSERT_FALSE(Notice::hasPresenter());
    const QString log = VBWPROTECTOR::unattendedLogName();
    QFile::remove(log);
    EXPECT_FALSE(FieldNames::reportTagConflicts(nullptr,
        {QStringLiteral("Email"), QStringLiteral("Name"), QStringLiteral("Town"), QStringLiteral("Town")}));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << log.toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("Town"))) << text.toStdString();
}
