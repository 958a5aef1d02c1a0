/*
 * Produces contact entries from a CSV file by running one record stream over it twice. prepare
 * checks the mapping, counts the records in time slices and then reopens the file with the
 * decoding the count has settled; next can deliver entries only after that, since it refuses while
 * the count is running. Each record is split into fields and passed to entryOf, which applies the
 * mapping and holds no state of its own.
 */
#include "CsvEntrySource.h"

#include "ContactNotes.h"
#include "ErrorTrap.h"
#include "Module1Text.h"

namespace ContactImport {

CsvEntrySource::CsvEntrySource(
    const QString& fileName, QChar separator, const QString& pattern, int firstLineFields, bool skipFirst)
    : m_file(fileName)
    , m_sep(separator)
    , m_mapping(parsePattern(pattern))
    , m_firstLineFields(firstLineFields)
    , m_skipFirst(skipFirst)
{
}

EntrySource::Step CsvEntrySource::prepare(QElapsedTimer& slice, int budgetMs)
{
    VBW_PROC("CsvEntrySource", "prepare");
    // The checks and the opening happen on the first call only; later calls go on counting where
    // the stream stands. The mapping is checked first, so a mapping error is reported without
    // opening the file.
    if (!m_checked) {
        m_checked = true;
        if (m_mapping.emailColumn < 1) {
            m_failure = Result::NoEmailColumn;
            return Step::Failed;
        }
        if (m_firstLineFields < m_mapping.emailColumn) {
            m_failure = Result::EmailBeyondLine;
            return Step::Failed;
        }
        if (!m_in.open(m_file, m_sep)) {
            m_error = m_in.errorString();
            m_failure = Result::Unreadable;
            return Step::Failed;
        }
        m_counting = true;
    }
    QString record;
    while (slice.elapsed() < budgetMs) {
        if (!m_in.next(&record)) {
            if (m_in.failed()) {
                m_error = m_in.errorString();
                m_failure = Result::Unreadable;
                return Step::Failed;
            }
            // The whole file has been decoded by now, so its validity is known. Passing an
            // explicit encoding keeps the second pass from starting as Auto again.
            const CsvRecordStream::Encoding enc =
                m_in.sawInvalidUtf8() ? CsvRecordStream::Encoding::Windows1252 : m_in.encoding();
            if (!m_in.open(m_file, m_sep, enc)) {
                m_error = m_in.errorString();
                m_failure = Result::Unreadable;
                return Step::Failed;
            }
            m_counting = false;
            // Five records with a header give a total of 4; an empty file stays at 0 instead of
            // going to -1.
            m_total = m_skipFirst && m_lines > 0 ? m_lines - 1 : m_lines;
            return Step::Done;
        }
        ++m_lines;
    }
    return Step::More;
}

Entry CsvEntrySource::entryOf(const QStringList& fields, const Mapping& m)
{
    Entry e;
    // A field's control characters (a NUL, a form feed, a line break of a quoted field) never
    // reach a contact; notes keep their line breaks.
    auto field = [&fields, &e, &m](int column) {
        // A line shorter than the mapping yields empty text for the missing columns instead of an
        // out-of-range access.
        if (column < 1 || column > fields.size())
            return QString();
        const QString& raw = fields.at(column - 1);
        const QString clean = withoutControls(raw, column == m.notesColumn && column != m.emailColumn);
        if (clean.size() != raw.size())
            e.cleaned = true;
        return clean;
    };
    // A quoted field keeps its blanks; an address has none at its ends to keep, and with them it
    // would be no valid address.
    e.address = Module1::TrimSpaces(field(m.emailColumn));
    e.email = cut255(keyOf(e.address));
    for (const MappingEntry& me : m.entries) {
        const QString raw = field(me.column);
        QVariant value;
        if (me.field == QLatin1String("subscrdate")) {
            // A text that is no date leaves the time of the run.
            const auto d = parseDate(raw);
            if (!d) {
                continue;
            }
            value = *d;
        } else if (me.field == QLatin1String("active")) {
            value = numericValue(raw) != 0 ? 1 : 0;
        } else if (me.field == QLatin1String("notes")) {
            const QString notes = me.column == m.emailColumn ? cut255(keyOf(raw)) : unescapeNotes(raw);
            e.values.emplace_back(me.field, notes);
            // The flag is derived from the very text stored, so the two agree. Notes skip the
            // 255-character cut unless they come from the e-mail column.
            e.values.emplace_back(QStringLiteral("hasnotes"), ContactNotes::haveText(notes) ? 1 : 0);
            continue;
        } else if (me.column == m.emailColumn) {
            value = cut255(keyOf(raw));
        } else if (me.column == m.notesColumn) {
            value = cut255(unescapeNotes(raw));
        } else {
            value = cut255(raw);
        }
        e.values.emplace_back(me.field, value);
    }
    return e;
}

bool CsvEntrySource::next(Entry* entry, qint64* position)
{
    QString record;
    for (;;) {
        // Reading during the count would take records away from it. False means the end or a
        // failure; readToEnd tells them apart.
        if (m_counting || !m_in.next(&record)) {
            if (m_in.failed()) {
                m_error = m_in.errorString();
            }
            return false;
        }
        ++m_line;
        // The header still advances m_line, hence the minus one in the position: the second record
        // of the file is entry 1, and the last position equals the total.
        if (m_line == 1 && m_skipFirst) {
            continue;
        }
        *entry = entryOf(ContactCsvReader::splitFields(record, m_sep), m_mapping);
        *position = m_skipFirst ? m_line - 1 : m_line;
        return true;
    }
}

}  // namespace ContactImport
