/*
 * Prepares and judges short texts, and splits paths at their last separator. The text functions
 * depend on their arguments alone and return new strings, leaving the input as it was. Only the
 * two path functions reach the file system, through folderExists, and they give an empty text when
 * the folder is missing. IsValidEmail checks both sides of the "@" with validPart and then applies
 * the rules that concern the domain or the whole address.
 */
#include "Module1Text.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "ErrorTrap.h"

namespace Module1 {
namespace {

bool isEmailChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-'
        || u == '.' || u == '&' || u == '+' || u == '\'';
}

bool validPart(QStringView part)
{
    // Catches a dot at either end only; a double dot inside a part passes here and is left to the
    // last test of IsValidEmail.
    if (part.isEmpty() || part.startsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char('.'))) {
        return false;
    }
    for (const QChar c : part) {
        if (!isEmailChar(c)) {
            return false;
        }
    }
    return true;
}

// The folder part of the path, or empty; the folder test is the only file-system access.
qsizetype separatorOf(const QString& sPath)
{
    // A backslash wins even when a "/" follows it: "C:\a/b.txt" is split after "C:\" and leaves
    // "a/b.txt" as the file name.
    const qsizetype back = sPath.lastIndexOf(QLatin1Char('\\'));
    return back >= 0 ? back : sPath.lastIndexOf(QLatin1Char('/'));
}

bool folderExists(const QString& folder, const char* procedure)
{
    VBW_PROC("Module1", procedure, VBW_ARG(folder));
    // A folder written with "\" (from a Windows installation's settings) is looked up with "/".
    QString native = folder;
    native.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An error trapped during the test counts as a missing folder.
    return VBW_TRAP_VALUE(QFileInfo(native).isDir()).value_or(false);
}

}  // namespace

QString DoubleQuotes(const QString& sTesto)
{
    VBW_PROC("Module1", "DoubleQuotes", VBW_ARG(sTesto));
    QString s = sTesto;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return s;
}

QString DoubleQuotes(const QVariant& sTesto)
{
    VBW_PROC("Module1", "DoubleQuotes", VBW_ARG(sTesto));
    if (!sTesto.isValid() || sTesto.isNull()) {
        return QString();
    }
    return DoubleQuotes(sTesto.toString());
}

QString CutText(const QString& sTesto, qsizetype length)
{
    if (sTesto.size() <= length) {
        return sTesto;
    }
    // A negative length passes the test above even for an empty text, so it is raised to 0 here,
    // which also keeps at(n - 1) within the text.
    qsizetype n = std::max<qsizetype>(length, 0);
    // A high surrogate as the last kept unit would lose its second half. For "ab" followed by one
    // surrogate pair (4 units) and length 3, unit 2 is a high surrogate, so n drops to 2 and "ab"
    // remains.
    if (n > 0 && sTesto.at(n - 1).isHighSurrogate()) {
        --n;
    }
    return sTesto.left(n);
}

QString TrimSpaces(const QString& sTesto)
{
    qsizetype b = 0;
    qsizetype e = sTesto.size();
    while (b < e && sTesto.at(b) == QLatin1Char(' ')) {
        ++b;
    }
    // Stopping at b keeps the range valid for a text of blanks only, which gives an empty result.
    while (e > b && sTesto.at(e - 1) == QLatin1Char(' ')) {
        --e;
    }
    return sTesto.mid(b, e - b);
}

QString CreaMarcatore(const QString& sTesto)
{
    VBW_PROC("Module1", "CreaMarcatore", VBW_ARG(sTesto));
    // Lower case comes first, so the switch below needs only the small accented letters and the
    // kept range only a to z.
    QString s = sTesto.toLower();
    // Only blanks are trimmed: a tab stays and becomes "_".
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && s[start] == QLatin1Char(' ')) {
        ++start;
    }
    while (end > start && s[end - 1] == QLatin1Char(' ')) {
        --end;
    }
    s = s.mid(start, end - start);
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('#');
    for (const QChar c : s) {
        QChar f = c;
        // Only these accented letters are folded; any other, such as "ü", ends up as "_".
        // Different names can therefore give the same tag: "a b" and "a_b" both become "#a_b#". An
        // empty name gives "##".
        switch (c.unicode()) {
        case u'à':
            f = QLatin1Char('a');
            break;
        case u'è':
        case u'é':
            f = QLatin1Char('e');
            break;
        case u'ì':
            f = QLatin1Char('i');
            break;
        case u'ò':
            f = QLatin1Char('o');
            break;
        case u'ù':
            f = QLatin1Char('u');
            break;
        default:
            break;
        }
        const char16_t u = f.unicode();
        const bool kept =
            (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '-' || u == '_';
        out += kept ? f : QLatin1Char('_');
    }
    out += QLatin1Char('#');
    return out;
}

bool NeedsEncoding(const QString& sTesto)
{
    VBW_PROC("Module1", "NeedsEncoding", VBW_ARG(sTesto));
    // Matters only for a text in this form that also holds non-ASCII characters. A pure ASCII
    // encoded word, the "?B?" form included, gets false from the loop below anyway.
    if (sTesto.startsWith(QLatin1String("=?")) && sTesto.endsWith(QLatin1String("?="))
        && sTesto.contains(QLatin1String("?Q?"))) {
        return false;
    }
    for (const QChar c : sTesto) {
        if (c.unicode() >= 128) {
            return true;
        }
    }
    return false;
}

bool NeedsQuotes(const QString& sTesto)
{
    VBW_PROC("Module1", "NeedsQuotes", VBW_ARG(sTesto));
    return sTesto.contains(QLatin1Char(',')) || sTesto.contains(QLatin1Char(';'))
        || sTesto.contains(QLatin1Char('"'));
}

bool IsValidEmail(const QString& strEmail)
{
    const qsizetype at = strEmail.indexOf(QLatin1Char('@'));
    if (at < 0 || strEmail.indexOf(QLatin1Char('@'), at + 1) >= 0) {
        return false;
    }
    const QStringView local = QStringView(strEmail).left(at);
    const QStringView domain = QStringView(strEmail).mid(at + 1);
    if (!validPart(local) || !validPart(domain)) {
        return false;
    }
    const qsizetype lastDot = domain.lastIndexOf(QLatin1Char('.'));
    // Counts the characters after the last dot: "a.it" has 4 - 1 - 1 = 2 and passes, "a.i" has 1
    // and fails.
    if (lastDot < 0 || domain.size() - lastDot - 1 < 2) {
        return false;
    }
    return !strEmail.contains(QLatin1String(".."));
}

QString GetPathInfoFromPath(const QString& sPath)
{
    VBW_PROC("Module1", "GetPathInfoFromPath", VBW_ARG(sPath));
    const qsizetype sep = separatorOf(sPath);
    if (sep < 0) {
        return QString();
    }
    // The separator stays with the folder, so "/x" gives "/" and not an empty text. The original
    // spelling is returned; only the existence test uses the converted one.
    const QString folder = sPath.left(sep + 1);
    return folderExists(folder, "GetPathInfoFromPath") ? folder : QString();
}

QString GetFilenameFromPath(const QString& sPath)
{
    VBW_PROC("Module1", "GetFilenameFromPath", VBW_ARG(sPath));
    const qsizetype sep = separatorOf(sPath);
    if (sep < 0) {
        return QString();
    }
    // A path that ends in its separator gives an empty name, the same result as a missing folder.
    return folderExists(sPath.left(sep + 1), "GetFilenameFromPath") ? sPath.mid(sep + 1) : QString();
}

}  // namespace Module1
