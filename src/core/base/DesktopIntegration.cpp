/*
 * Registers file types, their extra menu actions and the start at login by writing freedesktop
 * files in the user's data and configuration folders. writeAssociation creates the .desktop entry,
 * the MIME description and the default-application line; addVerbs later edits that .desktop entry,
 * so the association must exist first. Names that become part of a path or a group header are
 * checked against patterns, display texts are escaped and command words quoted. Writing goes
 * through writeFile, which replaces a file as a whole.
 */
#include "DesktopIntegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString kPrefix = QStringLiteral("velmora2-");

// The pattern admits no slash, so the name cannot lead to another folder when desktopFile and
// mimeFile build their paths from it.
bool validClass(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return re.match(name).hasMatch();
}

bool validExtension(const QString& ext)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    return re.match(ext).hasMatch();
}

// A semicolon would split the Actions list and a bracket would break the "[Desktop Action ...]"
// header, so neither is admitted.
bool validVerb(const QString& verb)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    return re.match(verb).hasMatch();
}

// A value of a .desktop line: one line, with the escapes of the format.
QString desktopValue(const QString& text)
{
    QString v = text;
    v.remove('&');
    // Backslashes are doubled before the other replacements; done later, this would also double
    // the backslashes those add, and "\n" would no longer read as a line break.
    v.replace('\\', QStringLiteral("\\\\"));
    v.replace('\n', QStringLiteral("\\n"));
    v.replace('\r', QStringLiteral("\\r"));
    v.replace('\t', QStringLiteral("\\t"));
    return v;
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

bool writeFile(const QString& path, const QByteArray& content, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
    // leaves the existing file as it was. On failure the error text is just the path.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size() || !f.commit()) {
        if (error) {
            *error = path;
        }
        return false;
    }
    return true;
}

// The command of a verb: the file argument becomes the entry's %f; everything else is quoted.
QString execLine(const QString& exePath, const QStringList& args)
{
    QStringList parts{DesktopIntegration::execQuote(exePath)};
    for (const QString& a : args) {
        // The file argument must stay bare: execQuote would turn it into "%%f", which the launcher
        // reads as literal text.
        parts.append(a == QLatin1String("%f") ? a : DesktopIntegration::execQuote(a));
    }
    return parts.join(' ');
}

// Splits a verb's command line ("program" /p "%1") into its words, without any shell.
QStringList splitCommand(const QString& command)
{
    QStringList words = QProcess::splitCommand(command);
    for (QString& w : words) {
        // Only a word that is exactly "%1" becomes the file argument; inside a longer word the
        // percent sign is later doubled by execQuote.
        if (w == QLatin1String("%1")) {
            w = QStringLiteral("%f");
        }
    }
    return words;
}

QString trimmedPath(const QString& exePath)
{
    // Takes off one surrounding pair of quotes, because execQuote adds its own and would escape
    // these as part of the path.
    QString p = exePath.trimmed();
    if (p.size() >= 2 && p.startsWith('"') && p.endsWith('"')) {
        p = p.mid(1, p.size() - 2);
    }
    return p;
}

QByteArray desktopEntry(const QString& name, const QString& exec, const QString& mime, bool icon,
    const QList<DesktopIntegration::Verb>& verbs)
{
    QStringList ids;
    for (const auto& v : verbs) {
        ids.append(v.name);
    }
    // The three values go in through one arg call, so a "%2" inside the name is not mistaken for a
    // place marker.
    QString s =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nMimeType=%3;\nNoDisplay=true\n")
            .arg(desktopValue(name), exec, mime);
    if (icon) {
        s += QStringLiteral("Icon=velmora2\n");
    }
    if (!ids.isEmpty()) {
        s += QStringLiteral("Actions=%1;\n").arg(ids.join(';'));
    }
    for (const auto& v : verbs) {
        const QStringList words = splitCommand(v.command);
        if (words.isEmpty()) {
            continue;
        }
        s += QStringLiteral("\n[Desktop Action %1]\nName=%2\nExec=%3\n")
                 .arg(v.name, desktopValue(v.menuText), execLine(words.first(), words.mid(1)));
    }
    return s.toUtf8();
}

