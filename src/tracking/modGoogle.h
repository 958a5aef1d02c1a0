#pragma once

// Google Analytics campaign tags on the links of a message: utm_source, utm_medium, utm_term,
// utm_content and utm_campaign appended to each link's query (before a "#" fragment), removed
// again, and the check whether a text carries them. Links are those of the tracking's link finder;
// tracked links (addresses of the tracking script or the service's tracker) are never tagged, the
// script leads the reader on to the plain address.
//
// The composer's command (InsertGATracking) asks frmInsertGoogle, then rewrites the editor's
// document: it always removes the tags before it adds new ones.

#include <QString>

namespace modGoogle {

QString InsertGALinks(const QString& HTML, const QString& Term, const QString& Content, const QString& Name);
// Links are tagged and cleaned as the addresses the browser follows (their character references
// decoded) and written back as the editor writes an attribute ("&" as "&amp;").
//
// The one address sURL, tagged (a bare host gets no "/": removal gives back what was there); values are
// trimmed of spaces and percent-encoded as UTF-8.
QString AddAnalytics(const QString& sURL, const QString& Term, const QString& Content, const QString& Name);
QString RemoveGATrackLinks(const QString& HTML);
// The one address without the five parameters (exact letter case), its other query parameters in
// their order; an address without them comes back unchanged.
QString NoGATrackLink(const QString& Link);
// The campaign values are trimmed of the space character only (tabs and line ends stay).
QString TrimSpaces(const QString& s);
// True when the text holds "utm_campaign=" in any letter case.
bool GetGAMailingCode(const QString& HTML);

}  // namespace modGoogle
