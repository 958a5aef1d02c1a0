/*
 * Reads and drives an X screen from outside the program under test: short runs of xprop, xwininfo
 * and import look at it, and xdotool moves the pointer and presses keys. Their text output is
 * parsed into windows, geometry and stacking order, read anew on each call, so an answer can be
 * out of date once a window moves. Program starts the tested program in a sandbox and joins X's
 * window list, picked by pid, with the control map file, shifted to where X has each window now.
 * Its waits poll these reads and end early when the program ends. Panel reserves screen room with
 * a window of its own.
 */
#include "Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <utility>

#include "ServerProcess.h"
#include "TestEnvironment.h"

namespace Desktop {

namespace {

// The answer of one tool run. `out` is filled whenever the tool finished, even with a non-zero
// exit code; it stays empty when the tool did not start or ran out of time, which parsers read as
// "nothing found".
struct ToolResult
{
    bool ok = false;
    QByteArray out;
    QString error;
};

// One of the X tools, from an argument list, bounded.
ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs = ToolTimeoutMs)
{
    // The arguments go to the tool as they are, with no shell between, so spaces and quotes in a
    // title or a typed text need no escaping. Starting and finishing each get the whole of
    // timeoutMs, so a call can take longer than that in all.
    ToolResult r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The parsers below look for fixed English words and decode UTF-8, so the tools must not
    // answer in the language or encoding of the machine.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForStarted(timeoutMs)) {
        r.error = program + QStringLiteral(": ") + p.errorString();
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // The killed process is waited for, so that the QProcess is not destroyed while its child
        // still runs.
        p.waitForFinished(2000);
        r.error = program + QStringLiteral(" did not answer within %1 ms").arg(timeoutMs);
        return r;
    }
    r.out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    // A crash can leave an exit code of 0 behind, so the exit status is asked as well.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!r.ok) {
        r.error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(err.trimmed());
    }
    return r;
}

QString hex(quint64 id)
{
    return QStringLiteral("0x%1").arg(id, 0, 16);
}

quint64 parseId(const QString& text)
{
    bool ok = false;
    // Base 0 goes by the prefix: "0x20000a" from xprop and xwininfo is read as hex, the plain
    // digits xdotool prints as decimal. Text that is no number gives 0, which is no window in X,
    // so callers test for 0.
    const quint64 id = text.trimmed().toULongLong(&ok, 0);
    return ok ? id : 0;
}

// xprop's lines, "NAME(TYPE) = value" or "NAME(TYPE): window id # 0x1, 0x2", by property name.
QMap<QString, QString> parseProperties(const QByteArray& out)
{
    QMap<QString, QString> props;
    // A property the window lacks is printed as "NAME:  not found.", without a type in brackets;
    // it does not match and stays out of the map. Callers then get the default of value().
    static const QRegularExpression line(
        QStringLiteral("^([A-Z_a-z0-9]+)\\(([A-Z_0-9]+)\\)(?: = |: window id # )(.*)$"));
    for (const QByteArray& raw : out.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        if (m.hasMatch()) {
            props.insert(m.captured(1), m.captured(3));
        }
    }
    return props;
}

QString unquote(const QString& value)
{
    QString v = value.trimmed();
    // Text that is not in quotes on both sides comes back trimmed but otherwise as it was, so an
    // absent title stays an empty string.
    if (v.size() < 2 || !v.startsWith(QLatin1Char('"')) || !v.endsWith(QLatin1Char('"'))) {
        return v;
    }
    v = v.mid(1, v.size() - 2);
    QString out;
    for (int i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            ++i;
        }
        out += v[i];
    }
    return out;
}

QList<quint64> idList(const QString& value)
{
    QList<quint64> ids;
    for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Zero ids and unreadable parts are left out. "0x1, 0x2" gives two ids, while the "0x0"
        // that stands for no active window gives an empty list.
        if (const quint64 id = parseId(part)) {
            ids.append(id);
        }
    }
    return ids;
}

QStringList atoms(const QString& value, const QString& prefix)
{
    QStringList list;
    for (QString part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        part = part.trimmed();
        // The common prefix is cut for short names to compare with: "_NET_WM_WINDOW_TYPE_DIALOG"
        // becomes "DIALOG". An atom without the prefix is kept whole, so a vendor's own type still
        // shows in describe().
        if (part.startsWith(prefix)) {
            list.append(part.mid(prefix.size()));
        } else if (!part.isEmpty()) {
            list.append(part);
        }
    }
    return list;
}

