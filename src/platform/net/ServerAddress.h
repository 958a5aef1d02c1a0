#pragma once

// The one rule for a server typed with its port in one box, as the send page, its connection
// test, the run, the profiles and the mailbox pages all read it:
//   "h.test:587"          -> host "h.test", port text "587"
//   "[2001:db8::1]:2525"  -> host "2001:db8::1" (brackets dropped), port text "2525"
//   "2001:db8::1", "::1"  -> no split: a bare IPv6 address holds colons of its own
//   "h.test:", ":25"      -> no split: a colon in first or last place splits nothing
//   "a:b:c"               -> host "a", port text "b:c" (the first colon splits)
//   "[2001:db8::1]"       -> no split
// The port text is handed back as typed; each caller reads it as a number by its own rule.

#include <QString>

#include <optional>

namespace ServerAddress {

struct HostAndPortText
{
    QString host;
    QString portText;
};

std::optional<HostAndPortText> split(const QString& text);

}  // namespace ServerAddress
