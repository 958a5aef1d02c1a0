/*
 * Reads delimited text for an import in two separate steps: CsvSplit cuts a file into records
 * through CsvRecordStream, and CsvLineSplit cuts one record into fields. Each step keeps its
 * latest result in a member table that CsvLine and CsvLinePart read by numbers starting at 1, so a
 * new call replaces what the earlier one left. CsvSeparator and CsvLoad are static and touch
 * neither table; the guess from CsvSeparator becomes a character through separatorOf. The same
 * separator should go to both steps, as it decides where a quoted field may begin.
 */
#include "ContactCsvReader.h"

#include <QFile>
#include <QFileInfo>

#include "ErrorTrap.h"

QChar ContactCsvReader::separatorOf(int code)
{
    // Code 1 shares the default branch with unknown codes, so the "-1" guess of CsvSeparator,
    // taken as a number, also ends up as a semicolon.
    switch (code) {
    case 0:
        return QLatin1Char(',');
    case 2:
        return QLatin1Char('\t');
    case 3:
        return QLatin1Char('|');
    default:
        return QLatin1Char(';');
    }
}

int ContactCsvReader::codeOf(QChar separator)
{
    if (separator == QLatin1Char(','))
        return 0;
    if (separator == QLatin1Char(';'))
        return 1;
    if (separator == QLatin1Char('\t'))
        return 2;
    if (separator == QLatin1Char('|'))
        return 3;
    return -1;
}