// xwininfo's geometry and map state of one window.
bool readGeometry(quint64 id, QRect* rect, bool* mapped)
{
    // Asks X anew on each call. `rect` and `mapped` are written only when xwininfo answered, so
    // after a false return the caller still has the values it put there.
    const ToolResult r = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hex(id)});
    if (!r.ok) {
        return false;
    }
    int x = 0, y = 0, w = 0, h = 0;
    bool viewable = false;
    for (const QByteArray& raw : r.out.split('\n')) {
        const QString l = QString::fromUtf8(raw).trimmed();
        // The number is what follows the first colon: "Absolute upper-left X:  112" gives 112.
        const auto number = [&l] { return l.section(QLatin1Char(':'), 1).trimmed().toInt(); };
        if (l.startsWith(QLatin1String("Absolute upper-left X:"))) {
            x = number();
        } else if (l.startsWith(QLatin1String("Absolute upper-left Y:"))) {
            y = number();
        } else if (l.startsWith(QLatin1String("Width:"))) {
            // The test is on the start of the line, so "Border width:" is not taken for the width.
            w = number();
        } else if (l.startsWith(QLatin1String("Height:"))) {
            h = number();
        } else if (l.startsWith(QLatin1String("Map State:"))) {
            // A mapped window with an unmapped ancestor is reported as IsUnviewable; it cannot be
            // seen and counts as unmapped here.
            viewable = l.contains(QLatin1String("IsViewable"));
        }
    }
    *rect = QRect(x, y, w, h);
    *mapped = viewable;
    return true;
}

// One line of `xwininfo -tree`: the window's id, its depth below the listed window (by indent),
// its rectangle in root coordinates.
struct TreeLine
{
    quint64 id = 0;
    int indent = 0;
    QRect rect;
};

// The windows below `of`, parents before their children, in the order xwininfo prints them. Lines
// that do not fit the pattern, such as headings, are skipped, and a failed run gives an empty
// list.
QList<TreeLine> tree(quint64 of)
{
    QList<TreeLine> lines;
    const ToolResult r =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), hex(of)});
    if (!r.ok) {
        return lines;
    }
    // "     0x20000a "Velmora": ("velmora2" "velmora2")  800x600+0+0  +112+84"
    static const QRegularExpression line(QStringLiteral(
        "^(\\s*)(0x[0-9a-f]+) .*\\s(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+?(-?\\d+)\\+?(-?\\d+)\\s*$"));
    for (const QByteArray& raw : r.out.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        if (m.hasMatch()) {
            // The first offset pair is relative to the parent and is matched without being
            // captured; the last pair is in root coordinates. The sample line gives 800x600 at
            // 112,84 with an indent of 5.
            lines.append(TreeLine{parseId(m.captured(2)), int(m.captured(1).size()),
                QRect(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(3).toInt(),
                    m.captured(4).toInt())});
        }
    }
    return lines;
}

// Gives 0 when xwininfo fails or prints no id, since a failed run leaves nothing to match.
quint64 rootWindow()
{
    const ToolResult r = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    static const QRegularExpression id(QStringLiteral("Window id: (0x[0-9a-f]+)"));
    const QRegularExpressionMatch m = id.match(QString::fromUtf8(r.out));
    return m.hasMatch() ? parseId(m.captured(1)) : 0;
}

}  // namespace

QRect Window::frame() const
{
    // The extents come as left, right, top, bottom. With 1, 1, 24, 1 a window of 800x600 at
    // 100,100 gets a frame of 802x625 at 99,76. Without all four numbers the window counts as
    // having no frame around it.
    if (frameExtents.size() != 4) {
        return geometry;
    }
    return geometry.adjusted(-frameExtents[0], -frameExtents[2], frameExtents[1], frameExtents[3]);
}

QString Window::describe() const
{
    return QStringLiteral("%1 \"%2\" pid %3 %4%5 %6x%7+%8+%9 %10 %11")
        .arg(hex(id), title)
        .arg(pid)
        .arg(types.join(QLatin1Char('/')),
            states.isEmpty() ? QString() : QLatin1Char(' ') + states.join(QLatin1Char('/')))
        .arg(geometry.width())
        .arg(geometry.height())
        .arg(geometry.x())
        .arg(geometry.y())
        .arg(mapped ? QStringLiteral("mapped") : QStringLiteral("unmapped"),
            framed() ? QStringLiteral("framed") : QStringLiteral("unframed"));
}

QString display()
{
    return qEnvironmentVariable("DISPLAY");
}

