#pragma once

// The desktop as a person meets it: the real velmora2 on an X server managed by openbox (each test
// runs in with_openbox.sh, which starts both and exports DISPLAY), driven only through X input and
// judged only by what X shows.
//
//   Desktop::Program   velmora2 started in a Sandbox (its private home and data folder) on that
//                      display with QT_QPA_PLATFORM=xcb; its output kept for failure messages;
//                      stopped at the end (SIGTERM to its process group, then SIGKILL), bounded.
//   Desktop::windows() and friends
//                      X's own answers through the standard tools (xprop, xwininfo): the managed
//                      top-level windows bottom to top (_NET_CLIENT_LIST_STACKING) with title, pid,
//                      geometry, window type and state, whether each is mapped and framed by
//                      openbox (_NET_FRAME_EXTENTS with a title bar); the active window
//                      (_NET_ACTIVE_WINDOW); the window a person sees at a point (the topmost mapped
//                      child of the root there, named by the client inside it).
//   Desktop::screenshot()
//                      the root window as ImageMagick's `import` takes it.
//   Desktop::workArea(), Desktop::Panel
//                      the window manager's available area, and another program's panel that
//                      reserves room at the screen's edges to make it smaller.
//   Desktop::click/drag/key/type
//                      X input through xdotool (XTEST): the pointer moved and clicked (moved only
//                      when it is elsewhere, never off the screen), dragged, key chords
//                      ("alt+3", "Return", "ctrl+shift+s"), text typed key by key. The keys go to
//                      whatever window has the focus, as a person's do; nothing is sent to a window
//                      directly.
//   Desktop::whyNotInFront()
//                      what keeps a window from being in front as a person needs it: title bar,
//                      active, seen at its middle, no splash above it ("" when it is).
//   Desktop::eventually()
//                      a bounded wait whose failure says what X showed: the windows with their
//                      titles, types and states, which one is active.
//
// Aiming at a control. Qt's child widgets are no X windows, so X cannot say where a button is.
// The program started here sets VELMORA_CONTROL_MAP: velmora2 then writes, five times a second, a
// small file listing the controls on screen (objectName, "index", class, caption, the part of it
// its window shows in global coordinates, the X window it is in; each window's own line first).
// Program::controls() reads it and places each control where X has its window now (the map may be
// older than the window manager's last move, and the program may not have heard of that move yet);
// the controls of a window that X shows at another size than the map are left out until the map
// catches up. Program::clickControl() clicks the middle of that rectangle. The map only aims: a
// test asserts on X (active window, stacking, titles, pixels) and on files and databases, never on
// the map. The map holds no typed text.

#include <QImage>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "StartupTestSupport.h"

class ServerProcess;

