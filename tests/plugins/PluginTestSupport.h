#pragma once

// Plug-ins for tests: copies of the example plug-in (tests/fixtures/plugins/example) in folders
// of their own, registered in a private settings folder, and what each of their runs noted.

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

#include "PluginProcess.h"
#include "Settings.h"
#include "TestEnvironment.h"
#include "modPlugins.h"

namespace PluginTest {

// The settings store in a private folder that plug-ins find too: they look for the program's
// settings under $XDG_CONFIG_HOME/VelmoraInt2, the store's own place.
inline QString useSettingsFolder()
{
    const QString config = TestEnvironment::newFolder(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    Settings::setUserFolder(config + QStringLiteral("/VelmoraInt2"));
    QDir().mkpath(config + QStringLiteral("/VelmoraInt2"));
    return config;
}

struct Installed
{
    QString name;
    QString folder;  // with its closing "/"
    QString exe;
    QString log() const { return folder + QStringLiteral("calls.log"); }
    void setAnswer(const QString& answer) const
    {
        QFile f(folder + QStringLiteral("answer.txt"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(answer.toUtf8());
        }
    }
    void setSleep(double seconds) const
    {
        QFile f(folder + QStringLiteral("sleep.txt"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QByteArray::number(seconds));
        }
    }
    // It ignores SIGTERM and starts a helper that ignores it too (helperPid()).
    void setStubborn() const
    {
        QFile f(folder + QStringLiteral("stubborn.txt"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write("1");
        }
    }
    // The process id its last run noted, 0 before it did.
    qint64 pid() const { return pidIn(QStringLiteral("pid.txt")); }
    qint64 helperPid() const { return pidIn(QStringLiteral("helper.pid")); }

private:
    qint64 pidIn(const QString& name) const
    {
        QFile f(folder + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
};

// Whether a process still runs: there, and no zombie waiting for a parent to reap it.
inline bool alive(qint64 pid)
{
    if (pid <= 0) {
        return false;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // "pid (name) S ...": the state follows the name's closing bracket.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

inline QString exampleFolder()
{
    return QStringLiteral(VELMORA_SOURCE_DIR) + QStringLiteral("/tests/fixtures/plugins/example/");
}

// A copy of the example plug-in with `descriptor` as its plugin.ini (nothing written when it is
// null), registered under `name`; `folderName` may hold blanks and quotes.
inline Installed install(
    const QString& name, const QByteArray& descriptor, const QString& folderName = QStringLiteral("plugin"))
{
    Installed p;
    p.name = name;
    p.folder = TestEnvironment::newFolder(QStringLiteral("plugins")) + QLatin1Char('/') + folderName
        + QLatin1Char('/');
    QDir().mkpath(p.folder);
    p.exe = p.folder + QStringLiteral("example-plugin");
    QFile::copy(exampleFolder() + QStringLiteral("example-plugin"), p.exe);
    QFile::setPermissions(p.exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!descriptor.isNull()) {
        QFile f(p.folder + QStringLiteral("plugin.ini"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(descriptor);
        }
    }
    Module1::SaveSettingX(QString::fromLatin1(modPlugins::RegistryApp), name, QStringLiteral("Path"), p.exe);
    return p;
}

// Waits for the end of the plug-in being waited for, on the wait's own end signal, at most `ms`.
inline bool waitForEnd(int ms)
{
    if (!PluginProcess::instance().isWaiting()) {
        return true;
    }
    QEventLoop loop;
    QObject::connect(&PluginProcess::instance(), &PluginProcess::waitOver, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return !PluginProcess::instance().isWaiting();
}

struct Call
{
    QStringList arguments;
    QString passwordDigest;
};

// The runs noted in a plug-in's calls.log, complete records only.
inline std::vector<Call> calls(const Installed& p)
{
    std::vector<Call> out;
    QFile f(p.log());
    if (!f.open(QIODevice::ReadOnly)) {
        return out;
    }
    Call current;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("argv="))) {
            const QString rest = line.mid(5);
            current = Call{};
            current.arguments = rest.isEmpty() ? QStringList() : rest.split(QChar(0x1f));
        } else if (line.startsWith(QLatin1String("password-sha256="))) {
            current.passwordDigest = line.mid(16);
        } else if (line == QLatin1String("end")) {
            out.push_back(current);
        }
    }
    return out;
}

}  // namespace PluginTest
