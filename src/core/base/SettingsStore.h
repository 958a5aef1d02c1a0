#pragma once

// The store's inner read, write and delete, with their results; Module1's procedures wrap them and
// never fail towards their callers. Callers that must know whether a write reached the disk (the
// language chooser, the translation editor) use these.

#include <QString>

#include <functional>

namespace Settings {

QString readValue(
    const QString& appName, const QString& section, const QString& key, bool machineWide, bool* found);
// False when the name is invalid or the file could not be written.
bool writeValue(const QString& appName, const QString& section, const QString& key, const QString& value);
bool removeValue(const QString& appName, const QString& section, const QString& key);

// Values kept in the protected form (the tracking account's password, and whatever other code
// registers); Module1's procedures protect them on write and open them on read.
void registerSecretValue(const QString& appName, const QString& section, const QString& key);
bool isSecretValue(const QString& appName, const QString& section, const QString& key);
// The key file for secrets of the settings store (in the user's settings folder, mode 0600).
QString secretKeyFile();

// Called once per run (until the handler is set again) when a settings file cannot be written;
// the program shows a warning, unattended runs log it.
void setWriteFailureHandler(std::function<void(const QString& file)> handler);

}  // namespace Settings