ContactCsvReader::Loaded ContactCsvReader::CsvLoad(const QString& FileName)
{
    VBW_PROC("frmImporta", "CsvLoad", VBW_ARG(FileName));
    Loaded r;
    QFile f(FileName);
    if (FileName.trimmed().isEmpty()) {
        r.error = QStringLiteral("No file name was given.");
        return r;
    }
    if (!QFileInfo(FileName).isFile()) {
        r.error = QFileInfo::exists(FileName) ? QStringLiteral("Not a regular file.")
                                              : QStringLiteral("No such file.");
        return r;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        r.error = f.errorString();
        return r;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got and does not signal a failure itself, so the file's error
    // state has to be checked before the text counts as complete.
    if (f.error() != QFileDevice::NoError) {
        r.error = f.errorString();
        return r;
    }
    r.ok = true;
    r.text = CsvRecordStream::decodeAll(bytes);
    return r;
}

qint64 ContactCsvReader::CsvSplit(const QString& FileName, QChar separator, qint64 keep)
{
    VBW_PROC("frmImporta", "CsvSplit", VBW_ARG(FileName));
    // The table is reset first and filled only at the end, so a failed run leaves one empty line
    // rather than lines of the previous file.
    m_lines = QStringList{QString()};
    m_error.clear();
    CsvRecordStream in;
    if (!in.open(FileName, separator)) {
        m_error = in.errorString();
        return -1;
    }
    QStringList kept;
    qint64 n = 0;
    QString record;
    while (in.next(&record)) {
        // keep limits what is stored, not what is counted: with keep 1 and 500 records, one line
        // is kept and 500 is returned.
        if (keep < 0 || n < keep) {
            kept.append(record);
        }
        ++n;
    }
    if (in.failed()) {
        m_error = in.errorString();
        return -1;
    }
    if (in.sawInvalidUtf8() && !kept.isEmpty()) {
        // Not UTF-8 after all: the kept lines are read again in the Windows code page.
        CsvRecordStream again;
        kept.clear();
        if (again.open(FileName, separator, CsvRecordStream::Encoding::Windows1252)) {
            // The size is tested before next(), so this second pass stops reading once enough
            // lines are kept. The returned count remains that of the first pass.
            while ((keep < 0 || kept.size() < keep) && again.next(&record)) {
                kept.append(record);
            }
        }
    }
    if (!kept.isEmpty()) {
        m_lines = kept;
    }
    return n;
}

QString ContactCsvReader::CsvLine(qint64 n) const
{
    if (n < 1 || n > m_lines.size()) {
        return QString();
    }
    return m_lines.at(n - 1);
}

// Each round skips leading spaces, reads one quoted or plain value and stops on a separator or at
// the end. With ';' the line `a; "b;c" ;` gives three fields: `a`, `b;c` and an empty one.
QStringList ContactCsvReader::splitFields(const QString& line, QChar separator)
{
    QStringList fields;
    const qsizetype n = line.size();
    // Only a line of length zero has no fields; a line holding a single space gives one empty
    // field.
    if (n == 0) {
        return fields;
    }
    const QChar quote = QLatin1Char('"');
    const QChar space = QLatin1Char(' ');
    qsizetype i = 0;
    for (;;) {
        qsizetype j = i;
        while (j < n && line.at(j) == space) {
            ++j;
        }
        QString value;
        if (j < n && line.at(j) == quote) {
            ++j;
            bool closed = false;
            while (j < n) {
                const QChar c = line.at(j);
                if (c == quote) {
                    // Two quotes in a row stand for one and do not close the field, so `"a""b"`
                    // yields `a"b`.
                    if (j + 1 < n && line.at(j + 1) == quote) {
                        value += quote;
                        j += 2;
                        continue;
                    }
                    ++j;
                    closed = true;
                    break;
                }
                value += c;
                ++j;
            }
            // Without a closing quote the value has already run to the end of the line, separators
            // and trailing spaces included, and there is nothing left to add.
            if (closed) {
                // Text after the closing quote (a careless writer's `"Bob" <b@x>`) is kept, its
                // trailing spaces dropped.
                const qsizetype start = j;
                while (j < n && line.at(j) != separator) {
                    ++j;
                }
                QString rest = line.mid(start, j - start);
                // Only the end is trimmed, so the space after the closing quote survives: `"a" b `
                // becomes `a b`.
                while (rest.endsWith(space)) {
                    rest.chop(1);
                }
                value += rest;
            }
        } else {
            const qsizetype start = j;
            while (j < n && line.at(j) != separator) {
                ++j;
            }
            value = line.mid(start, j - start);
            while (value.endsWith(space)) {
                value.chop(1);
            }
        }
        fields.append(value);
        if (j >= n) {
            break;
        }
        // j stands on a separator; a separator at the very end opens one more, empty field.
        i = j + 1;
        // Without this step `a;` would give one field instead of two, because the loop would end
        // before the empty last field was recorded.
        if (i >= n) {
            fields.append(QString());
            break;
        }
    }
    return fields;
}

int ContactCsvReader::CsvLineSplit(const QString& sTesto, QChar sSeparator)
{
    m_fields = splitFields(sTesto, sSeparator);
    // Taken before the placeholder goes in: an empty line returns 0, although the table then holds
    // one empty entry and fieldCount() gives 1.
    const int count = int(m_fields.size());
    if (m_fields.isEmpty()) {
        m_fields = QStringList{QString()};
    }
    return count;
}

QString ContactCsvReader::CsvLinePart(int n) const
{
    if (n < 1 || n > m_fields.size()) {
        return QString();
    }
    return m_fields.at(n - 1);
}

QString ContactCsvReader::CsvSeparator(const QString& FileName)
{
    VBW_PROC("frmImporta", "CsvSeparator", VBW_ARG(FileName));
    if (FileName.trimmed().isEmpty()) {
        return QStringLiteral("-1");
    }
    QFile f(FileName);
    if (!QFileInfo(FileName).isFile() || !f.open(QIODevice::ReadOnly)) {
        return QStringLiteral("-1");
    }
    // Enough bytes for 1001 characters in any of the decodings (UTF-16 with its mark).
    QByteArray head = f.read(4 * 1001 + 4);
    // UTF-16 text is left out of the byte search because a byte equal to CR or LF can be half of
    // another character there; its line end is found after decoding.
    if (!head.startsWith("\xFF\xFE") && !head.startsWith("\xFE\xFF")) {
        // Cut at the first line end, so that a multi-byte character cut off at the end of what
        // was read cannot make valid UTF-8 look like the Windows code page.
        qsizetype cut = -1;
        for (qsizetype i = 0; i < head.size(); ++i) {
            if (head.at(i) == '\r' || head.at(i) == '\n') {
                cut = i;
                break;
            }
        }
        if (cut >= 0) {
            head.truncate(cut);
        } else if (!f.atEnd()) {
            return QStringLiteral("-1");  // over 1000 characters in any decoding
        }
    }
    QString text = CsvRecordStream::decodeAll(head);
    qsizetype end = 0;
    while (end < text.size() && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n')) {
        ++end;
    }
    // A first line of exactly 1000 characters is still accepted; an empty one offers nothing to
    // count.
    if (end == 0 || end > 1000) {
        return QStringLiteral("-1");
    }
    int counts[4] = {0, 0, 0, 0};
    // Every candidate character counts, inside quotes too: `a;b,c;d` has one comma and two
    // semicolons, so the answer is "1".
    for (qsizetype i = 0; i < end; ++i) {
        const int code = codeOf(text.at(i));
        if (code >= 0) {
            ++counts[code];
        }
    }
    // The most frequent candidate; a tie goes to the earliest of comma, semicolon, tab, bar.
    int best = -1;
    for (int code = 0; code < 4; ++code) {
        // The strict comparison keeps the earlier code on a tie, so two commas and two semicolons
        // give "0". With no candidate at all, best stays -1 and becomes "-1".
        if (counts[code] > 0 && (best < 0 || counts[code] > counts[best])) {
            best = code;
        }
    }
    return QString::number(best);
}
