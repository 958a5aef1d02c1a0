#pragma once

// Text operations on links, sizes, addresses in free text and marked blocks of HTML templates.

#include <QString>

namespace Release2 {

// Percent-encodes the UTF-8 bytes of the text; only A-Z, a-z and 0-9 pass, a blank is "%20".
QString URLEncode(const QString& Text);

// N1 x N2 bytes as a short size text: "1024 bytes", "1.5 K", "28.61 M" (the locale's decimal
// separator, no group separators, at most two decimals). A product out of range gives "0 bytes".
QString CalcTotalSize(qint64 N1, qint64 N2);

// The e-mail addresses standing in a text, lower case, each once, joined by "|", leaving out those
// that match one of the "|"-separated Like patterns of ExcludePatterns and those of the message-id
// headers (Message-ID, References, In-Reply-To).
QString ExtractAddresses(const QString& sTesto, const QString& ExcludePatterns);

// The text strictly between the first StartTag and the first EndTag after it (case ignored).
QString HTMLExtractBlock(const QString& HTML, const QString& StartTag, const QString& EndTag);
// HTML with the first FindTag (case ignored) replaced by ReplaceBlock.
QString HTMLReplaceTag(const QString& HTML, const QString& FindTag, const QString& ReplaceBlock);
// HTML with the block between the first StartTag and the EndTag after it replaced by ReplaceTag;
// the two tags stay.
QString HTMLRemoveBlock(
    const QString& HTML, const QString& StartTag, const QString& EndTag, const QString& ReplaceTag);

// The multipart check every composed message passes: the empty answer keeps the message unchanged.
QString FixMultipart(const QString& sBody);

}  // namespace Release2
