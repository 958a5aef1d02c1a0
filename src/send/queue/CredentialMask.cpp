#include "CredentialMask.h"

#include <QStringList>

#include "SecretMask.h"

namespace CredentialMask {

namespace {

// "[#12] " in front of a session-log line: "[#", digits, then "] ". The text is read no further
// than the marker, so `line` may run on past its line end.
qsizetype markerLength(QStringView line)
{
    if (!line.startsWith(QLatin1String("[#")))
        return 0;
    qsizetype close = 2;
    while (close < line.size() && line.at(close).isDigit())
        ++close;
    return line.sliced(close).startsWith(QLatin1String("] ")) ? close + 2 : 0;
}

// True when some line, past its marker, may start a 334 challenge or an AUTH command: the only
// lines the masking below can change. Every place after a line feed is taken for a line start,
// which finds each line of the CR LF split and never misses one.
bool mayHoldAuthentication(const QString& transcript)
{
    const QStringView t(transcript);
    qsizetype p = 0;
    while (true) {
        const QStringView rest = t.sliced(p + markerLength(t.sliced(p)));
        if (rest.startsWith(QLatin1String("334"))
            || rest.startsWith(QLatin1String("AUTH "), Qt::CaseInsensitive))
            return true;
        const qsizetype nl = t.indexOf(QChar('\n'), p);
        if (nl < 0)
            return false;
        p = nl + 1;
    }
}

bool isServerReply(const QString& body)
{
    if (body.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!body.at(i).isDigit())
            return false;
    }
    return body.size() == 3 || body.at(3) == QChar(' ') || body.at(3) == QChar('-');
}

}  // namespace

QString mask()
{
    return SecretMask::mask();
}

QString apply(const QString& transcript)
{
    if (transcript.isEmpty())
        return transcript;
    // Only the answer to a 334 challenge and an AUTH command are ever masked: a transcript
    // holding neither (that of most sessions, written once for every message, even when the
    // server names its AUTH mechanisms) is returned as it is, without being cut into lines.
    if (!mayHoldAuthentication(transcript))
        return transcript;
    QStringList lines = transcript.split(QStringLiteral("\r\n"));
    bool challenged = false;
    for (QString& line : lines) {
        const qsizetype m = markerLength(line);
        const QString body = line.mid(m);
        if (isServerReply(body)) {
            challenged = body.startsWith(QLatin1String("334"));
            continue;
        }
        if (body.isEmpty() || body.startsWith(QChar('('))) {
            // Our own notes, and empty lines, answer nothing.
            continue;
        }
        if (challenged) {
            if (body != mask() && body != QLatin1String("*"))
                line = line.left(m) + mask();
            challenged = false;
            continue;
        }
        if (body.startsWith(QLatin1String("AUTH "), Qt::CaseInsensitive)) {
            const qsizetype mechEnd = body.indexOf(QChar(' '), 5);
            if (mechEnd > 0 && body.mid(mechEnd + 1).trimmed() != mask())
                line = line.left(m) + body.left(mechEnd + 1) + mask();
        }
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString replaceSecret(const QString& text, const QString& secret, const QString& replacement)
{
    if (secret.isEmpty())
        return text;
    QString out = text;
    out.replace(secret, replacement, Qt::CaseInsensitive);
    return out;
}

}  // namespace CredentialMask
