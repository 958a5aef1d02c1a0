#include "BounceFormats.h"

#include <QSet>
#include <QStringList>

#include "Database.h"
#include "ErrorTrap.h"
#include "LikeMatcher.h"
#include "MailAddress.h"
#include "MessageView.h"
#include "ReadColumns.h"
#include "Release2Text.h"
#include "SameAddress.h"
#include "Module1Text.h"

namespace BounceFormats {

namespace {

const QString CR = QStringLiteral("\r");

struct BuiltInFormat
{
    QString subject;
    QString left;
    QString right;
    QString required;
};

// Tried in this order; the first row whose subject and body fit decides.
const std::vector<BuiltInFormat>& builtInFormats()
{
    static const std::vector<BuiltInFormat> rows = {
        {QStringLiteral("Delivery Failure"),
            QStringLiteral("Could not deliver message to the following recipient(s):") + CR + CR
                + QStringLiteral("Failed Recipient:"),
            CR + QStringLiteral("Reason:"), QString()},
        {QStringLiteral("Message Delivery Failure"),
            QStringLiteral("Message could not be delivered to some recipients.") + CR
                + QStringLiteral("The following recipient(s) could not be reached:") + CR + CR
                + QStringLiteral("Recipient: (SMTP:"),
            QStringLiteral(")") + CR + QStringLiteral("Reason:"), QString()},
        {QStringLiteral("Undelivered Mail Returned to Sender"),
            QStringLiteral("The Postfix program") + CR + CR + QStringLiteral("<"), QStringLiteral(">:"),
            QString()},
        {QStringLiteral("Undeliverable Mail"), QStringLiteral("Unknown user:"), CR, QString()},
        {QStringLiteral("Mail delivery failed: returning message to sender"),
            QStringLiteral("SMTP error from remote mailer after RCPT TO:<"), QStringLiteral(">:"), QString()},
        // Exim as it writes the same line today.
        {QStringLiteral("Mail delivery failed: returning message to sender"),
            QStringLiteral("SMTP error from remote mail server after RCPT TO:<"), QStringLiteral(">:"),
            QString()},
        {QStringLiteral("*delivery*failed"), QStringLiteral("Original address:"),
            CR + QStringLiteral("  Reason:"), QString()},
        {QStringLiteral("*delivery*failure*"), QStringLiteral("was not delivered to:"),
            QStringLiteral("because:"), QString()},
        {QStringLiteral("*delivery*failure*"), QStringLiteral("following recipient(s):"),
            QStringLiteral("Delivery failed"), QString()},
        {QStringLiteral("*undeliverable*"), QStringLiteral("undeliverable to the following:"),
            QStringLiteral("("), QString()},
        {QStringLiteral("*delivery error*"), QStringLiteral("Recipient: <"), QStringLiteral(">"),
            QStringLiteral("Reason:")},
        {QStringLiteral("Returned mail:*"),
            QStringLiteral("The following addresses had permanent fatal errors -----") + CR
                + QStringLiteral("<"),
            QStringLiteral(">"), QStringLiteral("Transcript of session follows")},
        {QStringLiteral("Undelivered Mail Returned to Sender"),
            QStringLiteral("The mail system") + CR + CR + QStringLiteral("<"), QStringLiteral(">:"),
            QString()},
        {QStringLiteral("Delivery*Failure*"), QStringLiteral("recipients failed.") + CR + CR, CR,
            QStringLiteral("automatically generated")},
        {QStringLiteral("Delivery*Failure*"), QStringLiteral("was not delivered to") + CR + CR, CR,
            QStringLiteral("not listed")},
    };
    return rows;
}

// A marker as a pattern piece that stands for itself.
QString literal(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('#')
            || c == QLatin1Char('[')) {
            out += QLatin1Char('[');
            out += c;
            out += QLatin1Char(']');
        } else {
            out += c;
        }
    }
    return out;
}

// The report's text as the layouts are written: CR line ends, no tabs, square brackets as
// parentheses. A lone LF stays (the views already give CR LF line ends).
QString normaliseReport(QString text)
{
    text.replace(QStringLiteral("\r\n"), CR);
    text.remove(QLatin1Char('\t'));
    text.replace(QLatin1Char('['), QLatin1Char('('));
    text.replace(QLatin1Char(']'), QLatin1Char(')'));
    return text;
}

