/*
 * Reads a file in chunks, decodes them into a text buffer and cuts that buffer into records. next
 * filters blank records on top of rawRecord, which scans the buffer and calls fill whenever it
 * needs more text. m_pos, m_scan and m_quoteBreak are indexes into the same buffer, so they must
 * move together when fill drops consumed text. open has to come first and resets all of the
 * reading state, which lets one object read a file again in another encoding.
 */
#include "CsvRecordStream.h"

#include <QFileInfo>

#include "ErrorTrap.h"

namespace {

// One chunk is 1,048,576 bytes. The buffer can grow beyond that, because a record spanning chunks
// stays in it until it is complete.
constexpr qint64 ChunkSize = 1 << 20;

// Windows-1252 characters of the bytes 0x80 to 0x9F; 0 marks a byte the code page leaves
// undefined (read as the C1 control of the same value).
constexpr char16_t kCp1252High[32] = {
    0x20AC,
    0,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0,
    0x017D,
    0,
    0,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0,
    0x017E,
    0x0178,
};

// True when the bytes end inside a UTF-8 sequence (a lead byte without all its continuation
// bytes): the decoder keeps such a tail as state and would never report it.
bool endsInsideUtf8Sequence(const QByteArray& tail)
{
    // Walks back over continuation bytes to the lead byte and compares how many it needs with how
    // many were found. A tail of E2 82 needs 2 and has 1, so it is cut off; E2 82 AC is complete.
    // An ASCII byte needs 0 and is complete by itself.
    int continuation = 0;
    for (qsizetype i = tail.size() - 1; i >= 0 && continuation < 4; --i) {
        const auto b = static_cast<unsigned char>(tail.at(i));
        if ((b & 0xC0) == 0x80) {
            ++continuation;
            continue;
        }
        int need = 0;
        if ((b & 0xE0) == 0xC0) {
            need = 1;
        } else if ((b & 0xF0) == 0xE0) {
            need = 2;
        } else if ((b & 0xF8) == 0xF0) {
            need = 3;
        }
        return continuation < need;
    }
    return false;
}

// An empty record counts as blank; one holding a tab does not, since only the space is passed
// over.
bool isBlank(const QString& record)
{
    for (QChar c : record) {
        if (c != QLatin1Char(' ')) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString CsvRecordStream::decodeWindows1252(const char* data, qsizetype size)
{
    // Each byte becomes exactly one character, so the size is known beforehand and the loop fills
    // every uninitialized position. Byte 0x80 goes through the table to U+20AC, while 0xE9 lies
    // outside it and keeps its value as U+00E9.
    QString out(size, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0) {
            dst[i] = QChar(kCp1252High[b - 0x80]);
        } else {
            dst[i] = QChar(char16_t(b));
        }
    }
    return out;
}

QString CsvRecordStream::decodeAll(const QByteArray& bytes)
{
    VBW_PROC("CsvRecordStream", "decodeAll");
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder d(QStringDecoder::Utf8);
        return d.decode(QByteArrayView(bytes).sliced(3));
    }
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return d.decode(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return d.decode(QByteArrayView(bytes).sliced(2));
    }
    // Stateless makes an incomplete sequence at the end count as an error; a decoder with state
    // would wait for more bytes. The result must be stored as a QString before hasError is asked,
    // because decode only does its work on that conversion.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    return decodeWindows1252(bytes.constData(), bytes.size());
}

bool CsvRecordStream::open(const QString& path, QChar separator, Encoding encoding)
{
    VBW_PROC("CsvRecordStream", "open");
    m_file.close();
    m_file.setFileName(path);
    m_sep = separator;
    m_encoding = encoding;
    // Remembers that the caller left the choice open; m_encoding itself is resolved by the first
    // fill, which also clears this flag when it finds a mark.
    m_auto = encoding == Encoding::Auto;
    m_decoder.reset();
    m_buffer.clear();
    m_pos = 0;
    m_scan = 0;
    m_inQuotes = false;
    m_fieldStart = true;
    m_quoteBreak = -1;
    m_eof = false;
    m_failed = false;
    m_invalidUtf8 = false;
    m_seenText = false;
    m_blanks.clear();
    m_blanksReady = false;
    m_held = false;
    m_heldRecord.clear();
    m_error.clear();
    m_bytesRead = 0;
    m_tail.clear();
    m_size = 0;
    if (path.trimmed().isEmpty()) {
        m_failed = true;
        m_error = QStringLiteral("No file name was given.");
        return false;
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_failed = true;
        m_error = m_file.errorString();
        return false;
    }
    // Pipes and devices are refused: a caller such as CsvEntrySource reads the file twice, and a
    // sequential source cannot be started over.
    if (m_file.isSequential() || !QFileInfo(m_file).isFile()) {
        m_failed = true;
        m_error = QStringLiteral("Not a regular file.");
        m_file.close();
        return false;
    }
    m_size = m_file.size();
    return true;
}

// True means that something changed, either new text or m_eof being set, so rawRecord has to look
// at the buffer again. False means that the reading had already ended or has failed.
bool CsvRecordStream::fill()
{
    if (m_eof || m_failed) {
        return false;
    }
    if (m_pos > 0) {
        // Drops the records already handed out and shifts the indexes by the same amount: m_pos
        // 40, m_scan 55 and m_quoteBreak 50 become 0, 15 and 10. A m_quoteBreak of -1 means none
        // and must stay as it is.
        m_buffer.remove(0, m_pos);
        m_scan -= m_pos;
        if (m_quoteBreak >= 0) {
            m_quoteBreak -= m_pos;
        }
        m_pos = 0;
    }
    QByteArray bytes = m_file.read(ChunkSize);
    // An empty read is either an error or the end of the file, and only the file's error state
    // tells which.
    if (bytes.isEmpty()) {
        if (m_file.error() != QFileDevice::NoError) {
            m_failed = true;
            m_error = m_file.errorString();
            return false;
        }
        m_eof = true;
        if ((m_encoding == Encoding::Utf8) && endsInsideUtf8Sequence(m_tail)) {
            m_invalidUtf8 = true;
        }
        return true;
    }
    QByteArrayView view(bytes);
    // Marks are looked for only at the very start, and the decoder made here serves all later
    // chunks.
    if (m_bytesRead == 0) {
        Encoding mark = Encoding::Auto;
        qsizetype skip = 0;
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            mark = Encoding::Utf8;
            skip = 3;
        } else if (bytes.startsWith("\xFF\xFE")) {
            mark = Encoding::Utf16LE;
            skip = 2;
        } else if (bytes.startsWith("\xFE\xFF")) {
            mark = Encoding::Utf16BE;
            skip = 2;
        }
        if (m_encoding == Encoding::Auto) {
            m_encoding = mark == Encoding::Auto ? Encoding::Utf8 : mark;
            // With a mark the choice is final, so invalid bytes after it do not ask for a second
            // reading as Windows-1252.
            m_auto = mark == Encoding::Auto;
        }
        // The mark is dropped only when it belongs to the encoding in use. With an explicit
        // Windows-1252 its bytes are decoded as ordinary characters.
        if (mark == m_encoding) {
            view = view.sliced(skip);
        }
        switch (m_encoding) {
        case Encoding::Utf16LE:
            m_decoder = std::make_unique<QStringDecoder>(QStringDecoder::Utf16LE);
            break;
        case Encoding::Utf16BE:
            m_decoder = std::make_unique<QStringDecoder>(QStringDecoder::Utf16BE);
            break;
        case Encoding::Utf8:
            m_decoder = std::make_unique<QStringDecoder>(QStringDecoder::Utf8);
            break;
        default:
            break;
        }
    }
    m_bytesRead += bytes.size();
    m_tail = bytes.right(4);
    if (m_encoding == Encoding::Windows1252) {
        m_buffer += decodeWindows1252(view.data(), view.size());
    } else {
        // The decoder keeps its state between calls, so a character split across two chunks comes
        // out whole once the second one arrives.
        m_buffer += m_decoder->decode(view);
        if (m_encoding == Encoding::Utf8 && m_decoder->hasError()) {
            m_invalidUtf8 = true;
        }
    }
    return true;
}

