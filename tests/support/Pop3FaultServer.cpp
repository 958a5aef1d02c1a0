/*
 * Runs a scripted POP3 server as a Python child process and reads back what it recorded. Each
 * start picks a record file and passes it to the script; the queries reread that file, or its
 * ".pending" companion, at each call, and give an empty list when it cannot be opened.
 */
#include "Pop3FaultServer.h"

#include <QDir>
#include <QFile>

#include "TestEnvironment.h"

Pop3FaultServer::Pop3FaultServer() = default;

Pop3FaultServer::~Pop3FaultServer()
{
    stop();
}

bool Pop3FaultServer::start(const QString& scenario, const QString& messagesFolder, bool pipelining)
{
    stop();
    m_record = QDir(TestEnvironment::newFolder(QStringLiteral("pop3fault")))
                   .filePath(QStringLiteral("commands.txt"));
    QStringList args{QStringLiteral(VELMORA_FIXTURES_DIR "/pop3_fault_server.py"),
        QStringLiteral("--scenario"), scenario, QStringLiteral("--record"), m_record};
    if (!messagesFolder.isEmpty())
        args << QStringLiteral("--messages") << messagesFolder;
    if (pipelining)
        args << QStringLiteral("--pipelining");
    if (!m_process.start(QStringLiteral("/usr/bin/python3"), args)) {
        m_error = m_process.errorString() + m_process.log();
        return false;
    }
    // "READY 40123" gives 40123; a line without a second word or with no number there gives 0,
    // which counts as a failed start.
    m_port = static_cast<quint16>(m_process.readyLine().split(' ').value(1).toUInt());
    return m_port != 0;
}

void Pop3FaultServer::stop()
{
    m_process.stop();
}

QByteArrayList Pop3FaultServer::commands() const
{
    QFile f(m_record);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines = f.readAll().split('\n');
    // The newline ending the last command leaves one empty piece after the split.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QList<int> Pop3FaultServer::pendingBehind() const
{
    QFile f(m_record + QStringLiteral(".pending"));
    QList<int> counts;
    if (!f.open(QIODevice::ReadOnly))
        return counts;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            counts.append(line.left(line.indexOf('\t')).toInt());
    }
    return counts;
}
