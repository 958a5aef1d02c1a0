#include "BounceFormats.h"

#include <QStringList>

#include "Database.h"
#include "ErrorTrap.h"
#include "LikeMatcher.h"
#include "MessageView.h"
#include "Release2Text.h"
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
         QStringLiteral("Could not deliver message to the following recipient(s):") + CR + CR +
             QStringLiteral("Failed Recipient:"),
         CR + QStringLiteral("Reason:"), QString()},
        {QStringLiteral("Message Delivery Failure"),
         QStringLiteral("Message could not be delivered to some recipients.") + CR +
             QStringLiteral("The following recipient(s) could not be reached:") + CR + CR +
             QStringLiteral("Recipient: (SMTP:"),
         QStringLiteral(")") + CR + QStringLiteral("Reason:"), QString()},
        {QStringLiteral("Undelivered Mail Returned to Sender"),
         QStringLiteral("The Postfix program") + CR + CR + QStringLiteral("<"), QStringLiteral(">:"), QString()},
        {QStringLiteral("Undeliverable Mail"), QStringLiteral("Unknown user:"), CR, QString()},
        {QStringLiteral("Mail delivery failed: returning message to sender"),
         QStringLiteral("SMTP error from remote mailer after RCPT TO:<"), QStringLiteral(">:"), QString()},
        {QStringLiteral("*delivery*failed"), QStringLiteral("Original address:"), CR + QStringLiteral("  Reason:"),
         QString()},
        {QStringLiteral("*delivery*failure*"), QStringLiteral("was not delivered to:"), QStringLiteral("because:"),
         QString()},
        {QStringLiteral("*delivery*failure*"), QStringLiteral("following recipient(s):"),
         QStringLiteral("Delivery failed"), QString()},
        {QStringLiteral("*undeliverable*"), QStringLiteral("undeliverable to the following:"), QStringLiteral("("),
         QString()},
        {QStringLiteral("*delivery error*"), QStringLiteral("Recipient: <"), QStringLiteral(">"),
         QStringLiteral("Reason:")},
        {QStringLiteral("Returned mail:*"),
         QStringLiteral("The following addresses had permanent fatal errors -----") + CR + QStringLiteral("<"),
         QStringLiteral(">"), QStringLiteral("Transcript of session follows")},
        {QStringLiteral("Undelivered Mail Returned to Sender"), QStringLiteral("The mail system") + CR + CR + QStringLiteral("<"),
         QStringLiteral(">:"), QString()},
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
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('[')) {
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
        if (piece.contains(QLatin1Char('?')) || piece.contains(QLatin1Char('#')) || piece.contains(QLatin1Char('['))) {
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
        f.id = st.integer(0);
        f.title = st.text(1);
        f.subject = st.text(2);
        f.headername1 = st.text(3);
        f.headercontent1 = st.text(4);
        f.headername2 = st.text(5);
        f.headercontent2 = st.text(6);
        f.body = st.text(7);
        f.exclude = st.text(8);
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

QString GetHardBouncedAddress(const QString& sSubject, const QString& sBody, const QString& sPlainText)
{
    VBW_PROC("frmDownloadBounce", "GetHardBouncedAddress");
    const QString body = normaliseReport(sBody);
    const QString plain = normaliseReport(sPlainText);
    QString result;
    for (const BuiltInFormat& row : builtInFormats()) {
        if (!vdb::LikePattern(row.subject).matches(sSubject)) {
            continue;
        }
        const vdb::LikePattern bodyPattern(QStringLiteral("*") + literal(row.left) + QStringLiteral("*@*") +
                                           literal(row.right) + QStringLiteral("*"));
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
        if (!row.required.isEmpty() && !fitting->contains(row.required, Qt::CaseSensitive)) {
            return QString();
        }
        result = ExtractText(*fitting, row.left, row.right);
        break;
    }
    for (const QChar c : {QLatin1Char(' '), QLatin1Char('\r'), QLatin1Char('\n'), QLatin1Char('\t')}) {
        result.remove(c);
    }
    return result;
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
            match = sTesto.contains(item, Qt::CaseInsensitive) ||
                    (item.contains(QLatin1Char('*')) && fits(item, sTesto));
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

QString GetCustomFormat(const MessageView& Messaggio, int level, const std::vector<BounceFormat>& formats,
                        qint64* matchedFormat)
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
            return Release2::ExtractAddresses(harvestText(Messaggio), exclude);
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
    return Release2::ExtractAddresses(harvestText(Messaggio),
                                      QStringLiteral("*daemon*|") + Messaggio.toEmail());
}

}  // namespace BounceFormats
