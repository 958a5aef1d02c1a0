/*
 * Makes the folders and the helper process that the store tests work with. Folders are new on each
 * call, so tests share no rows through them. The process is driven by lines over its pipes, and
 * its waits have limits, so a stuck child cannot hold up the run for good.
 */
#include "StoreTestSupport.h"

#include <QDir>

#include <memory>

#include "Database.h"
#include "LanguagePaths.h"
#include "Messages.h"
#include "Schema.h"
#include "TestEnvironment.h"

namespace StoreTest {

QString freshDataFolder()
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("data"));
    Schema::createFreshFolder(folder);
    return folder;
}

void useLanguage(const QMap<int, QString>& texts)
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("lang"));
    {
        // The inner block closes this connection before the folder becomes the language path.
        auto db = vdb::Database::open(folder + QStringLiteral("/ide.dat"), QString(), vdb::OpenMode::Create);
        db->exec(QStringLiteral("CREATE TABLE ide (id INTEGER PRIMARY KEY, text1 TEXT)"));
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            db->exec(QStringLiteral("INSERT INTO ide (id, text1) VALUES (?, ?)"), {it.key(), it.value()});
        }
    }
    Languages::setCurrentLanguagePath(folder);
    // Texts loaded from the former language would otherwise stay in use.
    Messages::unloadTables();
}

Holder::Holder(const QStringList& args)
{
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    m_proc.start(QStringLiteral(VELMORA_STORE_HOLDER), args);
    m_started = m_proc.waitForStarted(15000);
}

Holder::~Holder()
{
    // A test that ended early may leave the child running, still holding the data folder.
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(15000);
    }
}

QString Holder::readLine(int timeoutMs)
{
    // Output can arrive in parts, so it waits for a whole line; a child that has ended also gives
    // the empty string.
    while (!m_proc.canReadLine()) {
        if (!m_proc.waitForReadyRead(timeoutMs)) {
            return QString();
        }
    }
    return QString::fromUtf8(m_proc.readLine()).trimmed();
}

void Holder::writeLine(const QByteArray& line)
{
    m_proc.write(line + '\n');
    m_proc.waitForBytesWritten(15000);
}

bool Holder::finish(int timeoutMs)
{
    m_proc.closeWriteChannel();
    return m_proc.waitForFinished(timeoutMs);
}

void Holder::kill()
{
    m_proc.kill();
    m_proc.waitForFinished(15000);
}

}  // namespace StoreTest