namespace Desktop {

// The longest the support code waits for one of the X tools to answer.
inline constexpr int ToolTimeoutMs = 10000;
// Bounds the tests use for the program: its start up to the first window, and a window's reaction.
inline constexpr int StartTimeoutMs = 60000;
inline constexpr int ReactTimeoutMs = 15000;

// One managed top-level window as X shows it.
struct Window
{
    quint64 id = 0;
    QString title;  // _NET_WM_NAME, else WM_NAME
    qint64 pid = 0;  // _NET_WM_PID, 0 when not set
    QRect geometry;  // the client area, in root coordinates
    QStringList types;  // _NET_WM_WINDOW_TYPE without the prefix: "NORMAL", "DIALOG", "SPLASH"
    QStringList states;  // _NET_WM_STATE without the prefix: "ABOVE", "MODAL", "HIDDEN"
    quint64 transientFor = 0;
    bool mapped = false;  // viewable: mapped, and its frame too
    QList<int> frameExtents;  // left, right, top, bottom; empty when openbox set none
    // Framed by openbox: the window manager put a frame with a title bar around it.
    bool framed() const { return frameExtents.size() == 4 && frameExtents[2] > 0; }
    // The client area with openbox's frame around it.
    QRect frame() const;
    bool isSplash() const { return types.contains(QStringLiteral("SPLASH")); }
    bool isDialog() const { return types.contains(QStringLiteral("DIALOG")); }
    // "0x200020 "Velmora" pid 123 NORMAL 1024x700+0+20 mapped framed" for messages.
    QString describe() const;
};

// The display the tests run on (DISPLAY).
QString display();
// The managed top-level windows, bottom of the stack first (_NET_CLIENT_LIST_STACKING).
QList<Window> windows();
// One window by its id; nullopt when X no longer knows it.
std::optional<Window> window(quint64 id);
// The ids of the stack, bottom first, as openbox keeps it.
QList<quint64> stacking();
// The active window (_NET_ACTIVE_WINDOW); 0 when none.
quint64 activeWindow();
// The window a person sees at `point` (root coordinates): the topmost mapped child of the root
// there, named by the managed client in it (its own id when it holds none, an unmanaged popup);
// 0 for the bare root.
quint64 topmostAt(const QPoint& point);
// Every window, bottom first, and which is active: what a failure message says X showed.
QString describe();
// What keeps `window` from being in front as a person needs a window they must answer: it has a
// title bar, it is the active window, it is what is seen at its middle, and no splash is stacked
// above it. "" when it is in front.
QString whyNotInFront(const Window& window);

// The window manager's available area on the current desktop (_NET_WORKAREA): the screen less
// what panels reserve. A null rectangle when it sets none.
QRect workArea();

// The whole screen; a null image (and the reason in `error`) when it could not be taken.
QImage screenshot(QString* error = nullptr);
// How many pixels of `area` differ between two screenshots.
int changedPixels(const QImage& before, const QImage& after, const QRect& area);
// The screen once `area` (root coordinates) shows the same in two screenshots in a row: drawn
// whole, neither half painted nor still growing. A null image when it has not settled within
// ReactTimeoutMs (the test's wait then says so).
QImage settledScreenshot(const QRect& area);

// X input. Each answers false (with xdotool's words in `error`) when the tool failed.
// A click moves the pointer to `point` unless it is there already, and refuses a point off the
// screen.
bool click(const QPoint& point, int button = 1, QString* error = nullptr);
// A click at `offset` from the top-left corner of the window's client area.
bool clickIn(quint64 window, const QPoint& offset, int button = 1, QString* error = nullptr);
// The left button pressed at `from`, the pointer moved to `to` with it held, and let go there: how
// a person moves a window by its title bar.
bool drag(const QPoint& from, const QPoint& to, QString* error = nullptr);
// One key chord or several separated by blanks: "alt+3", "Return", "shift+Tab Tab".
bool key(const QString& chords, QString* error = nullptr);
// Text typed key by key, `delayMs` between two keys.
bool type(const QString& text, int delayMs = 30, QString* error = nullptr);

// Polls `condition` (events of this process running) until it holds or `timeoutMs` passed. The
// failure names `what` and the screen as X showed it at the end.
::testing::AssertionResult eventually(
    const std::function<bool()>& condition, int timeoutMs, const QString& what);

// A control on screen as velmora2's control map lists it.
struct Control
{
    QString name;  // objectName
    int index = -1;  // the "index" property in a control array, -1 when none
    QString className;
    QString caption;  // a button's, label's or group box's text, a window's title
    QRect rect;  // the part its window shows, in root coordinates
    quint64 window = 0;  // the X window of its top-level widget
    QPoint centre() const { return rect.center(); }
};

// Another program's panel along the screen's right and bottom edges, as a desktop's task bar: a
// window (xmessage) standing in the room it reserves there (_NET_WM_STRUT_PARTIAL), so that the
// window manager's available area is that much smaller than the screen. It goes with the object.
class Panel
{
public:
    // `right` pixels (40 at least) at the right edge, `bottom` at the bottom.
    Panel(int right, int bottom);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Starts it and waits until the available area leaves the reserved room out.
    ::testing::AssertionResult show();

private:
    int m_right = 0;
    int m_bottom = 0;
    std::unique_ptr<ServerProcess> m_process;
};

// velmora2, started in a sandbox on the test's display.
class Program
{
public:
    explicit Program(const Sandbox& box);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // An environment variable for the program, set before start().
    void setEnvironment(const QString& name, const QString& value);
    // Starts velmora2 with `arguments`; false when it could not be started (see output()).
    bool start(const QStringList& arguments = {});
    // SIGTERM, then SIGKILL after `graceMs`; returns once it is reaped.
    void stop(int graceMs = 5000);
    bool isRunning() const;
    // Waits until the program ends by itself; false when it still runs after `timeoutMs`.
    bool waitForExit(int timeoutMs);
    int exitCode() const;
    qint64 pid() const;
    // What the program wrote to stdout and stderr so far.
    QString output() const;

    // The managed windows of this program (by _NET_WM_PID), bottom of the stack first.
    QList<Window> windows() const;
    // Waits for a window of this program that `match` accepts; the failure message says what X
    // showed and what the program wrote.
    ::testing::AssertionResult waitForWindow(
        const std::function<bool(const Window&)>& match, int timeoutMs, const QString& what, Window* found);
    // The main window: a mapped normal window of the program, once it is the active one.
    ::testing::AssertionResult waitForMainWindow(Window* found, int timeoutMs = StartTimeoutMs);

    // The controls on screen, as the program last listed them, each where X shows its window now;
    // none of a window the map shows at another size than X does.
    QList<Control> controls() const;
    // Waits until the control `name` (with `index`, unless -1) is on screen, in the X window
    // `window` unless 0.
    ::testing::AssertionResult waitForControl(
        const QString& name, int index, Control* found, int timeoutMs = ReactTimeoutMs, quint64 window = 0);
    // Clicks the middle of that control once it is on screen.
    ::testing::AssertionResult clickControl(
        const QString& name, int index = -1, int timeoutMs = ReactTimeoutMs, quint64 window = 0);
    // Clicks into that text box (in the X window `window`), clears it and types `text` key by key,
    // as a person fills in a box.
    ::testing::AssertionResult typeIntoControl(
        quint64 window, const QString& name, int index, const QString& text);
    // Waits until a control that `match` accepts is on screen.
    ::testing::AssertionResult waitForControlWhere(
        const std::function<bool(const Control&)>& match, Control* found, int timeoutMs = ReactTimeoutMs);
    // Clicks the push button captioned `caption` (its "&" mnemonic marks left out) in the X window
    // `window`: the buttons of message boxes have no names, only their captions.
    ::testing::AssertionResult clickButton(
        quint64 window, const QString& caption, int timeoutMs = ReactTimeoutMs);

    // When a dialog other than `main` is the active window, what it says (its title and labels)
    // is added to `said`, and it is answered as a person in a hurry answers it: Return, then a
    // short wait. False when no dialog was in front.
    bool answerBoxInFront(quint64 main, QStringList* said);

    // X's windows and the end of the program's output, for failure messages.
    QString describe() const;

private:
    // The controls, and in `waiting` (when given) the windows left out for their size in the map.
    QList<Control> controls(QStringList* waiting) const;
    // The windows whose controls are left out, for failure messages ("" when none is).
    QString mapAgainstX() const;

    const Sandbox& m_box;
    std::unique_ptr<ServerProcess> m_process;
    QMap<QString, QString> m_environment;
    QString m_controlMap;
};

}  // namespace Desktop
