#pragma once

// The scan of a port wizard: for each port of the list in order, a first session to the partner's
// test relay that only logs in, then, when it did, a second one that sends one short test message;
// the first port that passes both ends the scan. Every step runs on the event loop through the
// same SmtpClient the queue uses, each bounded by the time-out; cancel() ends the session under
// way at once and tries no further port.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class SmtpClient;

class PortWizardScan : public QObject
{
    Q_OBJECT

public:
    struct Setup
    {
        QVector<int> ports;
        QString host;
        QString user;
        QString password;
        int authentication = 0;  // SmtpClient::Authentication
        int security = 0;  // SmtpClient::Security
        QString sender;  // the test message's From and envelope sender
        QString recipient;
        QString subject;
        QString helo;
        int timeoutSeconds = 10;
    };

    explicit PortWizardScan(QObject* parent = nullptr);
    ~PortWizardScan() override;

    void start(const Setup& setup);
    void cancel();
    bool running() const { return m_running; }

    // Tests reach the fixed ports of the list through this map (wizard port -> real port).
    static void setPortMap(std::function<int(int)> map);

    // The test message as sent.
    static QByteArray testMessage(const Setup& setup);

Q_SIGNALS:
    // The port that passed, 0 when none did. Not emitted after cancel().
    void finished(int port);
    // A session on `port` began: "login" or "send".
    void sessionStarted(int port, const QString& stage);

private:
    void nextPort();
    // The two tests of the port being tried (it is m_setup.ports[m_index]); each ends in onDone.
    void TestPort(int lPort);
    void TestSend(int lPort);
    void startSession(bool send);
    void onDone(int code, const QString& text);

    Setup m_setup;
    int m_index = -1;
    bool m_sending = false;
    bool m_running = false;
    QPointer<SmtpClient> m_client;
};
