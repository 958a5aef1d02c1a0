#include "DesktopOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "TextLookup.h"

namespace DesktopOpen {
namespace {

constexpr int NoBrowserText = 61006;
constexpr int NoFileManagerText = 61007;
QString g_opener;

QString openerProgram()
{
    if (!g_opener.isEmpty()) {
        return g_opener;
    }
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

// Said after the opener's own handler has returned.
void sayLater(const QString& address, QWidget* parent)
{
    QPointer<QWidget> over(parent);
    const bool hadParent = parent != nullptr;
    QTimer::singleShot(0, [address, over, hadParent] {
        if (hadParent && !over) {
            return;  // the window it was asked from is gone
        }
        // A folder opens in a file manager, anything else in a browser.
        const int text = QFileInfo(address).isDir() ? NoFileManagerText : NoBrowserText;
        DialogService::show(
            DialogService::Icon::Warning, Texts::text(text, address), QMessageBox::Ok, text, over);
    });
}

// Only web and mail addresses and existing documents are opened: the opener would run a program
// or a launcher it is handed.
bool openable(const QString& target)
{
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || scheme == QLatin1String("mailto"))) {
        return true;
    }
    if (!scheme.isEmpty() && scheme != QLatin1String("file") && scheme.size() > 1) {
        return false;
    }
    const QFileInfo info(scheme == QLatin1String("file") ? url.toLocalFile() : target);
    return info.exists() && !info.isRelative()
        && !(info.isFile()
            && (info.isExecutable()
                || info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0));
}

}  // namespace

void setOpener(const QString& program)
{
    g_opener = program;
}

void openOrSay(const QString& address, QWidget* parent)
{
    VBW_PROC("DesktopOpen", "openOrSay", VBW_ARG(address));
    const QString target = address.trimmed();
    if (target.isEmpty() || !openable(target)) {
        return;
    }
    const QString program = openerProgram();
    if (program.isEmpty()) {
        // No opener of the desktop: Qt's own ways ($BROWSER, the desktop portal), else say so.
        const QUrl url =
            QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl(target, QUrl::StrictMode);
        if (!url.isValid() || !QDesktopServices::openUrl(url)) {
            sayLater(target, parent);
        }
        return;
    }
    // The address is one argument of its own: never read by a shell.
    auto* opener = new QProcess;
    opener->setProgram(program);
    opener->setArguments({target});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QPointer<QWidget> over(parent);
    QObject::connect(
        opener, &QProcess::errorOccurred, opener, [opener, target, over](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                sayLater(target, over);
                opener->deleteLater();
            }
        });
    QObject::connect(
        opener, &QProcess::finished, opener, [opener, target, over](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || code != 0) {
                sayLater(target, over);
            }
            opener->deleteLater();
        });
    opener->start();
}

}  // namespace DesktopOpen