QList<quint64> stacking()
{
    // The window manager's list runs from the bottom window to the topmost, so a larger index
    // means higher up; whyNotInFront() relies on that. A failed run gives an empty list.
    const ToolResult r = runTool(
        QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    return idList(parseProperties(r.out).value(QStringLiteral("_NET_CLIENT_LIST_STACKING")));
}

std::optional<Window> window(quint64 id)
{
    const ToolResult r = runTool(QStringLiteral("xprop"),
        {QStringLiteral("-id"), hex(id), QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME"),
            QStringLiteral("_NET_WM_PID"), QStringLiteral("_NET_WM_WINDOW_TYPE"),
            QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_FRAME_EXTENTS"),
            QStringLiteral("WM_TRANSIENT_FOR")});
    // A window can close between being listed and being asked about. That is a normal outcome, so
    // it gives nullopt and not an error text; the geometry read further down can end the same way.
    if (!r.ok) {
        return std::nullopt;
    }
    const QMap<QString, QString> props = parseProperties(r.out);
    Window w;
    w.id = id;
    // WM_NAME is used only when _NET_WM_NAME is absent; a present but empty _NET_WM_NAME wins.
    w.title = unquote(props.value(QStringLiteral("_NET_WM_NAME"), props.value(QStringLiteral("WM_NAME"))));
    // Without the property this is 0, so Program::windows() does not count the window to a running
    // program.
    w.pid = props.value(QStringLiteral("_NET_WM_PID")).trimmed().toLongLong();
    w.types =
        atoms(props.value(QStringLiteral("_NET_WM_WINDOW_TYPE")), QStringLiteral("_NET_WM_WINDOW_TYPE_"));
    w.states = atoms(props.value(QStringLiteral("_NET_WM_STATE")), QStringLiteral("_NET_WM_STATE_"));
    // Index 0 of an empty list falls back to 0: the window belongs to no other.
    w.transientFor = idList(props.value(QStringLiteral("WM_TRANSIENT_FOR"))).value(0);
    for (const QString& part :
        props.value(QStringLiteral("_NET_FRAME_EXTENTS")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        w.frameExtents.append(part.trimmed().toInt());
    }
    if (!readGeometry(id, &w.geometry, &w.mapped)) {
        return std::nullopt;
    }
    return w;
}

QList<Window> windows()
{
    QList<Window> list;
    for (quint64 id : stacking()) {
        // The order of stacking() is kept; windows that went away since the list was read are
        // passed over.
        if (std::optional<Window> w = window(id)) {
            list.append(*w);
        }
    }
    return list;
}

quint64 activeWindow()
{
    const ToolResult r =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    // Gives 0 when no window is active, whether the property is missing or holds 0x0.
    return idList(parseProperties(r.out).value(QStringLiteral("_NET_ACTIVE_WINDOW"))).value(0);
}

quint64 topmostAt(const QPoint& point)
{
    // Answers which window a person sees at a point of the screen. The stacking list alone cannot
    // tell, as it holds managed clients only: the frames around them and unmanaged windows such as
    // menus show up only in the tree below the root.
    const quint64 root = rootWindow();
    if (!root) {
        return 0;
    }
    const QList<TreeLine> all = tree(root);
    if (all.isEmpty()) {
        return 0;
    }
    // The root's own line comes first; its children are the lines of the smallest indent below it.
    int childIndent = -1;
    for (const TreeLine& l : all) {
        // The smallest indent marks the direct children of the root; deeper lines are the contents
        // of those windows. It is worked out from the output so that nothing depends on how many
        // spaces xwininfo puts there.
        if (l.id != root && (childIndent < 0 || l.indent < childIndent)) {
            childIndent = l.indent;
        }
    }
    const QList<quint64> clients = stacking();
    // xwininfo lists the children of a window topmost first.
    for (int i = 0; i < all.size(); ++i) {
        const TreeLine& top = all[i];
        if (top.id == root || top.indent != childIndent || !top.rect.contains(point)) {
            continue;
        }
        QRect r;
        bool mapped = false;
        // The tree lists unmapped windows as well, and they hide nothing. Only windows that hold
        // the point get this far, which keeps the number of xwininfo runs low.
        if (!readGeometry(top.id, &r, &mapped) || !mapped) {
            continue;
        }
        // A client that has no frame of its own is a direct child of the root.
        if (clients.contains(top.id)) {
            return top.id;
        }
        // The managed client inside this frame, when it holds one.
        for (int j = i + 1; j < all.size() && all[j].indent > childIndent; ++j) {
            if (clients.contains(all[j].id)) {
                return all[j].id;
            }
        }
        // No managed client inside: the window is unmanaged, and its own id tells the caller what
        // covers the point.
        return top.id;
    }
    return 0;
}

QString describe()
{
    // The picture of the screen for failure messages. It is read when called, so after a time-out
    // it shows the state at the end of the wait.
    QStringList lines;
    lines << QStringLiteral("X showed (display %1, bottom of the stack first):").arg(display());
    const quint64 active = activeWindow();
    for (const Window& w : windows()) {
        lines << QStringLiteral("  ") + w.describe()
                + (w.id == active ? QStringLiteral("  <- active") : QString());
    }
    if (!active) {
        lines << QStringLiteral("  no window is active");
    }
    return lines.join(QLatin1Char('\n'));
}

QString whyNotInFront(const Window& w)
{
    // Collects all reasons that apply instead of stopping at the first; an empty string means the
    // window is in front. Each check asks X separately, so a screen that is still changing can
    // give reasons from different moments.
    QStringList why;
    if (!w.mapped) {
        why << QStringLiteral("it is not mapped");
    }
    if (!w.framed()) {
        why << QStringLiteral("it has no title bar");
    }
    if (activeWindow() != w.id) {
        why << QStringLiteral("it is not the active window");
    }
    // Only the centre is probed, so a window that covers just a corner does not count as being in
    // front.
    const quint64 seen = topmostAt(w.geometry.center());
    if (seen != w.id) {
        why << QStringLiteral("its middle shows window %1").arg(hex(seen));
    }
    const QList<quint64> stack = stacking();
    for (const Window& s : windows()) {
        // A splash can lie above the window without covering its centre, so the order in the stack
        // is compared as well.
        if (s.isSplash() && s.mapped && stack.indexOf(s.id) > stack.indexOf(w.id)) {
            why << QStringLiteral("the splash %1 is above it").arg(hex(s.id));
        }
    }
    return why.join(QStringLiteral(", "));
}

QRect workArea()
{
    const ToolResult r = runTool(QStringLiteral("xprop"),
        {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA"), QStringLiteral("_NET_CURRENT_DESKTOP")});
    const QMap<QString, QString> props = parseProperties(r.out);
    const int desktop = props.value(QStringLiteral("_NET_CURRENT_DESKTOP")).trimmed().toInt();
    const QStringList n =
        props.value(QStringLiteral("_NET_WORKAREA")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // _NET_WORKAREA holds x, y, width and height for each desktop in turn. Desktop 1 uses numbers
    // 4 to 7, so at least 8 must be there; with fewer the answer is a null rectangle. A missing
    // current desktop reads as 0.
    if (n.size() < 4 * (desktop + 1)) {
        return QRect();
    }
    const int at = 4 * desktop;
    return QRect(n[at].trimmed().toInt(), n[at + 1].trimmed().toInt(), n[at + 2].trimmed().toInt(),
        n[at + 3].trimmed().toInt());
}

QImage screenshot(QString* error)
{
    // The picture goes through a file in a new folder, which is removed again after loading. The
    // returned image is null on failure, whether the tool failed or its file could not be read,
    // and `error` tells the two apart.
    const QString file =
        TestEnvironment::newFolder(QStringLiteral("screenshot")) + QStringLiteral("/root.png");
    const ToolResult r = runTool(QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:") + file});
    QImage image;
    if (r.ok) {
        image.load(file, "PNG");
    }
    if (image.isNull() && error) {
        *error = r.ok ? QStringLiteral("the screenshot %1 could not be read").arg(file) : r.error;
    }
    QFile::remove(file);
    return image;
}

int changedPixels(const QImage& before, const QImage& after, const QRect& area)
{
    // Cut to what both pictures have, so pixel() is not asked for a place outside either. When
    // nothing is left in common the loops do not run and the count is 0, the same as for no
    // change.
    const QRect r = area & before.rect() & after.rect();
    int changed = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y)) {
                ++changed;
            }
        }
    }
    return changed;
}

QImage settledScreenshot(const QRect& area)
{
    QImage last;
    QImage shown;
    eventually(
        [&] {
            const QImage now = screenshot();
            // Each picture is compared with the one just before it, not with the first, so the
            // area may change for a while and still settle. The first round has nothing to compare
            // with and cannot succeed, so at least two pictures are needed.
            const bool same = !now.isNull() && !last.isNull() && changedPixels(last, now, area) == 0;
            last = now;
            if (same) {
                shown = now;
            }
            return same;
        },
        ReactTimeoutMs, QStringLiteral("the area drawn"));
    // A null image when the area did not come to rest in time; the result of eventually() is not
    // passed on, so callers check the image.
    return shown;
}

namespace {

// The xdotool words that bring the pointer to `point`, or "" with the reason in `error` when no
// person could point there. `mousemove --sync` waits for the pointer to leave where it was, so a
// move to where it is already (or to a place the screen's edge stops it short of) would wait out
// the tool's time-out: the pointer is only moved when it is elsewhere.
std::optional<QStringList> pointerTo(const QPoint& point, QString* error)
{
    // One run answers both questions, as xdotool carries out several commands in a row. With
    // --shell it prints lines such as WIDTH=1280 and X=40, which the loop below splits at the
    // equals sign.
    const ToolResult where = runTool(QStringLiteral("xdotool"),
        {QStringLiteral("getdisplaygeometry"), QStringLiteral("--shell"), QStringLiteral("getmouselocation"),
            QStringLiteral("--shell")});
    if (!where.ok) {
        if (error) {
            *error = where.error;
        }
        return std::nullopt;
    }
    QMap<QString, int> at;
    for (const QByteArray& raw : where.out.split('\n')) {
        const QString l = QString::fromUtf8(raw).trimmed();
        if (l.contains(QLatin1Char('='))) {
            at.insert(l.section(QLatin1Char('='), 0, 0), l.section(QLatin1Char('='), 1).toInt());
        }
    }
    const QSize screen(at.value(QStringLiteral("WIDTH")), at.value(QStringLiteral("HEIGHT")));
    // On a 1280x800 screen 1279,799 is the last point accepted; 1280,799 is off it.
    if (!QRect(QPoint(0, 0), screen).contains(point)) {
        if (error) {
            *error = QStringLiteral("the point %1,%2 is off the %3x%4 screen: no person can click there")
                         .arg(point.x())
                         .arg(point.y())
                         .arg(screen.width())
                         .arg(screen.height());
        }
        return std::nullopt;
    }
    // The empty list means the pointer is there already and the caller may go on; nullopt is the
    // refusal. The default of -1 cannot equal a point that has passed the screen check, so a
    // missing position leads to a move.
    if (QPoint(at.value(QStringLiteral("X"), -1), at.value(QStringLiteral("Y"), -1)) == point) {
        return QStringList();
    }
    return QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
        QString::number(point.y())};
}

bool xdotool(const QStringList& args, QString* error)
{
    const ToolResult r = runTool(QStringLiteral("xdotool"), args);
    if (!r.ok && error) {
        *error = r.error;
    }
    return r.ok;
}

}  // namespace

bool click(const QPoint& point, int button, QString* error)
{
    const std::optional<QStringList> move = pointerTo(point, error);
    // Moving and clicking are one xdotool run, with the click after the synchronous move has
    // arrived. When pointerTo() refused, nothing is run and `error` holds its reason.
    return move && xdotool(*move + QStringList{QStringLiteral("click"), QString::number(button)}, error);
}

bool drag(const QPoint& from, const QPoint& to, QString* error)
{
    const std::optional<QStringList> move = pointerTo(from, error);
    if (!move) {
        return false;
    }
    // The length is the sum of both distances: 10 across and 5 down makes 15 and is refused, 10
    // and 6 is accepted. The minimum also keeps the half-way point apart from both ends, so that
    // each --sync move has somewhere to go.
    if ((to - from).manhattanLength() < 16) {
        if (error) {
            *error = QStringLiteral("a drag of less than 16 pixels moves nothing");
        }
        return false;
    }
    // Through a point half-way, as a hand moves: the window manager starts a move only once the
    // pointer has gone some pixels with the button held.
    const QPoint half = from + (to - from) / 2;
    QString offScreen;
    // Asked only to learn whether the end is on the screen; the words it returns are not used, as
    // the pointer will be elsewhere by then. This has to come before the button goes down, or a
    // refusal would leave a half-made drag.
    if (!pointerTo(to, &offScreen)) {
        if (error) {
            *error = offScreen;
        }
        return false;
    }
    // The whole drag is one run, so the button stays down from the press to the release. From
    // 100,100 to 200,140 the pointer passes 150,120, with a tenth of a second of rest after the
    // press and after each move.
    return xdotool(*move
            + QStringList{QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
                QStringLiteral("0.1"), QStringLiteral("mousemove"), QStringLiteral("--sync"),
                QString::number(half.x()), QString::number(half.y()), QStringLiteral("sleep"),
                QStringLiteral("0.1"), QStringLiteral("mousemove"), QStringLiteral("--sync"),
                QString::number(to.x()), QString::number(to.y()), QStringLiteral("sleep"),
                QStringLiteral("0.1"), QStringLiteral("mouseup"), QStringLiteral("1")},
        error);
}

bool clickIn(quint64 id, const QPoint& offset, int button, QString* error)
{
    QRect rect;
    bool mapped = false;
    // The position is read right before the click, so a window that has been moved is still hit.
    // The offset counts from the window's own top left corner, without the frame.
    if (!readGeometry(id, &rect, &mapped)) {
        if (error) {
            *error = QStringLiteral("the window %1 is gone").arg(hex(id));
        }
        return false;
    }
    return click(rect.topLeft() + offset, button, error);
}

bool key(const QString& chords, QString* error)
{
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")};
    // Spaces separate chords and a plus joins the keys of one: "ctrl+a BackSpace" becomes two
    // arguments, pressed one after the other. The keys go to whichever window has the focus.
    args += chords.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const ToolResult r = runTool(QStringLiteral("xdotool"), args);
    if (!r.ok && error) {
        *error = r.error;
    }
    return r.ok;
}

bool type(const QString& text, int delayMs, QString* error)
{
    // The lone "--" ends the options, so a text that starts with a minus sign is typed and not
    // read as an option. The time allowed grows with the text: 100 characters at 20 ms each add
    // 2000 ms.
    const ToolResult r = runTool(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), QStringLiteral("--"),
            text},
        ToolTimeoutMs + delayMs * int(text.size()));
    if (!r.ok && error) {
        *error = r.error;
    }
    return r.ok;
}

