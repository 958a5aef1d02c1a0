#include "RecipientMerge.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <vector>

#include "Charsets.h"
#include "FieldNames.h"
#include "Messages.h"
#include "Module1Mail.h"
#include "Module1Tracking.h"
#include "StoreGlobals.h"

namespace {

// Today's date in the user's short format, as the date tag gives it. A run merges hundreds of
// messages a second, and each look at the local date reads the zone file: the text is made
// again once a second at most, so that it turns at midnight within that second.
QString todayText()
{
    thread_local QString text;
    thread_local qint64 madeAt = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (text.isEmpty() || now < madeAt || now - madeAt >= 1000) {
        text = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        madeAt = now;
    }
    return text;
}

QString valueFor(const QString& value, RecipientMerge::Context context)
{
    switch (context) {
    case RecipientMerge::Context::Header:
        return RecipientMerge::cleanHeaderValue(value);
    case RecipientMerge::Context::HtmlBody:
        return RecipientMerge::htmlEscape(QString(value).remove(QChar(u'\0')));
    case RecipientMerge::Context::PlainBody:
        break;
    }
    // No NUL in a text part (RFC 5322, RFC 2045): a value is merged without it.
    if (value.contains(QChar(u'\0')))
        return QString(value).remove(QChar(u'\0'));
    return value;
}

bool isAscii(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() >= 128)
            return false;
    }
    return true;
}

QString encodeOnce(
    const QString& headerName, const QString& text, const QString& charset, MailMessage::HeaderEncoding form)
{
    QString cs = charset;
    if (!Charsets::hasConverter(cs) || !Charsets::canEncode(text, cs))
        cs = QStringLiteral("utf-8");
    return MailMessage::encodeHeader(headerName, text, cs, form);
}

}  // namespace

QString RecipientMerge::cleanHeaderValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            out += c;
    }
    return out;
}

QString RecipientMerge::htmlEscape(const QString& value)
{
    // Most values hold nothing to escape, and are merged as they are.
    bool plain = true;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (u == '<' || u == '>' || u == '&' || u == '"' || u == '\'') {
            plain = false;
            break;
        }
    }
    if (plain)
        return value;
    return value.toHtmlEscaped().replace(QChar('\''), QLatin1String("&#39;"));
}

