#pragma once

// The program's settings store: text values named by application, section and value name, kept in
// INI files in the user's config folder (machine-wide copies in the system config folders).
// Names are matched without regard to case. Nothing here ever fails towards its caller: a value
// that cannot be read reads as the empty text (or the caller's default), a write that cannot be
// made is logged and the user is warned once.

#include <QString>
#include <QStringList>

namespace Module1 {

// The program's own application name.
inline constexpr const char* AppName = "VelmoraInt2";

QString GetSettingX(const QString& appName, const QString& section, const QString& key,
    const QString& defaultValue = QString());
void SaveSettingX(const QString& appName, const QString& section, const QString& key, const QString& value);
// The per-user value; when that is empty, the machine-wide one; else the default.
QString GetSettingXAnyUser(const QString& appName, const QString& section, const QString& key,
    const QString& defaultValue = QString());
// Deletes one value, or with an empty key the whole section.
void DeleteSettingX(const QString& appName, const QString& section, const QString& key = QString());
// A value of the program's own "Main" section, where the windows keep the user's choices.
QString GetMainSetting(const QString& key, const QString& defaultValue = QString());
void SaveMainSetting(const QString& key, const QString& value);

}  // namespace Module1

namespace Settings {

// True when `name` may be used as an application or section name: [A-Za-z0-9 _.-]{1,64}.
// Names that come from outside (plug-in names, language keys) are checked with it before use.
bool isValidSectionName(const QString& name);

// Sections of an application (per user, or per user and machine-wide merged without duplicates),
// in their stored spelling.
QStringList sections(const QString& appName, bool includeMachineWide = false);
// Value names of one section.
QStringList keys(const QString& appName, const QString& section, bool machineWide = false);

// The INI file of an application, per user or machine-wide.
QString filePath(const QString& appName, bool machineWide = false);

// Tests point the store at private folders; an empty text restores the standard folders.
void setUserFolder(const QString& folder);
void setMachineFolder(const QString& folder);

}  // namespace Settings
