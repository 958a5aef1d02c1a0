#include "Module1Main.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "CommandLine.h"
#include "DataFolder.h"
#include "DataFolderChoice.h"
#include "Database.h"
#include "DbConnections.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "Module1Mail.h"
#include "RestartStop.h"
#include "Schema.h"
#include "Trace.h"
#include "SchemaUpgrade.h"
#include "SecretBox.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "SpecialFolders.h"
#include "StartUpTexts.h"
#include "StoreGlobals.h"
#include "frmTestDb.h"
#include "modAPI.h"
#include "modLanguages.h"

namespace {

const QString kApp = QString::fromLatin1(Module1::AppName);
QPointer<QEventLoop> g_splashLoop;
std::function<QString()> g_passwordPrompt;

QString setting(const char* section, const char* key)
{
    return Module1::GetSettingX(kApp, QLatin1String(section), QLatin1String(key));
}

void save(const char* section, const char* key, const QString& value)
{
    Module1::SaveSettingX(kApp, QLatin1String(section), QLatin1String(key), value);
}

void warning(const QString& text, int number)
{
    DialogService::Message m;
    m.icon = DialogService::Icon::Warning;
    m.text = text;
    m.buttons = QMessageBox::Ok;
    m.number = number;
    DialogService::instance().message(nullptr, m);
}

// The numeric reading of a setting: the leading number of the text, 0 when there is none.
double leadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+'))) {
        ++end;
    }
    bool dot = false;
    while (end < t.size() && (t[end].isDigit() || (!dot && t[end] == QLatin1Char('.')))) {
        dot = dot || t[end] == QLatin1Char('.');
        ++end;
    }
    bool ok = false;
    const double v = t.left(end).toDouble(&ok);
    return ok ? v : 0.0;
}

// Opens the list database with up to three password prompts; false when it gave up (the
// user was told why).
bool openListDatabase()
{
    VBW_PROC("Module1", "Main.openListDatabase");
    const QString path = Store::listDbPath(ServerPath);
    DbPassword.clear();
    // A file that cannot be a database is refused at once: no password would open it.
    if (QFileInfo::exists(path) && !vdb::Password::hasDatabaseShape(path)) {
        warning(StartUp::text(StartUp::TextId::NotAListDatabase).replace(QStringLiteral("%1"), path),
            StartUp::TextId::NotAListDatabase);
        return false;
    }
    for (int counter = 1;; ++counter) {
        try {
            auto db = Module1::PwdOpenDb(path, false);
            db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            return true;
        } catch (const vdb::DbError& e) {
            if (e.jetNumber() == vdb::JetError::WrongPassword) {
                if (counter > StartUp::MaxPasswordPrompts) {
                    // Encrypted and foreign bytes look the same: both causes are named.
                    warning(Module1::Messaggio(63) + QStringLiteral("\r\n")
                            + StartUp::text(StartUp::TextId::NotListOrWrongPassword)
                                  .replace(QStringLiteral("%1"), path),
                        63);
                    return false;
                }
                if (counter >= 2) {
                    warning(Module1::Messaggio(63), 63);
                }
                QString answer;
                if (g_passwordPrompt) {
                    answer = g_passwordPrompt();
                } else {
                    bool ok = false;
                    const QString typed = DialogService::instance().inputText(nullptr,
                        StartUp::text(StartUp::TextId::PasswordTitle),
                        StartUp::text(StartUp::TextId::PasswordLabel), QString(), true, &ok);
                    // The prompt takes letters and digits only; its answer is lower case.
                    answer = ok ? typed.trimmed().toLower() : QString();
                }
                if (answer.isEmpty()) {
                    return false;
                }
                DbPassword = answer;
                VBWPROTECTOR::registerSecret(DbPassword);
                continue;
            }
            if (e.jetNumber() > 0) {
                warning(QString::number(e.jetNumber()) + QLatin1Char(' ') + e.text(), 0);
                return false;
            }
            return true;
        }
    }
}

// What the start-up found wrong with a data folder's database: in the error log (and the trace
// when it runs) and in a warning box. In scheduler mode the box itself goes to the error log.
void report(const QString& text, int number)
{
    VBWPROTECTOR::WriteToLogFile(text);
    if (!VBWPROTECTOR::isUnattended()) {
        VBWPROTECTOR::logUnattendedMessage(text, false);
    }
    warning(text, number);
}

