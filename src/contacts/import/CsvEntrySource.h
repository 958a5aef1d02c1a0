#pragma once

// The entries of a contact CSV file: one per line, the first passed over when it holds column
// names, each line's fields written into the contact fields by the mapping pattern. The file is
// read twice as a stream (once to count and to settle its decoding, once to apply), never held.

#include <QChar>
#include <QString>

#include "ContactCsvReader.h"
#include "CsvRecordStream.h"
#include "ImportRun.h"

namespace ContactImport {

class CsvEntrySource : public EntrySource
{
public:
    // `firstLineFields`: the number of fields of the file's first line as the wizard cut it for
    // its mapping step.
    CsvEntrySource(const QString& fileName, QChar separator, const QString& pattern, int firstLineFields,
        bool skipFirst);

    Step prepare(QElapsedTimer& slice, int budgetMs) override;
    qint64 counted() const override { return m_lines; }
    qint64 failureCode() const override { return m_failure; }
    qint64 total() const override { return m_total; }
    bool next(Entry* entry, qint64* position) override;
    QString errorString() const override { return m_error; }
    bool readToEnd() const override { return !m_in.failed(); }

    // The entry of one line's fields (exposed for tests of the column rules).
    static Entry entryOf(const QStringList& fields, const Mapping& mapping);

private:
    QString m_file;
    QChar m_sep;
    Mapping m_mapping;
    int m_firstLineFields = 0;
    bool m_skipFirst = false;
    bool m_checked = false;
    bool m_counting = false;
    CsvRecordStream m_in;
    qint64 m_lines = 0;
    qint64 m_total = 0;
    qint64 m_line = 0;
    qint64 m_failure = Result::Unreadable;
    QString m_error;
};

}  // namespace ContactImport
