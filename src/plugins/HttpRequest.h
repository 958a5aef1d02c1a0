#pragma once

// The program's HTTP request routine: one form-encoded POST through the request window
// (frmInternet), waited for without stopping the event loop, so windows keep repainting and timers
// keep running while the user's input waits for the answer. A caller that must not wait connects
// to frmInternet::finished itself.

#include <QString>

namespace Module1 {

// Posts Query (already form-encoded, may be empty) to URL and waits at most Timeout seconds
// (1 to 300). The answer as frmInternet::Response() gives it: the body of a 2xx answer, "Timeout",
// or on any failure "" (NoErrors) or "ALERT=<description> (<code>)". A request started while
// another one waits (from a timer or a socket's handler) is refused with the failure answer.
// Nothing is shown to the user.
QString GetUrlResponse(const QString& URL, const QString& Query, int Timeout, bool NoErrors = true);

}  // namespace Module1

namespace Release2 {

// A short link to the tracking service's home page from the URL-shortening service; the fallback
// link when the service gives no answer that is exactly one link beginning with the link base.
// The four values are settings of section "Tracking": HomePage, ShortLinkEndpoint, ShortLinkBase,
// ShortLinkFallback.
QString GetTinyUrlForRavenmark();

}  // namespace Release2
