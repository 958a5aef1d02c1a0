/*
 * Splits the program's arguments into options with fields of their own and a remaining text.
 * parseArguments takes out the options it knows and joins the others, in order, into that text;
 * isSchedulerSwitch, isLoadHtml and loadHtmlFile then interpret such a line. Comparisons are
 * case-sensitive throughout.
 */
#include "CommandLine.h"

namespace StartUp {

namespace {
const QString kQuitAfter = QStringLiteral("--quit-after");
const QString kScreenshot = QStringLiteral("--screenshot");
// The "=" is part of this constant, so parseArguments drops the last character to recognise the
// form with a separate value.
const QString kRestartToken = QStringLiteral("--restart-token=");
const QString kLoadHtml = QStringLiteral("/LOADHTML");
}  // namespace

QString joinCommandLine(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& a : arguments) {
        // An empty argument becomes "" so that it does not vanish from the line. A path with
        // blanks is quoted, which lets loadHtmlFile find where it ends.
        if (a.isEmpty() || a.contains(QLatin1Char(' ')) || a.contains(QLatin1Char('\t'))) {
            parts << QLatin1Char('"') + a + QLatin1Char('"');
        } else {
            parts << a;
        }
    }
    return parts.join(QLatin1Char(' '));
}

CommandLine parseArguments(const QStringList& arguments)
{
    CommandLine cl;
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // As the last argument, without a value, the option is not recognised and ends up in the
        // text.
        if (a == kQuitAfter && i + 1 < arguments.size()) {
            bool ok = false;
            const int ms = arguments[i + 1].toInt(&ok);
            if (ok && ms >= 0) {
                cl.quitAfterMs = ms;
            }
            // The value is consumed even when it is negative or no number; quitAfterMs then stays
            // as it was.
            ++i;
        } else if (a.startsWith(kQuitAfter + QLatin1Char('='))) {
            bool ok = false;
            // The option has 12 characters, so "--quit-after=500" is read from position 13 and
            // gives 500.
            const int ms = a.mid(kQuitAfter.size() + 1).toInt(&ok);
            if (ok && ms >= 0) {
                cl.quitAfterMs = ms;
            }
        } else if (a == kScreenshot && i + 1 < arguments.size()) {
            cl.screenshotFile = arguments[++i];
        } else if (a.startsWith(kScreenshot + QLatin1Char('='))) {
            cl.screenshotFile = a.mid(kScreenshot.size() + 1);
        } else if (a.startsWith(kRestartToken)) {
            cl.restartToken = a.mid(kRestartToken.size());
        } else if (a == kRestartToken.chopped(1) && i + 1 < arguments.size()) {
            cl.restartToken = arguments[++i];
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cl.help = true;
        } else {
            rest << a;
        }
    }
    cl.text = joinCommandLine(rest);
    return cl;
}

bool isSchedulerSwitch(const QString& commandLine)
{
    // Not trimmed: "/S /trace" is no match, whereas "--quit-after 500 /S" leaves just "/S" as text
    // and is one.
    return commandLine == QLatin1String("/S");
}

bool isLoadHtml(const QString& commandLine)
{
    return commandLine.trimmed().left(kLoadHtml.size()) == kLoadHtml;
}

QString loadHtmlFile(const QString& commandLine)
{
    // Trimmed so that the switch starts at position 0 and its length marks where the file name
    // part begins.
    const QString line = commandLine.trimmed();
    if (!isLoadHtml(line)) {
        return QString();
    }
    const QString after = line.mid(kLoadHtml.size());
    const int open = after.indexOf(QLatin1Char('"'));
    if (open >= 0) {
        const int close = after.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0) {
            return QString();
        }
        // For /LOADHTML "C:\a b.htm" the quotes stand at 1 and 12 of the rest, so 10 characters
        // from position 2 are taken. Without a closing quote the result is empty; without any
        // quotes the trimmed rest is the name.
        return after.mid(open + 1, close - open - 1);
    }
    return after.trimmed();
}

QString usageText()
{
    return QStringLiteral(
        "Usage: velmora2 [/S | /LOADHTML \"<file>\"] [/trace]\n"
        "\n"
        "  /S                  start hidden in scheduler mode (only when it is the whole command line)\n"
        "  /LOADHTML \"<file>\"  open an HTML file in the composer; a running copy receives it\n"
        "  /trace              write the procedure trace to the log folder\n"
        "  --quit-after <ms>   end the program after <ms> milliseconds (scripts)\n"
        "  --screenshot <png>  with --quit-after: save the main window as a picture before the end\n"
        "  --help              show this text\n");
}

}  // namespace StartUp