// A quick necessary test before the matcher: the plain pieces between the stars must occur in the
// text in their order. It reads the text once without copying it, which keeps a large report that
// cannot match cheap; a piece holding "?", "#" or "[" ends the test (the matcher decides).
bool piecesInOrder(const QString& pattern, const QString& text)
{
    qsizetype from = 0;
    for (const QString& piece : pattern.split(QLatin1Char('*'), Qt::SkipEmptyParts)) {
        if (piece.contains(QLatin1Char('?')) || piece.contains(QLatin1Char('#'))
            || piece.contains(QLatin1Char('['))) {
            return true;
        }
        const qsizetype at = text.indexOf(piece, from, Qt::CaseInsensitive);
        if (at < 0) {
            return false;
        }
        from = at + piece.size();
    }
    return true;
}

bool fits(const QString& pattern, const QString& text)
{
    return isValidPattern(pattern) && piecesInOrder(pattern, text) && vdb::LikePattern(pattern).matches(text);
}

bool levelWants(int level, bool hard)
{
    return hard ? (level & LevelHard) != 0 : (level & LevelSoft) != 0;
}

}  // namespace

std::vector<BounceFormat> loadBounceFormats(vdb::Database& helperDb)
{
    VBW_PROC("BounceFormats", "loadBounceFormats");
    std::vector<BounceFormat> out;
    vdb::Statement st = helperDb.prepare(QStringLiteral(
        "SELECT ID, title, subject, headername1, headercontent1, headername2, headercontent2, body,"
        " exclude, hard FROM bounceformats ORDER BY ID"));
    while (st.next()) {
        BounceFormat f;
        vdb::readColumns(st, 0, f.id, f.title, f.subject, f.headername1, f.headercontent1, f.headername2,
            f.headercontent2, f.body, f.exclude);
        f.hard = !st.isNull(9) && st.integer(9) != 0;
        out.push_back(std::move(f));
    }
    return out;
}

QString ExtractText(const QString& sTesto, const QString& sLeftPattern, const QString& sRightPattern)
{
    VBW_PROC("frmDownloadBounce", "ExtractText");
    if (sLeftPattern.isEmpty() || sRightPattern.isEmpty()) {
        return QString();
    }
    QString text = sTesto;
    text.replace(QStringLiteral("\r\n"), CR);
    const qsizetype left = text.indexOf(sLeftPattern, 0, Qt::CaseInsensitive);
    if (left < 0) {
        return QString();
    }
    const qsizetype begin = left + sLeftPattern.size();
    const qsizetype right = text.indexOf(sRightPattern, begin, Qt::CaseInsensitive);
    if (right < 0 || right == begin) {
        return QString();
    }
    return Module1::TrimSpaces(text.mid(begin, right - begin));
}

namespace {

// Where a layout's text names its recipient: `text.mid(begin, end - begin)`, in the normalised
// report `text`.
struct Span
{
    qsizetype begin = -1;
    qsizetype end = -1;
};

// ExtractText's cut, by position.
Span extractSpan(const QString& text, const QString& left, const QString& right)
{
    const qsizetype l = text.indexOf(left, 0, Qt::CaseInsensitive);
    if (l < 0) {
        return {};
    }
    const qsizetype begin = l + left.size();
    const qsizetype r = text.indexOf(right, begin, Qt::CaseInsensitive);
    if (r < 0 || r == begin) {
        return {};
    }
    return {begin, r};
}

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The address a layout's cut names: the cut on one line, blanks at its ends removed, that is an
// address itself or holds one address standing whole beside a name or a comment ("Jo <jo@x.org>").
// A cut that runs over a line end names nothing: a layout never glues lines together.
QString addressOfCut(const QString& text, Span span)
{
    if (span.begin < 0) {
        return QString();
    }
    const QString cut = text.mid(span.begin, span.end - span.begin).trimmed();
    for (const QChar c : cut) {
        if (isLineEnd(c)) {
            return QString();
        }
    }
    if (isUsableAddress(cut)) {
        // The cut ends where the markers are; the address must end there in the text too.
        const qsizetype at = text.indexOf(cut, span.begin);
        const QStringList around = wholeAddresses(text.mid(qMax<qsizetype>(0, at - 1), cut.size() + 2));
        return around.size() == 1 && around.first() == cut ? cut : QString();
    }
    const QStringList inside = wholeAddresses(cut);
    return inside.size() == 1 ? inside.first() : QString();
}

// The lines of `text` from `from` on, up to the first blank line at or after `from` (or the end);
// each without its line end.
QStringList linesUntilBlank(const QString& text, qsizetype from)
{
    QStringList out;
    qsizetype pos = from;
    while (pos < text.size()) {
        qsizetype e = pos;
        while (e < text.size() && !isLineEnd(text.at(e))) {
            ++e;
        }
        const QString line = text.mid(pos, e - pos);
        if (line.trimmed().isEmpty() && !out.isEmpty()) {
            break;
        }
        if (!line.trimmed().isEmpty()) {
            out << line;
        }
        pos = e;
        if (pos < text.size() && text.at(pos) == QLatin1Char('\r')) {
            ++pos;
        }
        if (pos < text.size() && text.at(pos) == QLatin1Char('\n')) {
            ++pos;
        }
    }
    return out;
}

QStringList linesOf(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), CR);
    t.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return t.split(QLatin1Char('\r'));
}

