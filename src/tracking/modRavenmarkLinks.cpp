#include "modRavenmarkLinks.h"

#include <QByteArray>
#include <QHash>
#include <QUrl>

#include <optional>
#include <vector>

#include "Charsets.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "HttpRequest.h"
#include "MailMessage.h"
#include "Messages.h"
#include "Module1Tracking.h"
#include "Settings.h"
#include "StoreGlobals.h"

#include "LinkScan.h"

namespace modRavenmark {

namespace {

constexpr auto kPlaceholderTail = QLatin1StringView("/r/[emailencoded]");
constexpr int kLongLink = 256;
constexpr int kLongLinkMessage = 156;  // of the second table

QString setting(const char* section, const char* key)
{
    return Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QString::fromLatin1(section), QString::fromLatin1(key));
}

// The settings one pass works with, read once per pass.
struct Context
{
    QString script;
    LinkScan::FoldedNeedle footprint;
    LinkScan::FoldedNeedle hostedPrefix;

    static Context read()
    {
        Context c;
        c.script = GetTollimarUrl();
        c.footprint = LinkScan::FoldedNeedle(GetTplTrackFootPrintNew());
        c.hostedPrefix = LinkScan::FoldedNeedle(HostedTrackerPrefix());
        return c;
    }

    bool isTracked(QStringView link) const
    {
        return hostedPrefix.indexIn(link) >= 0 || footprint.indexIn(link) >= 0;
    }
};

void warnLongLink(const QString& link)
{
    QString text = Release2::MessaggioRel2(kLongLinkMessage);
    text.replace(QStringLiteral("%1"), link);
    DialogService::show(
        DialogService::Icon::Warning, text, QMessageBox::Ok, Store::rel2Number(kLongLinkMessage));
}

QString decodeTarget(QStringView b64, QByteArray::Base64Options alphabet);
bool plausibleTarget(const QString& target);

bool isAscii(QStringView s)
{
    for (const QChar ch : s) {
        if (ch.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

QString trackLink(const Context& c, const QString& code, const QString& link)
{
    if (c.isTracked(link)) {
        return link;
    }
    // The target is the address the browser follows: the attribute's text with its character
    // references decoded ("?x=1&amp;y=2" leads to "?x=1&y=2").
    const QString target = LinkScan::decodeReferences(link);
    // A link whose target the removal would refuse (a "<", a NUL, a quote) stays untracked: what
    // is tracked can always be taken back.
    if (!plausibleTarget(target)) {
        return link;
    }
    const QString tail = Module1::EncodeForTracking2(target);
    // The removal reads the tail's bytes back as text: they must give the target itself (an
    // ASCII target always does; a byte-order mark or a lone surrogate would not).
    if (!isAscii(target) && decodeTarget(tail, QByteArray::Base64UrlEncoding) != target) {
        return link;
    }
    QString tracked;
    tracked.reserve(c.script.size() + 5 + code.size() + kPlaceholderTail.size() + 3 + tail.size());
    tracked.append(c.script);
    tracked.append(QLatin1StringView("?hop="));
    tracked.append(code);
    tracked.append(kPlaceholderTail);
    tracked.append(QLatin1StringView("/l/"));
    tracked.append(tail);
    if (link.size() >= kLongLink) {
        warnLongLink(link);
    }
    return tracked;
}

QString imageTag(const QString& address)
{
    return QStringLiteral("<img src=\"") + address + QStringLiteral("\" border=\"0\">");
}

// A decoded target is taken only when it is an address that could have stood in the link: it
// is an http or https address and holds nothing that would end or leave the attribute, nor a "<" (no
// address holds one raw), since a restored link text puts it between tags.
bool plausibleTarget(const QString& target)
{
    if (!target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return false;
    }
    for (const QChar ch : target) {
        if (ch == u'"' || ch == u'>' || ch == u'<' || ch == u' ' || ch == QChar(0)) {
            return false;
        }
    }
    return true;
}

// The target behind a tracked tail: Base64 (standard or URL-safe, padded or not) of the address's
// bytes, taken only when every character belongs to the alphabet and the bytes make an address.
QString decodeTarget(QStringView b64, QByteArray::Base64Options alphabet)
{
    if (b64.isEmpty() || b64.size() % 4 == 1) {
        return QString();
    }
    for (const QChar ch : b64) {
        const char16_t c = ch.unicode();
        const bool common =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'=';
        const bool own =
            (alphabet & QByteArray::Base64UrlEncoding) ? (c == u'-' || c == u'_') : (c == u'+' || c == u'/');
        if (!common && !own) {
            return QString();
        }
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(b64.toLatin1(), alphabet | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return QString();
    }
    const QString text = Charsets::decodeUtf8OrWindows1252(decoded.decoded);
    return plausibleTarget(text) ? text : QString();
}

// The part behind the n-th "/" from `from` on, when there are exactly n of them; else nothing.
std::optional<QStringView> fieldAfterSlashes(QStringView s, qsizetype from, int n)
{
    qsizetype last = -1;
    int count = 0;
    for (qsizetype i = s.indexOf(u'/', from); i >= 0; i = s.indexOf(u'/', i + 1)) {
        if (++count > n) {
            return std::nullopt;
        }
        last = i;
    }
    if (count != n) {
        return std::nullopt;
    }
    return s.mid(last + 1);
}

QString noTrackLink(const Context& c, const QString& link)
{
    QString result;
    if (c.hostedPrefix.indexIn(link) >= 0) {
        // Fourteen fields: the target is the last one, its "=", "+" and "/" percent-encoded.
        if (const auto tail = fieldAfterSlashes(link, 0, 13)) {
            QString b64 = tail->toString();
            b64.replace(QStringLiteral("%3D"), QStringLiteral("="), Qt::CaseInsensitive);
            b64.replace(QStringLiteral("%2B"), QStringLiteral("+"), Qt::CaseInsensitive);
            b64.replace(QStringLiteral("%2F"), QStringLiteral("/"), Qt::CaseInsensitive);
            result = decodeTarget(b64, QByteArray::Base64Encoding);
        }
    }
    const qsizetype f = c.footprint.indexIn(link);
    if (f >= 0) {
        // Five fields from the footprint on: footprint and code, "r", the placeholder, "l", the target.
        if (const auto tail = fieldAfterSlashes(link, f, 4)) {
            const QString decoded = decodeTarget(*tail, QByteArray::Base64UrlEncoding);
            if (!decoded.isEmpty()) {
                result = decoded;
            }
        }
    }
    // The address goes back into the attribute as the editor writes it.
    return result.isEmpty() ? link : LinkScan::attributeText(result);
}

// A tracked address as a link text shows it when the text left out the scheme.
QString withoutScheme(const QString& address)
{
    const qsizetype s = address.indexOf(QLatin1String("://"));
    return s < 0 ? address : address.mid(s + 3);
}

// An open-tracking image of ours: an img tag whose address is the script's or the service's
// tracker's and ends with the placeholder tail (a tracked link goes on behind it with "/l/").
bool isTrackImageTag(const Context& c, const QString& hostedPath, QStringView tag)
{
    const qsizetype t = LinkScan::findCI(tag, kPlaceholderTail, 0);
    if (t < 0) {
        return false;
    }
    const qsizetype after = t + kPlaceholderTail.size();
    if (after < tag.size() && tag.at(after) == QLatin1Char('/')) {
        return false;
    }
    return c.footprint.indexIn(tag) >= 0
        || (!hostedPath.isEmpty() && LinkScan::indexFolded(tag, hostedPath) >= 0);
}

// The text from just after the first `mark` (case folded) up to the next placeholder tail.
QString codeAfter(const QString& html, const QString& mark)
{
    if (mark.isEmpty()) {
        return QString();
    }
    const qsizetype m = html.indexOf(mark, 0, Qt::CaseInsensitive);
    if (m < 0) {
        return QString();
    }
    const qsizetype s = m + mark.size();
    const qsizetype e = LinkScan::findCI(html, kPlaceholderTail, s);
    return e > s ? html.mid(s, e - s) : QString();
}

bool isCodeCharacters(QStringView s)
{
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) {
            return false;
        }
    }
    return true;
}

// Every link text of `html` that shows one of the keys of `keys` shows its value instead; the
// first pair that names a text wins. A text holding "<" is replaced where it stands between tags.
QString replaceShownTexts(const QString& html, const std::vector<std::pair<QString, QString>>& keys)
{
    QHash<QString, QString> texts;
    std::vector<std::pair<QString, QString>> withLt;  // texts holding "<": replaced one by one
    for (const auto& [key, value] : keys) {
        if (key.contains(QLatin1Char('<'))) {
            withLt.emplace_back(key, value);
        } else if (!key.isEmpty() && !texts.contains(key)) {
            texts.insert(key, value);
        }
    }
    QString result = LinkScan::replaceLinkTexts(html, texts);
    for (const auto& [key, value] : withLt) {
        result.replace(
            QLatin1Char('>') + key + QStringLiteral("</"), QLatin1Char('>') + value + QStringLiteral("</"));
    }
    return result;
}

}  // namespace

QString GetTollimarUrl()
{
    VBW_PROC("modRavenmark", "GetTollimarUrl");
    return setting("Ravenmark", "TollimarUrl");
}

QString GetTollimarExtension()
{
    VBW_PROC("modRavenmark", "GetTollimarExtension");
    const QString ext = setting("Ravenmark", "TollimarExtension").trimmed().toLower();
    if (ext == QLatin1String("asp") || ext == QLatin1String("aspx") || ext == QLatin1String("pl")
        || ext == QLatin1String("py")) {
        return ext;
    }
    return QString();
}

QString GetTplTrackFootPrintNew()
{
    VBW_PROC("modRavenmark", "GetTplTrackFootPrintNew");
    return GetTollimarExtension().isEmpty() ? QStringLiteral(".php?hop=") : QStringLiteral("?hop=");
}

QString ServiceSiteAddress()
{
    VBW_PROC("modRavenmark", "ServiceSiteAddress");
    QString site = setting("Tracking", "HomePage").trimmed();
    while (site.endsWith(QLatin1Char('/'))) {
        site.chop(1);
    }
    return site;
}

QString HostedTrackerPrefix()
{
    VBW_PROC("modRavenmark", "HostedTrackerPrefix");
    const QString site = ServiceSiteAddress();
    return site.isEmpty() ? QString() : site + QStringLiteral("/app/app.php?p=/default/tracker/index/m/");
}

int FindUrlStart(const QString& HTML, int StartingPos)
{
    VBW_PROC("modRavenmark", "FindUrlStart", VBW_ARG(StartingPos));
    const qsizetype s = LinkScan::urlStart(HTML, StartingPos > 0 ? StartingPos - 1 : 0);
    return s < 0 ? 0 : int(s + 1);
}

int FindUrlEnd(const QString& HTML, int StartingPos)
{
    VBW_PROC("modRavenmark", "FindUrlEnd", VBW_ARG(StartingPos));
    const qsizetype e = LinkScan::urlEnd(HTML, StartingPos > 0 ? StartingPos - 1 : 0);
    return e < 0 ? 0 : int(e + 1);
}

QString TrackLink(const QString& MailingCode, const QString& Link)
{
    VBW_PROC("modRavenmark", "TrackLink", VBW_ARG(MailingCode), VBW_ARG(Link));
    return trackLink(Context::read(), MailingCode, Link);
}

QString TrackImage(const QString& MailingCode)
{
    VBW_PROC("modRavenmark", "TrackImage", VBW_ARG(MailingCode));
    return imageTag(GetTollimarUrl() + QStringLiteral("?hop=") + MailingCode + kPlaceholderTail);
}

QString TrackImageOldUrl(const QString& MailingCode)
{
    VBW_PROC("modRavenmark", "TrackImageOldUrl", VBW_ARG(MailingCode));
    return imageTag(HostedTrackerPrefix() + MailingCode + kPlaceholderTail);
}

QString InsertTrackLinks(const QString& HTML, const QString& MailingCode, bool ReplaceText)
{
    VBW_PROC("modRavenmark", "InsertTrackLinks", VBW_ARG(MailingCode), VBW_ARG(ReplaceText));
    const Context c = Context::read();
    std::vector<std::pair<QString, QString>> table;  // plain address, tracked address
    const QString out = LinkScan::rewriteLinks(
        HTML,
        [&](const QString& link) {
            QString tracked = trackLink(c, MailingCode, link);
            table.emplace_back(link, tracked);
            return tracked;
        },
        false);
    if (!ReplaceText || table.empty()) {
        return out;
    }
    // Link texts that show their own address show the tracked one; an http address also where
    // the text leaves out "http://". The first row that names a text wins, as replacing row by
    // row would have it.
    std::vector<std::pair<QString, QString>> keys;
    for (const auto& [plain, tracked] : table) {
        // A text that left out "http://" shows the tracked address without its scheme, so the
        // removal can tell the two texts apart and give each back.
        keys.emplace_back(plain, tracked);
        if (plain.startsWith(QLatin1String("http://"))) {
            keys.emplace_back(plain.mid(7), withoutScheme(tracked));
        }
    }
    return replaceShownTexts(out, keys);
}

QString InsertTrackImage(const QString& HTML, const QString& MailingCode)
{
    VBW_PROC("modRavenmark", "InsertTrackImage", VBW_ARG(MailingCode));
    static const char* const closings[] = {
        "</body>", "</ body>", "</ body >", "</body >", "< /body>", "< /body >"};
    qsizetype at = -1;
    for (const char* closing : closings) {
        at = LinkScan::findCI(HTML, QLatin1StringView(closing), 0);
        if (at >= 0) {
            break;
        }
    }
    const QString image = TrackImage(MailingCode);
    // A message holds one open image: one already there goes first, whatever its code.
    QString out = RemoveTrackImage(HTML);
    if (out.size() != HTML.size()) {
        at = -1;
        for (const char* closing : closings) {
            at = LinkScan::findCI(out, QLatin1StringView(closing), 0);
            if (at >= 0) {
                break;
            }
        }
    }
    if (at < 0) {
        // Without a closing body tag the image still belongs to the message: at its end.
        return out + image;
    }
    out.insert(at, image);
    return out;
}

QString RemoveTrackLinks(const QString& HTML)
{
    VBW_PROC("modRavenmark", "RemoveTrackLinks");
    const Context c = Context::read();
    std::vector<std::pair<QString, QString>> table;  // tracked address, plain address
    const QString out = LinkScan::rewriteLinks(
        HTML,
        [&](const QString& link) {
            QString plain = noTrackLink(c, link);
            if (plain != link) {
                table.emplace_back(link, plain);
            }
            return plain;
        },
        false);
    if (table.empty()) {
        return out;
    }
    // Link texts that showed the tracked address show the plain one again, and a text that showed
    // it without its scheme the plain one without "http://", as it was before the tracking.
    std::vector<std::pair<QString, QString>> keys;
    for (const auto& [tracked, plain] : table) {
        keys.emplace_back(tracked, plain);
        if (plain.startsWith(QLatin1String("http://"))) {
            keys.emplace_back(withoutScheme(tracked), plain.mid(7));
        }
    }
    return replaceShownTexts(out, keys);
}

QString NoTrackLink(const QString& Link)
{
    VBW_PROC("modRavenmark", "NoTrackLink", VBW_ARG(Link));
    return noTrackLink(Context::read(), Link);
}

QString RemoveTrackImage(const QString& HTML)
{
    VBW_PROC("modRavenmark", "RemoveTrackImage");
    // Every open-tracking image goes, whatever its code and however the editor rewrote its tag
    // (attributes reordered, other quoting): an older image left elsewhere would count twice.
    const Context c = Context::read();
    const QString site = ServiceSiteAddress();
    const QString hostedPath = site.isEmpty() ? QString() : site + QStringLiteral("/app/app.php");
    QString out;
    qsizetype copied = 0;
    for (qsizetype start = LinkScan::findCI(HTML, QLatin1StringView("<img"), 0); start >= 0;) {
        const qsizetype end = HTML.indexOf(QLatin1Char('>'), start);
        if (end < 0) {
            break;
        }
        const QChar next = start + 4 < HTML.size() ? HTML.at(start + 4) : QChar();
        const bool isImg = next.isSpace() || next == QLatin1Char('/');
        if (isImg && isTrackImageTag(c, hostedPath, QStringView(HTML).mid(start, end + 1 - start))) {
            out.append(QStringView(HTML).mid(copied, start - copied));
            copied = end + 1;
        }
        start = LinkScan::findCI(HTML, QLatin1StringView("<img"), end + 1);
    }
    if (copied == 0) {
        return HTML;
    }
    out.append(QStringView(HTML).mid(copied));
    return out;
}

QString GetRavenmarkMailingCode(const QString& HTML)
{
    VBW_PROC("modRavenmark", "GetRavenmarkMailingCode");
    QString copy = HTML;
    const QString shortBase = setting("Tracking", "ShortLinkBase");
    const QString site = ServiceSiteAddress();
    if (!shortBase.isEmpty() && !site.isEmpty() && copy.contains(shortBase)) {
        // Hosted addresses that were once shortened become recognisable again.
        const QString shortLink = Release2::GetTinyUrlForRavenmark();
        if (!shortLink.isEmpty()) {
            copy.replace(shortLink, site);
        }
    }
    QString result = codeAfter(copy, HostedTrackerPrefix());
    const QString tollimar = codeAfter(copy, GetTplTrackFootPrintNew());
    if (!tollimar.isEmpty()) {
        result = tollimar;
    }
    return result;
}

QString GetTollimarCode(const QString& HTML)
{
    VBW_PROC("modRavenmark", "GetTollimarCode");
    const QString ext = GetTollimarExtension();
    QStringList marks{QStringLiteral(".php?hop="), QStringLiteral(".php?bye=")};
    if (!ext.isEmpty()) {
        marks << QLatin1Char('.') + ext + QStringLiteral("?hop=")
              << QLatin1Char('.') + ext + QStringLiteral("?bye=");
    }
    for (const QString& mark : marks) {
        const qsizetype m = HTML.indexOf(mark, 0, Qt::CaseInsensitive);
        if (m < 0) {
            continue;
        }
        const qsizetype s = m + mark.size();
        const qsizetype slash = HTML.indexOf(QLatin1Char('/'), s);
        if (slash <= s) {
            continue;
        }
        // The first valid code wins: a later mark with a damaged code must not hide it.
        const QStringView candidate = QStringView(HTML).mid(s, slash - s);
        if (isCodeCharacters(candidate)) {
            return candidate.toString();
        }
    }
    return QString();
}

QString GetMessageMailingCode(const MailMessage& oMsg)
{
    VBW_PROC("modRavenmark", "GetMessageMailingCode");
    if (oMsg.bodyFormat() != MailMessage::Html) {
        return QString();
    }
    const QString body = oMsg.bodyText();
    if (body.isEmpty()) {
        return QString();
    }
    QString code = GetRavenmarkMailingCode(body);
    if (code.isEmpty()) {
        code = GetTollimarCode(body);
    }
    return code;
}

bool IsValidMailingCode(const QString& code)
{
    VBW_PROC("modRavenmark", "IsValidMailingCode", VBW_ARG(code));
    return !code.isEmpty() && isCodeCharacters(code);
}

bool IsValidTollimarUrl(const QString& url)
{
    VBW_PROC("modRavenmark", "IsValidTollimarUrl", VBW_ARG(url));
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return false;
    }
    for (const QChar ch : url) {
        const char16_t c = ch.unicode();
        if (c <= 0x20 || c == 0x7f || c == u'"' || c == u'\'' || c == u'<' || c == u'>') {
            return false;
        }
    }
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty()
        && (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"));
}

TrackedAddress::TrackedAddress()
    : m_footprint(GetTplTrackFootPrintNew())
    , m_hostedPrefix(HostedTrackerPrefix())
{
}

bool TrackedAddress::matches(QStringView link) const
{
    return m_hostedPrefix.indexIn(link) >= 0 || m_footprint.indexIn(link) >= 0;
}

}  // namespace modRavenmark
