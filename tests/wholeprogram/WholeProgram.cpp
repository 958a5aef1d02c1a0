/*
 * Runs the whole program inside the test process and drives it by mouse and keyboard, or starts
 * velmora2 as a process of its own on the same sandbox. SetUp() clears the shared globals and
 * replaces the program's restart and end with hooks that only record them, so the test process
 * lives on. A test calls start(), works through the pages, waits with waitForEnd() and then calls
 * endRun(), which has to drop the window and pages before the next start(). Velmora2 is followed
 * from outside, through its trace files, output and exit code.
 */
#include "WholeProgram.h"

#include <QApplication>
#include <QDirIterator>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "DataFolder.h"
#include "ExplorerBarGroup.h"
#include "ExplorerBarItem.h"
#include "MDIForm1.h"
#include "PlaceholderListPage.h"
#include "PlaceholderPage.h"
#include "ProgramWiring.h"
#include "RestartStop.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "SingleInstance.h"
#include "StoreGlobals.h"

namespace WholeProgramTest {

namespace {

// The wiring is made once per process, as velmora2 makes it once per run.
StartUp::Hooks& programHooks()
{
    // Installed on the first call, which comes from the first SetUp() after the sandbox is
    // entered; later tests share the same object.
    static StartUp::Hooks hooks = ProgramWiring::install();
    return hooks;
}

}  // namespace

void WholeProgram::SetUp()
{
    box.enter();
    StartUp::resetForTests();
    ServerPath.clear();
    DbPassword.clear();
    NewDbPassword.clear();
    SchedulerMode = false;
    (void)programHooks();
    // Nothing is launched: the arguments are kept for the test to check or to hand to Velmora2,
    // and true tells the caller that the start succeeded.
    StartUp::setProgramStarter([this](const QString&, const QStringList& arguments) {
        restarts.push_back(arguments);
        return true;
    });
    // Set after programHooks(), so the first installation can't replace it. The program's end
    // becomes a count, and the window stays until endRun() deletes it.
    ShellHooks::hooks().endProgram = [this] { ++ends; };
}

void WholeProgram::TearDown()
{
    // A test that failed halfway or left its last run open still has its window; it is asked to
    // quit the normal way first. The wait's result is ignored because endRun() clears up in either
    // case.
    if (main()) {
        main()->QuitNoReload();
        (void)waitForEnd(15000);
    }
    endRun();
    // Both hooks hold a pointer to this fixture, so they must be gone before it is destroyed.
    StartUp::setProgramStarter(nullptr);
    ShellHooks::hooks().endProgram = nullptr;
    ServerPath.clear();
    DbPassword.clear();
    NewDbPassword.clear();
    SchedulerMode = false;
}

StartUp::Outcome WholeProgram::start(const QStringList& arguments)
{
    // Without this, waitForEnd() would return at once on the end of the run before. The restarts
    // and prompts are not reset here and add up over several starts.
    ends = 0;
    lastStart = Module1::Main(StartUp::parseArguments(arguments), programHooks());
    if (lastStart.outcome != StartUp::Outcome::Running) {
        return lastStart.outcome;
    }
    // In scheduler mode the window may stay hidden, so its existence is enough.
    EXPECT_TRUE(QTest::qWaitFor([this] { return main() && (SchedulerMode || main()->isVisible()); }, 30000))
        << "the main window did not come up";
    // Every page the program has is its own, none the shell's placeholder.
    for (const QString& name : PageRegistry::instance().names()) {
        QWidget* p = PageRegistry::instance().find(name);
        EXPECT_FALSE(qobject_cast<PlaceholderPage*>(p) || qobject_cast<PlaceholderListPage*>(p))
            << "placeholder in place of " << name.toStdString();
    }
    return lastStart.outcome;
}

MDIForm1* WholeProgram::main() const
{
    return MDIForm1::instance();
}

bool WholeProgram::waitForEnd(int ms)
{
    return QTest::qWaitFor([this] { return ends > 0; }, ms);
}

// TearDown() calls this again after tests that already did; deleting a null instance does nothing.
void WholeProgram::endRun()
{
    delete MDIForm1::instance();
    PageRegistry::instance().clear();
    StartUp::resetForTests();
}

void WholeProgram::selectPage(const char* key)
{
    clickNavigation(key);
    ASSERT_TRUE(QTest::qWaitFor([key] { return CurrentPageName == QLatin1String(key); }, 10000))
        << "the page " << key << " did not come to the front";
}

void WholeProgram::clickNavigation(const char* key)
{
    ASSERT_NE(main(), nullptr);
    ExplorerBarItem* line = nullptr;
    for (ExplorerBarItem* item : main()->findChildren<ExplorerBarItem*>()) {
        if (item->key() == QLatin1String(key)) {
            line = item;
            break;
        }
    }
    ASSERT_NE(line, nullptr) << "no navigation line for " << key;
    if (!line->isVisible()) {
        // A collapsed group opens with a click on its header band.
        ExplorerBarGroup* group = nullptr;
        // Climbs the parents to the nearest group, as the line need not be its direct child.
        for (QWidget* w = line->parentWidget(); w && !group; w = w->parentWidget()) {
            group = qobject_cast<ExplorerBarGroup*>(w);
        }
        ASSERT_NE(group, nullptr) << "the line for " << key << " is in no group";
        // Just after the start the bar's groups come on screen a moment after the window.
        ASSERT_TRUE(QTest::qWaitFor([group] { return group->isVisible(); }, 10000))
            << "the group of " << key << " is not on screen";
        if (group->state() == ExplorerBarGroup::Collapsed) {
            // Eight pixels from the top lands on the header band however tall the group is.
            QTest::mouseClick(group, Qt::LeftButton, Qt::NoModifier, QPoint(group->width() / 2, 8));
        }
        ASSERT_TRUE(QTest::qWaitFor([line] { return line->isVisible(); }, 10000))
            << "the line of " << key << " is not shown; its group is " << (group->state() ? "open" : "closed")
            << ", " << (group->isVisible() ? "shown" : "hidden") << "; the line is "
            << (line->isHidden() ? "hidden" : "not hidden");
    }
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, QPoint(10, line->height() / 2));
}