// "<addr>" or "<addr>:" (with anything after the colon) opening a line: the address.
QString bracketedLineStart(const QString& line, bool colon)
{
    if (!line.startsWith(QLatin1Char('<'))) {
        return QString();
    }
    const qsizetype close = line.indexOf(QLatin1Char('>'));
    if (close < 0) {
        return QString();
    }
    const QString rest = line.mid(close + 1);
    if (colon ? !rest.startsWith(QLatin1Char(':')) : !rest.trimmed().isEmpty()) {
        return QString();
    }
    const QString addr = line.mid(1, close - 1).trimmed();
    return isUsableAddress(addr) ? addr : QString();
}

void addOnce(QStringList& list, const QString& address)
{
    for (const QString& s : list) {
        if (SameAddress::same(s, address)) {
            return;
        }
    }
    list << address;
}

// Sendmail's block of permanent errors: each recipient on a line of its own, "<addr>" or the bare
// address as the envelope had it, its reason indented below it.
void sendmailBlock(const QStringList& lines, QStringList& out)
{
    for (const QString& line : lines) {
        if (line.isEmpty() || line.at(0).isSpace()) {
            continue;
        }
        const QString t = line.trimmed();
        const QString a = t.startsWith(QLatin1Char('<')) ? bracketedLineStart(t, false) : t;
        if (isUsableAddress(a)) {
            addOnce(out, a);
        }
    }
}

// Rows are counted from 1 in the table's order. Exim (rows 5 and 6): a line for each refused
// recipient. Postfix (rows 3 and 13): each failed recipient opens a paragraph of the notification
// with "<addr>:". Sendmail (row 12): each stands on a line of its own, "<addr>", in the block of
// permanent errors.
void furtherRecipients(int row, const QString& text, qsizetype from, QStringList& out)
{
    if (row == 5 || row == 6) {
        // Exim: a line "SMTP error from remote mail server after RCPT TO:<addr>:" for each.
        for (const QString& line : linesOf(text.mid(from))) {
            const QString t = line.trimmed();
            const qsizetype open = t.indexOf(QLatin1String("after RCPT TO:<"), 0, Qt::CaseInsensitive);
            if (!t.startsWith(QLatin1String("SMTP error from remote mail"), Qt::CaseInsensitive) || open < 0
                || !t.endsWith(QLatin1String(">:"))) {
                continue;
            }
            const QString a = t.mid(open + 15, t.size() - open - 17);
            if (isUsableAddress(a)) {
                addOnce(out, a);
            }
        }
    } else if (row == 3 || row == 13) {
        for (const QString& line : linesOf(text.mid(from))) {
            if (line.startsWith(QLatin1String("--"))) {
                break;  // a MIME boundary or a copy of the message: the notification has ended
            }
            const QString a = bracketedLineStart(line, true);
            if (!a.isEmpty()) {
                addOnce(out, a);
            }
        }
    } else if (row == 12) {
        sendmailBlock(linesUntilBlank(text, from), out);
    }
}

