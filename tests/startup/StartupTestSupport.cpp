/*
 * Gives a test its own folder tree and switches this process, or a child process, over to it. The
 * constructor makes the folders and remembers three environment variables, enter() redirects the
 * process to the tree, and the destructor puts the variables back and clears the settings and
 * fresh folders. Those are process-wide, so a second sandbox ending inside the life of an entered
 * one would clear the outer one's folders too. The free functions locate the built program and its
 * fresh files and help tests to compare and write files.
 */
#include "StartupTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include "DataFolder.h"
#include "LanguagePaths.h"
#include "Settings.h"
#include "TestEnvironment.h"

Sandbox::Sandbox()
{
    root = TestEnvironment::newFolder(QStringLiteral("sandbox"));
    home = root + QStringLiteral("/home");
    config = root + QStringLiteral("/config");
    runtime = root + QStringLiteral("/run");
    QDir().mkpath(home);
    QDir().mkpath(config);
    QDir().mkpath(runtime);
    QDir().mkpath(root + QStringLiteral("/data"));
    QDir().mkpath(root + QStringLiteral("/cache"));
    // mkpath() leaves the mode to the umask, while an XDG runtime folder must be open to its owner
    // alone.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_oldHome = qgetenv("HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
}

Sandbox::~Sandbox()
{
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
    qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    Settings::setUserFolder(QString());
    StartUp::setFreshFolder(QString());
}

void Sandbox::enter()
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    Settings::setUserFolder(settingsFolder());
    StartUp::setFreshFolder(StartupTest::freshFolder());
    Languages::setBuiltInLanguagePath(QStringLiteral(VELMORA_SHARE_DIR "/languages/English/"));
}

QProcessEnvironment Sandbox::environment() const
{
    // Starts from a copy of this process's environment, so PATH and the like are kept and enter()
    // need not have been called.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    // Without this, a list of system-wide configuration folders set on the machine would reach the
    // child.
    env.remove(QStringLiteral("XDG_CONFIG_DIRS"));
    // Lets Qt run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --no-sandbox"));
    return env;
}

QString Sandbox::setting(const QString& section, const QString& key) const
{
    // Set again at every call, so the lookup works before enter() and after other code has moved
    // the settings folder.
    Settings::setUserFolder(settingsFolder());
    return Module1::GetSettingX(QStringLiteral("VelmoraInt2"), section, key);
}

void Sandbox::setSetting(const QString& section, const QString& key, const QString& value) const
{
    Settings::setUserFolder(settingsFolder());
    Module1::SaveSettingX(QStringLiteral("VelmoraInt2"), section, key, value);
}

namespace StartupTest {

QString freshFolder()
{
    return QStringLiteral(VELMORA_SHARE_DIR "/new");
}

QString programPath()
{
    return QStringLiteral(VELMORA_BINARY_DIR "/bin/velmora2");
}

QMap<QString, FileStamp> stamps(const QString& folder)
{
    QMap<QString, FileStamp> result;
    // Hidden and system entries are included so that a stray dot file shows up as a difference.
    // Empty folders leave no entry.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        result.insert(QDir(folder).relativeFilePath(path), FileStamp{fi.size(), fi.lastModified()});
    }
    return result;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Opening this way empties an existing file; the count then exposes a short write.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace StartupTest
