/*
 * Fills the default data folder from the fresh files or a previous version's folder, and repairs
 * the data folder in use. CreateDataInMyDocs works in a fixed order: the question about old data,
 * the folders, fresh schedule and templates, the old data, then fresh databases for whatever is
 * still missing. Later steps test which files exist by then, so moving a step changes which source
 * wins. The settings NewDataDBCreated and NewHistoryDBCreated carry over to later starts that a
 * fresh database was made. FixDB2 works on ServerPath, so it has to run after that is set.
 */
#include "DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "FolderCopy.h"
#include "LanguagePaths.h"
#include "Messages.h"
#include "PreparationWait.h"
#include "RestartStop.h"
#include "Release2Files.h"
#include "Settings.h"
#include "SpecialFolders.h"
#include "StartUpTexts.h"
#include "StoreGlobals.h"

namespace {

// Empty means that freshFolder() works out the default place beside the program.
QString g_freshFolder;
int g_waitShown = 0;

const QString kApp = QString::fromLatin1(Module1::AppName);

QString sub(const QString& folder, const char* rel)
{
    // An empty `rel` gives the folder itself: "/d" and "" make "/d/", which cleanPath shortens to
    // "/d".
    return QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(rel));
}

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

// The previous major version's folder, whose data/, history/ and template/ may be taken over;
// empty when there is none.
QString previousInstallFolder()
{
    QString old =
        Module1::GetSettingX(QStringLiteral("VelmoraInt"), QStringLiteral("Main"), QStringLiteral("Path"));
    if (old.isEmpty()) {
        old = Module1::GetSettingX(QStringLiteral("Velmora"), QStringLiteral("Main"), QStringLiteral("Path"));
    }
    // A stored path counts only while its list database exists; otherwise the program's own folder
    // is the candidate. The caller still has to test the result for a list database.
    if (old.isEmpty() || !isFile(Store::listDbPath(old))) {
        old = StartUp::programFolder();
    }
    const QString italian =
        Module1::GetSettingX(QStringLiteral("Velmora"), QStringLiteral("Main"), QStringLiteral("Path"));
    // With the language IT, the path under Velmora goes before the one under VelmoraInt, provided
    // its list database is there.
    if (Release2::LanguageID() == QLatin1String("IT") && !italian.isEmpty()
        && isFile(Store::listDbPath(italian))) {
        old = italian;
    }
    return QDir::cleanPath(old);
}

QMessageBox::StandardButton ask(int rel2, DialogService::Icon icon, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    DialogService::Message m;
    m.icon = icon;
    m.text = StartUp::rel2(rel2);
    m.buttons = buttons;
    m.defaultButton = defaultButton;
    m.number = Store::rel2Number(rel2);
    return DialogService::instance().message(nullptr, m);
}

// Copies the fresh list database (only that file: the helper database next to it holds the
// user's profiles, formats, snapshots and settings), then the language's own one over it.
void freshListDb(const QString& target)
{
    QDir().mkpath(sub(target, "data"));
    // The last argument false replaces an existing target. The language's database is copied
    // second for that reason: it has to win over the general one.
    Release2::FileCopy2(Store::listDbPath(StartUp::freshFolder()), Store::listDbPath(target), false);
    // From now on a missing list database means that one was lost, so CreateDataInMyDocs asks
    // before it makes another.
    Module1::SaveSettingX(
        kApp, QStringLiteral("Main"), QStringLiteral("NewDataDBCreated"), QStringLiteral("1"));
    const QString lang = Module1::LangPath();
    // The file name is appended without a separator, so LangPath has to end with one.
    if (!lang.isEmpty() && isFile(lang + QStringLiteral("data/list.db"))) {
        Release2::FileCopy2(lang + QStringLiteral("data/list.db"), Store::listDbPath(target), false);
    }
    // A fresh helper database only where there is none.
    Release2::FileCopy2(Store::helperDbPath(StartUp::freshFolder()), Store::helperDbPath(target), true);
}

}  // namespace