// The layouts that name every failed recipient after a fixed statement, one to a line or
// paragraph, and that carry no delivery-status part.
//  - qmail (and the servers that write its layout): "Hi. This is the qmail-send program at ...",
//    the statement that the message could not be delivered, then a paragraph per recipient
//    opening with "<addr>:", up to the line "--- Below this line is a copy of the message." (or
//    "--- Enclosed are the original headers of the message.").
//  - Exim: "The following address(es) failed:", then each address on a line indented by two
//    blanks, its reason indented further below it, up to the copy of the message.
//  - Sendmail: its block of permanent errors, when it writes the recipients without angle brackets.
//  - The DragonFly Mail Agent: "There was an error delivering your mail to <addr>." after its
//    greeting line.
QStringList statementLayouts(const QString& text)
{
    QStringList out;
    const QStringList lines = linesOf(text);
    auto indexOf = [&](const QString& needle, qsizetype from = 0) {
        for (qsizetype i = from; i < lines.size(); ++i) {
            if (lines.at(i).contains(needle, Qt::CaseInsensitive)) {
                return i;
            }
        }
        return qsizetype(-1);
    };
    // qmail
    const qsizetype qmail = indexOf(QStringLiteral("This is the qmail-send program at"));
    if (qmail >= 0) {
        const qsizetype said =
            indexOf(QStringLiteral("wasn't able to deliver your message to the following addresses"), qmail);
        if (said >= 0) {
            for (qsizetype i = said + 1; i < lines.size(); ++i) {
                const QString& line = lines.at(i);
                if (line.startsWith(QLatin1String("--- Below this line"))
                    || line.startsWith(QLatin1String("--- Enclosed are"))) {
                    break;
                }
                const bool opensParagraph = i == 0 || lines.at(i - 1).trimmed().isEmpty();
                const QString a = opensParagraph ? bracketedLineStart(line, true) : QString();
                if (!a.isEmpty()) {
                    addOnce(out, a);
                }
            }
        }
        return out;
    }
    // Exim
    const qsizetype exim = indexOf(QStringLiteral("The following address(es) failed:"));
    if (exim >= 0
        && indexOf(QStringLiteral("This message was created automatically by mail delivery software")) >= 0) {
        for (qsizetype i = exim + 1; i < lines.size(); ++i) {
            const QString& line = lines.at(i);
            if (line.startsWith(QLatin1String("------ This is a copy"))
                || line.startsWith(QLatin1String("------ The body"))) {
                break;
            }
            if (!line.startsWith(QLatin1String("  ")) || line.at(2).isSpace()) {
                continue;
            }
            // "  addr" alone, or with the address it was expanded from in angle brackets.
            const QString first = line.trimmed().section(QLatin1Char(' '), 0, 0);
            const QString rest = line.trimmed().section(QLatin1Char(' '), 1).trimmed();
            if (isUsableAddress(first)
                && (rest.isEmpty()
                    || (rest.startsWith(QLatin1Char('<')) && rest.endsWith(QLatin1Char('>'))))) {
                addOnce(out, first);
            }
        }
        return out;
    }
    // Sendmail, with the recipients written as the envelope had them (without angle brackets)
    const qsizetype sendmail =
        indexOf(QStringLiteral("----- The following addresses had permanent fatal errors -----"));
    if (sendmail >= 0
        && indexOf(QStringLiteral("----- Transcript of session follows -----"), sendmail) >= 0) {
        QStringList block;
        for (qsizetype i = sendmail + 1; i < lines.size() && !lines.at(i).trimmed().isEmpty(); ++i) {
            block << lines.at(i);
        }
        sendmailBlock(block, out);
        return out;
    }
    // The DragonFly Mail Agent
    const qsizetype dma = indexOf(QStringLiteral("This is the DragonFly Mail Agent"));
    if (dma >= 0) {
        static const QString said = QStringLiteral("There was an error delivering your mail to <");
        for (qsizetype i = dma + 1; i < lines.size(); ++i) {
            const QString line = lines.at(i).trimmed();
            if (!line.startsWith(said, Qt::CaseInsensitive) || !line.endsWith(QLatin1String(">."))) {
                continue;
            }
            const QString a = line.mid(said.size(), line.size() - said.size() - 2);
            if (isUsableAddress(a)) {
                addOnce(out, a);
            }
            break;
        }
    }
    return out;
}

