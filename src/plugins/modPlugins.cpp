#include "modPlugins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Charsets.h"
#include "ErrorTrap.h"
#include "Settings.h"
#include "Module1Text.h"
#include "PluginTexts.h"
#include "Texts.h"

namespace modPlugins {
namespace {

std::vector<PluginEntry> g_table(1);
std::vector<NotLoadedPlugin> g_notLoaded;
QString g_exitList;
QStringList g_parts;

// Positions in the descriptor's text are counted in 16 bits: a key further on is not found.
constexpr int kLongestKeyPosition = 32767;

QString registration(const QString& name, const char* value)
{
    return Module1::GetSettingX(QString::fromLatin1(RegistryApp), name, QString::fromLatin1(value));
}

// The most of a descriptor that is read: keys are looked for in its first 32,767 characters (four
// bytes each at most), with room left for the line of a value found near that end.
constexpr qint64 kDescriptorReadLimit = 256 * 1024;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

// The descriptor's text; when it gives none, `fault` (when given) says why. An empty folder (no
// executable) is no fault of the descriptor's.
QString readDescriptor(const QString& folder, DescriptorFault* fault = nullptr, QString* detail = nullptr)
{
    DescriptorFault unused = DescriptorFault::None;
    QString unusedDetail;
    DescriptorFault& why = fault ? *fault : unused;
    QString& reason = detail ? *detail : unusedDetail;
    why = DescriptorFault::None;
    reason.clear();
    if (folder.isEmpty()) {
        return QString();
    }
    // Only a regular file is read: a FIFO or a device in its place would block the start for
    // ever or never end. The check is made on the open descriptor itself (opened without
    // waiting), so nothing can be swapped in between.
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("plugin.ini"));
    // What is plainly no regular file is not even opened: opening a FIFO, even without
    // waiting, lets a writer on its other end go on as if it had been read.
    struct stat before
    {
    };
    if (::stat(path.constData(), &before) != 0) {
        why = DescriptorFault::Unreadable;
        reason = systemReason(errno);
        return QString();
    }
    if (!S_ISREG(before.st_mode)) {
        why = S_ISFIFO(before.st_mode) ? DescriptorFault::Fifo : DescriptorFault::NotAFile;
        return QString();
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = DescriptorFault::Unreadable;
        reason = systemReason(errno);
        return QString();
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        why = DescriptorFault::Unreadable;
        reason = systemReason(errno);
        ::close(fd);
        return QString();
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISFIFO(st.st_mode) ? DescriptorFault::Fifo : DescriptorFault::NotAFile;
        ::close(fd);
        return QString();
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        why = DescriptorFault::Unreadable;
        reason = f.errorString();
        ::close(fd);
        return QString();
    }
    QByteArray bytes = f.read(kDescriptorReadLimit);
    if (f.error() != QFileDevice::NoError) {
        why = DescriptorFault::Unreadable;
        reason = f.errorString();
        return QString();
    }
    if (bytes.size() == kDescriptorReadLimit) {
        // Cut inside a character, the text would no longer read as UTF-8.
        qsizetype i = bytes.size();
        int continuation = 0;
        while (i > 0 && continuation < 3 && (uchar(bytes.at(i - 1)) & 0xC0) == 0x80) {
            --i;
            ++continuation;
        }
        if (i > 0) {
            const uchar lead = uchar(bytes.at(i - 1));
            const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (length > continuation + 1) {
                bytes.truncate(i - 1);
            }
        }
    }
    const QString text = Charsets::decodeUtf8OrWindows1252(bytes);
    if (text.trimmed().isEmpty()) {
        why = DescriptorFault::Empty;
    }
    return text;
}

// What the log was told of a fault: a new fault, or the same one at another place, is told anew.
QString faultSignature(const NotLoadedPlugin& p)
{
    return QString::number(int(p.fault)) + QLatin1Char('|') + p.descriptorPath + QLatin1Char('|') + p.detail;
}

// Tells the error log of each plug-in not loaded, once: the settings remember what it was told, and
// forget a plug-in that loads again (or is no longer registered), so a later fault is told again.
void reportNotLoaded()
{
    const QString app = QString::fromLatin1(Module1::AppName);
    const QString section = QString::fromLatin1(NotLoadedSection);
    QStringList faulty;
    for (const NotLoadedPlugin& p : g_notLoaded) {
        faulty << p.registryName.toLower();
        const QString said = faultSignature(p);
        if (Module1::GetSettingX(app, section, p.registryName) == said) {
            continue;
        }
        VBWPROTECTOR::logUnattendedMessage(NotLoadedText(p), false);
        Module1::SaveSettingX(app, section, p.registryName, said);
    }
    for (const QString& key : Settings::keys(app, section)) {
        if (!faulty.contains(key.toLower())) {
            Module1::DeleteSettingX(app, section, key);
        }
    }
}

QString folderOf(const QString& exe)
{
    const qsizetype slash = exe.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : exe.left(slash + 1);
}

QString iconIn(const QString& folder)
{
    if (folder.isEmpty()) {
        return QString();
    }
    for (const char* name : {"plugin.ico", "plugin.png"}) {
        const QString path = folder + QString::fromLatin1(name);
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return QString();
}

int digitValue(QChar c)
{
    const ushort u = c.toUpper().unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// The whole-number value of a hexadecimal or octal text, wrapped to 16 bits up to four hex
// digits and to 32 bits up to eight, as such literals read.
double wrappedWhole(quint64 v, int bits16Limit)
{
    if (v <= 0xFFFFu && v > quint64(bits16Limit)) {
        return double(qint64(v) - 0x10000);
    }
    if (v <= 0xFFFFFFFFu && v > 0x7FFFFFFFu) {
        return double(qint64(v) - 0x100000000LL);
    }
    return double(v);
}

}  // namespace

const std::vector<PluginEntry>& Table()
{
    return g_table;
}

int PluginCount()
{
    return int(g_table.size()) - 1;
}

PluginEntry* Plugin(int i)
{
    return i >= 1 && i < int(g_table.size()) ? &g_table[size_t(i)] : nullptr;
}

QString PluginKey(int i)
{
    return QStringLiteral("plugin") + QString::number(i);
}

QString ExitPluginsList()
{
    return g_exitList;
}

void SetExitPluginsList(const QString& list)
{
    g_exitList = list;
}

double LeadingNumber(const QString& text)
{
    QString s;
    s.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n')) {
            s.append(c);
        }
    }
    if (s.size() >= 2 && s.at(0) == QLatin1Char('&')) {
        const QChar kind = s.at(1).toUpper();
        const int base = kind == QLatin1Char('H') ? 16 : kind == QLatin1Char('O') ? 8 : 0;
        if (base == 0) {
            return 0;
        }
        quint64 v = 0;
        for (qsizetype i = 2; i < s.size(); ++i) {
            const int d = digitValue(s.at(i));
            if (d < 0 || d >= base || v > (std::numeric_limits<quint64>::max() >> 4)) {
                break;
            }
            v = v * quint64(base) + quint64(d);
        }
        return wrappedWhole(v, 0x7FFF);
    }
    QString number;
    qsizetype i = 0;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-'))) {
        number.append(s.at(i++));
    }
    bool digits = false;
    while (i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 128) {
        number.append(s.at(i++));
        digits = true;
    }
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        number.append(s.at(i++));
        while (i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 128) {
            number.append(s.at(i++));
            digits = true;
        }
    }
    if (!digits) {
        return 0;
    }
    if (i < s.size()) {
        const QChar e = s.at(i).toUpper();
        if (e == QLatin1Char('E') || e == QLatin1Char('D')) {
            qsizetype j = i + 1;
            QString exponent = QStringLiteral("e");
            if (j < s.size() && (s.at(j) == QLatin1Char('+') || s.at(j) == QLatin1Char('-'))) {
                exponent.append(s.at(j++));
            }
            bool expDigits = false;
            while (j < s.size() && s.at(j).isDigit() && s.at(j).unicode() < 128) {
                exponent.append(s.at(j++));
                expDigits = true;
            }
            if (expDigits) {
                number.append(exponent);
            }
        }
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(number, &ok);
    return ok && std::isfinite(v) ? v : 0;
}

