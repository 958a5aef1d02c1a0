#pragma once

// Starting the outside programs a benchmark compares against (Postfix's smtp-sink and
// smtp-source) on 127.0.0.1.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace BenchPeers {

// The program's path in the folders Debian installs Postfix's tools to; the bare name otherwise.
inline QString findProgram(const QString& name)
{
    for (const QString& dir :
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/lib/postfix/sbin")}) {
        if (QFile::exists(dir + QChar('/') + name))
            return dir + QChar('/') + name;
    }
    return name;
}

inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}

// Waits with the event loop running, so that the peers' output keeps being read.
inline void sleepMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// True once a server on the port answers with its 220 greeting, within `ms`.
inline bool waitForGreeting(quint16 port, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (s.waitForConnected(200) && s.waitForReadyRead(500) && s.readAll().startsWith("220"))
            return true;
        sleepMs(50);
    }
    return false;
}

}  // namespace BenchPeers