// Changes only the line for this MIME type and keeps the rest of the user's file. If the file does
// not exist yet, the list starts empty and the section is created.
bool setDefaultApp(const QString& mime, const QString& desktopName, QString* error)
{
    const QString file = DesktopIntegration::mimeAppsFile();
    QStringList lines;
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) {
        lines = QString::fromUtf8(in.readAll()).split('\n');
        in.close();
    }
    // Trailing empty lines are dropped because the final join adds one line end itself; otherwise
    // they would pile up with each call.
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    const QString entry = mime + '=' + desktopName + ';';
    int section = lines.indexOf(QStringLiteral("[Default Applications]"));
    if (section < 0) {
        lines.append(QStringLiteral("[Default Applications]"));
        lines.append(entry);
    } else {
        int end = section + 1;
        bool replaced = false;
        // Stops at the next group header, so a line for the same type in another group is left
        // alone.
        for (; end < lines.size() && !lines[end].startsWith('['); ++end) {
            if (lines[end].startsWith(mime + '=')) {
                lines[end] = entry;
                replaced = true;
            }
        }
        if (!replaced) {
            // Here end is the index of the next header or the size of the list, so the new line
            // still falls inside the section. With the section header at 0, one entry at 1 and the
            // next header at 2, it goes in at 2.
            lines.insert(end, entry);
        }
    }
    return writeFile(file, (lines.join('\n') + '\n').toUtf8(), error);
}

void refreshDesktopCaches()
{
    // The desktop's caches pick the new files up sooner; without the tools they do so later.
    const QString mimeTool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!mimeTool.isEmpty()) {
        // Started detached: the call does not wait for the tool, and its outcome does not affect
        // the association.
        QProcess::startDetached(mimeTool, {dataHome() + QStringLiteral("/mime")});
    }
    const QString desktopTool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!desktopTool.isEmpty()) {
        QProcess::startDetached(desktopTool, {dataHome() + QStringLiteral("/applications")});
    }
}

}  // namespace

namespace DesktopIntegration {

QString execQuote(const QString& arg)
{
    QString q = arg;
    // Has to come first, or the backslashes added by the next replacements would be doubled too.
    // As an example, a$b ends up as "a\$b", quotes included.
    q.replace('\\', QStringLiteral("\\\\"));
    q.replace('"', QStringLiteral("\\\""));
    q.replace('`', QStringLiteral("\\`"));
    q.replace('$', QStringLiteral("\\$"));
    // In an Exec line "%" starts a field code and "%%" stands for a plain percent sign, so "50%"
    // is written as "50%%".
    q.replace('%', QStringLiteral("%%"));
    // A desktop file's value is one line.
    q.remove('\n');
    q.remove('\r');
    return '"' + q + '"';
}

QString desktopFile(const QString& className)
{
    return dataHome() + QStringLiteral("/applications/") + kPrefix + className + QStringLiteral(".desktop");
}

QString mimeFile(const QString& className)
{
    return dataHome() + QStringLiteral("/mime/packages/") + kPrefix + className + QStringLiteral(".xml");
}

QString mimeAppsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/mimeapps.list");
}

QString mimeType(const QString& className)
{
    return QStringLiteral("application/x-") + className.toLower();
}

bool associationExists(const QString& className)
{
    // The name is checked before it is used to build a path.
    return validClass(className) && QFileInfo::exists(desktopFile(className));
}

