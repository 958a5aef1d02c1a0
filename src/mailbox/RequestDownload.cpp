#include "RequestDownload.h"

#include <QTimer>

#include "AdvancedSettings.h"
#include "Database.h"
#include "ErrorTrap.h"
#include "MessageView.h"
#include "Messages.h"
#include "RequestRules.h"

namespace {

constexpr const char* kObject = "frmDownloadPOP3";

}  // namespace

RequestDownload::RequestDownload(vdb::Database& db, const Settings& settings, QObject* parent)
    : QObject(parent), m_db(db), m_settings(settings), m_client(std::make_unique<Pop3Client>()),
      m_handler(std::make_unique<RequestRules::RequestHandler>(db, settings.fullBody))
{
    m_client->setHost(m_settings.server);
    m_client->setPort(m_settings.port);
    m_client->setUserName(m_settings.user);
    m_client->setPassword(m_settings.password);
    m_client->setTimeout(m_settings.timeout);
    m_client->setSecurity(Pop3Client::securityFor(m_settings.useSsl, m_settings.port));
    if (!m_settings.logFile.isEmpty()) {
        m_client->setLogFile(m_settings.logFile);
        m_client->setLogging(true);
    }
    if (m_settings.slower) {
        // The slower download reports its progress as each message starts to arrive.
        connect(m_client.get(), &Pop3Client::receiveStarted, this, [this](qint64 n) {
            Q_EMIT status(Module1::Messaggio(25) + QStringLiteral(" %1 / %2...").arg(n).arg(m_client->messageCount()));
        });
    }
}

RequestDownload::~RequestDownload()
{
    // A session still open when the window goes is dropped, never left behind; the completions
    // that the drop runs find the download gone.
    m_dying = true;
    if (m_client->state() != Pop3Client::StateDisconnected)
        m_client->abort();
}

void RequestDownload::start()
{
    VBW_PROC(kObject, "ScaricaPOP3");
    m_started = true;
    m_subscribeWord = Release2::Tag_Subscribe().toUpper();
    m_client->open([this](bool ok) { opened(ok); });
}

void RequestDownload::opened(bool ok)
{
    if (m_dying)
        return;
    VBW_PROC(kObject, "ScaricaPOP3");
    if (!ok) {
        if (m_abort) {
            finish(Outcome::Aborted);
            return;
        }
        Q_EMIT loginFailed();
        finish(Outcome::LoginFailed);
        return;
    }
    if (m_abort) {
        quitAndEnd(Outcome::Aborted);
        return;
    }
    m_client->uidl([this](bool ok2, const QStringList& uids) { listed(ok2, uids); });
}

void RequestDownload::listed(bool ok, const QStringList& uids)
{
    if (m_dying)
        return;
    VBW_PROC(kObject, "ScaricaPOP3");
    // Without the listing every message is known by its Message-ID alone.
    m_uids = ok ? uids : QStringList();
    while (m_uids.size() < m_client->messageCount())
        m_uids << QString();
    m_n = 0;
    nextMessage();
}

void RequestDownload::nextMessage()
{
    if (m_dying)
        return;
    VBW_PROC(kObject, "ScaricaPOP3");
    if (m_abort || m_n >= m_client->messageCount()) {
        afterPass();
        return;
    }
    ++m_n;
    if (!m_settings.slower)
        Q_EMIT status(Module1::Messaggio(25) + QStringLiteral(" %1 / %2...").arg(m_n).arg(m_client->messageCount()));
    m_client->top(m_n, 0, [this](bool ok, const QByteArray& bytes) { headersRead(ok, bytes); });
}

void RequestDownload::headersRead(bool ok, const QByteArray& bytes)
{
    if (m_dying)
        return;
    VBW_PROC(kObject, "ScaricaPOP3");
    m_lastFailed = !ok;
    if (!ok) {
        // Neither handled, nor counted, nor deleted: the next download tries it again.
        if (m_client->isOpen())
            nextMessage();
        else
            afterPass();
        return;
    }
    const MessageView headers(bytes);
    const QString uid = m_uids.value(int(m_n - 1));
    const std::optional<bool> isNew = VBW_TRAP_VALUE(m_handler->IsNewMessage(headers.messageId(), uid));
    if (!isNew.value_or(false)) {
        afterMessage(false, 0);
        return;
    }
    const QString subject = headers.subject().toUpper();
    const bool whole = m_settings.slower || subject.contains(QStringLiteral("SUBSCRIBE")) ||
                       (!m_subscribeWord.isEmpty() && subject.contains(m_subscribeWord));
    if (!whole) {
        handle(bytes, false);
        return;
    }
    m_client->retr(m_n, [this, bytes](bool ok2, const QByteArray& message) {
        if (m_dying)
            return;
        m_lastFailed = !ok2;
        if (ok2) {
            handle(message, true);
        } else if (m_settings.slower || !m_client->isOpen()) {
            // The slower download passes a message over when its fetch failed.
            if (m_client->isOpen())
                nextMessage();
            else
                afterPass();
        } else {
            handle(bytes, false);
        }
    });
}

void RequestDownload::handle(const QByteArray& bytes, bool)
{
    VBW_PROC(kObject, "ProcessMessage");
    const MessageView message(bytes);
    const QString uid = m_uids.value(int(m_n - 1));
    const std::optional<int> result = VBW_TRAP_VALUE(m_handler->ProcessMessage(message, uid));
    ++m_handled;
    afterMessage(true, result.value_or(0));
}

void RequestDownload::afterMessage(bool wasNew, int result)
{
    VBW_PROC(kObject, "ScaricaPOP3");
    const bool request = wasNew && (result == 1 || result == 2);
    const bool remove = !m_settings.keepMessages && (request || !m_settings.keepUnrecognized);
    if (remove && m_client->isOpen()) {
        m_client->dele(m_n, [this](bool) {
            if (!m_dying)
                nextMessage();
        });
        return;
    }
    if (m_client->isOpen())
        nextMessage();
    else
        afterPass();
}

void RequestDownload::afterPass()
{
    if (m_dying)
        return;
    VBW_PROC(kObject, "ScaricaPOP3");
    if (m_abort) {
        quitAndEnd(Outcome::Aborted);
        return;
    }
    if (m_settings.slower && m_lastFailed) {
        m_passFailed = true;
        Q_EMIT passFailedReported();
    }
    Q_EMIT status(Module1::Messaggio(24));
    quitAndEnd(Outcome::Finished);
}

void RequestDownload::quitAndEnd(Outcome outcome)
{
    VBW_PROC(kObject, "ExitDownloadPop3");
    if (!m_client->isOpen()) {
        finish(outcome);
        return;
    }
    m_client->quit([this, outcome](bool) { finish(outcome); });
}

void RequestDownload::finish(Outcome outcome)
{
    if (m_dying)
        return;
    if (m_outcome != Outcome::Running)
        return;
    m_outcome = outcome;
    Q_EMIT done();
}
