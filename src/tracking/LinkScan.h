#pragma once

// The one scanner behind the link rewriting of tracking and analytics tagging. Positions here count
// from 0 and -1 means "not found". Letter case is ignored for ASCII letters only, comparing the
// text in place: no lower-cased copy is made, so positions never shift in non-ASCII text.
// These are inner helpers that run for every position of a message: they carry no trap hooks;
// their callers do.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>

namespace LinkScan {

// At most this many links are visited by one pass.
inline constexpr int MaxLinks = 100;

// First position of `needle` (ASCII letters compared without regard to case) at or after `from`.
qsizetype findCI(QStringView text, QLatin1StringView needle, qsizetype from = 0);
// The same for a needle of any characters, compared exactly.
qsizetype find(QStringView text, QStringView needle, qsizetype from = 0);
bool containsCI(QStringView text, QLatin1StringView needle);
// Needle of any characters, compared by Qt's case folding (same length, so positions hold); an
// ASCII needle takes the fast ASCII search.
qsizetype indexFolded(QStringView text, QStringView needle, qsizetype from = 0);
bool containsFolded(QStringView text, QStringView needle);

// A needle searched in many texts: its ASCII form made once.
class FoldedNeedle
{
public:
    explicit FoldedNeedle(const QString& needle = QString());
    qsizetype indexIn(QStringView text, qsizetype from = 0) const;
    bool isEmpty() const { return m_text.isEmpty(); }
    const QString& text() const { return m_text; }

private:
    QString m_text;
    QByteArray m_latin1;  // empty unless the needle is ASCII
};

// The first character of the next link address at or after `from`: the "http" behind the earliest
// of href=, href= , href = , href = (each optionally followed by a double quote) and then http://
// or https://.
qsizetype urlStart(QStringView text, qsizetype from);
// The character that ends the address starting at or after `from`: the first blank, ">" or double
// quote behind the next "http".
qsizetype urlEnd(QStringView text, qsizetype from);
// Where a pass starts: the first "body" in any case, else 0.
qsizetype passStart(QStringView text);

// Calls `visit(start, end)` for each link of one pass over the unchanged text (end exclusive).
void forEachLink(QStringView text, const std::function<void(qsizetype, qsizetype)>& visit);

// Rewrites the links of one pass: `rewrite` answers each link's new address (the link itself
// leaves it). Each is replaced where it was found, compared exactly, so an address that begins
// another one never eats into the longer one. With `linkTexts`, a link text that is exactly a
// rewritten address (">" ADDRESS "</") follows it.
QString rewriteLinks(
    const QString& text, const std::function<QString(const QString&)>& rewrite, bool linkTexts);

// The address a browser follows for an attribute's text: its character references decoded. Numeric
// references and the named ones an address meets (amp, lt, gt, quot, apos, nbsp) are decoded; a
// reference that names nothing, or has no ";", stays as written, as the browser keeps it. A
// reference to NUL, a surrogate or beyond U+10FFFF gives U+FFFD.
QString decodeReferences(QStringView value);
// An address written into a double-quoted attribute as the editor writes it: "&" as "&amp;",
// U+00A0 as "&nbsp;", a double quote as "&quot;". The text of a link is written the same way for
// every address a link may hold (it holds no "<" or ">").
QString attributeText(QStringView address);

// Replaces every ">" KEY "</" whose KEY is in `map` by ">" VALUE "</", in one pass. KEYs hold no
// "<"; callers handle those themselves.
QString replaceLinkTexts(const QString& text, const QHash<QString, QString>& map);

}  // namespace LinkScan