// Scans for the end of the next record. The progress and the quote state live in members, so after
// a fill the scan goes on where it stopped. Quotes and doubled quotes stay in the record as
// written; only the line end is left out.
bool CsvRecordStream::rawRecord(QString* record)
{
    const QChar quote = QLatin1Char('"');
    for (;;) {
        bool needMore = false;
        // Fetched anew on each round, because fill changes the buffer and may move its memory.
        const qsizetype size = m_buffer.size();
        const QChar* s = m_buffer.constData();
        while (m_scan < size) {
            const QChar c = s[m_scan];
            if (m_inQuotes) {
                if (c == quote) {
                    // A quote inside a quoted field can be half of a doubled quote or the closing
                    // one, and only the next character decides. At the end of the buffer the scan
                    // therefore waits for another chunk, unless the file has ended.
                    if (m_scan + 1 < size) {
                        const QChar after = s[m_scan + 1];
                        if (after == quote) {
                            m_scan += 2;
                        } else if (m_quoteBreak >= 0 && after != m_sep && after != QLatin1Char(' ')
                            && after != QLatin1Char('\r') && after != QLatin1Char('\n')) {
                            // A field that ran over a line break and does not end where a field
                            // ends: its opening quote was a stray one.
                            recutAtQuoteBreak(record);
                            return true;
                        } else {
                            m_inQuotes = false;
                            m_quoteBreak = -1;
                            ++m_scan;
                        }
                    } else if (!m_eof) {
                        needMore = true;
                        break;
                    } else {
                        m_inQuotes = false;
                        ++m_scan;
                    }
                } else {
                    // Only the first break is kept, since that is where the record is cut if the
                    // opening quote proves to be a stray one.
                    if (m_quoteBreak < 0 && (c == QLatin1Char('\r') || c == QLatin1Char('\n'))) {
                        m_quoteBreak = m_scan;
                    }
                    ++m_scan;
                }
                continue;
            }
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                qsizetype skip = 1;
                // A CR as the last character in the buffer may be the first half of a CR LF.
                // Without waiting, an LF at the start of the next chunk would be taken for an
                // extra blank record.
                if (c == QLatin1Char('\r')) {
                    if (m_scan + 1 < size) {
                        skip = s[m_scan + 1] == QLatin1Char('\n') ? 2 : 1;
                    } else if (!m_eof) {
                        needMore = true;
                        break;
                    }
                }
                *record = m_buffer.mid(m_pos, m_scan - m_pos);
                m_pos = m_scan = m_scan + skip;
                m_fieldStart = true;
                m_quoteBreak = -1;
                return true;
            }
            // Blanks leave m_fieldStart as it is, so a quote after "; " still opens a field. In 5"
            // disk the 5 has cleared it, and the quote is plain text.
            if (c == m_sep) {
                m_fieldStart = true;
            } else if (c == quote && m_fieldStart) {
                m_inQuotes = true;
                m_fieldStart = false;
            } else if (c != QLatin1Char(' ')) {
                m_fieldStart = false;
            }
            ++m_scan;
        }
        if (!needMore && m_eof) {
            if (m_inQuotes && m_quoteBreak >= 0) {
                // The file ends inside a quoted field that ran over a line break: that quote was
                // never closed, and the lines after it are records of their own.
                recutAtQuoteBreak(record);
                return true;
            }
            // The last record may lack a line end. When the file ends with one, nothing is left
            // here and no additional record appears.
            if (m_pos < size) {
                *record = m_buffer.mid(m_pos);
                m_pos = m_scan = size;
                m_inQuotes = false;
                m_fieldStart = true;
                return true;
            }
            return false;
        }
        // The end of the file has been dealt with above, so a false here is a read failure, and
        // the unfinished record is not handed out.
        if (!fill()) {
            return false;
        }
    }
}

