#pragma once

// The program's HTTP request: a form-encoded POST whose answer is waited for in a bounded local
// event loop, so windows keep repainting and timers keep running. TLS certificates are verified;
// only http and https addresses are asked. One request at a time: a request started while another
// one waits (from an event handler) is refused.

#include <QString>

namespace Module1 {

struct UrlResponse
{
    enum Kind { Body, TransferError, TimedOut, Refused };
    Kind kind = TransferError;
    int status = 0;  // the HTTP status, 0 when there was no answer
    QString body;    // the answer's body (for any status), decoded by its charset or as UTF-8
};

// Posts Query (already form-encoded, may be empty) to URL and waits at most Timeout seconds
// (1 to 300).
UrlResponse PostForm(const QString& URL, const QString& Query, int Timeout);

// The answer's body (also of an error status), "" when the transfer failed or was refused, or
// "Timeout" when no answer came within Timeout seconds. Nothing is shown to the user.
QString GetUrlResponse(const QString& URL, const QString& Query, int Timeout, bool NoErrors = true);

}  // namespace Module1

namespace Release2 {

// A short link to the tracking service's home page from the URL-shortening service; the fallback
// link when the service gives no answer that is exactly one link beginning with the link base.
// The four values are settings of section "Tracking": HomePage, ShortLinkEndpoint, ShortLinkBase,
// ShortLinkFallback.
QString GetTinyUrlForRavenmark();

}  // namespace Release2