::testing::AssertionResult eventually(
    const std::function<bool()>& condition, int timeoutMs, const QString& what)
{
    // The screen is described only after the wait has failed, as that costs several tool runs.
    if (ServerProcess::waitUntil(condition, timeoutMs, 100)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
        << qPrintable(what) << " did not happen within " << timeoutMs << " ms\n"
        << qPrintable(describe());
}

// ---------------------------------------------------------------------------------------------

Panel::Panel(int right, int bottom)
    : m_right(right)
    , m_bottom(bottom)
    , m_process(std::make_unique<ServerProcess>())
{
}

// Ending xmessage takes its window away, and the reservation goes with the window. A Panel whose
// show() failed half-way is cleaned up by the same call.
Panel::~Panel()
{
    m_process->stop();
}

::testing::AssertionResult Panel::show()
{
    QRect screen;
    bool mapped = false;
    // At least 40 pixels on the right are asked for, as the window below is 20 narrower than the
    // reservation. The upper limits leave some screen free. When the screen cannot be read its
    // size is 0x0, and the message says so.
    if (!readGeometry(rootWindow(), &screen, &mapped) || m_right < 40 || m_bottom < 0
        || m_right >= screen.width() || m_bottom >= screen.height()) {
        return ::testing::AssertionFailure()
            << "a panel of " << m_right << " and " << m_bottom << " pixels does not fit the screen "
            << screen.width() << "x" << screen.height();
    }
    // Its window stands in the room it reserves.
    const QString title = QStringLiteral("panel-%1").arg(QCoreApplication::applicationPid());
    // Leaves 10 pixels on either side: with 100 reserved on a 1280 wide screen the window is 80
    // wide and starts at 1190.
    const QString geometry =
        QStringLiteral("%1x60+%2+10").arg(m_right - 20).arg(screen.width() - m_right + 10);
    if (!m_process->launch(QStringLiteral("xmessage"),
            {QStringLiteral("-title"), title, QStringLiteral("-geometry"), geometry,
                QStringLiteral("panel")})) {
        return ::testing::AssertionFailure()
            << "xmessage could not be started: " << qPrintable(m_process->log());
    }
    quint64 id = 0;
    if (!ServerProcess::waitUntil(
            [&] {
                const ToolResult r = runTool(
                    QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title});
                // The search prints one id per line, of which the first is taken. While there is
                // no such window the output is empty and the id stays 0, so the wait goes on.
                id = parseId(QString::fromUtf8(r.out).section(QLatin1Char('\n'), 0, 0));
                return id != 0;
            },
            ReactTimeoutMs, 100)) {
        return ::testing::AssertionFailure() << "the panel's window did not show\n" << qPrintable(describe());
    }
    // left, right, top, bottom, then where along its edge each reservation starts and ends.
    const QString strut = QStringLiteral("0, %1, 0, %2, 0, 0, 0, %3, 0, 0, 0, %4")
                              .arg(m_right)
                              .arg(m_bottom)
                              .arg(screen.height() - 1)
                              .arg(screen.width() - 1);
    // The format 32c makes xprop store the list as 32-bit cardinals, the type window managers
    // expect for this property. For 100 right and 50 bottom on 1280x800 the text is "0, 100, 0,
    // 50, 0, 0, 0, 799, 0, 0, 0, 1279".
    const ToolResult set = runTool(QStringLiteral("xprop"),
        {QStringLiteral("-id"), hex(id), QStringLiteral("-f"), QStringLiteral("_NET_WM_STRUT_PARTIAL"),
            QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WM_STRUT_PARTIAL"), strut});
    if (!set.ok) {
        return ::testing::AssertionFailure() << qPrintable(set.error);
    }
    // Setting the property is only a request, so the panel counts as shown once the window manager
    // publishes the smaller area: 1180x750 in that example. The comparison is exact, so no other
    // panel may reserve room on the same screen.
    const QRect wanted(0, 0, screen.width() - m_right, screen.height() - m_bottom);
    return eventually([&] { return workArea() == wanted; }, ReactTimeoutMs,
        QStringLiteral("the window manager's available area %1x%2 beside the panel")
            .arg(wanted.width())
            .arg(wanted.height()));
}

Program::Program(const Sandbox& box)
    : m_box(box)
    , m_process(std::make_unique<ServerProcess>())
{
    // The map lies in the sandbox, so each sandbox has its own. start() tells the program this
    // path and controls() reads it back.
    m_controlMap = box.root + QStringLiteral("/controls.txt");
}

Program::~Program()
{
    stop();
}

void Program::setEnvironment(const QString& name, const QString& value)
{
    // Only remembered here; start() copies it into the process, so a call made later has no effect
    // on a program already started.
    m_environment.insert(name, value);
}

bool Program::start(const QStringList& arguments)
{
    QProcessEnvironment env = m_box.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display());
    env.insert(QStringLiteral("VELMORA_CONTROL_MAP"), m_controlMap);
    // A person's desktop has no accessibility bridge or session bus of the test machine.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The caller's values go in last and so win over the sandbox's and over those set above,
    // including the bus address just removed.
    for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it) {
        env.insert(it.key(), it.value());
    }
    m_process->setProcessEnvironment(env);
    return m_process->launch(StartupTest::programPath(), arguments);
}

