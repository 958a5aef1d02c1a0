/*
 * Writes an error report into a folder of its own and helps the user to mail it. vbwPrepareReport
 * empties the folder and has to run before anything is put there; vbwReportPass then writes the
 * stack, trace, error, version and system texts and a screenshot, reads Variables.txt if it
 * exists, and puts the joined text on the clipboard. A mail window opens next, and instructions
 * for sending by hand replace the clipboard text when the mail did not go out. TrapContext carries
 * the facts in and the report path out, and the error dialog gives the final answer.
 */
#include "ErrorReport.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QSaveFile>
#include <QScreen>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include "DialogService.h"
#include "ErrorDialogService.h"
#include "Settings.h"
#include "Trace.h"
#include "TrapContext.h"

namespace VBWPROTECTOR {
namespace {

const QString CrLf = QStringLiteral("\r\n");

// QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write leaves
// no half file under the final name; a write error also shows up there. The text passes
// maskSecrets first.
bool writeText(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(maskSecrets(text).toUtf8());
    if (!file.commit()) {
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// A file that cannot be read gives the same empty text as an empty one; the report then simply has
// an empty part.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

QString versionInfo()
{
    return QStringLiteral("Velmora %1\r\nQt %2 (built with %3)")
        .arg(
            QStringLiteral(VELMORA_VERSION), QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
}

QString systemInfo()
{
    QString s;
    s += QStringLiteral("System: ") + QSysInfo::prettyProductName() + CrLf;
    s += QStringLiteral("Kernel: ") + QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()
        + CrLf;
    s += QStringLiteral("Architecture: ") + QSysInfo::currentCpuArchitecture() + CrLf;
    s += QStringLiteral("Locale: ") + QLocale().name() + CrLf;
    s += QStringLiteral("Platform: ") + QGuiApplication::platformName();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        s +=
            CrLf + QStringLiteral("Screen: %1 x %2").arg(screen->size().width()).arg(screen->size().height());
    }
    return s;
}

void toClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

// The user's mail program with a new message; every part percent-encoded.
bool openMail(const QString& address, const QString& subject, const QString& body)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    QUrlQuery query;
    // Encoding each value first keeps its characters from being taken for separators: "a & b"
    // becomes "a%20%26%20b" and stays one item. The encoded form is pure ASCII, so fromLatin1
    // loses nothing.
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(subject)));
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(body)));
    url.setQuery(query);
    return QDesktopServices::openUrl(url);
}

bool askYesNo(const QString& text)
{
    DialogService::Message msg;
    msg.icon = DialogService::Icon::Question;
    msg.text = text;
    msg.buttons = QMessageBox::Yes | QMessageBox::No;
    return DialogService::instance().message(nullptr, msg) == QMessageBox::Yes;
}

}  // namespace

// Empty when the trace folder is empty or relative, and the callers here then write and delete no
// files. cleanPath drops a final "/", so /data/x/ gives /data/x/Error Report Files/.
QString vbwReportFolder()
{
    const QString data = traceFolder();
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) {
        return QString();
    }
    return QDir::cleanPath(data) + QStringLiteral("/Error Report Files/");
}

QString vbwReportAddress()
{
    return Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Init"), QStringLiteral("vbwReportAddress"))
        .trimmed();
}

QString vbwReportSubject(const QString& project)
{
    return QStringLiteral("Error report for ") + project + QLatin1Char(' ') + QStringLiteral(VELMORA_VERSION);
}

