#include "MailboxDownload.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

#include "ErrorTrap.h"
#include "MessageView.h"
#include "Messages.h"
#include "ParseAhead.h"

MailboxDownload::MailboxDownload(const char* trapObject, const Settings& settings, QObject* parent)
    : QObject(parent)
    , m_object(trapObject)
    , m_settings(settings)
    , m_client(std::make_unique<Pop3Client>())
    , m_parseAhead(std::make_unique<ParseAhead>())
{
    m_client->setHost(m_settings.server);
    m_client->setPort(m_settings.port);
    m_client->setUserName(m_settings.user);
    m_client->setPassword(m_settings.password);
    m_client->setTimeout(m_settings.timeout);
    m_client->setSecurity(Pop3Client::securityFor(m_settings.useSsl, m_settings.port));
    m_client->setMaxAnswerBytes(kMaxLoginAnswerBytes);
    if (!m_settings.logFile.isEmpty()) {
        m_client->setLogFile(m_settings.logFile);
        m_client->setLogging(true);
    }
    if (m_settings.slower) {
        // The slower download reports its progress as each message starts to arrive.
        connect(m_client.get(), &Pop3Client::receiveStarted, this, [this](qint64 n) {
            Q_EMIT status(
                Module1::Messaggio(25) + QStringLiteral(" %1 / %2...").arg(n).arg(m_client->messageCount()));
        });
    }
}

MailboxDownload::~MailboxDownload()
{
    // A session still open when the window goes is dropped, never left behind; the completions
    // that the drop runs find the download gone.
    m_dying = true;
    if (m_client->state() != Pop3Client::StateDisconnected)
        m_client->abort();
}

void MailboxDownload::start()
{
    VBW_PROC(m_object, "ScaricaPOP3");
    m_started = true;
    // Heads alone are parsed well before their turn; whole messages are parsed just in time.
    m_parseAhead->setLooksOnItsOwn(!readsBody());
    m_client->open([this](bool ok) { opened(ok); });
}

void MailboxDownload::opened(bool ok)
{
    if (m_dying)
        return;
    VBW_PROC(m_object, "ScaricaPOP3");
    if (!ok) {
        if (m_abort) {
            finish(Outcome::Aborted);
            return;
        }
        keepFailure();
        finish(Outcome::LoginFailed);
        return;
    }
    if (m_abort) {
        quitAndEnd(Outcome::Aborted);
        return;
    }
    // The pass's settings are read once the login's socket handler has returned: reading them
    // first stores what the user has just typed on the settings page, which may wait for another
    // user's lock and say that it failed.
    outsideTheSession([this] {
        if (m_abort) {
            quitAndEnd(Outcome::Aborted);
            return;
        }
        beginPass();
        m_client->setMaxAnswerBytes(
            kMaxLoginAnswerBytes + kListingBytesPerMessage * m_client->messageCount());
        m_client->uidl([this](bool ok2, const QStringList& uids) { listed(ok2, uids); });
    });
}

void MailboxDownload::listed(bool ok, const QStringList& uids)
{
    if (m_dying)
        return;
    VBW_PROC(m_object, "ScaricaPOP3");
    m_n = 0;
    m_read = 0;
    m_askedUpTo = 0;
    m_heads.clear();
    m_waitingHead = false;
    m_walkOver = false;
    m_bodiesAhead.clear();
    m_bodyJudgedUpTo = 0;
    if (!m_client->isOpen()) {
        // No answer to the listing (a time-out, a dropped connection): nothing was read.
        sessionLost();
        afterPass();
        return;
    }
    // A listing refused on an open session: every message is known by its Message-ID alone.
    m_uids = ok ? uids : QStringList();
    while (m_uids.size() < m_client->messageCount())
        m_uids << QString();
    nextMessage();
}

void MailboxDownload::goOn()
{
    if (m_client->isOpen()) {
        nextMessage();
        return;
    }
    sessionLost();
    afterPass();
}

void MailboxDownload::sessionLost()
{
    VBW_PROC(m_object, "ScaricaPOP3");
    if (m_cutShort || m_abort)
        return;
    m_cutShort = true;
    m_unread = std::max<qint64>(0, m_client->messageCount() - m_read);
    m_stopReason = m_client->lastErrorText();
}

void MailboxDownload::keepFailure()
{
    VBW_PROC(m_object, "DisplayErrorMailBee");
    m_failureBox = MailboxErrors::mailerBox(
        m_client->errorCode(), m_client->errorDescription(), m_client->serverResponse());
}

