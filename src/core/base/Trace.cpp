#include "Trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SecretMask.h"

namespace VBWPROTECTOR {
namespace {

struct Entry
{
    const char* object = nullptr;
    const char* procedure = nullptr;
    QString name;  // used when the name was not given as literals
};

bool g_stackOn = false;
// The thread whose calls the stack records: the one that switched tracing on (the window's).
// Procedures run by a worker thread are not recorded: the stack and the trace log are one
// thread's.
std::atomic<std::thread::id> g_stackThread{};
bool g_traceOn = false;
// Never destroyed: procedures still run while the program's statics go at its exit (a lock
// held to the end gives itself back then), and they must not write into freed memory.
QString& g_logFolder = *new QString;
std::vector<Entry>& g_stack = *new std::vector<Entry>;
std::atomic<int> g_depth{0};
RawFrame g_raw[RawFrameCapacity];

bool g_logOpenTried = false;
bool g_headerWritten = false;
int g_logFd = -1;
qint64 g_writeOffset = 0;
QString& g_logName = *new QString;

QStringList& g_secrets = *new QStringList;

QString entryName(const Entry& e)
{
    if (e.object) {
        return QString::fromUtf8(e.object) + QLatin1Char('.') + QString::fromUtf8(e.procedure);
    }
    return e.name;
}

QString programBaseName()
{
    const QString exe = QCoreApplication::applicationFilePath();
    const QString base = exe.isEmpty() ? QStringLiteral("velmora2") : QFileInfo(exe).completeBaseName();
    return base;
}

// Opens `path` for this run only: never through a symlink, private to the user, and only when no
// other running program holds it (another instance keeps its own log under a counter name).
int openLog(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    ::fchmod(fd, 0600);
    return fd;
}

void writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // a line that cannot be written is lost; tracing goes on
        }
        p += n;
        left -= n;
        g_writeOffset += n;
    }
}

}  // namespace

bool vbwStackOn()
{
    return g_stackOn && std::this_thread::get_id() == g_stackThread.load(std::memory_order_relaxed);
}

bool vbwTraceOn()
{
    return g_traceOn;
}

void setTracing(bool stackOn, bool traceOn, const QString& logFolder)
{
    g_stackThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    g_stackOn = stackOn;
    g_traceOn = traceOn;
    g_logFolder = logFolder;
}

void resetTracker()
{
    if (g_logFd >= 0) {
        ::close(g_logFd);
    }
    g_logFd = -1;
    g_logOpenTried = false;
    g_headerWritten = false;
    g_writeOffset = 0;
    g_logName.clear();
    g_stack.clear();
    g_depth.store(0);
    g_stackOn = false;
    g_traceOn = false;
    g_logFolder.clear();
}

static void pushEntry(Entry&& e, QString paramText)
{
    const int depth = g_depth.load(std::memory_order_relaxed) + 1;
    // Entries above the depth belong to procedures that were left: drop them.
    g_stack.resize(static_cast<size_t>(depth - 1));
    if (depth - 1 < RawFrameCapacity) {
        g_raw[depth - 1] = RawFrame{e.object, e.procedure};
    }
    const QString name = g_traceOn ? entryName(e) : QString();
    g_stack.push_back(std::move(e));
    g_depth.store(depth, std::memory_order_release);
    if (g_traceOn) {
        vbwSendLog(QString(depth - 1, QLatin1Char('\t')) + name + paramText);
    }
}

void vbwProcIn(const QString& procName, const QString& paramText)
{
    Entry e;
    e.name = procName;
    pushEntry(std::move(e), paramText);
}

void vbwProcIn(const char* object, const char* procedure, const QString& paramText)
{
    Entry e;
    e.object = object;
    e.procedure = procedure;
    pushEntry(std::move(e), paramText);
}

void vbwProcOut(const QString&)
{
    const int depth = g_depth.load(std::memory_order_relaxed);
    if (depth > 0) {
        g_depth.store(depth - 1, std::memory_order_release);
    }
}

int vbwDepth()
{
    return g_depth.load();
}

QString vbwGetStack()
{
    QString out;
    const int depth = std::min<int>(g_depth.load(), static_cast<int>(g_stack.size()));
    for (int i = depth; i >= 1; --i) {
        out += QString(i - 1, QLatin1Char('\t')) + entryName(g_stack[static_cast<size_t>(i - 1)])
            + QStringLiteral("\r\n");
    }
    return out.isEmpty() ? QStringLiteral("{Empty}") : out;
}

const RawFrame* rawFrames()
{
    return g_raw;
}

int rawDepth()
{
    return g_depth.load(std::memory_order_acquire);
}

