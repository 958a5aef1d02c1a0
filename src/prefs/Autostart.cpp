/*
 * Switches the start at logon on and off by writing or deleting one desktop entry below the user's
 * configuration folder. That file is the only state: nothing is cached, so isOn reads it afresh
 * and compares its command with the one this program file would write now. On the way out a
 * command passes two layers, quoteArgument for the argument and then escapeValue for the file. On
 * the way back unescapeValue takes off the outer layer only, so both sides of the comparison keep
 * their quotes.
 */
#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "ErrorTrap.h"
#include "PrefsTexts.h"

namespace Autostart {

namespace {

// Quoting of one argument of an Exec key: inside double quotes, the characters ", `, $ and the
// backslash are escaped with a backslash.
QString quoteArgument(const QString& arg)
{
    // The path /opt/a$b becomes "/opt/a\$b" here; escapeValue later doubles that backslash, so the
    // file holds "/opt/a\\$b".
    QString out = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    return out + QLatin1Char('"');
}

// A desktop entry's string value: backslash, and the line ends that would split the entry,
// escaped; "%" doubled, as the Exec key reserves it for field codes.
QString escapeValue(const QString& value, bool exec)
{
    // One pass over the input, so a backslash added here is not escaped a second time. With exec
    // set, /opt/50%/x gives /opt/50%%/x; Name and Comment keep a single percent sign.
    QString out;
    for (QChar c : value) {
        if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\\r");
        } else if (c == QLatin1Char('\t')) {
            out += QStringLiteral("\\t");
        } else if (exec && c == QLatin1Char('%')) {
            out += QStringLiteral("%%");
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes escapeValue as used for Exec, and also reads \s as a space, which escapeValue does not
// write. An unknown escape yields its second character, and a lone backslash at the end stays.
QString unescapeValue(const QString& value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            if (n == QLatin1Char('n')) {
                out += QLatin1Char('\n');
            } else if (n == QLatin1Char('r')) {
                out += QLatin1Char('\r');
            } else if (n == QLatin1Char('t')) {
                out += QLatin1Char('\t');
            } else if (n == QLatin1Char('s')) {
                out += QLatin1Char(' ');
            } else {
                out += n;
            }
        } else {
            out += c;
        }
    }
    return out.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

}  // namespace

QString filePath()
{
    // An unset, empty or relative value falls back to .config in the home folder, as the desktop's
    // base directory rules ask.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart/velmora2.desktop");
}

QString commandLine(const QString& programPath)
{
    return quoteArgument(programPath) + QStringLiteral(" /S");
}

QString AutorunCommandLine()
{
    return commandLine(QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath());
}

QString storedCommandLine()
{
    QFile f(filePath());
    if (!f.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // An entry is small; a file far larger than one is not ours to read.
    const QByteArray bytes = f.read(64 * 1024);
    bool inEntry = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Each group header switches the flag, so an Exec key in another group, such as a desktop
        // action, is not taken for the entry's own.
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("Exec"))) {
            const int eq = line.indexOf(QLatin1Char('='));
            // The exact comparison keeps out longer keys that merely begin with Exec, and the
            // trimming accepts "Exec = ...". The first match wins.
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Exec")) {
                return unescapeValue(line.mid(eq + 1).trimmed());
            }
        }
    }
    return QString();
}

bool isOn()
{
    const QString stored = storedCommandLine();
    // An entry that starts a copy of the program in another folder counts as off, until write
    // replaces its path.
    return !stored.isEmpty() && stored.toUpper() == AutorunCommandLine().toUpper();
}

QString entryText(const QString& programPath)
{
    // A desktop entry must have a Name, hence the fallback; Comment is optional and is left out
    // when empty.
    QString name = PrefsTexts::text(PrefsTexts::AutorunName);
    if (name.isEmpty()) {
        name = QStringLiteral("Velmora");
    }
    const QString comment = PrefsTexts::text(PrefsTexts::AutorunComment);
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + escapeValue(name, false) + QLatin1Char('\n');
    if (!comment.isEmpty()) {
        text += QStringLiteral("Comment=") + escapeValue(comment, false) + QLatin1Char('\n');
    }
    text += QStringLiteral("Exec=") + escapeValue(commandLine(programPath), true) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    return text;
}

bool write(QString* error)
{
    VBW_PROC("Autostart", "write");
    const QString path = filePath();
    // mkpath also succeeds when the folder is already there. On failure the caller gets the
    // folder's path, not a system message.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error) {
            *error = QFileInfo(path).absolutePath();
        }
        return false;
    }
    const QString text = entryText(QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath());
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure in any of
    // the three steps leaves an earlier entry as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
        if (error) {
            *error = f.errorString();
        }
        return false;
    }
    return true;
}

bool remove(QString* error)
{
    VBW_PROC("Autostart", "remove");
    QFile f(filePath());
    if (!f.exists() || f.remove()) {
        return true;
    }
    if (error) {
        *error = f.errorString();
    }
    return false;
}

}  // namespace Autostart
