/*
 * Looks for the first port in a list over which the server takes a login and then a test message.
 * A port gets a login session and, if that passes, a sending session; onDone() tells them apart by
 * m_sending. A failure in either leads to nextPort(), and an accepted message ends the scan. With
 * ports 25 and 587, a refused login on 25 leads to 587, and acceptance there gives finished(587).
 * m_index marks the port in work throughout.
 */
#include "PortWizardScan.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

#include "SmtpClient.h"

namespace {

// One map for the whole process, shared by all scans; while it is empty, ports are used unchanged.
std::function<int(int)>& portMap()
{
    static std::function<int(int)> map;
    return map;
}

}  // namespace

PortWizardScan::PortWizardScan(QObject* parent)
    : QObject(parent)
{
}

PortWizardScan::~PortWizardScan()
{
    cancel();
}

void PortWizardScan::setPortMap(std::function<int(int)> map)
{
    portMap() = std::move(map);
}

QByteArray PortWizardScan::testMessage(const Setup& s)
{
    // The C locale keeps day and month names in English, as mail dates require, whatever the
    // user's language.
    const QString date =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss "));
    const int offset = QDateTime::currentDateTime().offsetFromUtc() / 60;
    // Sign and digits are formed apart: an offset of -210 minutes gives 210 / 60 = 3 and 210 % 60
    // = 30, so "-0330".
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    QByteArray m;
    m += "From: " + s.sender.toLatin1() + "\r\n";
    m += "To: " + s.recipient.toLatin1() + "\r\n";
    m += "Subject: " + s.subject.toLatin1() + "\r\n";
    m += "Date: " + (date + zone).toLatin1() + "\r\n";
    m += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@velmora>\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: "
         "7bit\r\n\r\n";
    m += "This is a test message from Velmora\r\n";
    return m;
}

void PortWizardScan::start(const Setup& setup)
{
    // A scan still running is dropped without a finished() of its own.
    cancel();
    m_setup = setup;
    m_index = -1;
    m_running = true;
    nextPort();
}

void PortWizardScan::cancel()
{
    m_running = false;
    if (m_client) {
        m_client->disconnect(this);
        m_client->disconnectFromServer();
        m_client->deleteLater();
        m_client = nullptr;
    }
}

void PortWizardScan::nextPort()
{
    ++m_index;
    // With an empty list this is reached at once, and finished(0) is emitted before start()
    // returns.
    if (m_index >= m_setup.ports.size()) {
        m_running = false;
        Q_EMIT finished(0);
        return;
    }
    TestPort(m_setup.ports[m_index]);
}

void PortWizardScan::TestPort(int lPort)
{
    // A session on the port that only logs in; the next step follows from its end.
    Q_UNUSED(lPort);
    startSession(false);
}

void PortWizardScan::TestSend(int lPort)
{
    // A second session on the port that logs in and sends the test message.
    Q_UNUSED(lPort);
    startSession(true);
}

void PortWizardScan::startSession(bool send)
{
    if (m_client) {
        m_client->disconnect(this);
        // This can run inside the old client's own Done signal, by way of onDone(). Deleting it
        // directly would destroy the sender while it is still emitting.
        m_client->deleteLater();
    }
    m_sending = send;
    const int port = m_setup.ports[m_index];
    auto* c = new SmtpClient(this);
    m_client = c;
    c->setHost(m_setup.host);
    // The map changes only the port connected to; sessionStarted() and finished() carry the port
    // from the list.
    c->setPort(portMap() ? portMap()(port) : port);
    c->setAuthentication(m_setup.authentication);
    c->setLogin(m_setup.user);
    c->setPassword(m_setup.password);
    c->setSecurity(m_setup.security);
    c->setTimeout(m_setup.timeoutSeconds);
    c->setHeloName(m_setup.helo);
    connect(c, &SmtpClient::Done, this, &PortWizardScan::onDone);
    Q_EMIT sessionStarted(port, send ? QStringLiteral("send") : QStringLiteral("login"));
    int rc = 0;
    if (send) {
        c->setSender(m_setup.sender);
        c->setRecipient(m_setup.recipient);
        c->setMessageData(testMessage(m_setup));
        rc = c->send();
    } else {
        rc = c->connectToServer();
    }
    if (rc != 0) {
        // Settings the client refuses (no account yet): this port cannot pass.
        QMetaObject::invokeMethod(
            this, [this] { nextPort(); }, Qt::QueuedConnection);
    }
}

void PortWizardScan::onDone(int code, const QString&)
{
    SmtpClient* c = m_client;
    if (!c || !m_running) {
        return;
    }
    if (!m_sending) {
        if (code == 0 && c->state() == SmtpClient::StateReady) {
            // Cut off before closing, so that the end of the login session is not taken for the
            // result of the sending session.
            c->disconnect(this);
            c->disconnectFromServer();
            TestSend(m_setup.ports[m_index]);
            return;
        }
        nextPort();
        return;
    }
    // A message counts only on the relay's acceptance of its data.
    if (code == 0) {
        const int port = m_setup.ports[m_index];
        c->disconnect(this);
        m_running = false;
        Q_EMIT finished(port);
        return;
    }
    // A port that takes the login but not the message is passed over just like one that refuses
    // the login.
    nextPort();
}