bool FlagSet(const QString& value)
{
    const double v = LeadingNumber(value);
    return v == 1 || v == -1 || Module1::TrimSpaces(value).toUpper() == QLatin1String("TRUE");
}

qint16 ModeValue(const QString& text)
{
    // nearbyint rounds a half to the even neighbour in the default rounding mode.
    const double r = std::nearbyint(LeadingNumber(text));
    if (r < -32768 || r > 32767) {
        return 0;
    }
    return qint16(r);
}

qint32 LocationValue(const QString& text)
{
    const QString t = Module1::TrimSpaces(text);
    if (t.isEmpty()) {
        return 0;
    }
    if (t.size() > 2 && t.at(0) == QLatin1Char('&') && t.at(1).toUpper() == QLatin1Char('H')) {
        const QString hex = t.mid(2);
        if (hex.size() > 8) {
            return 0;
        }
        bool ok = false;
        const quint32 v = hex.toUInt(&ok, 16);
        if (!ok || hex.startsWith(QLatin1Char('+')) || hex.startsWith(QLatin1Char('-'))) {
            return 0;
        }
        return qint32(wrappedWhole(v, 0x7FFF));
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) {
        return 0;
    }
    const double r = std::nearbyint(v);
    if (r < double(std::numeric_limits<qint32>::min()) || r > double(std::numeric_limits<qint32>::max())) {
        return 0;
    }
    return qint32(r);
}

