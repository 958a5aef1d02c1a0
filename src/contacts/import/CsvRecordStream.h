#pragma once

// Reads a contact CSV file record by record without holding the file: the bytes are decoded in
// chunks and cut into records as they come.
//
// Decoding: a UTF-8 or UTF-16 byte-order mark decides the decoding and is dropped; without one the
// file is UTF-8 when it is valid UTF-8, else Windows-1252 (files from a Windows installation).
// Since the validity is known only at the end, Auto decodes as UTF-8 and tells afterwards
// (sawInvalidUtf8()) whether the file must be read again as Windows-1252.
//
// Records: CR LF, LF and CR end a record; a line break inside a quoted field belongs to the
// field and is kept as written. A double quote opens a quoted field only at the start of a field
// (after blanks), so a stray quote inside a value (5" disk) cannot swallow the lines after it.
// A quoted field that runs over a line break must end as a field ends (its closing quote followed
// by the separator, a blank or a line end); one that does not, or that is still open at the end of
// the file, had a stray opening quote: its record ends at the first of those line breaks, and the
// lines after it are read as records again.
// Blank records (nothing but spaces) before the first and after the last record with text are
// dropped; blank records between them stay.

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <memory>

class CsvRecordStream
{
public:
    enum class Encoding { Auto, Utf8, Utf16LE, Utf16BE, Windows1252 };

    CsvRecordStream() = default;
    CsvRecordStream(const CsvRecordStream&) = delete;
    CsvRecordStream& operator=(const CsvRecordStream&) = delete;

    // Opens `path`. False when it cannot be read; errorString() then says why.
    bool open(const QString& path, QChar separator, Encoding encoding = Encoding::Auto);
    // The next record; false at the end of the file or on a read failure (failed()).
    bool next(QString* record);

    bool failed() const { return m_failed; }
    QString errorString() const { return m_error; }
    // The decoding in use (Auto resolved: a mark's encoding, or Utf8).
    Encoding encoding() const { return m_encoding; }
    // Auto without a mark: the bytes read so far were not all valid UTF-8. A mark decides the
    // decoding whatever follows it.
    bool sawInvalidUtf8() const { return m_auto && m_invalidUtf8; }
    qint64 bytesRead() const { return m_bytesRead; }
    qint64 size() const { return m_size; }

    // Decodes a whole byte array by the same rules (mark, else UTF-8 when valid, else Windows-1252).
    static QString decodeAll(const QByteArray& bytes);
    // Windows-1252 (bytes the code page leaves undefined become the C1 control of that value).
    static QString decodeWindows1252(const char* data, qsizetype size);

private:
    bool fill();
    bool rawRecord(QString* record);
    void recutAtQuoteBreak(QString* record);

    QFile m_file;
    QChar m_sep = QLatin1Char(';');
    Encoding m_encoding = Encoding::Utf8;
    bool m_auto = false;
    std::unique_ptr<QStringDecoder> m_decoder;
    QString m_buffer;
    qsizetype m_pos = 0;  // start of the record being read
    qsizetype m_scan = 0;  // how far that record has been scanned
    bool m_inQuotes = false;
    bool m_fieldStart = true;
    qsizetype m_quoteBreak = -1;  // the first line break inside the open quoted field
    bool m_eof = false;
    bool m_failed = false;
    bool m_invalidUtf8 = false;
    bool m_seenText = false;  // a record with text has been handed out
    QStringList m_blanks;  // blank records waiting for a record with text
    bool m_blanksReady = false;  // a record with text followed them: hand them out
    bool m_held = false;  // that record, handed out after them
    QString m_heldRecord;
    QByteArray m_tail;  // the last bytes read, for a sequence cut off at the end
    QString m_error;
    qint64 m_bytesRead = 0;
    qint64 m_size = 0;
};
