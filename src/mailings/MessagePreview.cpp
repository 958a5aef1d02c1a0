/*
 * Opens a message file in the desktop's program if one is registered and starts, and otherwise in
 * a modal viewer, reporting which of the two was used.
 */
#include "MessagePreview.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "DialogService.h"
#include "frmMessageView.h"
#include "modAPI.h"

namespace MessagePreview {

namespace {

std::function<bool()> g_query;

bool askXdgMime()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty()) {
        return false;
    }
    QProcess p;
    p.start(program, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("message/rfc822")});
    // A short, bounded wait: the answer is one line from a small script.
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    // xdg-mime prints nothing when no default program is set, so a yes needs output as well as
    // exit code 0.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
        && !p.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace

void setDesktopHandlerQuery(std::function<bool()> query)
{
    g_query = std::move(query);
}

bool desktopHasHandler()
{
    return g_query ? g_query() : askXdgMime();
}

Shown open(QWidget* parent, const QString& path)
{
    const QFileInfo info(path);
    // A false or zero result from Lancia counts as started; any other result falls through to the
    // own viewer.
    if (desktopHasHandler() && !modAPI::Lancia(info.fileName(), info.absolutePath())) {
        return Shown::Desktop;
    }
    frmMessageView viewer(parent);
    const bool loaded = viewer.LoadFile(path);
    // The viewer is shown even when LoadFile failed; the caller learns of that from the return
    // value.
    DialogService::instance().modalWindow(viewer);
    return loaded ? Shown::OwnViewer : Shown::Failed;
}

}  // namespace MessagePreview
