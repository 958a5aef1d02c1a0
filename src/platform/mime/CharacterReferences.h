// Decoding of HTML character references (&amp;, &#64;, &#x40; and the named ones addresses and
// message texts meet), one decoder for text taken from a web page, the clipboard, a link or an
// HTML body turned into plain text.
#pragma once

#include <QString>
#include <QStringView>

namespace CharacterReferences {

// Which named references are read: the markup's own (&lt; &gt; &amp; &quot; &apos; &nbsp;, as
// written), or for an HTML body turned into text those and the typographic ones (&hellip; &mdash;
// &euro; ...), in any case.
enum class Names { Markup, Text };

// `text` with the named references of `names` and decimal or hexadecimal references replaced by
// their characters; &nbsp; becomes `nbsp`. A number out of the Unicode range, zero or a
// surrogate becomes U+FFFD; anything else that is not a reference stays as it is.
QString decode(QStringView text, QChar nbsp, Names names = Names::Markup);

}  // namespace CharacterReferences