void Program::stop(int graceMs)
{
    if (m_process->isRunning()) {
        m_process->stop(graceMs);
    }
}

bool Program::isRunning() const
{
    return m_process->isRunning();
}

bool Program::waitForExit(int timeoutMs)
{
    return m_process->waitForExit(timeoutMs);
}

int Program::exitCode() const
{
    return m_process->exitCode();
}

qint64 Program::pid() const
{
    return m_process->pid();
}

QString Program::output() const
{
    return m_process->log();
}

QList<Window> Program::windows() const
{
    QList<Window> mine;
    for (const Window& w : Desktop::windows()) {
        // The match is by the pid the window itself states, so windows without one are left out,
        // as are those of child processes that state their own.
        if (w.pid == pid()) {
            mine.append(w);
        }
    }
    return mine;
}

QString Program::describe() const
{
    QString out = output();
    // The end of the log is kept, since the last lines are nearest to the failure.
    if (out.size() > 4000) {
        out = QStringLiteral("...") + out.right(4000);
    }
    return Desktop::describe()
        + QStringLiteral("\nvelmora2 (pid %1, %2) wrote:\n%3")
              .arg(pid())
              .arg(isRunning() ? QStringLiteral("running")
                               : QStringLiteral("ended, exit code %1").arg(exitCode()))
              .arg(out);
}

