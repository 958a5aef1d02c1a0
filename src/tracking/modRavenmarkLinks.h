#pragma once

// The link rewriter of the tracking: how a message's HTML is made trackable and plain again, and
// how the mailing code is read back out of it.
//
// A tracked link is the address of the user's own tracking script (setting Ravenmark\TollimarUrl)
// followed by "?hop=" CODE "/r/[emailencoded]/l/" and the link's address in URL-safe Base64 of its
// UTF-8 bytes without "=" padding. The open-tracking image is
//   <img src="SCRIPT?hop=CODE/r/[emailencoded]" border="0">
// right before the closing body tag. "[emailencoded]" stays in the message: each merge replaces it
// with the recipient's address encoded the same way (Module1::EncodeForTracking).
//
// A link is an absolute http or https address in an href attribute, unquoted or in double quotes
// (FindUrlStart/FindUrlEnd); links before the first "body" are never touched and one pass visits at
// most 100 links. The text is worked on as it stands: nothing is parsed and re-serialised, so every
// character outside the rewritten addresses stays as it was.
//
// A link's target is the address the browser follows: the attribute's text with its character
// references decoded. A link whose target the removal could not give back (one holding "<", a
// quote, a blank or a NUL) is not tracked. Removal writes the target back as the editor writes an
// attribute ("&" as "&amp;"), so a message the editor wrote comes back byte for byte; with
// ReplaceText, a link text that left out "http://" shows the tracked address without its scheme
// and gets its own text back. A message holds at most one open-tracking image: insertion and
// removal take away every one of ours, whatever its code.
//
// Positions of FindUrlStart/FindUrlEnd count from 1; 0 means nothing was found.

#include <QString>
#include <QStringView>

#include "LinkScan.h"

class MailMessage;

namespace modRavenmark {

// Setting Ravenmark\TollimarUrl as stored.
QString GetTollimarUrl();
// "" (php), "asp", "aspx", "pl" or "py", from Ravenmark\TollimarExtension.
QString GetTollimarExtension();
// ".php?hop=" for a php script, else "?hop=".
QString GetTplTrackFootPrintNew();

// The older form of tracked links that pointed at the tracking service's own host: only
// recognised and removed, never written. The site address is Tracking\HomePage.
QString ServiceSiteAddress();
QString HostedTrackerPrefix();

int FindUrlStart(const QString& HTML, int StartingPos);
int FindUrlEnd(const QString& HTML, int StartingPos);

// The tracked link for Link, or Link itself when it is tracked already. A link of 256 characters
// or more is announced with message 156 of the second table and tracked all the same.
QString TrackLink(const QString& MailingCode, const QString& Link);
QString TrackImage(const QString& MailingCode);
QString TrackImageOldUrl(const QString& MailingCode);

QString InsertTrackLinks(const QString& HTML, const QString& MailingCode, bool ReplaceText);
// The image goes right before the closing body tag (letter case ignored); a document without one
// gets it at its end.
QString InsertTrackImage(const QString& HTML, const QString& MailingCode);
QString RemoveTrackLinks(const QString& HTML);
// The target of one tracked link, written as the editor writes an attribute; Link itself when it
// is no tracked link or its tail does not decode to an address.
QString NoTrackLink(const QString& Link);
QString RemoveTrackImage(const QString& HTML);

// The code between the first tracked-address mark and the next "/r/[emailencoded]"; "" when none.
QString GetRavenmarkMailingCode(const QString& HTML);
// The code behind the first script mark (".php?hop=", ".php?bye=", then the same with the set
// extension) that is made of letters and digits only; "" when none is.
QString GetTollimarCode(const QString& HTML);
// The mailing code of a composed message: only an HTML body counts. "" when it carries none.
QString GetMessageMailingCode(const MailMessage& oMsg);

// What may go into a message: a mailing code is letters and digits only; the script address is
// an http or https address with a host and without blanks, quotes, "<", ">" or control characters.
bool IsValidMailingCode(const QString& code);
bool IsValidTollimarUrl(const QString& url);

// Tells tracked addresses (of the script or of the service's tracker) apart, with the settings
// read once when it is made.
class TrackedAddress
{
public:
    TrackedAddress();
    bool matches(QStringView link) const;

private:
    LinkScan::FoldedNeedle m_footprint;
    LinkScan::FoldedNeedle m_hostedPrefix;
};

}  // namespace modRavenmark