void vbwPrepareReport(TrapContext&)
{
    const QString folder = vbwReportFolder();
    if (folder.isEmpty()) {
        return;
    }
    // An earlier report goes entirely; the folder is ours (it always ends in our fixed name).
    QDir old(folder);
    // fileName() is empty because the folder ends with "/". The fixed last name is checked again
    // before the whole tree is removed, which keeps a changed vbwReportFolder from making this
    // delete a folder of another name.
    if (old.exists() && QFileInfo(folder).fileName().isEmpty()
        && QDir::cleanPath(folder).endsWith(QLatin1String("/Error Report Files"))) {
        old.removeRecursively();
    }
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

int vbwReportPass(TrapContext& ctx)
{
    ctx.reportPass = true;
    const QString folder = vbwReportFolder();
    // mkpath also succeeds for a folder that is already there. Without a folder the pass goes on
    // from the texts in ctx and leaves out files and picture.
    const bool haveFolder = !folder.isEmpty() && QDir().mkpath(folder);

    QString errorFile;
    QString stackFile;
    QString traceFile;
    if (haveFolder) {
        stackFile = folder + QStringLiteral("Stack.txt");
        writeText(stackFile, ctx.stackText + CrLf);
        const QString log = traceLogName();
        if (vbwTraceOn() && !log.isEmpty() && QFileInfo::exists(log)) {
            traceFile = folder + QStringLiteral("Trace.txt");
            writeText(traceFile, readText(log) + CrLf);
        }
        errorFile = folder + QStringLiteral("Error.txt");
        writeText(errorFile,
            ctx.fullErrorText + CrLf + CrLf + QStringLiteral("Circumstances:") + ctx.circumstances + CrLf);
        writeText(folder + QStringLiteral("Version.txt"), versionInfo() + CrLf);
        writeText(folder + QStringLiteral("System.txt"), systemInfo() + CrLf);
        // Null, when there is no front window or it is no widget, means a report without a
        // picture.
        if (auto* front = qobject_cast<QWidget*>(ctx.frontWindow.data())) {
            front->raise();
            const QString shot = folder + QStringLiteral("Screenshot.png");
            if (front->grab().save(shot, "PNG")) {
                QFile::setPermissions(shot, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            }
        }
        ctx.reportPath = folder;
    }

    const QString address = vbwReportAddress();
    const QString subject = vbwReportSubject(ctx.project);

    // The report text: from the files when they were written, else from the context itself.
    const QString errorText = errorFile.isEmpty()
        ? ctx.fullErrorText + CrLf + CrLf + QStringLiteral("Circumstances:") + ctx.circumstances + CrLf
        : readText(errorFile);
    const QString stackText = stackFile.isEmpty() ? ctx.stackText + CrLf : readText(stackFile);
    // Variables.txt is read but not written by this pass, so it must be in the folder before;
    // otherwise the part stays empty.
    const QString variables = haveFolder ? readText(folder + QStringLiteral("Variables.txt")) : QString();
    const QString text =
        maskSecrets(QStringLiteral("Error:") + CrLf + errorText + CrLf + QStringLiteral("Stack:") + CrLf
            + stackText + CrLf + QStringLiteral("Variables:") + CrLf + variables);
    // Has to happen before the mail program opens, because the message asks the user to paste from
    // the clipboard.
    toClipboard(text);

    bool sent = false;
    // openUrl tells whether the request was handed over, not whether a mail left, so the user is
    // asked. A mail program that does not open and the answer No both lead to the manual way.
    if (openMail(address, subject,
            QStringLiteral("Please paste the contents of the clipboard below (Press CTRL+V):"))) {
        sent = askYesNo(QStringLiteral("Have you been able to send the message successfully ?"));
    }
    if (!sent) {
        QString manual =
            QStringLiteral("Please open your email messenger and send a message with the following "
                           "parameters:")
            + CrLf + QStringLiteral("Address: ") + address + CrLf + QStringLiteral("Subject: ") + subject
            + CrLf + QStringLiteral("Message: ") + CrLf + text;
        if (haveFolder) {
            // The files stay in the folder, so the user can attach the picture and the facts.
            manual += CrLf + QStringLiteral("Attached files: ") + folder;
        }
        toClipboard(manual);
        DialogService::Message msg;
        msg.text = QStringLiteral(
            "Impossible to send the error report automatically !\r\n\r\nPlease send the message "
            "manually.\r\nFull instructions have been copied to the clipboard.\r\nThank you.");
        DialogService::instance().message(nullptr, msg);
    }

    ErrorDialogService::Request request;
    request.shortErrorText = ctx.shortErrorText;
    request.reportPass = true;
    request.reportPath = ctx.reportPath;
    const ErrorDialogService::Result result = ErrorDialogService::instance().showErrorDialog(request);
    // Every answer except 3 is returned as 4, so the caller sees just these two values.
    return result.answer == 3 ? 3 : 4;
}

}  // namespace VBWPROTECTOR
