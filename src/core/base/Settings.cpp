/*
 * Keeps text values in one INI file per application name and finds them whatever the case of their
 * names. The Settings functions check the names, work out the file and open a new QSettings for
 * the call; the Module1 procedures on top of them seal registered secrets on write, open them on
 * read and drop the result of a write. The folder overrides, the list of secret names, the failure
 * handler and the warned flag are shared by the whole process. A secret's name has to be
 * registered before its value is saved, or the value is stored in clear.
 */
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <functional>
#include <memory>

#include "Notice.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "SecretBox.h"
#include "SettingsStore.h"
#include "Trace.h"

namespace {

// Overrides of the standard folders; while empty, userFolder() and machineFolders() work out the
// standard ones.
QString g_userFolder;
QString g_machineFolder;

// Application names the program knows, in their stored spelling; any other valid name is kept in
// lower case, so that names differing only in case reach the same file.
const char* const kKnownApps[] = {"VelmoraInt2", "VL2PlugIns", "VL2Languages", "VelmoraInt", "Velmora"};

// "velmora" gives "Velmora" and "MyPlugin" gives "myplugin". Without this, a file system that
// minds case would hold a separate file for each spelling.
QString canonicalApp(const QString& appName)
{
    for (const char* known : kKnownApps) {
        if (appName.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
            return QString::fromLatin1(known);
        }
    }
    return appName.toLower();
}

QString userFolder()
{
    if (!g_userFolder.isEmpty()) {
        return g_userFolder;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/VelmoraInt2";
}

// Folders come in the order of XDG_CONFIG_DIRS, which filePath() takes as their precedence:
// "/a:/b" gives "/a/VelmoraInt2", then "/b/VelmoraInt2". The list can be empty, for instance when
// the variable holds just ":".
QStringList machineFolders()
{
    if (!g_machineFolder.isEmpty()) {
        return {g_machineFolder};
    }
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty()) {
        dirs = QStringLiteral("/etc/xdg");
    }
    QStringList result;
    for (const QString& d : dirs.split(':', Qt::SkipEmptyParts)) {
        result.append(d + "/VelmoraInt2");
    }
    return result;
}

// A value name may not hold the separators of the INI groups; everything else is taken as is.
bool isValidKey(const QString& key)
{
    return !key.isEmpty() && key.size() <= 255 && !key.contains('/') && !key.contains('\\')
        && !key.contains(QChar(0));
}

// Returns the stored spelling of the first name that matches, which callers then pass to
// QSettings. An empty result means no match.
QString matchName(const QStringList& names, const QString& wanted)
{
    for (const QString& n : names) {
        if (n.compare(wanted, Qt::CaseInsensitive) == 0) {
            return n;
        }
    }
    return QString();
}

QString variantText(const QVariant& v)
{
    if (v.typeId() == QMetaType::QStringList) {
        // A hand-written INI line "a, b" parses as a list; give it back as the text it was.
        return v.toStringList().join(QStringLiteral(", "));
    }
    // QSettings reads an INI entry written as @ByteArray(...) back as a byte array; its bytes are
    // taken as UTF-8.
    if (v.typeId() == QMetaType::QByteArray) {
        return QString::fromUtf8(v.toByteArray());
    }
    return v.toString();
}

// A static inside the function exists from the first call on, so a handler can be set even while
// other globals are still being initialised.
std::function<void(const QString&)>& failureHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

// Set at the first write failure and cleared when a handler is set; while it is true, further
// failures are just logged.
bool g_warned = false;

struct SecretName
{
    QString app, section, key;
};

QList<SecretName>& secretNames()
{
    static QList<SecretName> names = {{"VelmoraInt2", "Ravenmark", "Password"}};
    return names;
}

// Built anew for each use, because the key file's path follows the user folder, which
// setUserFolder() can change.
SecretBox settingsBox()
{
    return SecretBox(Settings::secretKeyFile());
}

void reportWriteFailure(const QString& file)
{
    qWarning("Settings: cannot write %s", qUtf8Printable(file));
    if (g_warned) {
        return;
    }
    // Set before the handler or the notice runs, so a failing write made from inside them is
    // logged and does not come back here in a loop.
    g_warned = true;
    if (failureHandler()) {
        failureHandler()(file);
        return;
    }
    // Nobody to tell in an unattended run: the log line above is all.
    if (!VBWPROTECTOR::isUnattended()) {
        Notice::warn(Module1::IDE(61001).arg(file));
    }
}

// Reads one value from one file; `found` tells a stored empty text from a missing value.
QString readFrom(const QString& file, const QString& section, const QString& key, bool* found)
{
    *found = false;
    if (!QFileInfo::exists(file)) {
        return QString();
    }
    QSettings s(file, QSettings::IniFormat);
    // childGroups() and childKeys() list names at the current level, so the group has to be
    // matched and entered before the value name can be looked up.
    const QString group = matchName(s.childGroups(), section);
    if (group.isEmpty()) {
        return QString();
    }
    s.beginGroup(group);
    const QString name = matchName(s.childKeys(), key);
    if (name.isEmpty()) {
        return QString();
    }
    *found = true;
    return variantText(s.value(name));
}

}  // namespace

