/*
 * Turns the text report of the spam scorer into a list of rules and a total. reportPart() cuts the
 * report out of the scorer's output and gives it CR LF line ends, which ParseSpamResult() relies
 * on when it splits the lines. The parser takes a line that starts with a number as a new rule and
 * joins other lines to the rule before, then applies the overrides to the points and adds them up.
 */
#include "SpamReport.h"

#include <QStringList>

#include <cmath>

#include "ErrorTrap.h"

namespace SpamReport {

namespace {

// The decimal number at the start of the word ("." as separator); 0 when there is none.
double leadingValue(const QString& word)
{
    qsizetype i = 0;
    if (i < word.size() && (word[i] == QLatin1Char('-') || word[i] == QLatin1Char('+'))) {
        ++i;
    }
    const qsizetype digitsFrom = i;
    bool dot = false;
    while (i < word.size()
        && ((word[i].isDigit() && word[i].unicode() < 128) || (word[i] == QLatin1Char('.') && !dot))) {
        dot = dot || word[i] == QLatin1Char('.');
        ++i;
    }
    bool ok = false;
    const double v = word.left(i).toDouble(&ok);
    return (ok && i > digitsFrom) ? v : 0.0;
}

}  // namespace

QString reportPart(const QString& scorerOutput)
{
    const qsizetype at =
        scorerOutput.lastIndexOf(QLatin1String("Content analysis details"), -1, Qt::CaseInsensitive);
    if (at < 0) {
        return QString();
    }
    QString part = scorerOutput.mid(at);
    // Line ends are first brought to LF and then to CR LF, so that an existing CR LF does not end
    // up with two CRs.
    part.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    part.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return part;
}

float ParseSpamResult(const QString& sResults, const QString& customRules, QList<SpamRule>* rules)
{
    VBW_PROC("SpamReport", "ParseSpamResult", VBW_ARG(sResults), VBW_ARG(customRules));
    rules->clear();
    double total = 0;
    QString text = sResults;
    const qsizetype firstBreak = text.indexOf(QLatin1String("\r\n"));
    if (firstBreak >= 0) {
        // The first line is the report's heading and holds no rule.
        text = text.mid(firstBreak + 2);
    }
    // The leading bar gives the first entry the same start as the others, so the key "|NAME:"
    // finds whole rule names only and not the tail of a longer one.
    const QString overrides = QLatin1Char('|') + customRules;
    for (const QString& raw : text.split(QLatin1String("\r\n"))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        bool ruleLine = false;
        QString first;
        if (space >= 0) {
            first = line.left(space);
            // leadingValue() also answers 0 for a word that is no number, so zero points count
            // only in the exact spellings "0.0" and "-0.0".
            ruleLine =
                leadingValue(first) != 0.0 || first == QLatin1String("0.0") || first == QLatin1String("-0.0");
        }
        if (!ruleLine) {
            // Lines before the first rule, such as column titles, have no rule to join and are
            // dropped.
            if (!rules->isEmpty()) {
                SpamRule& last = rules->last();
                last.Description += (last.Description.isEmpty() ? QString() : QStringLiteral(" ")) + line;
            }
            continue;
        }
        double points = leadingValue(first);
        QString rest = line.mid(space + 1).trimmed();
        SpamRule rule;
        if (rest.contains(QLatin1Char(' '))) {
            const qsizetype s2 = rest.indexOf(QLatin1Char(' '));
            rule.RuleName = rest.left(s2).trimmed();
            rest = rest.mid(s2 + 1).trimmed();
        } else {
            // A rule printed without a description: its name is all there is.
            rule.RuleName = rest;
            rest.clear();
        }
        if (!rule.RuleName.isEmpty()) {
            const QString key = QLatin1Char('|') + rule.RuleName.toUpper() + QLatin1Char(':');
            const qsizetype at = overrides.indexOf(key);
            if (at >= 0) {
                const qsizetype from = at + key.size();
                const qsizetype to = overrides.indexOf(QLatin1Char('|'), from);
                // An entry without a closing bar runs to the end of the text; one that is no
                // number counts as 0.
                points = overrides.mid(from, to < 0 ? -1 : to - from).toDouble();
            }
        }
        if (rest.contains(QLatin1Char(' '))) {
            const qsizetype s3 = rest.indexOf(QLatin1Char(' '));
            const QString candidate = rest.left(s3).trimmed();
            const QString description = rest.mid(s3 + 1).trimmed();
            // For "1.3 SOME_RULE BODY: Has a table" the area is "BODY" and the description "Has a
            // table". Without a colon the first word stays in the description.
            if (candidate.contains(QLatin1Char(':'))) {
                rule.Area = QString(candidate).remove(QLatin1Char(':'));
                rule.Description = description;
            } else {
                rule.Description = candidate + QLatin1Char(' ') + description;
            }
        } else {
            rule.Description = rest;
        }
        rule.Points = float(points);
        total += points;
        rules->append(rule);
    }
    // A total of 2.25 becomes 22.5, rounds to 22 and is returned as 2.2.
    return float(std::nearbyint(total * 10.0) / 10.0);
}

}  // namespace SpamReport
