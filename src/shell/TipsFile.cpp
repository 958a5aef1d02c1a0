/*
 * Splits the tips file's bytes into tips and picks the next tip's number; read() loads the file
 * and hands its bytes to parse().
 */
#include "TipsFile.h"

#include <QFile>
#include <QFileInfo>

#include <climits>

#include "Charsets.h"

namespace TipsFile {

QStringList parse(const QByteArray& bytes)
{
    QString text = Charsets::decodeUtf8OrWindows1252(bytes);
    // The pair goes first, or each CR LF would end two lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.isEmpty()) {
        return {};
    }
    // Only one line end goes: a file of one LF holds one empty tip.
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    QStringList tips = text.split(QLatin1Char('\n'));
    for (QString& t : tips) {
        t.replace(QStringLiteral("\\r"), QStringLiteral("\n"));
    }
    return tips;
}

bool read(const QString& path, QStringList* tips)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    // A tips file is a few kilobytes; anything far beyond that is not one.
    const QByteArray bytes = f.read(4 * 1024 * 1024);
    if (tips) {
        *tips = parse(bytes);
    }
    return true;
}

int nextTip(const QString& lastTip, int count, int current)
{
    bool ok = false;
    const int stored = lastTip.trimmed().toInt(&ok);
    if (ok) {
        current = stored;
    }
    if (current < INT_MAX) {
        ++current;
    }
    // With 5 tips, stored 5 becomes 6 and wraps to 1; stored -3 becomes -2 and also gives 1.
    if (current < 1 || current > count) {
        current = 1;
    }
    return current;
}

}  // namespace TipsFile
