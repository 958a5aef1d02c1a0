/*
 * Turns the send settings and a run's sources into one RunSettings, and formats that result as a
 * log line. The read that takes controls converts them to SendSettings and calls the other read,
 * so both ways in follow the same rules. The fields listed by SendField fill the result first; the
 * reply address, server, port, HELO name and X-Mailer are settled after them, because those steps
 * correct or build on what the fields wrote.
 */
#include "RunSettings.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <limits>

#include "Module1Text.h"
#include "SendPageRules.h"
#include "SendControls.h"
#include "SendField.h"
#include "SendSettings.h"

namespace {

bool isDigitIn(QChar c, int base)
{
    if (base == 16)
        return c.isDigit() || (c.toUpper() >= QChar('A') && c.toUpper() <= QChar('F'));
    if (base == 8)
        return c >= QChar('0') && c <= QChar('7');
    return c.isDigit();
}

}  // namespace

double RunSettings::readNumber(const QString& text)
{
    // Blanks go first, so "1 000" reads as 1000 and "& H1F" still counts as hexadecimal.
    QString t;
    t.reserve(text.size());
    for (QChar c : text) {
        if (c != QChar(' ') && c != QChar('\t') && c != QChar('\n') && c != QChar('\r'))
            t += c;
    }
    if (t.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("&O"), Qt::CaseInsensitive)) {
        const int base = t.at(1).toUpper() == QChar('H') ? 16 : 8;
        // Summing in a double keeps a long digit string from overflowing an integer. "&H1F" gives
        // 1, then 1 * 16 + 15 = 31; a bare "&H" gives 0. Parsing each digit as base 16 also suits
        // octal, whose digits have the same values there.
        double v = 0;
        for (int i = 2; i < t.size() && isDigitIn(t.at(i), base); ++i)
            v = v * base + QString(t.at(i)).toInt(nullptr, 16);
        return v;
    }
    int i = 0;
    if (i < t.size() && (t.at(i) == QChar('+') || t.at(i) == QChar('-')))
        ++i;
    const int digitsStart = i;
    while (i < t.size() && t.at(i).isDigit())
        ++i;
    // One digit on either side of the point is enough: ".5" and "5." are numbers, while "-" or "."
    // alone gives 0.
    bool any = i > digitsStart;
    if (i < t.size() && t.at(i) == QChar('.')) {
        ++i;
        const int f = i;
        while (i < t.size() && t.at(i).isDigit())
            ++i;
        any = any || i > f;
    }
    if (!any)
        return 0;
    if (i < t.size() && (t.at(i) == QChar('e') || t.at(i) == QChar('E'))) {
        // The exponent is taken only when a digit follows it. For "5e+" i stays before the "e" and
        // the result is 5; passing the whole text on would make the conversion fail.
        int j = i + 1;
        if (j < t.size() && (t.at(j) == QChar('+') || t.at(j) == QChar('-')))
            ++j;
        const int e = j;
        while (j < t.size() && t.at(j).isDigit())
            ++j;
        if (j > e)
            i = j;
    }
    bool ok = false;
    const double v = t.left(i).toDouble(&ok);
    return ok ? v : 0;
}

int RunSettings::boundedNumber(const QString& text, int low, int high)
{
    // The bounds are compared while the value is still a double, since casting one outside the
    // range of int is undefined. With bounds 0 and 65535, "70000" gives 65535, "-3" gives 0 and
    // "2.5" gives 2.
    const double v = std::nearbyint(readNumber(text));  // the default rounding: half to even
    if (!std::isfinite(v))
        return v > 0 ? high : low;
    if (v < low)
        return low;
    if (v > high)
        return high;
    return static_cast<int>(v);
}

QString RunSettings::correctDomain(const QString& name)
{
    QString out;
    // Other characters are dropped, not replaced, and accented letters count as others: "my_pc"
    // becomes "mypc".
    for (QChar c : name) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '-')
            out += c;
    }
    return out;
}

QString RunSettings::fallbackDomain(const QString& localHostName)
{
    const QString d = correctDomain(localHostName);
    return d.isEmpty() ? QStringLiteral("[127.0.0.1]") : d;
}

