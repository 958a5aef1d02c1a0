/*
 * Collects masked transcript text in memory, moves it to a temporary file whenever it grows past a
 * limit, and joins both parts again on reading. append() triggers spool(), which empties the
 * memory part whether or not the file takes the block. text() and write() read the file through a
 * second handle, then add the memory part and the note on dropped bytes, so the output keeps the
 * order of arrival.
 */
#include "SessionLog.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "CredentialMask.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

SessionLog::SessionLog(Mask mask)
    : m_mask(std::move(mask))
{
}

void SessionLog::append(const QString& text)
{
    m_memory += m_mask(text);
    if (m_memory.size() > MemoryLimit)
        spool();
}

void SessionLog::clear()
{
    m_memory.clear();
    // Destroying the QTemporaryFile also removes it from disk; the cap stays as set.
    m_spool.reset();
    m_spooled = 0;
    m_dropped = 0;
}

void SessionLog::spool()
{
    if (m_memory.isEmpty())
        return;
    const QByteArray bytes = m_memory.toUtf8();
    // Emptied, not freed: the memory part fills up again at once, and would grow anew from nothing.
    m_memory.resize(0);
    // A block goes in whole or not at all. Each has over 524288 characters, so at most 511 fit
    // under the default cap of 268435456 bytes.
    if (m_spooled + bytes.size() > m_cap) {
        m_dropped += bytes.size();
        return;
    }
    if (!m_spool) {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (dir.isEmpty())
            dir = QDir::tempPath();
        // QTemporaryFile makes the file with mode 0600 and a name nobody can guess.
        m_spool = std::make_unique<QTemporaryFile>(dir + QStringLiteral("/velmora-session-XXXXXX.log"));
        if (!m_spool->open()) {
            m_spool.reset();
            m_dropped += bytes.size();
            return;
        }
    }
    if (m_spool->write(bytes) != bytes.size()) {
        m_dropped += bytes.size();
        return;
    }
    // Readers open the file by name, so bytes still in this object's buffer would be missing from
    // their output.
    m_spool->flush();
    m_spooled += bytes.size();
}

QString SessionLog::spooledText() const
{
    if (!m_spool || m_spooled == 0)
        return {};
    QFile f(m_spool->fileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString SessionLog::droppedNote() const
{
    if (m_dropped <= 0)
        return {};
    return QStringLiteral("(%1 bytes of the session log left out)").arg(m_dropped) + kCrLf;
}

QString SessionLog::clean(const QString& text, bool atStart, bool atEnd)
{
    QString s = text;
    if (atStart) {
        qsizetype lead = 0;
        while (s.mid(lead, 2) == kCrLf)
            lead += 2;
        s.remove(0, lead);
    }
    // Three line breaks in a row become two, four two, five three: one pass, not repeated.
    s.replace(QStringLiteral("\r\n\r\n"), kCrLf);
    s = CredentialMask::apply(s);
    qsizetype b = 0, e = s.size();
    if (atStart) {
        while (b < e && s.at(b) == QChar(' '))
            ++b;
    }
    // Only blanks go here; line breaks at the end stay.
    if (atEnd) {
        while (e > b && s.at(e - 1) == QChar(' '))
            --e;
    }
    return s.mid(b, e - b);
}

QString SessionLog::text() const
{
    // Masked again after joining, since a secret split over two append() calls is whole only here.
    return m_mask(clean(spooledText() + m_memory + droppedNote(), true, true));
}

void SessionLog::write(const QString& fileName, bool append) const
{
    QFile f(fileName);
    if (!f.open(append ? (QIODevice::WriteOnly | QIODevice::Append)
                       : (QIODevice::WriteOnly | QIODevice::Truncate)))
        return;
    if (!m_spool || m_spooled == 0) {
        f.write(text().toUtf8());
        return;
    }
    // Pieces end at line ends, which the cleaning never joins across (every line carries its
    // connection's marker).
    QFile spool(m_spool->fileName());
    if (!spool.open(QIODevice::ReadOnly))
        return;
    bool first = true;
    QByteArray carry;
    while (!spool.atEnd()) {
        QByteArray piece = carry + spool.read(1024 * 1024);
        const qsizetype cut = piece.lastIndexOf("\r\n");
        // Cutting after the last line end keeps lines and UTF-8 sequences whole: "a\r\nbc" writes
        // "a\r\n" and carries "bc" over. The last piece, or one without a line end, goes out
        // uncut.
        if (cut >= 0 && !spool.atEnd()) {
            carry = piece.mid(cut + 2);
            piece.truncate(cut + 2);
        } else {
            carry.clear();
        }
        const QString cleaned = m_mask(clean(QString::fromUtf8(piece), first, false));
        first = false;
        f.write(cleaned.toUtf8());
    }
    f.write(m_mask(clean(m_memory + droppedNote(), false, true)).toUtf8());
}