// Ends the record at the remembered break and restarts the scan behind it with fresh quote state.
// For "ab, a line break and cd"x, the closing quote is followed by x, so the record is "ab and the
// next one starts at cd; its quote then stands inside a value and opens nothing. The position
// moves past the break, so the same cut cannot repeat.
void CsvRecordStream::recutAtQuoteBreak(QString* record)
{
    const qsizetype at = m_quoteBreak;
    qsizetype skip = 1;
    if (m_buffer.at(at) == QLatin1Char('\r') && at + 1 < m_buffer.size()
        && m_buffer.at(at + 1) == QLatin1Char('\n')) {
        skip = 2;
    }
    *record = m_buffer.mid(m_pos, at - m_pos);
    m_pos = m_scan = at + skip;
    m_inQuotes = false;
    m_fieldStart = true;
    m_quoteBreak = -1;
}

// Hands out waiting blank records first, then the held record, and only then reads on; this keeps
// the file's order. For the records a, blank, b: the first call returns a, the second reads as far
// as b, holds it and returns the blank, the third returns b.
bool CsvRecordStream::next(QString* record)
{
    if (!m_blanks.isEmpty() && m_blanksReady) {
        *record = m_blanks.takeFirst();
        if (m_blanks.isEmpty()) {
            m_blanksReady = false;
        }
        return true;
    }
    if (m_held) {
        m_held = false;
        *record = m_heldRecord;
        m_heldRecord.clear();
        return true;
    }
    QString r;
    while (rawRecord(&r)) {
        if (isBlank(r)) {
            // Blank records count only between records with text.
            if (m_seenText) {
                m_blanks.append(r);
            }
            continue;
        }
        m_seenText = true;
        if (!m_blanks.isEmpty()) {
            m_heldRecord = r;
            m_held = true;
            // Text after the blanks proves that they lie between records, so they may now go out.
            m_blanksReady = true;
            *record = m_blanks.takeFirst();
            if (m_blanks.isEmpty()) {
                m_blanksReady = false;
            }
            return true;
        }
        *record = r;
        return true;
    }
    // At a normal end, trailing blanks may remain in the list, but m_blanksReady is false and so
    // they are not delivered.
    if (m_failed) {
        m_blanks.clear();
    }
    return false;
}
