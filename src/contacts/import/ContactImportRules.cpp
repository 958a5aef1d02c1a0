/*
 * Turns the texts that steer a contact import into typed values and prepares the contact values it
 * brings in. Mode codes, column numbers and the add-options test go through numericValue, so they
 * share one reading of numbers. mappableFields is the common base of both pattern functions:
 * parsePattern accepts just its names, and buildPattern pairs positions with names by index. The
 * functions keep no state between calls apart from that constant list.
 */
#include "ContactImportRules.h"

#include <QLocale>

#include "ControlChars.h"
#include "ErrorTrap.h"
#include "Module1Text.h"
#include "SnapshotValues.h"

namespace ContactImport {

// The comparison is on the number, not the text, so "1abc" still selects Add, while "3" or an
// empty text ends as Unknown.
Mode modeOf(const QString& code)
{
    VBW_PROC("ContactImport", "modeOf");
    const double v = numericValue(code);
    if (v == 1)
        return Mode::Add;
    if (v == 2)
        return Mode::Remove;
    if (v == 4)
        return Mode::Deactivate;
    return Mode::Unknown;
}

bool showsAddOptions(const QString& code)
{
    // Wider than Mode::Add: "0" or a text without a number counts as 0 and shows the options,
    // although modeOf gives Unknown for it.
    VBW_PROC("ContactImport", "showsAddOptions");
    return numericValue(code) < 2;
}

const QStringList& mappableFields()
{
    // Built once, on the first call. The order is part of the contract with buildPattern: index 0
    // is name, 1 email, 2 to 14 info1 to info13, 15 subscrdate, 16 notes, 17 active.
    static const QStringList fields = [] {
        QStringList f{QStringLiteral("name"), QStringLiteral("email")};
        for (int i = 1; i <= 13; ++i) {
            f << QStringLiteral("info%1").arg(i);
        }
        f << QStringLiteral("subscrdate") << QStringLiteral("notes") << QStringLiteral("active");
        return f;
    }();
    return fields;
}

Mapping parsePattern(const QString& pattern)
{
    VBW_PROC("ContactImport", "parsePattern");
    Mapping m;
    const QStringList parts = pattern.split(QLatin1Char(';'));
    for (const QString& part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0) {
            continue;
        }
        const QString name = part.left(eq).trimmed().toLower();
        const double col = numericValue(part.mid(eq + 1));
        // The upper bound also keeps the conversion to int below in range.
        if (!mappableFields().contains(name) || col < 1 || col > 1e6) {
            continue;
        }
        const int column = int(col);
        m.entries.push_back({name, column});
        if (name == QLatin1String("email")) {
            m.emailColumn = column;
        } else if (name == QLatin1String("subscrdate")) {
            m.dateColumn = column;
        } else if (name == QLatin1String("notes")) {
            m.notesColumn = column;
        } else if (name == QLatin1String("active")) {
            m.activeColumn = column;
        }
    }
    return m;
}

QString buildPattern(const std::vector<int>& positions)
{
    VBW_PROC("ContactImport", "buildPattern");
    QString p;
    const QStringList& fields = mappableFields();
    // Positions beyond the field list are ignored. {2, 0, 3} gives ";name=2;info1=3" here, and the
    // leading ";" goes afterwards.
    for (size_t k = 0; k < positions.size() && k < size_t(fields.size()); ++k) {
        if (positions[k] >= 1) {
            p +=
                QLatin1Char(';') + fields.at(qsizetype(k)) + QLatin1Char('=') + QString::number(positions[k]);
        }
    }
    if (p.startsWith(QLatin1Char(';'))) {
        p.remove(0, 1);
    }
    return p;
}

double numericValue(const QString& text)
{
    return modSnapshot::leadingNumber(text);
}

QString withoutControls(const QString& text, bool multiLine)
{
    const auto isControl = [multiLine](char16_t u) {
        // A tab is a blank of the text: a list keeps it, and an export writes it back.
        if (u == '\t' || (multiLine && (u == '\r' || u == '\n')))
            return false;
        return u < 0x20 || u == 0x7F;
    };
    // The callback appends nothing, so a control character shortens the text; entryOf compares
    // lengths to notice that.
    return ControlChars::rewrite(text, isControl, [](QString&, char16_t) {});
}

QString cut255(const QString& text)
{
    return Module1::CutText(text, kFieldLength);
}

QString unescapeNotes(const QString& text)
{
    QString s = text;
    // entryOf calls this after withoutControls, so the line breaks restored here are not stripped
    // again.
    s.replace(QLatin1String("\\r"), QLatin1String("\r"));
    s.replace(QLatin1String("\\n"), QLatin1String("\n"));
    s.replace(QLatin1String("\\t"), QLatin1String("\t"));
    return s;
}

std::optional<QDateTime> parseDate(const QString& text)
{
    const QString t = cut255(text).trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    static const char* const forms[] = {
        "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm"};
    // Fixed forms come before the regional ones, so an exported date reads the same whatever the
    // system's locale. "2024-03-05 14:30" matches the first form; "2024-03-05" matches none of
    // them and becomes midnight of that day in the next step.
    for (const char* f : forms) {
        const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(f));
        if (d.isValid()) {
            return d;
        }
    }
    const QDate day = QDate::fromString(t, Qt::ISODate);
    if (day.isValid()) {
        return QDateTime(day, QTime(0, 0));
    }
    const QLocale locale = QLocale::system();
    for (QLocale::FormatType f : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime d = locale.toDateTime(t, f);
        if (d.isValid()) {
            return d;
        }
        const QDate dd = locale.toDate(t, f);
        if (dd.isValid()) {
            return QDateTime(dd, QTime(0, 0));
        }
    }
    return std::nullopt;
}

QString keyOf(const QString& address)
{
    return address.trimmed().toLower();
}

}  // namespace ContactImport