QString DescriptorValue(const QString& text, const QString& key)
{
    QString t = text;
    t.replace(QStringLiteral("  ="), QStringLiteral("="));
    t.replace(QStringLiteral(" ="), QStringLiteral("="));
    t.remove(QLatin1Char('\t'));
    const qsizetype pos = t.indexOf(key + QLatin1Char('='), 0, Qt::CaseInsensitive);
    if (pos < 0 || pos + 1 > kLongestKeyPosition) {
        return QString();
    }
    QString value = Module1::TrimSpaces(t.mid(pos + key.size() + 1));
    // A line ends at CR LF, at CR or at LF alone: a file written with LF line ends reads the same.
    const qsizetype cr = value.indexOf(QLatin1Char('\r'));
    const qsizetype lf = value.indexOf(QLatin1Char('\n'));
    qsizetype end = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
    if (end >= 0) {
        value.truncate(end);
    }
    return Module1::TrimSpaces(value);
}

QString GetPluginExe(const QString& RegistryName)
{
    VBW_PROC("modPlugins", "GetPluginExe", VBW_ARG(RegistryName));
    const QString path = registration(RegistryName, "Path");
    // Only an absolute path names one file: a relative one would depend on the folder the
    // program was started in.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo(path).isFile()) {
        return QString();
    }
    return path;
}

QString GetPluginDir(const QString& RegistryName)
{
    VBW_PROC("modPlugins", "GetPluginDir", VBW_ARG(RegistryName));
    return folderOf(GetPluginExe(RegistryName));
}

QString GetPluginIco(const QString& RegistryName)
{
    VBW_PROC("modPlugins", "GetPluginIco", VBW_ARG(RegistryName));
    return iconIn(GetPluginDir(RegistryName));
}

QString GetPluginIniProperty(const QString& RegistryName, const QString& IniProperty)
{
    VBW_PROC("modPlugins", "GetPluginIniProperty", VBW_ARG(RegistryName), VBW_ARG(IniProperty));
    return DescriptorValue(readDescriptor(GetPluginDir(RegistryName)), IniProperty);
}

bool GetPluginEnabled(const QString& RegistryName)
{
    VBW_PROC("modPlugins", "GetPluginEnabled", VBW_ARG(RegistryName));
    return !FlagSet(registration(RegistryName, "Disabled"));
}

void SetPluginEnabled(const QString& RegistryName, bool b)
{
    VBW_PROC("modPlugins", "SetPluginEnabled", VBW_ARG(RegistryName), VBW_ARG(b));
    const QString app = QString::fromLatin1(RegistryApp);
    if (b) {
        // "0" first: should the deletion fail, the value left behind still reads as not set.
        Module1::SaveSettingX(app, RegistryName, QStringLiteral("Disabled"), QStringLiteral("0"));
        Module1::DeleteSettingX(app, RegistryName, QStringLiteral("Disabled"));
    } else {
        Module1::SaveSettingX(app, RegistryName, QStringLiteral("Disabled"), QStringLiteral("-1"));
    }
}

bool GetPluginRunOnExit(const QString& RegistryName)
{
    VBW_PROC("modPlugins", "GetPluginRunOnExit", VBW_ARG(RegistryName));
    return FlagSet(registration(RegistryName, "AutoRunOnExit")) && GetPluginEnabled(RegistryName);
}