QString RunSettings::ownXMailer(RunKind kind)
{
    // Missing version parts count as 0, so a version "2.1" ends in 2, 1, 0.
    const QStringList parts = QStringLiteral(VELMORA_VERSION).split(QChar('.'));
    const QString pattern = kind == RunKind::Unattended ? QStringLiteral("Pellwick.%1.%2.%3")
                                                        : QStringLiteral("Pell_wick_%1_%2_%3");
    return pattern.arg(parts.value(0, QStringLiteral("0")).toInt())
        .arg(parts.value(1, QStringLiteral("0")).toInt())
        .arg(parts.value(2, QStringLiteral("0")).toInt());
}

RunSettings RunSettings::read(RunKind kind, const SendControls& controls, const RunSources& sources)
{
    return read(kind, SendSettings::fromControls(controls, kind), sources);
}

RunSettings RunSettings::read(RunKind kind, const SendSettings& c, const RunSources& src)
{
    RunSettings s;
    s.kind = kind;
    s.MessageFile = src.messageFile;
    s.AllowDuplicates = src.allowDuplicates;
    s.ListID = kind == RunKind::Completion ? QString() : src.listId;
    s.ListName = src.listName;
    s.ListCode = src.listCode;
    s.SubscriptionAddress = src.subscriptionAddress;

    // The texts trimmed, the numbers within their bounds, the flags as they are.
    for (const SendField& f : SendField::all()) {
        // A field without a run step is skipped and leaves the result untouched.
        if (f.run) {
            f.run(s, f.get(c));
        }
    }

    // An unattended run has no one to show a socket error to.
    if (kind == RunKind::Unattended)
        s.IgnoreSocketErrors = true;
    // Has to follow the loop: before it, both addresses are still empty.
    if (!Module1::IsValidEmail(s.ReplyTo))
        s.ReplyTo = s.Sender;
    // The same split the page and its connection test apply, IPv6 forms included.
    if (const auto split = SendPageRules::splitServer(s.Server)) {
        // A port text that starts with no number gives 0, which settingsLine leaves out.
        s.Port = boundedNumber(split->port, 0, 65535);
        s.Server = split->server;
    }
    // The run's copy of the clear password, opened once while the run is prepared: its queue logs
    // in with it. The other places that open the stored password, none of them for a run, are
    // listed at SealedPassword::open.
    s.Password = c.password.open();
    if (c.specialDns)
        s.DNSServer = c.dns.trimmed();
    // Any stored value other than 1 falls back to 0, quoted-printable.
    s.Encoding = c.encoding == 1 ? 1 : 0;

    const QString shownDomain = c.shownDomain.trimmed();
    s.HeloDomain = shownDomain.isEmpty() ? fallbackDomain(src.localHostName) : correctDomain(shownDomain);
    // A shown domain can be filled in and still lose every character to the correction, as "___"
    // does; the host name then takes its place, so HeloDomain is never empty.
    if (s.HeloDomain.isEmpty())
        s.HeloDomain = fallbackDomain(src.localHostName);

    // Any type other than 0 and 1 takes the user's text exactly as typed, untrimmed.
    if (c.xMailerType == 0)
        s.XMailer.clear();
    else if (c.xMailerType == 1)
        s.XMailer = ownXMailer(kind);
    else
        s.XMailer = c.xMailerText;
    return s;
}

QString RunSettings::settingsLine(const QDateTime& now) const
{
    QString line =
        QStringLiteral("[") + QLocale::system().toString(now, QLocale::ShortFormat) + QStringLiteral(" - ");
    if (UseRelay) {
        line += QStringLiteral("SMTP ");
        if (RetryDirect)
            line += QStringLiteral("RETRY ");
    } else {
        line += QStringLiteral("DIRECT ");
        if (RetrySmtp)
            line += QStringLiteral("RETRY ");
    }
    // A direct run that retries over SMTP also uses the server, so it is logged there too, for
    // example "DIRECT RETRY host:587 AUTH SSL ".
    if (UseRelay || RetrySmtp) {
        line += Server;
        if (Port > 0)
            line += QChar(':') + QString::number(Port);
        line += QChar(' ');
        if (Authenticate)
            line += QStringLiteral("AUTH ");
        if (SSL)
            line += QStringLiteral("SSL ");
    }
    // The numbers carry no labels, so their order is the only key to the line: in
    // "0;0;1;30;5;2;10" the timeout is 30 and the connections 5.
    const int numbers[] = {BlockPause, MessagePause, BlockSize, Timeout, Connections, Retries, RetryPause};
    QStringList n;
    for (int v : numbers)
        n << QString::number(v);
    return line + n.join(QChar(';')) + QChar(']');
}