// The history database follows the program's release too, and gets back any table it lost (the
// history page would otherwise show an empty history and every run fail to write). A file another
// user holds open is upgraded by the next writer that calls the same upgrade.
void checkHistoryDatabase()
{
    VBW_PROC("Module1", "Main.checkHistoryDatabase");
    const QString path = Store::historyDbPath(ServerPath);
    try {
        auto historyDb = vdb::Database::open(path);
        const QStringList made = Schema::upgradeHistoryDb(*historyDb);
        if (!made.isEmpty()) {
            report(StartUp::text(StartUp::TextId::HistoryTablesMade)
                       .replace(QStringLiteral("%1"), path)
                       .replace(QStringLiteral("%2"), made.join(QStringLiteral(", "))),
                StartUp::TextId::HistoryTablesMade);
        }
    } catch (const vdb::DbError& e) {
        // The history is never keyed: bytes no key-less open reads are a damaged file or none.
        if (e.jetNumber() == vdb::JetError::NotADatabase || e.jetNumber() == vdb::JetError::WrongPassword) {
            report(StartUp::text(StartUp::TextId::HistoryUnreadable).replace(QStringLiteral("%1"), path),
                StartUp::TextId::HistoryUnreadable);
        } else {
            VBWPROTECTOR::WriteToLogFile(QStringLiteral("history upgrade: %1").arg(e.text()));
        }
    } catch (const std::exception& e) {
        VBWPROTECTOR::WriteToLogFile(QStringLiteral("history upgrade: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace

namespace StartUp {

void setPasswordPrompt(std::function<QString()> prompt)
{
    g_passwordPrompt = std::move(prompt);
}

void splashDone()
{
    SplashBusy = false;
    if (g_splashLoop) {
        g_splashLoop->quit();
    }
}

void resetForTests()
{
    if (SingleInstance* inst = singleInstance()) {
        setSingleInstance(nullptr);
        delete inst;
    }
    setSplashUnloader(nullptr);
    SplashBusy = false;
}

void checkRavenmarkNotice()
{
    VBW_PROC("Module1", "Main.checkRavenmarkNotice");
    ShowRavenmarkAlert = false;
    const long long n = qRound64(leadingNumber(setting("Ravenmark", "NewReleaseChecked")));
    if (n == 0) {
        if (!setting("Ravenmark", "Login").isEmpty() || !setting("Ravenmark", "Password").isEmpty()) {
            ShowRavenmarkAlert = true;
            save("Ravenmark", "NewReleaseChecked", QStringLiteral("1"));
        } else {
            save("Ravenmark", "NewReleaseChecked", QStringLiteral("2"));
        }
    } else if (n == 1) {
        ShowRavenmarkAlert = true;
    }
}

}  // namespace StartUp

namespace Module1 {

StartUp::Result Main(const StartUp::CommandLine& commandLine, const StartUp::Hooks& hooks)
{
    using StartUp::Outcome;
    // 1. The error layer reads its own switch (/trace) from the command line.
    if (!VBWPROTECTOR::isStarted()) {
        VBWPROTECTOR::vbwInitializeProtector(QStringList{commandLine.text});
    }
    VBW_PROC("Module1", "Main", VBW_ARG(commandLine.text));

    RavenmarkNewUrls = true;
    StartUp::checkRavenmarkNotice();

    if (!StartUp::singleInstance()) {
        StartUp::setSingleInstance(new SingleInstance());
    }
    SingleInstance* inst = StartUp::singleInstance();

    // 4. A /LOADHTML request reaches the running copy before this one finds out it is a second.
    const bool loadHtml = StartUp::isLoadHtml(commandLine.text);
    if (loadHtml && hooks.processCommandLine) {
        hooks.processCommandLine(commandLine.text, *inst);
    }

    // 6. One running copy per user; a restart's new copy shows its token and waits for the old.
    if (!StartUp::passesSingleCopyRule(*inst, commandLine.restartToken)) {
        // A second start brings the running copy to the front (the /LOADHTML hand-over did).
        if (!loadHtml) {
            inst->sendActivate(1000);
        }
        return {Outcome::EndAtOnce, StartUp::ExitAnotherCopy};
    }
    if (hooks.ringReceived) {
        QObject::connect(inst, &SingleInstance::ringReceived, inst, hooks.ringReceived);
    }
    if (hooks.activateRequested) {
        QObject::connect(inst, &SingleInstance::activateRequested, inst, hooks.activateRequested);
    }

    // 7.
    save("Main", "ReloadingExe", QString());
    // 9.
    SchedulerMode = StartUp::isSchedulerSwitch(commandLine.text);
    // A start in scheduler mode is unattended from here on: what the start-up would ask is logged
    // with its default answer, and a step that cannot go on without a person ends the start. The
    // database password is the one question it still asks: nothing can be sent without it. Scheduler
    // mode takes the flag over when it is switched on, below.
    if (SchedulerMode) {
        VBWPROTECTOR::setUnattended(true);
    }
    // 10, 11.
    qintptr noHandle = -1;
    modAPI::InitCommonControlsVB(noHandle);
    modGetDirs::WorkFolder();
    // 12.
    modLanguages::LoadLanguages();
    // 13, 14.
    MyDocumentsPath = modGetDirs2::fReturnMyDocumentsDir();
    if (!CreateDataInMyDocs()) {
        return {Outcome::EndAtOnce, StartUp::ExitNormal};
    }
    // 15 to 18.
    Release2::CreateAppDataFolder();
    SharedFolderMode = true;
    if (!Release2::LoadServerPath2()) {
        return {Outcome::Stop, StartUp::ExitNormal};
    }
    Release2::FixDB2();
    // The data folder is known: stored passwords are protected with its own key from now on.
    SecretBox::setDataFolderKeyFile(ServerPath + QStringLiteral("/data/secret.key"));
    // 19, 20.
    MailCharset = GetCodifica();
    save("Main", "Path", StartUp::programFolder());

    // 21. Retry checks the browser again before asking once more.
    while (!IEOK()) {
        DialogService::Message m;
        m.icon = DialogService::Icon::Warning;
        m.text = Messaggio(82);
        m.buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        m.defaultButton = QMessageBox::Ignore;
        m.number = 82;
        const auto answer = DialogService::instance().message(nullptr, m);
        if (answer == QMessageBox::Abort) {
            return {Outcome::EndAtOnce, StartUp::ExitAborted};
        }
        if (answer != QMessageBox::Retry) {
            break;
        }
    }

    // 22.
    {
        frmTestDb probe;
        if (DaoMissing) {
            if (VBWPROTECTOR::isUnattended()) {
                VBWPROTECTOR::logUnattendedMessage(
                    QStringLiteral("the database engine is missing; the program ends"), false);
            } else {
                DialogService::instance().modalWindow(probe);
            }
            return {Outcome::EndAtOnce, StartUp::ExitEngineMissing};
        }
    }

    // 23. The splash's own timer ends the wait; the bound keeps a broken splash from hanging.
    SplashBusy = true;
    if (hooks.showSplash) {
        StartUp::setSplashUnloader(hooks.unloadSplash);
        QEventLoop loop;
        g_splashLoop = &loop;
        hooks.showSplash();
        if (SplashBusy) {
            QTimer::singleShot(StartUp::SplashWaitMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        g_splashLoop = nullptr;
    }
    SplashBusy = false;

    // 24, 25.
    if (!openListDatabase()) {
        return {Release2::ChooseAnotherPath() ? Outcome::Reload : Outcome::Stop, StartUp::ExitNormal};
    }

    // 28.
    switch (FixDB(Store::listDbPath(ServerPath), [] { return Release2::ChooseAnotherPath(); })) {
    case FixDbOutcome::Continue:
        break;
    case FixDbOutcome::EndAtOnce:
        return {Outcome::EndAtOnce, StartUp::ExitNormal};
    case FixDbOutcome::Reload:
        return {Outcome::Reload, StartUp::ExitNormal};
    case FixDbOutcome::Stop:
        return {Outcome::Stop, StartUp::ExitNormal};
    }

    checkHistoryDatabase();

    // 29, 30.
    CurrentListIndex = -1;
    SynchroListsFlag = leadingNumber(setting("Main", "SynchroLists")) != 0;

    // 31, 32. Scheduler mode sets the unattended flag itself, and puts back what it found when the
    // user leaves it: the flag of the start-up must not outlive that.
    if (SchedulerMode) {
        VBWPROTECTOR::setUnattended(false);
    }
    if (hooks.showMainWindow) {
        hooks.showMainWindow(SchedulerMode);
    }
    StartUp::unloadSplash();
    return {Outcome::Running, StartUp::ExitNormal};
}

}  // namespace Module1