QString Program::mapAgainstX() const
{
    QStringList waiting;
    // Called only for the list of windows left out; the controls themselves are dropped. The text
    // explains a control that is in the map but was not offered to the waits.
    controls(&waiting);
    return waiting.isEmpty() ? QString()
                             : QStringLiteral("\nleft out, as laid out anew since the map was written: ")
            + waiting.join(QStringLiteral("; "));
}

::testing::AssertionResult Program::waitForWindow(
    const std::function<bool(const Window&)>& match, int timeoutMs, const QString& what, Window* found)
{
    const bool met = ServerProcess::waitUntil(
        [&] {
            for (const Window& w : windows()) {
                if (match(w)) {
                    if (found) {
                        *found = w;
                    }
                    return true;
                }
            }
            // An ended program can show nothing more, so this ends the wait at once instead of
            // using up the time-out. That makes `met` true without a match, which is why
            // isRunning() is asked again below.
            return !isRunning();
        },
        timeoutMs, 100);
    if (met && isRunning()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
        << qPrintable(what) << (met ? " never showed: the program ended" : " did not show") << " within "
        << timeoutMs << " ms\n"
        << qPrintable(describe());
}

::testing::AssertionResult Program::waitForMainWindow(Window* found, int timeoutMs)
{
    return waitForWindow(
        [](const Window& w) {
            // A splash or a dialog can be mapped and active before the main window is, so both are
            // ruled out. activeWindow() starts a tool and therefore comes last, after the tests
            // that cost nothing.
            return w.mapped && w.types.contains(QStringLiteral("NORMAL")) && !w.isSplash() && !w.isDialog()
                && w.id == activeWindow();
        },
        timeoutMs, QStringLiteral("the main window, mapped and active"), found);
}

QList<Control> Program::controls() const
{
    return controls(nullptr);
}

QList<Control> Program::controls(QStringList* waiting) const
{
    // Reads the map file and moves each control to where it is on the screen now. `waiting`, when
    // given, gets one line for each window whose controls were left out. While there is no file
    // yet the list is empty, which the waits take as "not yet".
    QList<Control> listed;
    QFile f(m_controlMap);
    if (!f.open(QIODevice::ReadOnly)) {
        return listed;
    }
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QStringList cols = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        // A row is name, index, class, caption, x, y, width, height and window id, separated by
        // tabs. Anything else is passed over, such as the empty piece after the last line break.
        if (cols.size() != 9) {
            continue;
        }
        Control c;
        c.name = cols[0];
        bool ok = false;
        const int index = cols[1].toInt(&ok);
        // A control without a number in this column gets -1, so it cannot be mistaken for index 0
        // of a group.
        c.index = ok ? index : -1;
        c.className = cols[2];
        c.caption = cols[3];
        c.rect = QRect(cols[4].toInt(), cols[5].toInt(), cols[6].toInt(), cols[7].toInt());
        c.window = cols[8].toULongLong();
        listed.append(c);
    }
    // The map is a fifth of a second old at most, and the program may not yet have heard that the
    // window manager moved its window: a control is placed where X has its window now, at the
    // place the map gives it inside the window. A window whose size in the map is not the size X
    // has is laid out anew since the map was written; its controls wait for the next map.
    struct Shift
    {
        bool current = false;
        QPoint by;
    };
    // One answer per window, so X is asked once for each and all controls of a window move by the
    // same amount.
    QMap<quint64, Shift> shifts;
    QList<Control> placed;
    for (Control c : std::as_const(listed)) {
        if (!shifts.contains(c.window)) {
            // Each window's own line comes first in the map.
            Shift s;
            QRect x;
            bool mapped = false;
            // Here c is the window's own line, so its size can be compared with that of X. Equal
            // sizes mean the layout still holds and only the place may differ.
            if (readGeometry(c.window, &x, &mapped) && mapped && x.size() == c.rect.size()) {
                s.current = true;
                // A window mapped at 100,100 that X has at 130,120 gives a shift of 30,20; a
                // button listed at 150,400 is then placed at 180,420.
                s.by = x.topLeft() - c.rect.topLeft();
            } else if (waiting) {
                *waiting << QStringLiteral("the map shows window %1 (%2) at %3x%4, X %5")
                                .arg(hex(c.window), c.name)
                                .arg(c.rect.width())
                                .arg(c.rect.height())
                                .arg(!mapped ? QStringLiteral("has it unmapped or gone")
                                             : QStringLiteral("at %1x%2").arg(x.width()).arg(x.height()));
            }
            shifts.insert(c.window, s);
        }
        const Shift& s = shifts[c.window];
        if (s.current) {
            c.rect.translate(s.by);
            placed.append(c);
        }
    }
    return placed;
}

