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

// The same rule while a person types into the box, key by key: the box splits only once the text
// can no longer grow into a host of its own, so that the keys after the split belong in the
// port box:
//   - the port text is one or more digits and nothing else ("h.test:5", "[::1]:2");
//   - the host is no beginning of a bare IPv6 address ("2001:0" and "fe80:1" wait: the next keys
//     may be "db8::1"; a host name ends in a label that is not only hex digits, or holds a dot).
// A text that never splits while typed ("a:b:c", "abcd:25") is still split by `split` where the
// stored server is read.
std::optional<HostAndPortText> splitTyped(const QString& text);

}  // namespace ServerAddress
