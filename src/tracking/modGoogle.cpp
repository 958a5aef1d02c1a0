#include "modGoogle.h"

#include "ErrorTrap.h"
#include "Release2Text.h"

#include "LinkScan.h"
#include "modRavenmarkLinks.h"

namespace modGoogle {

namespace {

const char* const kParameters[] = {"utm_source=", "utm_medium=", "utm_term=", "utm_content=", "utm_campaign="};

bool isAnalyticsPiece(QStringView piece)
{
    for (const char* p : kParameters) {
        if (piece.contains(QLatin1StringView(p), Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString TrimSpaces(const QString& s)
{
    VBW_PROC("modGoogle", "TrimSpaces");
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b) == u' ') {
        ++b;
    }
    while (e > b && s.at(e - 1) == u' ') {
        --e;
    }
    return s.mid(b, e - b);
}

QString AddAnalytics(const QString& sURL, const QString& Term, const QString& Content, const QString& Name)
{
    VBW_PROC("modGoogle", "AddAnalytics", VBW_ARG(sURL), VBW_ARG(Term), VBW_ARG(Content), VBW_ARG(Name));
    // The parameters belong to the query, which ends where a fragment begins.
    const qsizetype hash = sURL.indexOf(QLatin1Char('#'));
    QString address = hash < 0 ? sURL : sURL.left(hash);
    const QString fragment = hash < 0 ? QString() : sURL.mid(hash);
    if (address.size() < 9 || address.indexOf(QLatin1Char('/'), 8) < 0) {
        address += QLatin1Char('/');
    }
    address += address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    address += QStringLiteral("utm_source=") + Release2::URLEncode(QStringLiteral("Velmora"));
    address += QStringLiteral("&utm_medium=") + Release2::URLEncode(QStringLiteral("email"));
    const QString term = TrimSpaces(Term);
    if (!term.isEmpty()) {
        address += QStringLiteral("&utm_term=") + Release2::URLEncode(term);
    }
    const QString content = TrimSpaces(Content);
    if (!content.isEmpty()) {
        address += QStringLiteral("&utm_content=") + Release2::URLEncode(content);
    }
    address += QStringLiteral("&utm_campaign=") + Release2::URLEncode(TrimSpaces(Name));
    return address + fragment;
}

QString NoGATrackLink(const QString& Link)
{
    VBW_PROC("modGoogle", "NoGATrackLink", VBW_ARG(Link));
    const qsizetype hash = Link.indexOf(QLatin1Char('#'));
    const QStringView address = hash < 0 ? QStringView(Link) : QStringView(Link).left(hash);
    const QStringView fragment = hash < 0 ? QStringView() : QStringView(Link).mid(hash);
    const qsizetype q = address.indexOf(QLatin1Char('?'));
    if (q < 0) {
        return Link;
    }
    const QStringView base = address.left(q);
    const QStringView query = address.mid(q + 1);
    QStringList kept;
    bool dropped = false;
    for (const QStringView piece : query.split(QLatin1Char('&'))) {
        if (isAnalyticsPiece(piece)) {
            dropped = true;
        } else {
            kept.append(piece.toString());
        }
    }
    if (!dropped) {
        // Nothing of ours: the address stays exactly as it was, a bare "?" included.
        return Link;
    }
    QString out = base.toString();
    if (!kept.isEmpty()) {
        out += QLatin1Char('?') + kept.join(QLatin1Char('&'));
    }
    out += fragment;
    return out;
}

QString InsertGALinks(const QString& HTML, const QString& Term, const QString& Content, const QString& Name)
{
    VBW_PROC("modGoogle", "InsertGALinks", VBW_ARG(Term), VBW_ARG(Content), VBW_ARG(Name));
    const modRavenmark::TrackedAddress tracked;
    return LinkScan::rewriteLinks(
        HTML,
        [&](const QString& link) {
            // A tracked address leads through the tracking script: its target is what counts,
            // and tagging the script's own address would break its tail.
            return tracked.matches(link) ? link : AddAnalytics(link, Term, Content, Name);
        },
        false);
}

QString RemoveGATrackLinks(const QString& HTML)
{
    VBW_PROC("modGoogle", "RemoveGATrackLinks");
    return LinkScan::rewriteLinks(HTML, [](const QString& link) { return NoGATrackLink(link); }, true);
}

bool GetGAMailingCode(const QString& HTML)
{
    VBW_PROC("modGoogle", "GetGAMailingCode");
    return LinkScan::containsCI(HTML, QLatin1StringView("utm_campaign="));
}

}  // namespace modGoogle
