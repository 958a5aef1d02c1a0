#include "modGoogle.h"

#include <algorithm>

#include "ErrorTrap.h"
#include "Release2Text.h"

#include "LinkScan.h"
#include "modRavenmarkLinks.h"
#include "Module1Text.h"

namespace modGoogle {

namespace {

// The parameter names behind "utm_".
constexpr QStringView kParameters[] = {u"source=", u"medium=", u"term=", u"content=", u"campaign="};

// True when the query piece holds one of the five parameters (exact letter case) anywhere.
bool isAnalyticsPiece(QStringView piece)
{
    const char16_t* p = piece.utf16();
    const qsizetype n = piece.size();
    for (qsizetype u = 0; u + 4 <= n; ++u) {
        if (p[u] != u'u' || p[u + 1] != u't' || p[u + 2] != u'm' || p[u + 3] != u'_') {
            continue;
        }
        for (const QStringView name : kParameters) {
            if (u + 4 + name.size() <= n && std::equal(name.utf16(), name.utf16() + name.size(), p + u + 4)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

QString TrimSpaces(const QString& s)
{
    VBW_PROC("modGoogle", "TrimSpaces");
    return Module1::TrimSpaces(s);
}

namespace {

// The parameters, encoded: the same for every link of a message, so made once per pass.
QString parameters(const QString& Term, const QString& Content, const QString& Name)
{
    QString p = QStringLiteral("utm_source=") + Release2::URLEncode(QStringLiteral("Velmora"));
    p += QStringLiteral("&utm_medium=") + Release2::URLEncode(QStringLiteral("email"));
    const QString term = TrimSpaces(Term);
    if (!term.isEmpty()) {
        p += QStringLiteral("&utm_term=") + Release2::URLEncode(term);
    }
    const QString content = TrimSpaces(Content);
    if (!content.isEmpty()) {
        p += QStringLiteral("&utm_content=") + Release2::URLEncode(content);
    }
    p += QStringLiteral("&utm_campaign=") + Release2::URLEncode(TrimSpaces(Name));
    return p;
}

QString tagged(QStringView url, const QString& params)
{
    // The parameters belong to the query, which ends where a fragment begins.
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    const QStringView address = hash < 0 ? url : url.left(hash);
    QString out;
    out.reserve(url.size() + params.size() + 2);
    out.append(address);
    // A bare host takes its query as it is ("http://a.com?utm_..."; the browser asks for "/"): a
    // "/" added here could not be told from one that was there, and removal must give back the
    // address as it stood.
    out += address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    out += params;
    if (hash >= 0) {
        out.append(url.mid(hash));
    }
    return out;
}

}  // namespace

QString AddAnalytics(const QString& sURL, const QString& Term, const QString& Content, const QString& Name)
{
    VBW_PROC("modGoogle", "AddAnalytics", VBW_ARG(sURL), VBW_ARG(Term), VBW_ARG(Content), VBW_ARG(Name));
    return tagged(sURL, parameters(Term, Content, Name));
}

QString NoGATrackLink(const QString& Link)
{
    VBW_PROC("modGoogle", "NoGATrackLink", VBW_ARG(Link));
    if (!QStringView(Link).contains(u"utm_")) {
        return Link;
    }
    const qsizetype hash = Link.indexOf(QLatin1Char('#'));
    const QStringView address = hash < 0 ? QStringView(Link) : QStringView(Link).left(hash);
    const QStringView fragment = hash < 0 ? QStringView() : QStringView(Link).mid(hash);
    const qsizetype q = address.indexOf(QLatin1Char('?'));
    if (q < 0) {
        return Link;
    }
    const QStringView base = address.left(q);
    const QStringView query = address.mid(q + 1);
    // The pieces that are not ours are kept in their order, joined by "&" behind one "?".
    QString out;
    out.reserve(Link.size());
    out.append(base);
    bool dropped = false;
    bool anyKept = false;
    for (qsizetype from = 0; from <= query.size();) {
        qsizetype amp = query.indexOf(QLatin1Char('&'), from);
        if (amp < 0) {
            amp = query.size();
        }
        const QStringView piece = query.mid(from, amp - from);
        if (isAnalyticsPiece(piece)) {
            dropped = true;
        } else {
            out.append(anyKept ? QLatin1Char('&') : QLatin1Char('?'));
            out.append(piece);
            anyKept = true;
        }
        from = amp + 1;
    }
    if (!dropped) {
        // Nothing of ours: the address stays exactly as it was, a bare "?" included.
        return Link;
    }
    out.append(fragment);
    return out;
}

QString InsertGALinks(const QString& HTML, const QString& Term, const QString& Content, const QString& Name)
{
    VBW_PROC("modGoogle", "InsertGALinks", VBW_ARG(Term), VBW_ARG(Content), VBW_ARG(Name));
    const modRavenmark::TrackedAddress tracked;
    const QString params = parameters(Term, Content, Name);
    return LinkScan::rewriteLinks(
        HTML,
        [&](const QString& link) {
            // A tracked address leads through the tracking script: its target is what counts,
            // and tagging the script's own address would break its tail.
            if (tracked.matches(link)) {
                return link;
            }
            // The parameters join the address the browser follows (the attribute's references
            // decoded), which goes back as the editor writes it: "?x=1&amp;y=2&amp;utm_source=...".
            return LinkScan::attributeText(tagged(LinkScan::decodeReferences(link), params));
        },
        false);
}

QString RemoveGATrackLinks(const QString& HTML)
{
    VBW_PROC("modGoogle", "RemoveGATrackLinks");
    return LinkScan::rewriteLinks(
        HTML,
        [](const QString& link) {
            const QString address = LinkScan::decodeReferences(link);
            const QString cleaned = NoGATrackLink(address);
            // A link without our parameters stays exactly as it was written.
            return cleaned == address ? link : LinkScan::attributeText(cleaned);
        },
        true);
}

bool GetGAMailingCode(const QString& HTML)
{
    VBW_PROC("modGoogle", "GetGAMailingCode");
    return LinkScan::containsCI(HTML, QLatin1StringView("utm_campaign="));
}

}  // namespace modGoogle
