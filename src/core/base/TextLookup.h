#pragma once

// The one lookup of numbered interface texts with arguments. Areas keep their text ids as named
// constants in their own *Texts.h; the lookup is this one. It needs no window: the run and the
// queue word their reports with it as the pages do (the pages' "not available yet" box is in
// Texts.h, above).

#include <QString>

namespace Texts {

// The program's one "this function is not available yet" text (shellaux.tsv).
inline constexpr int NotAvailable = 64120;

// Text id `id` of the current language, with "%1" replaced by `arg1` and "%2" by `arg2` when they
// are given (a null QString is "not given"). Both are replaced in one pass, so a "%2" inside the
// first argument (a file name, a server's answer) stays as it is.
QString text(int id, const QString& arg1 = QString(), const QString& arg2 = QString());

// A text that counts something: `oneId` when `count` is 1, `manyId` otherwise, with "%1" replaced
// by the count and "%2" by `arg2`.
QString count(int manyId, int oneId, qint64 count, const QString& arg2 = QString());

// "%1" and "%2" of `pattern` replaced in one pass (what text() does after the lookup).
QString substitute(const QString& pattern, const QString& arg1, const QString& arg2 = QString());

}  // namespace Texts
