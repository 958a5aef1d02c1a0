/*
 * Turns the name of a page or language file into a full path by probing two folders kept in
 * file-level variables. The path functions hand lookup a subfolder, a name and a fallback, and
 * fileExists decides which candidate counts. The setters change those variables directly, so a
 * path handed out earlier does not follow a later change of folder.
 */
#include "LanguagePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "ErrorTrap.h"
#include "Settings.h"

namespace {

QString g_current;
QString g_builtIn;
std::function<void()> g_tipWindow;

QString withSlash(const QString& folder)
{
    // Empty stays empty because the readers of both folders take it as "none set"; adding "/"
    // would turn it into the root folder.
    if (folder.isEmpty() || folder.endsWith('/')) {
        return folder;
    }
    return folder + '/';
}

QString lookup(const QString& subfolder, const QString& name, const QString& fallback)
{
    QString result = fallback;
    const QString builtIn = Module1::BuiltInLanguagePath() + subfolder + name;
    if (Languages::fileExists(builtIn)) {
        result = builtIn;
    }
    const QString lang = Module1::LangPath();
    if (!lang.isEmpty()) {
        // Plain concatenation works because the stored folder ends in "/": "/l/IT/" + "help/" +
        // "a.htm" gives "/l/IT/help/a.htm".
        const QString candidate = lang + subfolder + name;
        if (Languages::fileExists(candidate)) {
            result = candidate;
        }
    }
    return result;
}

}  // namespace

namespace Languages {

void setCurrentLanguagePath(const QString& folder)
{
    g_current = withSlash(QDir::fromNativeSeparators(folder));
}

void setBuiltInLanguagePath(const QString& folder)
{
    g_builtIn = withSlash(folder);
}

void setTipWindow(std::function<void()> showModal)
{
    g_tipWindow = std::move(showModal);
}

bool fileExists(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    if (path.endsWith('/')) {
        const QDir dir(path);
        // Without QDir::Hidden the listing leaves hidden files out, which matches the test for a
        // single file below.
        return !dir.entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty();
    }
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

}  // namespace Languages

namespace Module1 {

QString BuiltInLanguagePath()
{
    VBW_PROC("Module1", "BuiltInLanguagePath");
    if (!g_builtIn.isEmpty()) {
        return g_builtIn;
    }
    // Computed once, on the first call that finds no override, so the application object must
    // exist by then. cleanPath resolves the ".." and drops a final "/", hence the one added:
    // "/opt/v/bin" gives "/opt/v/share/velmora2/languages/English/".
    static const QString path =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/velmora2/languages/English")
        + '/';
    return path;
}

QString LangPath()
{
    VBW_PROC("Module1", "LangPath");
    return g_current;
}

QString PagePath(const QString& page)
{
    VBW_PROC("Module1", "PagePath");
    return lookup(QStringLiteral("html/"), page, QStringLiteral("about:blank"));
}

QString HelpPath(const QString& page)
{
    VBW_PROC("Module1", "HelpPath");
    return lookup(QStringLiteral("help/"), page, QStringLiteral("about:blank"));
}

QString IdePath(const QString& file)
{
    VBW_PROC("Module1", "IdePath");
    return lookup(QString(), file, QString());
}

QString TipsFilename()
{
    VBW_PROC("Module1", "TipsFilename");
    return IdePath(QStringLiteral("tipofday.txt"));
}

void ShowTips(bool Forced)
{
    VBW_PROC("Module1", "ShowTips");
    if (Forced) {
        SaveSettingX(QString::fromLatin1(AppName), QStringLiteral("Main"), QStringLiteral("ShowTips"),
            QStringLiteral("1"));
    }
    if (g_tipWindow) {
        g_tipWindow();
    }
}

}  // namespace Module1