void LoadPlugins()
{
    VBW_PROC("modPlugins", "LoadPlugins");
    const QStringList names = Settings::sections(QString::fromLatin1(RegistryApp));
    g_table.assign(1, PluginEntry{});
    g_notLoaded.clear();
    QString exitList;
    for (const QString& name : names) {
        if (PluginCount() >= std::numeric_limits<qint16>::max()) {
            break;
        }
        PluginEntry e;
        e.registryName = name;
        e.enabled = GetPluginEnabled(name);
        e.exePath = GetPluginExe(name);
        e.iconPath = iconIn(folderOf(e.exePath));
        // One read of the descriptor for all its keys.
        DescriptorFault fault = DescriptorFault::None;
        QString detail;
        const QString descriptor = readDescriptor(folderOf(e.exePath), &fault, &detail);
        if (fault != DescriptorFault::None) {
            g_notLoaded.push_back({name, folderOf(e.exePath) + QStringLiteral("plugin.ini"), fault, detail});
            continue;
        }
        e.mode = ModeValue(DescriptorValue(descriptor, QStringLiteral("Mode")));
        e.title = DescriptorValue(descriptor, QStringLiteral("Title"));
        e.actions = DescriptorValue(descriptor, QStringLiteral("Actions"));
        e.location = LocationValue(DescriptorValue(descriptor, QStringLiteral("Location")));
        if (e.title.isEmpty() || e.mode == 0) {
            continue;
        }
        g_table.push_back(e);
        if (GetPluginRunOnExit(name)) {
            exitList += QLatin1Char('|') + QString::number(PluginCount());
        }
    }
    g_exitList = exitList.mid(1);
    reportNotLoaded();
}

const std::vector<NotLoadedPlugin>& NotLoaded()
{
    return g_notLoaded;
}

QString NotLoadedText(const NotLoadedPlugin& p)
{
    int id = PluginTexts::DescriptorUnreadable;
    switch (p.fault) {
    case DescriptorFault::Fifo:
        id = PluginTexts::DescriptorFifo;
        break;
    case DescriptorFault::NotAFile:
        id = PluginTexts::DescriptorNotAFile;
        break;
    case DescriptorFault::Empty:
        id = PluginTexts::DescriptorEmpty;
        break;
    case DescriptorFault::None:
    case DescriptorFault::Unreadable:
        break;
    }
    return Texts::text(
        PluginTexts::NotLoadedLine, p.registryName, Texts::text(id, p.descriptorPath, p.detail));
}

bool OfferedIn(const PluginEntry& p, int lType)
{
    return p.enabled && ((p.location & lType) == lType || (p.location == 0 && lType == General));
}

int CountPlugins(int lType)
{
    VBW_PROC("modPlugins", "CountPlugins", VBW_ARG(lType));
    if (lType == 0) {
        return PluginCount();
    }
    int n = 0;
    for (int i = 1; i <= PluginCount(); ++i) {
        if (OfferedIn(g_table[size_t(i)], lType)) {
            ++n;
        }
    }
    return n;
}

int PluginArgumentSplit(const QString& sTesto, const QString& sSeparator)
{
    VBW_PROC("modPlugins", "PluginArgumentSplit", VBW_ARG(sTesto), VBW_ARG(sSeparator));
    g_parts.clear();
    if (sSeparator.isEmpty()) {
        return 0;
    }
    const QChar separator = sSeparator.at(0);
    const QChar quote = QLatin1Char('"');
    const QChar literalQuote(1);
    const QChar quotedSeparator(2);
    QString t = sTesto;
    t.replace(QStringLiteral("\"\""), QString(literalQuote));
    bool inside = false;
    for (QChar& c : t) {
        if (c == quote) {
            inside = !inside;
        } else if (inside && c == separator) {
            c = quotedSeparator;
        }
    }
    if (t.isEmpty()) {
        return 0;
    }
    QStringList parts = t.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (QString& p : parts) {
        p = Module1::TrimSpaces(p);
        p.remove(quote);
        p.replace(literalQuote, quote);
        p.replace(quotedSeparator, separator);
        p = Module1::TrimSpaces(p);
    }
    g_parts = parts;
    return int(g_parts.size());
}

QString PluginArgumentPart(int n)
{
    VBW_PROC("modPlugins", "PluginArgumentPart", VBW_ARG(n));
    return n >= 1 && n <= g_parts.size() ? g_parts.at(n - 1) : QString();
}

}  // namespace modPlugins