namespace Settings {

// The set holds no slash or backslash, so an application name that passes cannot lead out of the
// settings folder when it becomes a file name. A dot is allowed: ".." gives the plain file name
// "...ini".
bool isValidSectionName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9 _.\\-]{1,64}$"));
    return re.match(name).hasMatch();
}

// Empty for an invalid application name. The machine-wide path is that of the first folder that
// holds the file; if none does, it is the path in the first folder, so callers must still expect
// the file to be missing.
QString filePath(const QString& appName, bool machineWide)
{
    if (!isValidSectionName(appName)) {
        return QString();
    }
    const QString base = canonicalApp(appName) + ".ini";
    if (!machineWide) {
        return userFolder() + "/" + base;
    }
    const QStringList folders = machineFolders();
    for (const QString& f : folders) {
        if (QFileInfo::exists(f + "/" + base)) {
            return f + "/" + base;
        }
    }
    return folders.isEmpty() ? QString() : folders.first() + "/" + base;
}

void setUserFolder(const QString& folder)
{
    g_userFolder = folder;
}

void setMachineFolder(const QString& folder)
{
    g_machineFolder = folder;
}

// A name already listed in any case is not added again, so registering twice does no harm.
void registerSecretValue(const QString& appName, const QString& section, const QString& key)
{
    if (!isSecretValue(appName, section, key)) {
        secretNames().append({appName, section, key});
    }
}