namespace StartUp {

QString freshFolder()
{
    if (!g_freshFolder.isEmpty()) {
        return g_freshFolder;
    }
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/velmora2/new"));
}

void setFreshFolder(const QString& folder)
{
    g_freshFolder = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString defaultDataFolder()
{
    const QString docs = MyDocumentsPath.isEmpty() ? modGetDirs2::fReturnMyDocumentsDir() : MyDocumentsPath;
    return QDir::cleanPath(docs + QStringLiteral("/Velmora2"));
}

int preparationWindowShownCount()
{
    return g_waitShown;
}

}  // namespace StartUp

namespace Module1 {

bool CreateDataInMyDocs()
{
    VBW_PROC("Module1", "CreateDataInMyDocs");
    const QString fresh = StartUp::freshFolder();
    const QString old = previousInstallFolder();
    const QString def = StartUp::defaultDataFolder();

    // Only a shown window sets this back to false, so there is nothing to wait for when the folder
    // exists already.
    PreparationWaitDone = true;
    std::unique_ptr<PreparationWait> wait;
    if (!QFileInfo::exists(def)) {
        PreparationWaitDone = false;
        wait = std::make_unique<PreparationWait>();
        wait->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            QPoint topLeft = area.center() - QPoint(wait->width() / 2, wait->height() / 2);
            // Keeps 60% of the centred distance from the top, so the window sits above the middle.
            // With a 1000 pixel high area starting at 0 and a window 200 high, the centred 399
            // becomes 239.
            topLeft.setY(area.top() + int((topLeft.y() - area.top()) * 0.6));
            wait->move(topLeft);
        }
        wait->show();
        ++g_waitShown;
        // Started before the copying, so the time spent on that counts towards the minimum display
        // time.
        wait->Timer1()->start();
    }

