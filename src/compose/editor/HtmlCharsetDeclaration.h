#pragma once

// The charset a page declares for itself in a <meta> tag, read and written as text. The editor
// reports a document's charset as declared (the browser's own names are canonical forms such as
// "UTF-8" or "ISO-8859-2", which would break exact comparisons with the names the user chose).

#include <QByteArray>
#include <QString>

namespace HtmlCharsetDeclaration {

// The value of the first <meta charset=...> or <meta http-equiv="Content-Type" content="...;
// charset=..."> of the text, as written; empty when there is none.
QString declared(const QString& html);
// The same for raw bytes in an unknown ASCII-compatible charset.
QString declared(const QByteArray& html);

// The text with its first declaration's value replaced by `charset`; when it declares nothing, a
// <meta http-equiv="Content-Type"> tag is put at the start of its head (or of the page).
QString withCharset(const QString& html, const QString& charset);

}  // namespace HtmlCharsetDeclaration