// The addresses of `found` that stand whole in the report's own text as it arrived (the
// normalised text the layouts read has lost its tabs).
QStringList standingWhole(const QStringList& found, const QString& body, const QString& plain);

}  // namespace

bool isUsableAddress(const QString& address)
{
    return !address.isEmpty() && Module1::IsValidEmail(address)
        && MailAddress::check(address) == MailAddress::Problem::None;
}

QStringList wholeAddresses(const QString& text)
{
    auto delimiter = [](QChar c) {
        if (c.isSpace()) {
            return true;
        }
        switch (c.unicode()) {
        case '<':
        case '>':
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case ',':
        case ';':
        case ':':
        case '"':
        case '`':
            return true;
        default:
            return false;
        }
    };
    QStringList out;
    const qsizetype n = text.size();
    for (qsizetype p = text.indexOf(QLatin1Char('@')); p >= 0; p = text.indexOf(QLatin1Char('@'), p + 1)) {
        qsizetype start = p;
        while (start > 0 && !delimiter(text.at(start - 1))) {
            --start;
        }
        qsizetype end = p + 1;
        while (end < n && !delimiter(text.at(end))) {
            ++end;
        }
        // A full stop or quote closing a sentence, a quote opening the address.
        while (
            end > p + 1 && (text.at(end - 1) == QLatin1Char('.') || text.at(end - 1) == QLatin1Char('\''))) {
            --end;
        }
        while (start < p && text.at(start) == QLatin1Char('\'')) {
            ++start;
        }
        const QString token = text.mid(start, end - start);
        if (isUsableAddress(token)) {
            addOnce(out, token);
        }
        p = qMax(p, end - 1);
    }
    return out;
}

QStringList hardBouncedAddresses(const QString& sSubject, const QString& sBody, const QString& sPlainText)
{
    VBW_PROC("frmDownloadBounce", "GetHardBouncedAddress");
    const QString body = normaliseReport(sBody);
    const QString plain = normaliseReport(sPlainText);
    QStringList result;
    int row = 0;
    for (const BuiltInFormat& f : builtInFormats()) {
        ++row;
        if (!vdb::LikePattern(f.subject).matches(sSubject)) {
            continue;
        }
        const vdb::LikePattern bodyPattern(QStringLiteral("*") + literal(f.left) + QStringLiteral("*@*")
            + literal(f.right) + QStringLiteral("*"));
        const QString* fitting = nullptr;
        if (bodyPattern.matches(body)) {
            fitting = &body;
        } else if (bodyPattern.matches(plain)) {
            fitting = &plain;
        }
        if (fitting == nullptr) {
            continue;
        }
        // A layout whose confirming text is missing is a look-alike: nothing further is tried.
        if (!f.required.isEmpty() && !fitting->contains(f.required, Qt::CaseSensitive)) {
            return {};
        }
        const Span span = extractSpan(*fitting, f.left, f.right);
        const QString first = addressOfCut(*fitting, span);
        if (!first.isEmpty()) {
            result << first;
            // The markers' own line start: the first recipient's line.
            const qsizetype lineStart = f.left.endsWith(QLatin1Char('<')) ? span.begin - 1 : span.begin;
            furtherRecipients(row, *fitting, lineStart, result);
        }
        result = standingWhole(result, sBody, sPlainText);
        if (!result.isEmpty()) {
            return result;
        }
        break;  // the row fitted but named no address: only the statement layouts are left
    }
    for (const QString* text : {&body, &plain}) {
        result = statementLayouts(*text);
        if (!result.isEmpty()) {
            break;
        }
    }
    return standingWhole(result, sBody, sPlainText);
}

namespace {

QStringList standingWhole(const QStringList& found, const QString& body, const QString& plain)
{
    if (found.isEmpty()) {
        return found;
    }
    QSet<QString> whole;
    for (const QString* t : {&body, &plain}) {
        for (const QString& a : wholeAddresses(*t)) {
            whole.insert(a.toLower());
        }
    }
    QStringList out;
    for (const QString& a : found) {
        if (whole.contains(a.toLower())) {
            out << a;
        }
    }
    return out;
}

}  // namespace

QString GetHardBouncedAddress(const QString& sSubject, const QString& sBody, const QString& sPlainText)
{
    return hardBouncedAddresses(sSubject, sBody, sPlainText).join(QLatin1Char('|'));
}