void MailboxDownload::nextMessage()
{
    if (m_dying)
        return;
    VBW_PROC(m_object, "ScaricaPOP3");
    if (m_abort || m_n >= m_client->messageCount()) {
        afterPass();
        return;
    }
    ++m_n;
    if (!m_settings.slower)
        Q_EMIT status(
            Module1::Messaggio(25) + QStringLiteral(" %1 / %2...").arg(m_n).arg(m_client->messageCount()));
    // A pipelining session has the heads of the next messages on their way while this one is
    // handled; otherwise this head alone (unless it was asked for while the one before was handled).
    askHeads(m_client->pipelining() && !m_settings.slower ? m_n + kHeadsAhead - 1 : m_n);
    if (!m_heads.isEmpty() && m_heads.front().n == m_n) {
        const Head head = m_heads.takeFirst();
        headersRead(head.ok, *head.headers);
        return;
    }
    m_waitingHead = true;
}

void MailboxDownload::askHeads(qint64 last)
{
    last = std::min(last, m_client->messageCount());
    while (m_askedUpTo < last) {
        const qint64 n = ++m_askedUpTo;
        // A server without TOP sends whole messages in its place.
        m_client->setMaxAnswerBytes(m_client->topRefused() ? kMaxMessageBytes : kMaxHeadBytes);
        m_client->setMaxMessageBytes(kMaxMessageBytes);
        m_client->top(n, 0, [this, n](bool ok, const QByteArray& bytes) { headArrived(n, ok, bytes); });
    }
}

void MailboxDownload::askAhead()
{
    if (m_settings.slower || m_abort || !m_client->isOpen() || m_n >= m_client->messageCount()
        || m_askedUpTo > m_n)
        return;
    askHeads(m_n + 1);
    m_client->flush();
}

void MailboxDownload::headArrived(qint64 n, bool ok, const QByteArray& bytes)
{
    if (m_dying || m_walkOver)
        return;  // the walk ended before this message's turn (an abort, a lost session)
    if (m_waitingHead && n == m_n) {
        m_waitingHead = false;
        headersRead(ok, MessageView(bytes));
        return;
    }
    if (n > m_n) {
        m_heads.append(Head{n, ok, std::make_shared<const MessageView>(bytes)});
        if (ok && readsHeads())
            m_parseAhead->add(*m_heads.back().headers, readsHeaderLines());
    }
}

void MailboxDownload::headersRead(bool ok, const MessageView& headers)
{
    if (m_dying)
        return;
    VBW_PROC(m_object, "ScaricaPOP3");
    m_lastFailed = !ok;
    if (!ok) {
        // Neither handled, nor counted, nor deleted: the next download tries it again.
        goOn();
        return;
    }
    // The look-up in the cache and the handling may put an error to the user (another user holds
    // the list past the wait): they run once the session's socket handler has returned.
    outsideTheSession([this, headers] { lookUp(headers); });
}

void MailboxDownload::outsideTheSession(std::function<void()> step)
{
    m_steps.push_back(std::move(step));
    // A step running (its box up, or about to return) takes up the new one after it: nothing
    // runs inside another step.
    if (!m_runningSteps)
        postSteps();
}

void MailboxDownload::postSteps()
{
    if (m_stepsPosted)
        return;
    m_stepsPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_stepsPosted = false;
            runSteps();
        },
        Qt::QueuedConnection);
}

void MailboxDownload::runSteps()
{
    if (m_dying || m_runningSteps)
        return;
    // A step may end the window, and the download with it; one that throws past the error trap
    // (the application's handler takes it up) leaves the steps after it to the next turn.
    const QPointer<MailboxDownload> self(this);
    m_runningSteps = true;
    const auto over = qScopeGuard([this, &self] {
        if (!self || m_dying)
            return;
        m_runningSteps = false;
        if (!m_steps.empty())
            postSteps();
    });
    // A body is taken off the connection, and its parse ahead begun, only between two turns: where
    // the turns read the bodies, each turn takes one step, or the parses would begin too late.
    const int steps = readsBody() ? 1 : kStepsATurn;
    // The commands the turn's steps ask for leave together (the next head with the body after it),
    // at the latest as the turn ends; a message's handling sends what is held before it begins.
    const Pop3Client::Hold hold(*m_client);
    for (int n = 0; n < steps && !m_steps.empty(); ++n) {
        const std::function<void()> step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
        if (!self || m_dying)
            return;
    }
}

