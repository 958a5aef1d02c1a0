#pragma once

// What the program registers with the desktop for the user: a document type (a .desktop entry
// with its verbs as actions, a MIME type for the extension, the user's default for it) and
// starting with the desktop session (an XDG autostart entry). Files go to the user's data and
// config folders; nothing machine-wide is written.

#include <QList>
#include <QString>

namespace DesktopIntegration {

struct Verb
{
    QString name;  // action id: [A-Za-z0-9-]
    QString menuText;  // "&" marks are dropped
    QString command;  // program and arguments; "%1" stands for the file
};

struct Association
{
    QString exePath;
    QString className;  // [A-Za-z0-9._-]{1,64}
    QString description;
    QString extension;  // without the dot: [A-Za-z0-9]{1,16}
    QString openMenuText;
    QList<Verb> verbs;  // print, add, new, ... (open is the entry's own command)
    bool withIcon = false;
};

// Writes the entry, the MIME type and the default; false with `error` when a name is refused or
// a file cannot be written.
bool writeAssociation(const Association& a, QString* error);
// Adds verbs to a type written before; false when there is none or a file cannot be written.
bool addVerbs(const QString& className, const QList<Verb>& verbs, QString* error);
// True when the type's entry exists.
bool associationExists(const QString& className);

// The files used (for tests and for removing them again).
QString desktopFile(const QString& className);
QString mimeFile(const QString& className);
QString mimeAppsFile();
QString mimeType(const QString& className);

// Starting with the desktop: an autostart entry that runs "<exePath>" /S.
bool setStartWithDesktop(bool on, const QString& exePath, QString* error = nullptr);
bool startsWithDesktop();
QString autostartFile();

// The Exec form of one argument: double-quoted with the reserved characters escaped.
QString execQuote(const QString& arg);

}  // namespace DesktopIntegration
