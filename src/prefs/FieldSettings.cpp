/*
 * Checks the fifteen field names and stores names, default values and two subjects. check only
 * reports what it refuses and writes nothing, while the save functions do not call it, so a caller
 * must run it first for its findings to count. Lists go by position from 0, and a missing item
 * counts as empty text. Each save cuts its texts to a length limit and updates the table's first
 * row, passing the texts as bound values.
 */
#include "FieldSettings.h"

#include <QLocale>

#include <cmath>

#include "Database.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "Module1Text.h"

namespace FieldSettings {

namespace {

// The columns of `fieldnames` in field order.
const char* const kNameColumns[15] = {"email", "name", "info1", "info2", "info3", "info4", "info5", "info6",
    "info7", "info8", "info9", "info10", "info11", "info12", "info13"};

// A name that leaves nothing between the two marks has no tag; the empty result lets check pass
// over it.
QString tagOf(const QString& name)
{
    const QString tag = Module1::CreaMarcatore(name);
    return tag == QLatin1String("##") ? QString() : tag;
}

}  // namespace

// Reads the longest number at the start and ignores the rest: "12abc" gives 12, ".5" gives 0.5,
// "1e" gives 1. The decimal sign is a point whatever the locale, and only ASCII digits count.
double leadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+'))) {
        ++end;
    }
    const int digitsStart = end;
    while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128) {
        ++end;
    }
    if (end < t.size() && t[end] == QLatin1Char('.')) {
        ++end;
        while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128) {
            ++end;
        }
    }
    // No digit was found, only a sign, a point or both at most, as in "-.".
    if (end == digitsStart || (end == digitsStart + 1 && t[digitsStart] == QLatin1Char('.'))) {
        return 0.0;
    }
    // An exponent counts only when digits follow it.
    if (end < t.size() && (t[end] == QLatin1Char('e') || t[end] == QLatin1Char('E'))) {
        int e = end + 1;
        if (e < t.size() && (t[e] == QLatin1Char('-') || t[e] == QLatin1Char('+'))) {
            ++e;
        }
        const int expDigits = e;
        while (e < t.size() && t[e].isDigit() && t[e].unicode() < 128) {
            ++e;
        }
        if (e > expDigits) {
            end = e;
        }
    }
    bool ok = false;
    const double v = t.left(end).toDouble(&ok);
    return ok ? v : 0.0;
}

// A name is numeric when the whole text is a number and leadingNumber reads the same value from
// it. "12" qualifies; "12abc" fails the first test. With a decimal comma "1,5" is 1.5 as a whole
// but 1 as a leading number, so it is allowed.
bool isNumericName(const QString& name)
{
    const QString t = name.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    bool ok = false;
    double whole = QLocale().toDouble(t, &ok);
    if (!ok) {
        whole = QLocale::c().toDouble(t, &ok);
    }
    return ok && std::isfinite(whole) && whole == leadingNumber(t);
}

// The tags a field name may not produce: #1# to #15# and four texts from the message table, where
// an empty text adds nothing.
QStringList builtInTags()
{
    QStringList tags;
    for (int n = 1; n <= 15; ++n) {
        tags << QStringLiteral("#%1#").arg(n);
    }
    for (int m : {52, 53, 54, 101}) {
        const QString t = Module1::Messaggio(m).trimmed();
        if (!t.isEmpty()) {
            tags << t;
        }
    }
    return tags;
}