QString traceFolder()
{
    if (!g_logFolder.isEmpty()) {
        return g_logFolder;
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString traceLogName()
{
    return g_logName;
}

void vbwSendLog(const QString& text)
{
    if (!g_logOpenTried) {
        g_logOpenTried = true;
        const QString folder = traceFolder();
        // Only an absolute folder: a relative one would put the log wherever the program was started.
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder) && QDir().mkpath(folder)) {
            const QString base = folder + QStringLiteral("/vbw") + programBaseName();
            for (int counter = 0; counter <= 1000 && g_logFd < 0; ++counter) {
                const QString name = counter == 0 ? base + QStringLiteral(".log")
                                                  : base + QString::number(counter) + QStringLiteral(".log");
                g_logFd = openLog(name);
                if (g_logFd >= 0) {
                    g_logName = name;
                }
            }
        }
    }
    if (g_logFd < 0) {
        return;
    }
    if (!g_headerWritten) {
        g_headerWritten = true;
        QString title = QGuiApplication::applicationDisplayName();
        if (title.isEmpty()) {
            title = QStringLiteral("Velmora");
        }
        WriteToLogFile(QStringLiteral("Tracing ") + title);
        WriteToLogFile(QStringLiteral("Session started ")
            + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
        WriteToLogFile(QString());
    }
    WriteToLogFile(text);
}

void WriteToLogFile(const QString& text)
{
    if (g_logFd < 0) {
        return;
    }
    writeAll(g_logFd, (maskSecrets(text) + QStringLiteral("\r\n")).toUtf8());
}

QString FormatString(const QString& text)
{
    if (text.endsWith(QLatin1Char('}'))) {
        return text;
    }
    QString s = text;
    if (MaxStringLength != 0 && s.size() > MaxStringLength) {
        const QString head = s.left(MaxStringLength + 1);
        s = head.endsWith(QStringLiteral("\r\n")) ? head : s.left(MaxStringLength);
        s += QStringLiteral("{...}");
    }
    s.replace(QStringLiteral("\r\n"), QStringLiteral("<CrLf>"));
    s.replace(QLatin1Char('\r'), QStringLiteral("<Cr>"));
    s.replace(QLatin1Char('\n'), QStringLiteral("<Lf>"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

void registerSecret(const QString& value)
{
    if (!value.isEmpty() && !g_secrets.contains(value)) {
        g_secrets.append(value);
        // Longest first, so a secret that contains another is masked whole.
        std::sort(g_secrets.begin(), g_secrets.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
    }
}

void forgetSecret(const QString& value)
{
    g_secrets.removeAll(value);
}

namespace {

// The value after a name that says secret ("password=...", "pwd: ...", "DbPassword = '...'"),
// whatever it is and whether or not it was registered.
QString maskSecretFields(const QString& text)
{
    static const QRegularExpression field(
        QStringLiteral(
            R"(((?:\b\w*(?:password|passwd|passphrase|pwd|secret)\w*|\b\w*pass\b)\s*[=:]\s*)("[^"]*"|'[^']*'|[^\s,;&"']+))"),
        QRegularExpression::CaseInsensitiveOption);
    if (!text.contains(QLatin1Char('=')) && !text.contains(QLatin1Char(':'))) {
        return text;
    }
    QString out;
    qsizetype last = 0;
    for (auto it = field.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart(2) - last);
        const QString value = m.captured(2);
        const QChar quote = value.front();
        if ((quote == QLatin1Char('"') || quote == QLatin1Char('\'')) && value.size() >= 2) {
            out += quote + QLatin1String(SecretMask) + quote;
        } else {
            out += QLatin1String(SecretMask);
        }
        last = m.capturedEnd(2);
    }
    if (last == 0) {
        return text;
    }
    out += QStringView(text).mid(last);
    return out;
}

}  // namespace

QString maskSecrets(const QString& text)
{
    // A registered secret is masked by the one rule of every log: a short one (a password "e")
    // only as a whole token, so that it neither garbles every text nor tells where its letters are.
    return ::SecretMask::apply(maskSecretFields(text), g_secrets, QLatin1String(SecretMask));
}

bool isSecretName(const QString& name)
{
    const QString n = name.toLower();
    return n.contains(QLatin1String("pass")) || n.contains(QLatin1String("pwd"))
        || n.contains(QLatin1String("secret")) || n.contains(QLatin1String("dbkey"));
}

QString vbwJoinParams(std::initializer_list<QString> texts)
{
    if (texts.size() == 0) {
        return QStringLiteral("()");
    }
    QStringList list(texts.begin(), texts.end());
    return QLatin1Char('(') + list.join(QStringLiteral(", ")) + QStringLiteral(") ");
}

}  // namespace VBWPROTECTOR

using VBWPROTECTOR::isSecretName;

static QString masked(const char* name)
{
    return QString::fromUtf8(name) + QStringLiteral(" = ") + QLatin1String(VBWPROTECTOR::SecretMask);
}

QString vbwParamText(const char* name, const QString& value)
{
    if (isSecretName(QString::fromUtf8(name))) {
        return masked(name);
    }
    // Masked before it is cut and its line breaks rewritten: a secret that reaches past the cut
    // or holds a line break would otherwise no longer match and go out in part.
    return QString::fromUtf8(name) + QStringLiteral(" = ")
        + VBWPROTECTOR::FormatString(VBWPROTECTOR::maskSecrets(value));
}

QString vbwParamText(const char* name, const char* value)
{
    return vbwParamText(name, QString::fromUtf8(value));
}

QString vbwParamText(const char* name, bool value)
{
    return QString::fromUtf8(name) + QStringLiteral(" = ")
        + (value ? QStringLiteral("True") : QStringLiteral("False"));
}

QString vbwParamText(const char* name, qint64 value)
{
    if (isSecretName(QString::fromUtf8(name))) {
        return masked(name);
    }
    return QString::fromUtf8(name) + QStringLiteral(" = ") + QString::number(value);
}

QString vbwParamText(const char* name, quint64 value)
{
    if (isSecretName(QString::fromUtf8(name))) {
        return masked(name);
    }
    return QString::fromUtf8(name) + QStringLiteral(" = ") + QString::number(value);
}

QString vbwParamText(const char* name, double value)
{
    return QString::fromUtf8(name) + QStringLiteral(" = ") + QLocale().toString(value, 'g', 15);
}

QString vbwParamText(const char* name, const QDate& value)
{
    return QString::fromUtf8(name) + QStringLiteral(" = ")
        + (value.isValid() ? QLocale().toString(value, QLocale::ShortFormat) : QString());
}

QString vbwParamText(const char* name, const QDateTime& value)
{
    return QString::fromUtf8(name) + QStringLiteral(" = ")
        + (value.isValid() ? QLocale().toString(value, QLocale::ShortFormat) : QString());
}

QString vbwArrayText(const char* name, qsizetype count)
{
    if (count <= 0) {
        return QString::fromUtf8(name) + QStringLiteral("(Undimensioned Array)");
    }
    return QString::fromUtf8(name) + QStringLiteral("(0 To %1)").arg(count - 1);
}

QString vbwParamText(const char* name, const QStringList& value)
{
    return vbwArrayText(name, value.size());
}

QString vbwParamText(const char* name, const QByteArray& value)
{
    return vbwArrayText(name, value.size());
}

QString vbwParamText(const char* name, const QVariant& value)
{
    if (isSecretName(QString::fromUtf8(name))) {
        return masked(name);
    }
    if (!value.isValid() || value.isNull()) {
        return QString::fromUtf8(name) + QStringLiteral(" = ");
    }
    if (value.typeId() == QMetaType::QString) {
        return vbwParamText(name, value.toString());
    }
    if (value.canConvert<QString>()) {
        return QString::fromUtf8(name) + QStringLiteral(" = ") + value.toString();
    }
    return QString::fromUtf8(name) + QStringLiteral(" = {") + QString::fromUtf8(value.typeName())
        + QStringLiteral(": Parameter Dumping Error}");
}

QString vbwIndexText(const QObject* object)
{
    const QVariant index = object ? object->property("index") : QVariant();
    return index.isValid() ? QStringLiteral("(%1)").arg(index.toString()) : QString();
}

QString vbwParamText(const char* name, const QObject* value)
{
    const QString n = QString::fromUtf8(name);
    if (!value) {
        return n + QStringLiteral(" = {Nothing: Parameter Dumping Error}");
    }
    const QString type = QString::fromUtf8(value->metaObject()->className());
    // The object's main value: the USER property of a widget (a line edit's text, a check box's state).
    const QMetaProperty user = value->metaObject()->userProperty();
    if (user.isValid()) {
        const QVariant v = user.read(value);
        if (v.canConvert<QString>()) {
            // A password box (any echo mode but Normal) never shows its text.
            const QVariant echo = value->property("echoMode");
            const bool hidden = echo.isValid() && echo.toInt() != 0;
            const QString shown = hidden || isSecretName(n) || isSecretName(value->objectName())
                ? QLatin1String(VBWPROTECTOR::SecretMask)
                : v.toString();
            return type + QLatin1Char(' ') + n + QStringLiteral(" = ") + shown;
        }
    }
    if (!value->objectName().isEmpty()) {
        return type + QLatin1Char(' ') + n + QStringLiteral(" = ") + value->objectName()
            + vbwIndexText(value);
    }
    return n + QStringLiteral(" = {") + type + QStringLiteral(": Parameter Dumping Error}");
}

QString vbwParamText(const char* name, vbwSecretValue)
{
    return masked(name);
}