bool writeAssociation(const Association& a, QString* error)
{
    // The names, verbs and program path are all checked before the first write, so a refused
    // association leaves no files behind.
    if (!validClass(a.className) || !validExtension(a.extension)) {
        *error = QStringLiteral("invalid class name or extension");
        return false;
    }
    for (const Verb& v : a.verbs) {
        if (!validVerb(v.name)) {
            *error = QStringLiteral("invalid verb name");
            return false;
        }
    }
    const QString exe = trimmedPath(a.exePath);
    if (exe.isEmpty()) {
        *error = QStringLiteral("no program path");
        return false;
    }
    const QString mime = mimeType(a.className);
    const QByteArray entry =
        desktopEntry(a.description, execLine(exe, {QStringLiteral("%f")}), mime, a.withIcon, a.verbs);
    QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"%1\">\n    <comment>%2</comment>\n"
                       "    <glob pattern=\"*.%3\"/>\n  </mime-type>\n</mime-info>\n")
            .arg(mime, a.description.toHtmlEscaped(), a.extension.toLower());
    // Stops at the first write that fails. Files written before it remain, and the caches are
    // refreshed only when all three are in place.
    if (!writeFile(desktopFile(a.className), entry, error)
        || !writeFile(mimeFile(a.className), xml.toUtf8(), error)
        || !setDefaultApp(mime, kPrefix + a.className + QStringLiteral(".desktop"), error)) {
        return false;
    }
    refreshDesktopCaches();
    return true;
}

bool addVerbs(const QString& className, const QList<Verb>& verbs, QString* error)
{
    if (!associationExists(className)) {
        *error = QStringLiteral("Error - attempt to create additional associations before class defined.");
        return false;
    }
    QFile in(desktopFile(className));
    if (!in.open(QIODevice::ReadOnly)) {
        *error = desktopFile(className);
        return false;
    }
    QString text = QString::fromUtf8(in.readAll());
    in.close();
    QStringList actions;
    const QRegularExpression actionsLine(
        QStringLiteral("^Actions=(.*)$"), QRegularExpression::MultilineOption);
    const auto m = actionsLine.match(text);
    if (m.hasMatch()) {
        // The list ends with a semicolon, so splitting "open;print;" would give an empty third
        // name without SkipEmptyParts.
        actions = m.captured(1).split(';', Qt::SkipEmptyParts);
    }
    // New groups are collected here and the file is written once at the end, so an invalid verb
    // further down the list leaves the entry unchanged.
    QString appended;
    for (const Verb& v : verbs) {
        if (!validVerb(v.name)) {
            *error = QStringLiteral("invalid verb name");
            return false;
        }
        const QStringList words = splitCommand(v.command);
        if (words.isEmpty()) {
            continue;
        }
        if (!actions.contains(v.name)) {
            actions.append(v.name);
        }
        appended += QStringLiteral("\n[Desktop Action %1]\nName=%2\nExec=%3\n")
                        .arg(v.name, desktopValue(v.menuText), execLine(words.first(), words.mid(1)));
    }
    const QString line = QStringLiteral("Actions=%1;").arg(actions.join(';'));
    if (m.hasMatch()) {
        // The offsets come from the match made above and hold only because text has not been
        // altered since.
        text.replace(m.capturedStart(), m.capturedLength(), line);
    } else {
        // Without an Actions line a new one must go into the main group, ahead of the first action
        // group. The + 1 steps over the line end that the search text begins with, so the line
        // lands directly before that header.
        const int firstAction = text.indexOf(QStringLiteral("\n[Desktop Action "));
        text.insert(firstAction < 0 ? text.size() : firstAction + 1, line + '\n');
    }
    if (!text.endsWith('\n')) {
        text += '\n';
    }
    text += appended;
    return writeFile(desktopFile(className), text.toUtf8(), error);
}

QString autostartFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/velmora2.desktop");
}

bool setStartWithDesktop(bool on, const QString& exePath, QString* error)
{
    if (!on) {
        // Switching off when no autostart file exists counts as success.
        return !QFileInfo::exists(autostartFile()) || QFile::remove(autostartFile());
    }
    const QString exe = trimmedPath(exePath);
    const QString entry = QStringLiteral(
        "[Desktop Entry]\nType=Application\nName=Velmora\nExec=%1 /S\nX-GNOME-Autostart-enabled=true\n")
                              .arg(execQuote(exe));
    return writeFile(autostartFile(), entry.toUtf8(), error);
}

bool startsWithDesktop()
{
    // The file's presence is itself the setting; its content is not read.
    return QFileInfo::exists(autostartFile());
}

}  // namespace DesktopIntegration