    bool copyOld = false;
    // Old data is offered only while the default folder has no list database, so the question
    // stops once one is in place.
    if (!isFile(Store::listDbPath(def)) && isFile(Store::listDbPath(old))
        && QDir::cleanPath(old) != QDir::cleanPath(def)) {
        const bool createdBefore =
            !GetSettingX(kApp, QStringLiteral("Main"), QStringLiteral("NewDataDBCreated")).isEmpty();
        const auto answer =
            ask(126, createdBefore ? DialogService::Icon::Warning : DialogService::Icon::Question,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        // Cancel has to leave before the folders are made: the next start then finds the same
        // state and asks again.
        if (answer == QMessageBox::Cancel) {
            return false;
        }
        copyOld = answer == QMessageBox::Yes;
    }

    // The empty name makes the default folder itself. All of them must exist before the copies
    // below, because CopiaCartella refuses a missing target.
    for (const char* folder : {"", "data", "history", "template", "schedule"}) {
        QDir().mkpath(sub(def, folder));
    }

    if (!isFile(Store::scheduleDbPath(def))) {
        Release2::CopiaCartella(sub(fresh, "schedule"), sub(def, "schedule"), false);
    }
    // The marker t.dat makes this a one-time copy, so templates the user changed or deleted later
    // stay that way. Without the marker, each start would copy the fresh ones over them again.
    if (!isFile(sub(def, "template/t.dat"))) {
        Release2::CopiaCartella(sub(fresh, "template"), sub(def, "template"), false);
        QSaveFile marker(sub(def, "template/t.dat"));
        if (marker.open(QIODevice::WriteOnly)) {
            marker.write("templates copied\n");
            marker.commit();
        }
    }

    // The fresh templates are in place by now, so where both folders hold a template of the same
    // name, the fresh one stays and only the others come from the old folder.
    if (copyOld) {
        // Nothing the default folder holds already is replaced by the old copy.
        Release2::CopiaCartella(sub(old, "template"), sub(def, "template"), true);
        if (!isFile(Store::listDbPath(def))) {
            Release2::CopiaCartella(sub(old, "data"), sub(def, "data"), true);
        }
        if (!isFile(Store::historyDbPath(def))) {
            Release2::CopiaCartella(sub(old, "history"), sub(def, "history"), true);
        }
    }

    // Reached with the file still missing when there was no old data, the user answered No, or the
    // copy did not deliver it. Cancel in the question below leaves the database out, but the
    // preparation goes on and still returns true.
    if (!isFile(Store::listDbPath(def))) {
        bool make = true;
        if (!GetSettingX(kApp, QStringLiteral("Main"), QStringLiteral("NewDataDBCreated")).isEmpty()) {
            make =
                ask(150, DialogService::Icon::Warning, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
                == QMessageBox::Ok;
        }
        if (make) {
            freshListDb(def);
        }
    }

    // The history is decided apart from the list database, with its own setting and question, so
    // one can be made anew while the other is kept.
    if (!isFile(Store::historyDbPath(def))) {
        bool make = true;
        if (!GetSettingX(kApp, QStringLiteral("Main"), QStringLiteral("NewHistoryDBCreated")).isEmpty()) {
            make =
                ask(151, DialogService::Icon::Warning, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
                == QMessageBox::Ok;
        }
        if (make) {
            Release2::CopiaCartella(sub(fresh, "history"), sub(def, "history"), true);
            SaveSettingX(
                kApp, QStringLiteral("Main"), QStringLiteral("NewHistoryDBCreated"), QStringLiteral("1"));
        }
    }

    // Data taken over from a previous version may come without a helper database.
    if (isFile(Store::listDbPath(def)) && !isFile(Store::helperDbPath(def))) {
        Release2::FileCopy2(Store::helperDbPath(fresh), Store::helperDbPath(def), true);
    }

    if (wait) {
        // The flag is tested first because a timer that ran out earlier, for example during a
        // question, has already sent its signal, and the loop would miss it.
        if (!PreparationWaitDone) {
            QEventLoop loop;
            QObject::connect(wait.get(), &PreparationWait::done, &loop, &QEventLoop::quit);
            // The window's own timer ends the wait; the bound only guards against a stopped timer.
            QTimer::singleShot(PreparationWait::MinimumMs * 3, &loop, &QEventLoop::quit);
            // Timers still run in this loop, but clicks and keys are held back, so the user cannot
            // act on a half-started program.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        wait->close();
    }
    return true;
}

}  // namespace Module1

namespace Release2 {

void CreateAppDataFolder()
{
    VBW_PROC("Release2", "CreateAppDataFolder");
    const QString base = modGetDirs2::fReturnAppDataDir();
    // Without this test an empty base would give "/Velmora2", a folder in the file-system root.
    if (!base.isEmpty()) {
        QDir().mkpath(QDir::cleanPath(base + QStringLiteral("/Velmora2")));
    }
}

void FixDB2()
{
    VBW_PROC("Release2", "FixDB2");
    // With an empty ServerPath the paths below would point into the file-system root.
    if (ServerPath.isEmpty()) {
        return;
    }
    const QString fresh = StartUp::freshFolder();
    // The data folder itself must be there: a ServerPath that is not reachable gets no new folders
    // or files.
    if (!isFile(Store::helperDbPath(ServerPath)) && QFileInfo(sub(ServerPath, "data")).isDir()) {
        FileCopy2(Store::helperDbPath(fresh), Store::helperDbPath(ServerPath), true);
    }
    if (!isFile(Store::scheduleDbPath(ServerPath)) && QFileInfo(ServerPath).isDir()) {
        // CopiaCartella needs an existing target, so the folder is made first.
        QDir().mkpath(sub(ServerPath, "schedule"));
        CopiaCartella(sub(fresh, "schedule"), sub(ServerPath, "schedule"), true);
    }
    // Only these exact names in data/ are deleted, each with its companion, such as more.db and
    // more.db-lock.
    for (const QString& name :
        QStringLiteral("more.db|data.db|conf.db|extra.db").split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString path = sub(ServerPath, "data") + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile()) {
            QFile::remove(path);
            // The database layer's lock companion of that file goes with it.
            QFile::remove(path + QStringLiteral("-lock"));
        }
    }
}

}  // namespace Release2
