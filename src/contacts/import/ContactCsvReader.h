#pragma once

// The contact CSV reader of the file import wizard: loading a text file whole, cutting a file into
// lines and a line into fields, guessing the separator from the first line.
//
// Fields follow what our own export writes and what spreadsheets write: a field may stand
// between double quotes; inside them the separator and line breaks belong to the field and two
// double quotes stand for one; a quoted field keeps its blanks, an unquoted one is cut of the
// spaces at both ends (only spaces: a tab stays). A double quote that does not open a field is an
// ordinary character. `""` alone is an empty field.
//
// The separator list: code 0 ",", 1 ";", 2 TAB, 3 "|".

#include <QChar>
#include <QString>
#include <QStringList>

#include "CsvRecordStream.h"

class ContactCsvReader
{
public:
    // The separator of a separator code (0 to 3); ';' for any other code.
    static QChar separatorOf(int code);
    // The code of a separator character, -1 when it is none of the four.
    static int codeOf(QChar separator);

    struct Loaded
    {
        bool ok = false;
        QString text;  // the whole file, decoded
        QString error;  // why it could not be read
    };
    // The whole file as text (a byte-order mark, else UTF-8 when valid, else Windows-1252).
    static Loaded CsvLoad(const QString& FileName);

    // Cuts the file into lines (records) with `separator` deciding where quoted fields begin.
    // Answers the number of lines, 0 for an empty file (or blanks and line breaks only), -1 when
    // it cannot be read (lastError()). The line table keeps the first `keep` lines (all when
    // negative): the wizard needs only the first, and a large file is never held whole.
    qint64 CsvSplit(const QString& FileName, QChar separator, qint64 keep = 1);
    // Line n (from 1) of the last CsvSplit; "" when there is none or it was not kept.
    QString CsvLine(qint64 n) const;
    QString lastError() const { return m_error; }

    // Cuts one line into the field table; answers the number of fields, 0 for an empty line.
    int CsvLineSplit(const QString& sTesto, QChar sSeparator);
    // Field n (from 1) of the last CsvLineSplit; "" when there is none.
    QString CsvLinePart(int n) const;
    int fieldCount() const { return int(m_fields.size()); }

    // The fields of one line, as CsvLineSplit cuts them.
    static QStringList splitFields(const QString& line, QChar separator);

    // The separator guess from the first line of the file: "-1" (none), "0" to "3". The first
    // line ends at the first CR or LF; a line longer than 1000 characters gives "-1".
    static QString CsvSeparator(const QString& FileName);

private:
    QStringList m_lines{QString()};
    QStringList m_fields{QString()};
    QString m_error;
};