QString harvestWhole(const QString& text, const QString& excludePatterns)
{
    const QString harvested = Release2::ExtractAddresses(text, excludePatterns);
    if (harvested.isEmpty()) {
        return harvested;
    }
    QSet<QString> whole;
    for (const QString& a : wholeAddresses(text)) {
        whole.insert(a.toLower());
    }
    QStringList kept;
    for (const QString& a : harvested.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (whole.contains(a)) {
            kept << a;
        }
    }
    return kept.join(QLatin1Char('|'));
}

bool isValidPattern(const QString& pattern)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('[')) {
            const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0) {
                return false;
            }
            i = close;
        }
    }
    return true;
}

int MatchLike(const QString& sTesto, const QString& sPatterns, int iMode)
{
    VBW_PROC("frmDownloadBounce", "MatchLike", VBW_ARG(sPatterns), VBW_ARG(qint64(iMode)));
    if (sPatterns.isEmpty()) {
        return 0;
    }
    int score = 0;
    // Letter case is ignored by the comparisons themselves, so a large body is never copied.
    for (const QString& raw : sPatterns.split(QLatin1Char(','))) {
        const QString item = Module1::TrimSpaces(raw);
        if (item.isEmpty()) {
            continue;
        }
        score = -1000;
        bool match = false;
        if (iMode == 0) {
            match = fits(item, sTesto);
        } else {
            match = sTesto.contains(item, Qt::CaseInsensitive)
                || (item.contains(QLatin1Char('*')) && fits(item, sTesto));
        }
        if (match) {
            return 1;
        }
    }
    return score;
}

QString bodyMatchText(const MessageView& msg)
{
    const QString text = msg.text();
    if (!text.isEmpty()) {
        return text;
    }
    return msg.htmlText() + msg.plainText();
}

QString harvestText(const MessageView& msg)
{
    const QString body = msg.body();
    if (!body.isEmpty()) {
        return body;
    }
    QString out = msg.htmlText() + QStringLiteral("\r\n") + msg.plainText();
    for (const MessageView::HeaderLine& h : msg.headers()) {
        if (h.name == QLatin1String("Message-ID")) {
            continue;
        }
        out += QStringLiteral("\r\n") + h.name + QStringLiteral(": ") + h.value;
    }
    return out;
}

QString GetCustomFormat(
    const MessageView& Messaggio, int level, const std::vector<BounceFormat>& formats, qint64* matchedFormat)
{
    VBW_PROC("frmDownloadBounce", "GetCustomFormat", VBW_ARG(qint64(level)));
    if (matchedFormat != nullptr) {
        *matchedFormat = 0;
    }
    if (level == 0 || formats.empty()) {
        return QString();
    }
    const QString subject = Messaggio.subject();
    QString bodyText;
    bool bodyRead = false;
    for (const BounceFormat& f : formats) {
        if (!levelWants(level, f.hard)) {
            continue;
        }
        int score = MatchLike(subject, f.subject, 0);
        if (!f.headername1.isEmpty()) {
            score += MatchLike(Messaggio.header(f.headername1), f.headercontent1, 0);
        }
        if (!f.headername2.isEmpty()) {
            score += MatchLike(Messaggio.header(f.headername2), f.headercontent2, 0);
        }
        if (!f.body.isEmpty()) {
            if (!bodyRead) {
                bodyText = bodyMatchText(Messaggio);
                bodyRead = true;
            }
            score += MatchLike(bodyText, f.body, 1);
        }
        if (score > 0) {
            if (matchedFormat != nullptr) {
                *matchedFormat = f.id;
            }
            QString exclude = f.exclude;
            exclude.replace(QLatin1Char(','), QLatin1Char('|'));
            return harvestWhole(harvestText(Messaggio), exclude);
        }
    }
    return QString();
}

QString GetCustomFormatForced(const MessageView& Messaggio, int level, bool bHard)
{
    VBW_PROC("frmDownloadBounce", "GetCustomFormatForced", VBW_ARG(qint64(level)), VBW_ARG(bHard));
    if (level == 0 || !levelWants(level, bHard)) {
        return QString();
    }
    return harvestWhole(harvestText(Messaggio), QStringLiteral("*daemon*|") + Messaggio.toEmail());
}

}  // namespace BounceFormats
