#include "SpooledText.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

SpooledText::SpooledText(qsizetype memoryChars)
    : m_memoryChars(std::max<qsizetype>(memoryChars, 1))
{
}

SpooledText::~SpooledText() = default;

void SpooledText::append(const QString& text)
{
    m_memory += text;
    m_size += text.size();
    if (m_memory.size() > m_memoryChars && !m_fileFailed)
        spool();
}

void SpooledText::spool()
{
    if (!m_file) {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (dir.isEmpty())
            dir = QDir::tempPath();
        auto file = std::make_unique<QTemporaryFile>(dir + QStringLiteral("/velmora-run-log-XXXXXX.txt"));
        if (!file->open()) {
            m_fileFailed = true;
            return;
        }
        m_file = std::move(file);
    }
    const QByteArray bytes = m_memory.toUtf8();
    // A short write leaves the file as it was before it: the text stays in memory.
    if (!m_file->seek(m_spooled) || m_file->write(bytes) != bytes.size() || !m_file->flush()) {
        m_file->resize(m_spooled);
        m_fileFailed = true;
        return;
    }
    m_spooled += bytes.size();
    // The buffer keeps its capacity: the next part fills it again without growing it step by step.
    m_memory.resize(0);
}

QString SpooledText::text() const
{
    if (m_spooled == 0)
        return m_memory;
    QFile f(m_file->fileName());
    QString out;
    if (f.open(QIODevice::ReadOnly))
        out = QString::fromUtf8(f.read(m_spooled));
    return out + m_memory;
}

void SpooledText::clear()
{
    m_memory.clear();
    m_file.reset();
    m_spooled = 0;
    m_size = 0;
    m_fileFailed = false;
}