void MailboxDownload::lookUp(const MessageView& headers)
{
    VBW_PROC(m_object, "ScaricaPOP3");
    // Freed by the thread ahead once the turn lets go of it, unless that thread parses the bodies
    // (it is then the busier of the two). Without the bodies, the view a turn handles is this one.
    if (!readsBody())
        m_parseAhead->dispose(headers);
    const QString uid = m_uids.value(int(m_n - 1));
    const std::optional<bool> fresh = VBW_TRAP_VALUE(isNew(headers, uid));
    // A body asked for ahead is this message's only if its turn fetches it; else it is dropped, as
    // are those of messages whose turn ended before their look-up (a head that could not be read).
    while (!m_bodiesAhead.empty() && m_bodiesAhead.front().n < m_n)
        m_bodiesAhead.pop_front();
    std::optional<Body> ahead;
    if (!m_bodiesAhead.empty() && m_bodiesAhead.front().n == m_n) {
        ahead = std::move(m_bodiesAhead.front());
        m_bodiesAhead.pop_front();
    }
    if (!fresh) {
        // The cache could not be read (another user holds the list): whether the message was
        // handled before is not known, so it is neither handled nor deleted, as a message whose
        // head could not be read. The next download meets it again.
        goOn();
        return;
    }
    if (!*fresh) {
        afterMessage(false, Verdict::Unrecognised);
        return;
    }
    if (!wantsWhole(headers)) {
        handle(headers, false);
        return;
    }
    if (!m_client->isOpen()) {
        // The session ended while the look-up waited (the server's own time-out while an error was
        // put to the user): the reason it ended is what the summary tells, not the fetch's.
        goOn();
        return;
    }
    if (ahead) {
        if (!ahead->in) {
            // On its way: its arrival goes on with this turn.
            ahead->wanted = true;
            m_bodiesAhead.push_front(std::move(*ahead));
            m_wantedHeaders = std::make_unique<MessageView>(headers);
            askBodyAhead();
            return;
        }
        askBodyAhead();
        bodyRead(ahead->ok, ahead->bytes, headers, ahead->whole.get());
        return;
    }
    m_client->setMaxAnswerBytes(kMaxMessageBytes);
    m_client->retr(m_n, [this, headers](bool ok2, const QByteArray& message) {
        if (m_dying)
            return;
        const MessageView whole = ok2 ? wholeView(message) : MessageView();
        bodyRead(ok2, message, headers, ok2 ? &whole : nullptr);
    });
    askBodyAhead();
}

MessageView MailboxDownload::wholeView(const QByteArray& message)
{
    MessageView whole(message);
    if (readsBody())
        m_parseAhead->add(whole, readsHeaderLines());
    return whole;
}

void MailboxDownload::bodyRead(
    bool ok, const QByteArray& message, const MessageView& headers, const MessageView* whole)
{
    m_lastFailed = !ok;
    if (ok) {
        askAhead();
        outsideTheSession([this,
                              view = !readsBody() ? headers
                                  : whole         ? *whole
                                                  : MessageView(message)] { handle(view, true); });
    } else if (m_client->isOpen() && handleHeadersAfterFailedFetch())
        outsideTheSession([this, headers] { handle(headers, false); });
    else
        goOn();  // left alone: no record, no deletion
}

void MailboxDownload::askBodyAhead()
{
    if (m_settings.slower || m_abort || m_walkOver || !m_client->pipelining() || !m_client->isOpen())
        return;
    for (;;) {
        // The body waited for in the turn of the message in hand is not one ahead.
        const qint64 ahead = std::count_if(
            m_bodiesAhead.cbegin(), m_bodiesAhead.cend(), [this](const Body& b) { return b.n > m_n; });
        if (ahead >= bodiesAhead())
            return;
        const qint64 n = std::max(m_bodyJudgedUpTo, m_n) + 1;
        if (n > m_n + bodiesAhead())
            return;
        const auto head =
            std::find_if(m_heads.cbegin(), m_heads.cend(), [n](const Head& h) { return h.n == n; });
        if (head == m_heads.cend())
            return;  // judged once its head is in
        m_bodyJudgedUpTo = n;
        if (!head->ok)
            continue;
        bool worth = false;
        try {
            worth = worthFetchingAhead(*head->headers, m_uids.value(int(n - 1)));
        } catch (const std::exception&) {
            worth = false;  // its own turn looks it up again, under the trap
        }
        if (!worth)
            continue;
        m_bodiesAhead.push_back(Body{});
        m_bodiesAhead.back().n = n;
        m_client->setMaxAnswerBytes(kMaxMessageBytes);
        m_client->retr(n, [this, n](bool ok, const QByteArray& bytes) { bodyArrived(n, ok, bytes); });
    }
}