// The three tests are independent, so one field can appear in several lists of the result. All
// indexes are 0-based.
Refusal check(const QStringList& input)
{
    VBW_PROC("FieldSettings", "check");
    QStringList names;
    for (int k = 0; k < 15; ++k) {
        names << (k < input.size() ? input[k].trimmed() : QString());
    }
    Refusal r;
    for (int i = 0; i < 15; ++i) {
        // Starting j after i reports each pair once, lower index first: the same name in fields 0,
        // 1 and 4 gives {0,1}, {0,4} and {1,4}. Empty names never clash.
        for (int j = i + 1; j < 15; ++j) {
            if (!names[i].isEmpty() && names[i].toLower() == names[j].toLower()) {
                r.duplicates.append({i, j});
            }
        }
    }
    for (int k = 0; k < 15; ++k) {
        if (isNumericName(names[k])) {
            r.numbers.append(k);
        }
    }
    const QStringList builtIn = builtInTags();
    for (int i = 0; i < 15; ++i) {
        const QString tag = tagOf(names[i]);
        if (tag.isEmpty()) {
            continue;
        }
        // Field 0 is the email column and may keep #email#; in any other field that tag is taken.
        bool taken = builtIn.contains(tag, Qt::CaseInsensitive)
            || (i != 0 && tag.compare(QLatin1String("#email#"), Qt::CaseInsensitive) == 0);
        // The test works both ways, so both fields of a clashing pair are listed.
        for (int j = 0; j < 15 && !taken; ++j) {
            // Equal names are already refused as duplicates; this catches names that differ yet
            // give the same tag ("Città" and "Citta", "a b" and "a_b").
            taken = j != i && names[i].toLower() != names[j].toLower() && tag == tagOf(names[j]);
        }
        if (taken) {
            r.takenTags.append(i);
        }
    }
    return r;
}

void saveNames(vdb::Database& listDb, const QStringList& names)
{
    VBW_PROC("FieldSettings", "saveNames");
    QString sql = QStringLiteral("UPDATE fieldnames SET ");
    std::vector<QVariant> values;
    // Placeholders and values are added in the same turn, which keeps their order equal. All
    // fifteen columns are written, so a shorter list blanks the remaining names.
    for (int k = 0; k < 15; ++k) {
        sql += QLatin1String(kNameColumns[k]) + QStringLiteral(" = ?")
            + (k < 14 ? QStringLiteral(", ") : QString());
        values.emplace_back((k < names.size() ? names[k].trimmed() : QString()).left(NameLength));
    }
    // The subquery limits the update to the row with the lowest rowid; in an empty table it yields
    // NULL and no row matches.
    sql += QStringLiteral(" WHERE rowid = (SELECT rowid FROM fieldnames ORDER BY rowid LIMIT 1)");
    listDb.execOneRow(sql, values);
}

void saveValues(vdb::Database& helperDb, const QStringList& input)
{
    VBW_PROC("FieldSettings", "saveValues");
    QString sql = QStringLiteral("UPDATE advancedsettings SET ");
    std::vector<QVariant> values;
    for (int k = 0; k < 15; ++k) {
        // The columns count from 1 and the list from 0: input[0] goes to defval1, input[14] to
        // defval15.
        sql += QStringLiteral("defval%1 = ?").arg(k + 1) + (k < 14 ? QStringLiteral(", ") : QString());
        values.emplace_back((k < input.size() ? input[k].trimmed() : QString()).left(ValueLength));
    }
    sql += QStringLiteral(" WHERE rowid = (SELECT rowid FROM advancedsettings ORDER BY rowid LIMIT 1)");
    helperDb.execOneRow(sql, values);
}

void saveSubject(vdb::Database& helperDb, int index, const QString& text)
{
    VBW_PROC("FieldSettings", "saveSubject");
    // Index 0 selects the subscribe subject and every other value the unsubscribe one. Unlike
    // names and default values, the text is not trimmed.
    const QString sql = index == 0 ? QStringLiteral("UPDATE advancedsettings SET subscribesubj = ?")
                                   : QStringLiteral("UPDATE advancedsettings SET unsubscribesubj = ?");
    helperDb.execOneRow(
        sql + QStringLiteral(" WHERE rowid = (SELECT rowid FROM advancedsettings ORDER BY rowid LIMIT 1)"),
        {QVariant(text.left(ValueLength))});
}

}  // namespace FieldSettings