namespace {

struct Tag
{
    QString text;
    Qt::CaseSensitivity cs;
};

// The tags in the order they are replaced, and the value index each stands for: 0 e-mail, 1 name,
// 2..14 info1..info13, 15 encoded address, 16 list name, 17 list code, 18 list address, 19 date.
std::vector<std::pair<Tag, int>> tagSequence(const std::array<QString, 15>& tags)
{
    std::vector<std::pair<Tag, int>> seq;
    for (int i = 0; i < 15; ++i) {
        if (!tags[static_cast<size_t>(i)].isEmpty())
            seq.push_back({{tags[static_cast<size_t>(i)], Qt::CaseInsensitive}, i});
    }
    for (int i = 0; i < 15; ++i)
        seq.push_back({{QStringLiteral("#%1#").arg(i + 1), Qt::CaseSensitive}, i});
    seq.push_back({{QStringLiteral("#email#"), Qt::CaseInsensitive}, 0});
    seq.push_back({{QStringLiteral("[encodedemail]"), Qt::CaseInsensitive}, 15});
    seq.push_back({{QStringLiteral("[emailencoded]"), Qt::CaseInsensitive}, 15});
    const int lists[] = {52, 53, 54};
    for (int k = 0; k < 3; ++k) {
        const QString t = Module1::Messaggio(lists[k]);
        if (!t.isEmpty())
            seq.push_back({{t, Qt::CaseInsensitive}, 16 + k});
    }
    const QString date = Module1::Messaggio(101);
    if (!date.isEmpty())
        seq.push_back({{date, Qt::CaseInsensitive}, 19});
    return seq;
}

std::array<QString, 20> valueTable(const RecipientMerge::Values& v)
{
    std::array<QString, 20> out;
    out[0] = v.email;
    out[1] = v.name;
    for (int i = 0; i < 13; ++i)
        out[static_cast<size_t>(2 + i)] = v.info[static_cast<size_t>(i)];
    out[15] = Module1::EncodeForTracking(v.email);
    out[16] = v.listName;
    out[17] = v.listCode;
    out[18] = v.listAddress;
    out[19] = v.date.isEmpty() ? todayText() : v.date;
    return out;
}

// What a pass looks for: the tags of the sequence it may replace, by the case-folded form of
// their first character (most positions of a long body start no tag and cost one look-up), and
// every UTF-16 unit that can start one of them, in any case. A run makes these once per text it
// merges, not once per recipient.
struct Scanner
{
    QHash<char32_t, std::vector<size_t>> byFirst;
    std::vector<bool> starts;
    std::vector<char16_t> startUnits;
};

// `only`: the positions of the sequence to look for (all when null).
Scanner makeScanner(const std::vector<std::pair<Tag, int>>& seq, const std::vector<size_t>* only)
{
    Scanner s;
    std::vector<size_t> order;
    if (only) {
        order = *only;
    } else {
        order.resize(seq.size());
        for (size_t k = 0; k < seq.size(); ++k)
            order[k] = k;
    }
    if (order.empty())
        return s;
    s.starts.assign(0x10000, false);
    std::sort(order.begin(), order.end());
    for (size_t k : order) {
        const QString& t = seq[k].first.text;
        if (t.isEmpty())
            continue;
        const QChar c = t.at(0);
        s.byFirst[c.toCaseFolded().unicode()].push_back(k);
        for (QChar form : {c, c.toLower(), c.toUpper(), c.toTitleCase(), c.toCaseFolded()}) {
            if (!s.starts[form.unicode()])
                s.startUnits.push_back(form.unicode());
            s.starts[form.unicode()] = true;
        }
    }
    return s;
}

// A tag found in a text: where it stands, its length and the value it stands for.
struct Occurrence
{
    qsizetype at = 0;
    qsizetype length = 0;
    int value = 0;
};

// One pass over the text: at each position the first tag of the sequence that stands there is
// taken and the scan goes on after it, so a value that happens to hold a tag text is never
// merged again, and the text is read once whatever the number of tags. Where the tags stand
// depends on the text alone: a run finds them once in each text it merges.
std::vector<Occurrence> findTags(
    const QString& text, const std::vector<std::pair<Tag, int>>& seq, const Scanner& scanner)
{
    std::vector<Occurrence> found;
    if (scanner.starts.empty() || text.isEmpty())
        return found;
    const auto& byFirst = scanner.byFirst;
    const auto& starts = scanner.starts;
    const auto& startUnits = scanner.startUnits;
    // With few possible first characters (the usual "#" and "["), the next place worth a look is
    // found by the library's vectorised character search instead of a test at every position.
    constexpr size_t FewUnits = 4;
    std::vector<qsizetype> nextOf(startUnits.size(), -1);
    auto nextCandidate = [&](qsizetype from) -> qsizetype {
        if (startUnits.size() > FewUnits)
            return from;
        qsizetype best = -1;
        for (size_t u = 0; u < startUnits.size(); ++u) {
            if (nextOf[u] != std::numeric_limits<qsizetype>::max() && nextOf[u] < from)
                nextOf[u] = QStringView(text).indexOf(QChar(startUnits[u]), from);
            if (nextOf[u] < 0)
                nextOf[u] = std::numeric_limits<qsizetype>::max();
            best = best < 0 ? nextOf[u] : std::min(best, nextOf[u]);
        }
        return best < 0 || best == std::numeric_limits<qsizetype>::max() ? text.size() : best;
    };
    const QStringView view(text);
    qsizetype i = 0;
    const qsizetype n = text.size();
    while ((i = nextCandidate(i)) < n) {
        const QChar c = text.at(i);
        const std::vector<size_t>* candidates = nullptr;
        if (starts[c.unicode()]) {
            const auto it = byFirst.constFind(c.toCaseFolded().unicode());
            if (it != byFirst.constEnd())
                candidates = &it.value();
        }
        bool replaced = false;
        if (candidates) {
            for (size_t k : *candidates) {
                const auto& [tag, index] = seq[k];
                const qsizetype len = tag.text.size();
                if (len <= n - i && view.mid(i, len).compare(tag.text, tag.cs) == 0) {
                    found.push_back({i, len, index});
                    i += len;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            ++i;
    }
    return found;
}

// The text with each tag found in it replaced by its value, in the form the context takes.
QString fillTags(const QString& text, const std::vector<Occurrence>& found,
    const std::array<QString, 20>& values, RecipientMerge::Context context)
{
    if (found.empty())
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    const QStringView view(text);
    qsizetype copied = 0;
    for (const Occurrence& o : found) {
        out += view.sliced(copied, o.at - copied);
        out += valueFor(values[static_cast<size_t>(o.value)], context);
        copied = o.at + o.length;
    }
    out += view.sliced(copied);
    return out;
}

QString applyScanner(const QString& text, const std::vector<std::pair<Tag, int>>& seq, const Scanner& scanner,
    const std::array<QString, 20>& values, RecipientMerge::Context context)
{
    return fillTags(text, findTags(text, seq, scanner), values, context);
}

QString applySequence(const QString& text, const std::vector<std::pair<Tag, int>>& seq,
    const std::array<QString, 20>& values, RecipientMerge::Context context, const std::vector<size_t>* only)
{
    if ((only && only->empty()) || text.isEmpty())
        return text;
    return applyScanner(text, seq, makeScanner(seq, only), values, context);
}

}  // namespace

struct RecipientMerge::Plans
{
    std::vector<std::pair<Tag, int>> sequence;
    std::vector<size_t> to, subject, body, altBody;
    Scanner all, toScan, subjectScan, bodyScan, altBodyScan;
    // Where the tags stand in the base subject and bodies.
    std::vector<Occurrence> subjectTags, bodyTags, altBodyTags;
    // The e-mail field's tag: a To template that is only this tag names the bare address.
    QString emailTag;
    // The To template as every merge reads it (empty when it names the bare address), and its
    // own "<address>" when it ends with one: the display and address parts, each trimmed.
    QString toTemplate;
    bool toHasAddress = false;
    QString toDisplayPart, toAddressPart;
};

QString RecipientMerge::applyTags(
    const QString& text, const Values& v, Context context, const std::array<QString, 15>* fieldTags)
{
    if (text.isEmpty())
        return text;
    const auto seq = tagSequence(fieldTags ? *fieldTags : Module1::FieldTags);
    return applySequence(text, seq, valueTable(v), context, nullptr);
}

QString RecipientMerge::mailbox(const QString& displayName, const QString& address, const QString& charset,
    MailMessage::HeaderEncoding form)
{
    const QString addr = cleanHeaderValue(address).trimmed();
    QString display = cleanHeaderValue(displayName).trimmed();
    if (display.isEmpty())
        return addr;
    // A quoted string: backslash and double quote escaped, so commas, semicolons and angle
    // brackets of a name are text, never separators.
    QString quoted;
    for (QChar c : display) {
        if (c == QChar('\\') || c == QChar('"'))
            quoted += QChar('\\');
        quoted += c;
    }
    const QString plain = QChar('"') + quoted + QStringLiteral("\" <") + addr + QChar('>');
    // A name that reads like an encoded word is text, not an encoded word: readers decode "=?"
    // words even inside quotes, so it is encoded by us, its "=?" included.
    if (isAscii(display) && !display.contains(QLatin1String("=?")))
        return plain;
    const QString encoded = encodeOnce(QStringLiteral("To"), plain, charset, form);
    return encoded.isEmpty() ? addr : encoded;
}

QString RecipientMerge::senderMailbox(const MailMessage& message, const QString& senderName,
    const QString& address, const QString& charset, MailMessage::HeaderEncoding form)
{
    QString name = senderName;
    name.remove(QChar('"'));
    QString headerCharset = charset.isEmpty() ? Module1::GetMailCharset(message) : charset;
    if (headerCharset.isEmpty())
        headerCharset = QStringLiteral("utf-8");
    return mailbox(name, address, headerCharset, form);
}

void RecipientMerge::takeBase(const MailMessage& message)
{
    if (!m_baseTaken) {
        m_baseTo = message.to();
        m_baseSubject = message.subject();
        m_baseBody = message.bodyText();
        m_baseAltBody = message.altBodyText();
        m_headerCharset = Module1::GetMailCharset(message);
        if (m_headerCharset.isEmpty())
            m_headerCharset = MailCharset;
        if (m_headerCharset.isEmpty())
            m_headerCharset = QStringLiteral("utf-8");
        m_baseTaken = true;
    }
    // The tags that occur in each base text are found once per run: a whole mailing rewrites
    // only those.
    if (!m_plans) {
        m_plans = std::make_shared<Plans>();
        m_plans->sequence = tagSequence(Module1::FieldTags);
        auto plan = [&](const QString& text) {
            std::vector<size_t> found;
            for (size_t k = 0; k < m_plans->sequence.size(); ++k) {
                if (text.contains(m_plans->sequence[k].first.text, m_plans->sequence[k].first.cs))
                    found.push_back(k);
            }
            return found;
        };
        m_plans->to = plan(m_baseTo);
        m_plans->subject = plan(m_baseSubject);
        m_plans->body = plan(m_baseBody);
        m_plans->altBody = plan(m_baseAltBody);
        m_plans->all = makeScanner(m_plans->sequence, nullptr);
        m_plans->toScan = makeScanner(m_plans->sequence, &m_plans->to);
        m_plans->subjectScan = makeScanner(m_plans->sequence, &m_plans->subject);
        m_plans->bodyScan = makeScanner(m_plans->sequence, &m_plans->body);
        m_plans->altBodyScan = makeScanner(m_plans->sequence, &m_plans->altBody);
        m_plans->subjectTags = findTags(m_baseSubject, m_plans->sequence, m_plans->subjectScan);
        m_plans->bodyTags = findTags(m_baseBody, m_plans->sequence, m_plans->bodyScan);
        m_plans->altBodyTags = findTags(m_baseAltBody, m_plans->sequence, m_plans->altBodyScan);
        m_plans->emailTag = Module1::FieldTags[0];
        // To: a template that only names the address gives no display name.
        QString toTemplate = m_baseTo.trimmed();
        if ((!m_plans->emailTag.isEmpty() && toTemplate == m_plans->emailTag)
            || toTemplate == QLatin1String("#1#"))
            toTemplate.clear();
        static const QRegularExpression ownAddress(QStringLiteral("^(.*)<([^<>]*)>\\s*$"));
        const QRegularExpressionMatch m = ownAddress.match(toTemplate);
        m_plans->toHasAddress = m.hasMatch();
        if (m_plans->toHasAddress) {
            m_plans->toDisplayPart = m.captured(1).trimmed();
            m_plans->toAddressPart = m.captured(2).trimmed();
        }
        m_plans->toTemplate = std::move(toTemplate);
    }
}

bool RecipientMerge::merge(MailMessage& message, const Values& values, MailMessage::HeaderEncoding form)
{
    std::array<QString, 20> table;
    const bool ok = mergeHeaders(message, values, form, &table);
    const bool html = message.bodyFormat() == MailMessage::Html;
    message.setBodyText(
        fillTags(m_baseBody, m_plans->bodyTags, table, html ? Context::HtmlBody : Context::PlainBody));
    message.setAltBodyText(fillTags(m_baseAltBody, m_plans->altBodyTags, table, Context::PlainBody));
    return ok;
}

bool RecipientMerge::mergeHeaders(MailMessage& message, const Values& values,
    MailMessage::HeaderEncoding form, std::vector<QString>* bodyValues, std::vector<QString>* altBodyValues)
{
    std::array<QString, 20> table;
    const bool ok = mergeHeaders(message, values, form, &table);
    const bool html = message.bodyFormat() == MailMessage::Html;
    auto fill = [&](const std::vector<Occurrence>& tags, Context context, std::vector<QString>* out) {
        out->clear();
        out->reserve(tags.size());
        for (const Occurrence& o : tags)
            out->push_back(valueFor(table[static_cast<size_t>(o.value)], context));
    };
    fill(m_plans->bodyTags, html ? Context::HtmlBody : Context::PlainBody, bodyValues);
    fill(m_plans->altBodyTags, Context::PlainBody, altBodyValues);
    return ok;
}

std::vector<std::pair<qsizetype, qsizetype>> RecipientMerge::bodyPlaces(bool alt) const
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    if (m_plans) {
        for (const Occurrence& o : alt ? m_plans->altBodyTags : m_plans->bodyTags)
            out.emplace_back(o.at, o.length);
    }
    return out;
}

bool RecipientMerge::mergeHeaders(MailMessage& message, const Values& values,
    MailMessage::HeaderEncoding form, std::array<QString, 20>* out)
{
    takeBase(message);
    Values v = values;
    if (v.date.isEmpty())
        v.date = todayText();

    *out = valueTable(v);
    const std::array<QString, 20>& table = *out;
    // The template's own "<address>" is found before the merge (once per run, in takeBase), so
    // that no merged value can make an address: what the values give is display-name text. An
    // address part that holds tags is the contact's own address; one written without tags stays
    // as written.
    QString displayTemplate = m_plans->toTemplate;
    QString address = v.email;
    if (m_plans->toHasAddress) {
        const QString& addressTemplate = m_plans->toAddressPart;
        const QString mergedAddress =
            applyScanner(addressTemplate, m_plans->sequence, m_plans->all, table, Context::Header);
        if (mergedAddress == addressTemplate && addressTemplate.contains(QChar('@'))) {
            displayTemplate = m_plans->toDisplayPart;
            address = addressTemplate;
        } else if (mergedAddress != addressTemplate) {
            displayTemplate = m_plans->toDisplayPart;
        }
    }
    if (displayTemplate.size() >= 2 && displayTemplate.startsWith(QChar('"'))
        && displayTemplate.endsWith(QChar('"')))
        displayTemplate = displayTemplate.mid(1, displayTemplate.size() - 2);
    const QString display =
        applyScanner(displayTemplate, m_plans->sequence, m_plans->toScan, table, Context::Header).trimmed();
    m_lastDisplay = display;
    bool ok = message.setTo(mailbox(display, address, m_headerCharset, form));

    const QString subject = fillTags(m_baseSubject, m_plans->subjectTags, table, Context::Header);
    if (subject.isEmpty()) {
        message.removeHeader(QStringLiteral("Subject"));
    } else if (isAscii(subject) && !subject.contains(QLatin1String("=?"))) {
        // (Text that reads like an encoded word is encoded by us, never passed on as one.)
        ok = message.setSubject(subject) && ok;
    } else {
        const QString encoded = encodeOnce(QStringLiteral("Subject"), subject, m_headerCharset, form);
        ok = !encoded.isEmpty() && message.setSubject(encoded) && ok;
    }
    return ok;
}