::testing::AssertionResult Program::waitForControlWhere(
    const std::function<bool(const Control&)>& match, Control* found, int timeoutMs)
{
    // Same pattern as waitForWindow(): the map is read again on each try, and the end of the
    // program stops the wait. `found` is written only on a match.
    const bool met = ServerProcess::waitUntil(
        [&] {
            for (const Control& c : controls()) {
                if (match(c)) {
                    if (found) {
                        *found = c;
                    }
                    return true;
                }
            }
            return !isRunning();
        },
        timeoutMs, 100);
    if (met && isRunning()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
        << "the control looked for was not on screen within " << timeoutMs << " ms\n"
        << qPrintable(describe() + mapAgainstX());
}

::testing::AssertionResult Program::clickButton(quint64 window, const QString& caption, int timeoutMs)
{
    Control button;
    ::testing::AssertionResult shown = waitForControlWhere(
        [&](const Control& c) {
            return c.window == window && c.className == QLatin1String("QPushButton")
                && QString(c.caption).remove(QLatin1Char('&')) == caption;
        },
        &button, timeoutMs);
    if (!shown) {
        return shown << "(the button \"" << qPrintable(caption) << "\" in window " << qPrintable(hex(window))
                     << ")";
    }
    QString error;
    // A real click at the centre of the button, so whatever lies over it on the screen gets the
    // click instead.
    if (!click(button.centre(), 1, &error)) {
        return ::testing::AssertionFailure()
            << "the click on \"" << qPrintable(caption) << "\" failed: " << qPrintable(error);
    }
    return ::testing::AssertionSuccess();
}

bool Program::answerBoxInFront(quint64 main, QStringList* said)
{
    // Returns false when there is no box to answer: nothing is active, the main window is, or the
    // active window is no mapped dialog. Callers can thus ask again until it says no.
    const quint64 active = activeWindow();
    if (active == 0 || active == main) {
        return false;
    }
    const std::optional<Window> w = window(active);
    if (!w || !w->mapped || !w->isDialog()) {
        return false;
    }
    // The text is gathered before the key is sent, as the box and its labels are gone afterwards.
    // A box titled "Notes" with one label "Delete?" is noted as "Notes: Delete?".
    QString text = w->title;
    for (const Control& c : controls()) {
        if (c.window == active && c.className == QLatin1String("QLabel") && !c.caption.isEmpty()) {
            text += QStringLiteral(": ") + c.caption;
        }
    }
    if (said) {
        *said << text;
    }
    key(QStringLiteral("Return"));
    // Gives the box time to close, so that a next call does not find the same one still active and
    // answer it twice.
    QThread::msleep(400);
    return true;
}

::testing::AssertionResult Program::waitForControl(
    const QString& name, int index, Control* found, int timeoutMs, quint64 window)
{
    const bool met = ServerProcess::waitUntil(
        [&] {
            for (const Control& c : controls()) {
                // A negative index takes any index and window 0 takes any window; the first
                // fitting row of the map is the one found.
                if (c.name == name && (index < 0 || c.index == index)
                    && (window == 0 || c.window == window)) {
                    if (found) {
                        *found = c;
                    }
                    return true;
                }
            }
            return !isRunning();
        },
        timeoutMs, 100);
    if (met && isRunning()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
        << "the control " << qPrintable(name)
        << (index >= 0 ? QStringLiteral("(%1)").arg(index).toStdString() : std::string())
        << " was not on screen within " << timeoutMs << " ms\n"
        << qPrintable(describe() + mapAgainstX());
}

::testing::AssertionResult Program::clickControl(
    const QString& name, int index, int timeoutMs, quint64 window)
{
    Control c;
    ::testing::AssertionResult shown = waitForControl(name, index, &c, timeoutMs, window);
    if (!shown) {
        return shown;
    }
    QString error;
    if (!click(c.centre(), 1, &error)) {
        return ::testing::AssertionFailure()
            << "the click on " << qPrintable(name) << " failed: " << qPrintable(error);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Program::typeIntoControl(
    quint64 window, const QString& name, int index, const QString& text)
{
    // The click gives the field the focus, which the keys need since they carry no target. If it
    // fails nothing is typed, as the text would land in some other control.
    if (::testing::AssertionResult clicked = clickControl(name, index, ReactTimeoutMs, window); !clicked) {
        return clicked;
    }
    QString error;
    // The old content is selected and deleted first, so the text replaces it. Typing starts only
    // if those keys were sent, and either failure leaves its reason in `error`.
    if (!key(QStringLiteral("ctrl+a BackSpace"), &error) || !type(text, 20, &error)) {
        return ::testing::AssertionFailure() << qPrintable(error);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace Desktop
