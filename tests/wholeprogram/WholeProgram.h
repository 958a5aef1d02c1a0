#pragma once

// The whole program in the test's process: velmora2's own wiring (every page registered, every
// subsystem installed), the real start-up on a data folder of the test's own, the real main
// window with all of its pages, and the end of the run as velmora2's main ends it. The user's
// boxes are answered by the scripted dialogs; a restart the program asks for is recorded (and
// can be run as velmora2 itself); the end of the program is counted instead of quitting the
// test's event loop.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Module1Main.h"
#include "PageRegistry.h"
#include "ScriptedDialogs.h"
#include "StartupTestSupport.h"

class MDIForm1;
class QWidget;

namespace WholeProgramTest {

class WholeProgram : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program as velmora2 starts with these arguments. A start that runs waits until
    // the main window is up (shown, or loaded and hidden in scheduler mode) with every page of
    // the program in place of the shell's placeholders.
    StartUp::Outcome start(const QStringList& arguments = {});
    MDIForm1* main() const;
    // Waits until the main window unloaded and asked the program to end.
    bool waitForEnd(int ms = 30000);
    // The end of the run as velmora2's main carries it out once its event loop returns: the main
    // window with its pages goes, and the single-copy lock is let go.
    void endRun();

    template <class Page> Page* page(const char* key) const
    {
        return qobject_cast<Page*>(PageRegistry::instance().find(QString::fromLatin1(key)));
    }
    // Brings a page to the front by clicking its line in the navigation bar.
    void selectPage(const char* key);
    // Clicks the navigation bar's line of `key` (opening its group first when it is collapsed).
    void clickNavigation(const char* key);
    // A click in the middle of a shown, enabled widget.
    static void click(QWidget* w);
    // Types `text` key by key into `w`, the event loop running between the keys.
    static void type(QWidget* w, const QString& text);
    // The program's password prompt (its own window) is answered with these, in order, typed key
    // by key and confirmed with OK; with none left it is cancelled. `prompts` counts the prompts.
    void answerPasswordPrompts(const QStringList& passwords);
    int prompts = 0;
    // The numbers of the boxes shown so far.
    QList<int> numbers() const;

    Sandbox box;
    ScriptedDialogs dialogs;
    // The restarts the program asked for, with their arguments.
    std::vector<QStringList> restarts;
    // How often the unloaded main window asked the program to end.
    int ends = 0;
    StartUp::Result lastStart;
};

}  // namespace WholeProgramTest

namespace WholeProgramTest {

// velmora2 itself, started in the sandbox `box` with `arguments`; ended (killed when it still
// runs) when this goes.
class Velmora2
{
public:
    Velmora2(const Sandbox& box, const QStringList& arguments);
    ~Velmora2();
    // Waits until the program ended by itself.
    bool waitForEnd(int ms = 60000);
    int exitCode() const;
    // Waits until the program's trace log holds `line`.
    bool waitForTrace(const QString& line, int ms = 60000);
    // The program's trace logs of this sandbox, one after the other.
    QString trace() const;
    QString output();

private:
    const Sandbox& m_box;
    std::unique_ptr<QProcess> m_process;
    QString m_output;
};

}  // namespace WholeProgramTest
