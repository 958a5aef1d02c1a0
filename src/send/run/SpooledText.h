#pragma once

#include <QString>

#include <memory>

class QTemporaryFile;

// A text that only grows, such as the log of a run: a run of a million recipients writes a line
// for each, which kept whole in memory would be tens of megabytes. The latest part stays in
// memory; once it passes MemoryChars it moves to a private file (mode 0600, a name nobody can
// guess, removed with this object). text() gives the whole text back. A file that cannot be made
// or written keeps the text in memory instead: nothing appended is ever lost.
class SpooledText
{
public:
    static constexpr qsizetype DefaultMemoryChars = 256 * 1024;

    explicit SpooledText(qsizetype memoryChars = DefaultMemoryChars);
    ~SpooledText();
    SpooledText(const SpooledText&) = delete;
    SpooledText& operator=(const SpooledText&) = delete;

    void append(const QString& text);
    QString text() const;
    bool isEmpty() const { return m_spooled == 0 && m_memory.isEmpty(); }
    // Characters appended in all.
    qint64 size() const { return m_size; }
    // Bytes moved to the file so far.
    qint64 spooledBytes() const { return m_spooled; }
    void clear();

private:
    void spool();

    qsizetype m_memoryChars;
    QString m_memory;
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_spooled = 0;
    qint64 m_size = 0;
    bool m_fileFailed = false;
};
