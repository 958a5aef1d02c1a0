// Decoding of HTML character references (&amp;, &#64;, &#x40; and the few named ones addresses
// meet) in text taken from a web page, the clipboard or a link.
#pragma once

#include <QString>
#include <QStringView>

namespace CharacterReferences {

// `text` with &lt; &gt; &amp; &quot; &apos; &nbsp; and decimal or hexadecimal references replaced
// by their characters; &nbsp; becomes `nbsp`. A number out of the Unicode range, zero or a
// surrogate becomes U+FFFD; anything else that is not a reference stays as it is.
QString decode(QStringView text, QChar nbsp);

}  // namespace CharacterReferences
