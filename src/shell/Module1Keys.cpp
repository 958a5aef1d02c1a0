/*
 * Turns key presses into a page change, the help or the list synchronisation switch. ProcessKey
 * acts on a key and takesKey tells whether it is consumed; both get the page keys from
 * shortcutPage, so they agree on those. The tests for plain F1 and Ctrl+Shift+S stand in both
 * functions and have to change together.
 */
#include "Module1Keys.h"

#include <QLabel>

#include "DesktopOpen.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LanguagePaths.h"
#include "MDIForm1.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

namespace {

using namespace Shell::PageKey;

// Indexed 0 to 11 both by F1 to F12 and by altDigitIndex, so moving an entry moves its two
// shortcuts.
const char* const kShortcutPages[12] = {Welcome, Componi, Invia, History, Lists, Blacklist, Importa, Esporta,
    POP3, Bounce, Impostazioni, Sicurezza};

// Shift 1, Ctrl 2, Alt 4, compared as a whole.
int modifierValue(Qt::KeyboardModifiers m)
{
    // Other modifiers, such as the keypad flag, add nothing: Ctrl+Alt gives 2 + 4 = 6 with or
    // without them.
    return ((m & Qt::ShiftModifier) ? 1 : 0) + ((m & Qt::ControlModifier) ? 2 : 0)
        + ((m & Qt::AltModifier) ? 4 : 0);
}

// Follows the order of the digit row: 5 gives 4, then 0, - and = give 9, 10 and 11; -1 means no
// shortcut.
int altDigitIndex(int key)
{
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        return key - Qt::Key_1;
    }
    switch (key) {
    case Qt::Key_0:
        return 9;
    case Qt::Key_Minus:
        return 10;
    case Qt::Key_Equal:
        return 11;
    default:
        return -1;
    }
}

}  // namespace

namespace Shell {

const char* shortcutPage(int KeyCode, Qt::KeyboardModifiers Shift)
{
    const int shift = modifierValue(Shift);
    if (shift == 6 && KeyCode >= Qt::Key_F1 && KeyCode <= Qt::Key_F12) {
        return kShortcutPages[KeyCode - Qt::Key_F1];
    }
    if (shift == 4) {
        const int i = altDigitIndex(KeyCode);
        if (i >= 0) {
            return kShortcutPages[i];
        }
    }
    // Ctrl+Alt+F1 has returned above; Ctrl+Shift (3) is left out, while Alt+F1 falls through to
    // here.
    if (KeyCode == Qt::Key_F1 && shift != 0 && shift != 3) {
        return Welcome;
    }
    return "";
}

bool takesKey(int KeyCode, Qt::KeyboardModifiers Shift)
{
    const int shift = modifierValue(Shift);
    if (shift == 0 && KeyCode == Qt::Key_F1) {
        return true;
    }
    if (shift == 3 && KeyCode == Qt::Key_S) {
        return true;
    }
    return *shortcutPage(KeyCode, Shift) != '\0';
}

}  // namespace Shell

namespace Module1 {

void ProcessKey(QWidget* /*WhichForm*/, int KeyCode, Qt::KeyboardModifiers Shift)
{
    VBW_PROC("Module1", "ProcessKey");
    const int shift = modifierValue(Shift);
    if (shift == 0 && KeyCode == Qt::Key_F1) {
        ShowHelp();
        return;
    }
    if (shift == 3 && KeyCode == Qt::Key_S) {
        SynchroListsFlag = !SynchroListsFlag;
        const QString state = SynchroListsFlag ? QStringLiteral("-1") : QStringLiteral("0");
        SaveSettingX(AppName, QStringLiteral("Main"), QStringLiteral("SynchroLists"), state);
        DialogService::show(DialogService::Icon::None, state);
        return;
    }
    const char* page = Shell::shortcutPage(KeyCode, Shift);
    if (*page) {
        // Without a main window the key does nothing, though takesKey still claims it.
        if (MDIForm1* main = MDIForm1::instance()) {
            main->SelectKey(QString::fromLatin1(page), false);
        }
    }
}

void ShowHelp()
{
    VBW_PROC("Module1", "ShowHelp");
    DesktopOpen::openOrSay(HelpPath(QStringLiteral("index.htm")), MDIForm1::instance());
}

void GoToSite()
{
    VBW_PROC("Module1", "GoToSite");
    if (MDIForm1* main = MDIForm1::instance()) {
        DesktopOpen::openOrSay(main->siteAddress(), main);
    }
}

}  // namespace Module1
