#pragma once

#include <QString>
#include <QTemporaryFile>

#include <functional>
#include <memory>

// The session log of one queue: every connection's transcript, each line marked with its
// connection's number, for the whole run. Text is masked on the way in, so that nothing in memory
// or in the spool holds a credential, and again on the way out. The latest part stays in memory
// (at most MemoryLimit characters); the rest moves to a private spool file, itself bounded by a
// cap (what goes beyond is counted and left out). What is read back is cleaned: leading line
// breaks and blanks gone, runs of line breaks shortened, the SMTP logins' texts masked.
class SessionLog
{
public:
    using Mask = std::function<QString(const QString&)>;

    static constexpr qsizetype MemoryLimit = 512 * 1024;
    static constexpr qint64 DefaultCap = 256LL * 1024 * 1024;

    // `mask` puts every secret of the run out of a text; it is asked at each call.
    explicit SessionLog(Mask mask);

    void append(const QString& text);
    void clear();
    // Bytes the spool may hold; tests make it small.
    void setCap(qint64 bytes) { m_cap = bytes; }

    // The whole log, cleaned and masked.
    QString text() const;
    // The same into `fileName` (appended or in place of what it held); a long run's log goes out
    // piece by piece, never whole in memory. Nothing is written when the file cannot be opened.
    void write(const QString& fileName, bool append) const;

private:
    void spool();
    QString spooledText() const;
    QString droppedNote() const;
    static QString clean(const QString& text, bool atStart, bool atEnd);

    Mask m_mask;
    QString m_memory;  // the latest part, not yet spooled
    std::unique_ptr<QTemporaryFile> m_spool;
    qint64 m_spooled = 0;  // bytes in the spool file
    qint64 m_dropped = 0;  // bytes left out beyond the cap
    qint64 m_cap = DefaultCap;
};
