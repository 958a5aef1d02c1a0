#include "DataFolderChoice.h"

#include <QDir>
#include <QFileInfo>

#include "Database.h"
#include "DataFolder.h"
#include "DbConnections.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "FolderCopy.h"
#include "RestartStop.h"
#include "Settings.h"
#include "StartUpTexts.h"
#include "StoreGlobals.h"

namespace {

const QString kApp = QString::fromLatin1(Module1::AppName);

QString clean(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

bool opensShared(const QString& path)
{
    // Told by the file alone, without opening it: an open would leave the companion lock file
    // behind in a folder the user only looked at, and another user's connection may hold it.
    if (!vdb::Password::hasDatabaseShape(path)) {
        return false;
    }
    if (!vdb::Password::isPlain(path)) {
        // Encrypted (or foreign) bytes: a list database that wants a password the user types
        // at the next start; the start-up tells a file of something else apart then.
        return true;
    }
    // A plain database: its header must also give a page size that divides the file.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray header = f.read(100);
    if (header.size() < 100) {
        return false;
    }
    int pageSize = (quint8(header[16]) << 8) | quint8(header[17]);
    if (pageSize == 1) {
        pageSize = 65536;
    }
    return pageSize >= 512 && (pageSize & (pageSize - 1)) == 0 && f.size() % pageSize == 0;
}

bool yesNo(int rel2)
{
    DialogService::Message m;
    m.icon = DialogService::Icon::Question;
    m.text = StartUp::rel2(rel2);
    m.buttons = QMessageBox::Yes | QMessageBox::No;
    m.defaultButton = QMessageBox::Yes;
    m.number = Store::rel2Number(rel2);
    return DialogService::instance().message(nullptr, m) == QMessageBox::Yes;
}

void warn(int rel2, const QString& text)
{
    DialogService::Message m;
    m.icon = DialogService::Icon::Warning;
    m.text = text;
    m.buttons = QMessageBox::Ok;
    m.number = Store::rel2Number(rel2);
    DialogService::instance().message(nullptr, m);
}

void storeChoice()
{
    const QString def = StartUp::defaultDataFolder();
    if (ServerPath == def) {
        Module1::SaveSettingX(kApp, QStringLiteral("Database"), QStringLiteral("Path"), QString());
        MainCaptionTemplate = Release2::programTitle();
    } else {
        Module1::SaveSettingX(kApp, QStringLiteral("Database"), QStringLiteral("Path"), ServerPath);
        MainCaptionTemplate = Release2::programTitle() + QStringLiteral(" - ") + ServerPath;
    }
}

// A folder picked from the running program: stored for the next start (this run keeps its own),
// then the program restarts; a folder that holds no data is only named in a warning.
void useForNextStart(const QString& folder, const std::function<void()>& restart)
{
    if (folder.isEmpty()) {
        return;
    }
    if (!Release2::IsDatabaseFolder(folder)) {
        Release2::ShowCantOpenDb(folder);
        return;
    }
    const QString keep = ServerPath;
    ServerPath = folder;
    storeChoice();
    ServerPath = keep;
    if (restart) {
        restart();
    }
}

// A folder the user picked or made in the question loop: an empty one (cancelled) asks again; a
// folder that holds no data asks again and is the one the next warning names.
bool takeFolder(const QString& folder, QString& reported)
{
    if (folder.isEmpty()) {
        return false;
    }
    reported = folder;
    if (!Release2::IsDatabaseFolder(folder)) {
        return false;
    }
    ServerPath = folder;
    return true;
}

// Steps b to e of the question loop; true when a choice was made (ServerPath set) or the user gave
// up (`gaveUp` set); false for the next pass.
bool askOnce(QString& reported, bool& gaveUp)
{
    if (VBWPROTECTOR::isUnattended()) {
        // A start in scheduler mode has nobody to choose another folder (a share not mounted yet,
        // for one): it ends, and says why in the log, rather than asking for ever.
        VBWPROTECTOR::logUnattendedMessage(
            QStringLiteral("the data folder %1 cannot be opened; scheduler mode does not start")
                .arg(reported),
            false);
        gaveUp = true;
        return true;
    }
    if (Release2::AskOpenDb()) {
        return takeFolder(Release2::OpenDb(), reported);
    }
    if (Release2::AskCreateDb()) {
        return takeFolder(Release2::CreateDb(), reported);
    }
    if (Release2::AskLocalDb()) {
        ServerPath = StartUp::programFolder();
        return true;
    }
    gaveUp = true;
    return true;
}

// The question loop until a folder is chosen (true, ServerPath set) or the user gives up (false);
// `warnFirst` names the folder that cannot be opened before the first question too.
bool askUntilChosen(QString reported, bool warnFirst)
{
    bool gaveUp = false;
    for (bool warnNow = warnFirst;; warnNow = true) {
        if (warnNow) {
            Release2::ShowCantOpenDb(reported);
        }
        if (askOnce(reported, gaveUp)) {
            break;
        }
    }
    return !gaveUp;
}

}  // namespace

namespace Release2 {

QString programTitle()
{
    return QStringLiteral("Velmora");
}

bool IsDatabaseFolder(const QString& sFolder)
{
    VBW_PROC("Release2", "IsDatabaseFolder", VBW_ARG(sFolder));
    if (sFolder.isEmpty()) {
        return false;
    }
    const QString f = QDir::cleanPath(sFolder);
    bool ok = QFileInfo(f).isDir();
    ok = QFileInfo(f + QStringLiteral("/data")).isDir() && ok;
    ok = QFileInfo(Store::listDbPath(f)).isFile() && ok;
    ok = QFileInfo(f + QStringLiteral("/history")).isDir() && ok;
    ok = QFileInfo(Store::historyDbPath(f)).isFile() && ok;
    ok = QFileInfo(f + QStringLiteral("/template")).isDir() && ok;
    // Opening a file that is not there would make it; the opens run only on existing files.
    if (ok) {
        ok = opensShared(Store::listDbPath(f)) && ok;
        ok = opensShared(Store::historyDbPath(f)) && ok;
    }
    return ok;
}

bool LoadServerPath2()
{
    VBW_PROC("Release2", "LoadServerPath2");
    const QString stored =
        clean(Module1::GetSettingX(kApp, QStringLiteral("Database"), QStringLiteral("Path")));
    if (stored.isEmpty()) {
        ServerPath = StartUp::defaultDataFolder();
    } else if (IsDatabaseFolder(stored)) {
        ServerPath = stored;
    } else {
        if (!askUntilChosen(stored, true)) {
            return false;
        }
    }
    storeChoice();
    return true;
}

bool ChooseAnotherPath()
{
    VBW_PROC("Release2", "ChooseAnotherPath");
    QString reported = clean(Module1::GetSettingX(kApp, QStringLiteral("Database"), QStringLiteral("Path")));
    if (reported.isEmpty()) {
        reported = StartUp::defaultDataFolder();
    }
    if (!askUntilChosen(reported, false)) {
        return false;
    }
    storeChoice();
    return true;
}

void OpenDatabaseFolder(const std::function<void()>& restart)
{
    VBW_PROC("Release2", "OpenDatabaseFolder");
    useForNextStart(OpenDb(), restart);
}

void CreateDatabaseFolder(const std::function<void()>& restart)
{
    VBW_PROC("Release2", "CreateDatabaseFolder");
    useForNextStart(CreateDb(), restart);
}

bool AskOpenDb()
{
    VBW_PROC("Release2", "AskOpenDb");
    return yesNo(14);
}

bool AskCreateDb()
{
    VBW_PROC("Release2", "AskCreateDb");
    return yesNo(15);
}

bool AskLocalDb()
{
    VBW_PROC("Release2", "AskLocalDb");
    return yesNo(16);
}

QString OpenDb()
{
    VBW_PROC("Release2", "OpenDb");
    return clean(DialogService::instance().existingDirectory(nullptr, StartUp::rel2(20), QString()));
}

QString CreateDb()
{
    VBW_PROC("Release2", "CreateDb");
    const QString pick =
        clean(DialogService::instance().existingDirectory(nullptr, StartUp::rel2(17), QString()));
    if (pick.isEmpty()) {
        return QString();
    }
    if (pick == QLatin1String("/")) {
        warn(18, StartUp::rel2(18));
        return QString();
    }
    const QString fresh = StartUp::freshFolder();
    bool occupied = IsDatabaseFolder(pick) || QFileInfo::exists(Store::listDbPath(pick))
        || QFileInfo::exists(Store::historyDbPath(pick));
    const QStringList freshEntries =
        QDir(fresh).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& entry : freshEntries) {
        if (QFileInfo::exists(pick + QLatin1Char('/') + entry)) {
            occupied = true;
        }
    }
    if (occupied) {
        warn(19, StartUp::rel2(19));
        return QString();
    }
    CopiaCartella(fresh, pick, true);
    return pick;
}

void ShowCantOpenDb(const QString& sFolder)
{
    VBW_PROC("Release2", "ShowCantOpenDb");
    QString text = StartUp::rel2(21);
    text.replace(QStringLiteral("%1"), sFolder);
    warn(21, text);
}

}  // namespace Release2