// Waits first, because a disabled widget ignores a simulated click and the test would fail later,
// far from the cause.
void WholeProgram::click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->isVisible() && w->isEnabled(); }, 10000))
        << w->objectName().toStdString() << " is not there to click";
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// One key at a time with the events handled in between, so the field reacts to each character
// before the next. Empty text types nothing, and what the field already holds is not cleared.
void WholeProgram::type(QWidget* w, const QString& text)
{
    ASSERT_NE(w, nullptr);
    for (const QChar c : text) {
        QTest::keyClicks(w, QString(c));
        QCoreApplication::processEvents();
    }
}

// Given {"first1"}, the first prompt gets first1 and OK, and a second one is cancelled. The list
// is shared with the handler because the handler outlives this call.
void WholeProgram::answerPasswordPrompts(const QStringList& passwords)
{
    auto left = std::make_shared<QStringList>(passwords);
    dialogs.onWindow = [this, left](QDialog& window) -> int {
        // Other windows are accepted untouched and not counted as prompts.
        if (window.objectName() != QLatin1String("frmPwd")) {
            return int(QDialog::Accepted);
        }
        ++prompts;
        // Inside this handler the name hides the fixture's sandbox.
        auto* box = window.findChild<QLineEdit*>(QStringLiteral("txtPwd"));
        auto* ok = window.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        auto* cancel = window.findChild<QPushButton*>(QStringLiteral("cmdAnnulla"));
        EXPECT_TRUE(box && ok && cancel) << "the password prompt lacks its box or buttons";
        if (!box || !ok || !cancel) {
            return int(QDialog::Rejected);
        }
        EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isVisible(); }, 10000));
        if (left->isEmpty()) {
            click(cancel);
        } else {
            click(box);
            type(box, left->takeFirst());
            click(ok);
        }
        return window.result();
    };
}

QList<int> WholeProgram::numbers() const
{
    QList<int> n;
    for (const auto& m : dialogs.messages) {
        n << m.number;
    }
    return n;
}

}  // namespace WholeProgramTest

namespace WholeProgramTest {

Velmora2::Velmora2(const Sandbox& box, const QStringList& arguments)
    : m_box(box)
    , m_process(std::make_unique<QProcess>())
{
    m_process->setProcessEnvironment(box.environment());
    // Errors and normal output go into one stream, so output() shows both in a failure message.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(StartupTest::programPath(), arguments);
    EXPECT_TRUE(m_process->waitForStarted(10000)) << "velmora2 did not start";
}

// Leaving the scope is how a test ends a copy that sits at a prompt; the wait lets the process go
// before the sandbox is used again.
Velmora2::~Velmora2()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
}

// False on a timeout and on a crash alike, so exitCode() means something only after true.
bool Velmora2::waitForEnd(int ms)
{
    return m_process->waitForFinished(ms) && m_process->exitStatus() == QProcess::NormalExit;
}

int Velmora2::exitCode() const
{
    return m_process->exitCode();
}

// Stops early when the process ends, then reads the trace once more: a last line written just
// before the exit still counts, and a missing one fails without the full wait.
bool Velmora2::waitForTrace(const QString& line, int ms)
{
    return QTest::qWaitFor(
               [this, &line] { return trace().contains(line) || m_process->state() == QProcess::NotRunning; },
               ms)
        && trace().contains(line);
}

QString Velmora2::trace() const
{
    QString all;
    QDirIterator it(m_box.root + QStringLiteral("/data"), {QStringLiteral("vbw*")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        all += QString::fromLocal8Bit(StartupTest::readAll(it.next()));
    }
    return all;
}

QString Velmora2::output()
{
    // readAll() empties the process's buffer, so the text is gathered here and a second call still
    // returns all of it.
    m_output += QString::fromLocal8Bit(m_process->readAll());
    return m_output;
}

}  // namespace WholeProgramTest