void MailboxDownload::bodyArrived(qint64 n, bool ok, const QByteArray& bytes)
{
    if (m_dying || m_walkOver)
        return;  // the walk is over
    const auto body =
        std::find_if(m_bodiesAhead.begin(), m_bodiesAhead.end(), [n](const Body& b) { return b.n == n; });
    if (body == m_bodiesAhead.end())
        return;  // dropped: its turn did not want it
    if (!body->wanted) {
        body->in = true;
        body->ok = ok;
        body->bytes = bytes;
        if (ok && readsBody())
            body->whole = std::make_shared<const MessageView>(wholeView(bytes));
        return;
    }
    m_bodiesAhead.erase(body);
    const std::unique_ptr<MessageView> headers = std::move(m_wantedHeaders);
    const MessageView whole = ok ? wholeView(bytes) : MessageView();
    bodyRead(ok, bytes, *headers, ok ? &whole : nullptr);
}

void MailboxDownload::handle(const MessageView& message, bool whole)
{
    VBW_PROC(m_object, "ProcessMessage");
    // The next body, when worth it, comes while this message is handled.
    askBodyAhead();
    m_client->sendHeld();
    const QString uid = m_uids.value(int(m_n - 1));
    const std::optional<Verdict> verdict = VBW_TRAP_VALUE(handleMessage(message, uid, whole));
    const Verdict v = verdict.value_or(Verdict::Skipped);
    if (v != Verdict::Skipped)
        ++m_handled;
    afterMessage(true, v);
}

void MailboxDownload::afterMessage(bool wasNew, Verdict verdict)
{
    VBW_PROC(m_object, "ScaricaPOP3");
    m_read = m_n;
    const bool recognised = wasNew && verdict == Verdict::Recognised;
    const bool remove = !m_settings.keepMessages && verdict != Verdict::Skipped
        && (recognised || !m_settings.keepUnrecognized);
    if (remove && m_client->isOpen()) {
        m_client->dele(m_n, [this](bool) {
            if (!m_dying)
                goOn();
        });
        return;
    }
    goOn();
}

void MailboxDownload::afterPass()
{
    if (m_dying)
        return;
    m_walkOver = true;
    m_waitingHead = false;
    m_heads.clear();
    m_bodiesAhead.clear();
    m_parseAhead->clear();
    VBW_PROC(m_object, "ScaricaPOP3");
    if (m_abort) {
        quitAndEnd(Outcome::Aborted);
        return;
    }
    if (m_settings.slower && m_lastFailed) {
        m_passFailed = true;  // reported once the session has ended
        keepFailure();
    }
    Q_EMIT status(Module1::Messaggio(24));
    quitAndEnd(Outcome::Finished);
}

void MailboxDownload::quitAndEnd(Outcome outcome)
{
    // Most ends come inside a completion of the session: the pass's writes are committed once its
    // socket handler has returned, as the commit may wait for another user's readers of the list.
    outsideTheSession([this, outcome] { commitAndQuit(outcome); });
}

void MailboxDownload::commitAndQuit(Outcome outcome)
{
    VBW_PROC(m_object, "ExitDownloadPop3");
    const bool kept = endPass();
    m_writesLost = !kept;
    if (!m_client->isOpen()) {
        finish(outcome);
        return;
    }
    if (!kept) {
        m_client->rset([this, outcome](bool) {
            if (m_dying)
                return;
            m_client->quit([this, outcome](bool) { finish(outcome); });
        });
        return;
    }
    m_client->quit([this, outcome](bool) { finish(outcome); });
}

void MailboxDownload::finish(Outcome outcome)
{
    if (m_dying)
        return;
    if (m_outcome != Outcome::Running)
        return;
    m_outcome = outcome;
    // This runs inside a completion of the session, that is inside a handler of its socket: the
    // window's boxes and its summary come once that handler has returned.
    QMetaObject::invokeMethod(
        this, [this] { report(); }, Qt::QueuedConnection);
}

void MailboxDownload::report()
{
    VBW_PROC(m_object, "ScaricaPOP3");
    if (m_dying)
        return;
    QPointer<MailboxDownload> self(this);
    if (m_outcome == Outcome::LoginFailed)
        Q_EMIT loginFailed();
    else if (m_passFailed)
        Q_EMIT passFailedReported();
    if (self && !m_dying)
        Q_EMIT done();
}
