/*
 * Keeps named text values in INI files, one file per application, in a per-user folder that is
 * read and written and in machine-wide folders that are only read. filePath turns an application
 * name into a path, and the functions of Settings open that file anew at each call, finding
 * sections and keys without regard to case through matchName. The Module1 functions add default
 * values on top. The folder overrides and the failure handler are shared by the process and affect
 * only calls made after they are set.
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

#include "SettingsStore.h"

namespace {

// Overrides for the two folders; empty means the standard location. An override is used as it
// stands, with no subfolder appended.
QString g_userFolder;
QString g_machineFolder;

// Application names the program knows, in their stored spelling; any other valid name is kept in
// lower case, so that names differing only in case reach the same file.
const char* const kKnownApps[] = {"VelmoraInt2", "VL2PlugIns", "VL2Languages", "VelmoraInt", "Velmora"};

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

QStringList machineFolders()
{
    if (!g_machineFolder.isEmpty()) {
        return {g_machineFolder};
    }
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    // An unset and an empty variable both mean the standard folder. A value of colons alone leaves
    // the list empty, which filePath answers with an empty path.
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

// Gives the first match in its stored spelling, or an empty text for none. Writers continue with
// that spelling, so saving "proxy" updates an existing "Proxy" and adds no second entry.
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
    if (v.typeId() == QMetaType::QByteArray) {
        return QString::fromUtf8(v.toByteArray());
    }
    return v.toString();
}

// Built on first use, so it does not depend on the order in which statics of different files are
// initialised.
std::function<void(const QString&)>& failureHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

// Limits the handler to one call until another is installed; the log line above it is written for
// each failure.
bool g_warned = false;

void reportWriteFailure(const QString& file)
{
    qWarning("Settings: cannot write %s", qUtf8Printable(file));
    if (g_warned) {
        return;
    }
    // Set before the handler runs, so a handler that itself fails to save a setting does not end
    // up calling itself.
    g_warned = true;
    if (failureHandler()) {
        failureHandler()(file);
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

// Application names go through this check too, and they become file names: with no slash or
// backslash allowed, the path stays inside the chosen folder.
bool isValidSectionName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9 _.\\-]{1,64}$"));
    return re.match(name).hasMatch();
}

// An empty result means an invalid name or no folder to look in; callers test for it before
// opening anything.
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
    // The first folder that has the file wins as a whole, and values are not merged: with folders
    // /a and /b and the file in both, only /a is read. When none has it, the path in the first
    // folder is returned although no file exists there.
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

void setWriteFailureHandler(std::function<void(const QString& file)> handler)
{
    failureHandler() = std::move(handler);
    // The new handler is told of the next failure even if an earlier one has already been
    // reported.
    g_warned = false;
}

QStringList sections(const QString& appName, bool includeMachineWide)
{
    QStringList result;
    auto addFrom = [&](const QString& file) {
        if (file.isEmpty() || !QFileInfo::exists(file)) {
            return;
        }
        QSettings s(file, QSettings::IniFormat);
        for (const QString& g : s.childGroups()) {
            // The per-user file is read first, so its spelling stays: a machine-wide "PROXY" is
            // not listed beside the user's "Proxy".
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

// Returns the names in their stored spelling; an invalid name, a missing file and a missing
// section all give an empty list.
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

// found must not be null; it is written on every path, so the caller can tell a missing value from
// an empty one.
QString readValue(const QString& appName, const QString& section, const QString& key, bool machineWide,
                  bool* found)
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

// Writes to the per-user file only. An invalid name is logged and refused without calling the
// failure handler, which is for files that cannot be written.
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
    // Forces the write now. Otherwise QSettings would save later, and the status tested below
    // would not yet show a failure.
    s.sync();
    if (s.status() != QSettings::NoError || !s.isWritable()) {
        reportWriteFailure(file);
        return false;
    }
    return true;
}

// An empty key removes the whole section. A file, section or value that does not exist counts as
// success, because the wanted state is already there.
bool removeValue(const QString& appName, const QString& section, const QString& key)
{
    const QString file = filePath(appName, false);
    // The empty key needs its own exception, as isValidKey refuses it.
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

// The default stands in for a missing value only; a stored empty text comes back as empty.
QString GetSettingX(const QString& appName, const QString& section, const QString& key,
                    const QString& defaultValue)
{
    bool found = false;
    const QString v = Settings::readValue(appName, section, key, false, &found);
    return found ? v : defaultValue;
}

// The result is dropped, so the caller learns of a failed write only through the log or the
// installed handler.
void SaveSettingX(const QString& appName, const QString& section, const QString& key, const QString& value)
{
    Settings::writeValue(appName, section, key, value);
}

// A non-empty user value wins, then a non-empty machine-wide one. With an empty user value and "x"
// for the machine the result is "x"; with an empty user value and nothing for the machine it is
// empty, not the default.
QString GetSettingXAnyUser(const QString& appName, const QString& section, const QString& key,
                           const QString& defaultValue)
{
    bool found = false;
    QString v = Settings::readValue(appName, section, key, false, &found);
    if (found && !v.isEmpty()) {
        return v;
    }
    bool machineFound = false;
    const QString m = Settings::readValue(appName, section, key, true, &machineFound);
    if (machineFound && !m.isEmpty()) {
        return m;
    }
    // An existing empty per-user value still counts as set for the caller's default.
    return (found || machineFound) ? QString() : defaultValue;
}

// Only the per-user value goes; GetSettingXAnyUser can still return a machine-wide one afterwards.
void DeleteSettingX(const QString& appName, const QString& section, const QString& key)
{
    Settings::removeValue(appName, section, key);
}

}  // namespace Module1