bool isSecretValue(const QString& appName, const QString& section, const QString& key)
{
    for (const SecretName& n : secretNames()) {
        if (n.app.compare(appName, Qt::CaseInsensitive) == 0
            && n.section.compare(section, Qt::CaseInsensitive) == 0
            && n.key.compare(key, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QString secretKeyFile()
{
    return userFolder() + QStringLiteral("/secret.key");
}

// Clearing the flag lets the new handler hear of the next failure even if one was reported before.
void setWriteFailureHandler(std::function<void(const QString& file)> handler)
{
    failureHandler() = std::move(handler);
    g_warned = false;
}

// The user's file is read first, so its spelling wins: "Main" there and "main" machine-wide give
// the one entry "Main".
QStringList sections(const QString& appName, bool includeMachineWide)
{
    QStringList result;
    auto addFrom = [&](const QString& file) {
        if (file.isEmpty() || !QFileInfo::exists(file)) {
            return;
        }
        QSettings s(file, QSettings::IniFormat);
        for (const QString& g : s.childGroups()) {
            if (matchName(result, g).isEmpty()) {
                result.append(g);
            }
        }
    };
    addFrom(filePath(appName, false));
    if (includeMachineWide) {
        addFrom(filePath(appName, true));
    }
    return result;
}

// Reads either the user's file or the machine-wide one; unlike sections(), it does not merge them.
QStringList keys(const QString& appName, const QString& section, bool machineWide)
{
    const QString file = filePath(appName, machineWide);
    if (file.isEmpty() || !isValidSectionName(section) || !QFileInfo::exists(file)) {
        return {};
    }
    QSettings s(file, QSettings::IniFormat);
    const QString group = matchName(s.childGroups(), section);
    if (group.isEmpty()) {
        return {};
    }
    s.beginGroup(group);
    return s.childKeys();
}

// `found` must point to a bool. It is cleared first, so each early return reports a missing value.
QString readValue(
    const QString& appName, const QString& section, const QString& key, bool machineWide, bool* found)
{
    *found = false;
    if (!isValidSectionName(section) || !isValidKey(key)) {
        return QString();
    }
    const QString file = filePath(appName, machineWide);
    if (file.isEmpty()) {
        return QString();
    }
    return readFrom(file, section, key, found);
}

// Writes go to the user's file; there is no way here to write a machine-wide one.
bool writeValue(const QString& appName, const QString& section, const QString& key, const QString& value)
{
    const QString file = filePath(appName, false);
    if (file.isEmpty() || !isValidSectionName(section) || !isValidKey(key)) {
        qWarning("Settings: refused a value with an invalid name");
        return false;
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        reportWriteFailure(file);
        return false;
    }
    QSettings s(file, QSettings::IniFormat);
    // An existing group or value name is reused in its stored spelling. Saving under "main" thus
    // updates the group "Main" instead of adding a second one, of which matchName() would find
    // just the first.
    QString group = matchName(s.childGroups(), section);
    if (group.isEmpty()) {
        group = section;
    }
    s.beginGroup(group);
    QString name = matchName(s.childKeys(), key);
    if (name.isEmpty()) {
        name = key;
    }
    s.setValue(name, value);
    s.endGroup();
    // setValue() changes the copy in memory; sync() writes the file, so the status tested next
    // tells whether that worked.
    s.sync();
    if (s.status() != QSettings::NoError || !s.isWritable()) {
        reportWriteFailure(file);
        return false;
    }
    return true;
}

// Succeeds as well when the file, the section or the value is not there, since nothing is left to
// delete. False means an invalid name or a failed write.
bool removeValue(const QString& appName, const QString& section, const QString& key)
{
    const QString file = filePath(appName, false);
    if (file.isEmpty() || !isValidSectionName(section) || (!key.isEmpty() && !isValidKey(key))) {
        return false;
    }
    if (!QFileInfo::exists(file)) {
        return true;
    }
    QSettings s(file, QSettings::IniFormat);
    const QString group = matchName(s.childGroups(), section);
    if (group.isEmpty()) {
        return true;
    }
    // An empty key deletes the whole section, so a caller with a computed key must make sure it is
    // not empty by accident.
    if (key.isEmpty()) {
        s.remove(group);
    } else {
        s.beginGroup(group);
        const QString name = matchName(s.childKeys(), key);
        if (name.isEmpty()) {
            return true;
        }
        s.remove(name);
        s.endGroup();
    }
    s.sync();
    if (s.status() != QSettings::NoError) {
        reportWriteFailure(file);
        return false;
    }
    return true;
}

}  // namespace Settings

namespace Module1 {

namespace {

// The stored text of a value as its callers see it: secrets come back in clear; one that cannot
// be opened (its key file is gone) reads as missing.
QString readForCaller(
    const QString& appName, const QString& section, const QString& key, bool machineWide, bool* found)
{
    QString v = Settings::readValue(appName, section, key, machineWide, found);
    if (*found && Settings::isSecretValue(appName, section, key)) {
        QString plain;
        // A value without the protected prefix passes through unchanged, so a secret stored in
        // clear before its name was registered can still be read.
        if (!settingsBox().unprotect(v, &plain)) {
            // Clearing `found` makes the callers fall back to their default, or to the
            // machine-wide value, instead of getting the sealed text.
            qWarning("Settings: a protected value cannot be opened and reads as empty");
            *found = false;
            return QString();
        }
        VBWPROTECTOR::registerSecret(plain);
        v = plain;
    }
    return v;
}

}  // namespace

// The default stands in for a missing value; a stored empty text is returned as empty.
QString GetSettingX(
    const QString& appName, const QString& section, const QString& key, const QString& defaultValue)
{
    VBW_PROC("Module1", "GetSettingX", VBW_ARG(appName), VBW_ARG(section), VBW_ARG(key));
    bool found = false;
    const QString v = readForCaller(appName, section, key, false, &found);
    return found ? v : defaultValue;
}

void SaveSettingX(const QString& appName, const QString& section, const QString& key, const QString& value)
{
    const bool secret = Settings::isSecretValue(appName, section, key);
    // Registered before VBW_PROC is handed the value, so the secret is already known when the call
    // is traced.
    if (secret) {
        VBWPROTECTOR::registerSecret(value);
    }
    VBW_PROC("Module1", "SaveSettingX", VBW_ARG(appName), VBW_ARG(section), VBW_ARG(key),
        secret ? VBW_SECRET(value) : VBW_ARG(value));
    // An empty secret is stored as a plain empty text. It needs no key file, and as it lacks the
    // prefix it reads back as empty.
    if (secret && !value.isEmpty()) {
        QString stored;
        // On failure the procedure returns before writeValue(), so the value stored earlier stays
        // in the file.
        if (!settingsBox().protect(value, &stored)) {
            // Never fall back to keeping the secret in clear.
            reportWriteFailure(Settings::secretKeyFile());
            return;
        }
        Settings::writeValue(appName, section, key, stored);
        return;
    }
    Settings::writeValue(appName, section, key, value);
}

QString GetMainSetting(const QString& key, const QString& defaultValue)
{
    VBW_PROC("Module1", "GetMainSetting", VBW_ARG(key));
    return GetSettingX(QString::fromLatin1(AppName), QStringLiteral("Main"), key, defaultValue);
}

void SaveMainSetting(const QString& key, const QString& value)
{
    // The value is logged by SaveSettingX, masked when it is a secret.
    VBW_PROC("Module1", "SaveMainSetting", VBW_ARG(key));
    SaveSettingX(QString::fromLatin1(AppName), QStringLiteral("Main"), key, value);
}

// With an empty user value and "x" machine-wide the result is "x"; with an empty user value and
// nothing machine-wide it is empty; with neither stored it is the default.
QString GetSettingXAnyUser(
    const QString& appName, const QString& section, const QString& key, const QString& defaultValue)
{
    VBW_PROC("Module1", "GetSettingXAnyUser", VBW_ARG(appName), VBW_ARG(section), VBW_ARG(key));
    bool found = false;
    const QString v = readForCaller(appName, section, key, false, &found);
    if (found && !v.isEmpty()) {
        return v;
    }
    // A flag of its own keeps the outcome of the first read, which the last line still needs.
    bool machineFound = false;
    const QString m = readForCaller(appName, section, key, true, &machineFound);
    if (machineFound && !m.isEmpty()) {
        return m;
    }
    // A stored empty value still counts as set: the caller's default is for a missing one.
    return (found || machineFound) ? QString() : defaultValue;
}

void DeleteSettingX(const QString& appName, const QString& section, const QString& key)
{
    VBW_PROC("Module1", "DeleteSettingX", VBW_ARG(appName), VBW_ARG(section), VBW_ARG(key));
    Settings::removeValue(appName, section, key);
}

}  // namespace Module1
