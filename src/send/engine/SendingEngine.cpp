#include "SendingEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

#include "BaseMessage.h"
#include "ContactsRepository.h"
#include "Database.h"
#include "DbErrors.h"
#include "Messages.h"
#include "Module1Mail.h"
#include "Module1Text.h"
#include "Release2Text.h"
#include "RunFiles.h"
#include "RunTracking.h"
#include "Schema.h"
#include "SameAddress.h"
#include "SendTexts.h"
#include "SmtpClient.h"
#include "SpecialFolders.h"
#include "StoreGlobals.h"
#include "WodQueue.h"
#include "ErrorTrap.h"

namespace {

SendingEngine::BlacklistSource& blacklistSource()
{
    static SendingEngine::BlacklistSource source;
    return source;
}

constexpr int kChunk = 500;
// Contacts read in one statement, and how long what was read stays good for the merge.
constexpr int kReadAhead = 64;
constexpr qint64 kReadAheadMs = 50;
// The longest the run's own loop goes without an event-loop turn, while the queue takes messages
// without waiting.
constexpr qint64 kTurnMs = 4;

}  // namespace

void SendingEngine::setBlacklistSource(BlacklistSource source)
{
    blacklistSource() = std::move(source);
}

SendingEngine::SendingEngine(DataStore store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_queue(std::make_unique<WodQueue>())
{
    connect(m_queue.get(), &WodQueue::MessageFinished, this, &SendingEngine::onMessageFinished);
    connect(m_queue.get(), &WodQueue::Error, this, &SendingEngine::onError);
    connect(m_queue.get(), &WodQueue::bytesSent, this, &SendingEngine::onBytesSent);
    // Told like the relay's refusal, but the run goes on: the backup is only a fall-back route.
    connect(m_queue.get(), &WodQueue::BackupServerRefused, this, [this](qint32 number, const QString& text) {
        const QString shown =
            SendTexts::text(SendTexts::BackupLoginRefused, Module1::InterpretaErrore(number, text));
        if (interactive() && m_prompts)
            m_prompts->tell(RunPrompts::Kind::Warning, SendTexts::BackupLoginRefused, shown);
        else
            AddTotxtLog(QStringLiteral("\r\n[") + shown + QStringLiteral("]\r\n"));
    });
}

SendingEngine::~SendingEngine()
{
    if (m_history)
        m_history->flush();
}

void SendingEngine::AddTotxtLog(const QString& line)
{
    VBW_PROC("SendingEngine", "AddTotxtLog", VBW_ARG(line));
    // Error texts are the servers' replies, which may quote a credential.
    const QString shown = m_queue->MaskSecrets(line);
    m_fullLog.append(shown + QStringLiteral("\r\n"));
    Q_EMIT logAdded(shown);
}

void SendingEngine::report(RunPrompts::Kind kind, int number, const QString& text)
{
    const QString shown = m_queue->MaskSecrets(text);
    m_failureReason = shown;
    if (interactive() && m_prompts)
        m_prompts->tell(kind, number, shown);
    else
        AddTotxtLog(QStringLiteral("\r\n[") + shown + QStringLiteral("]\r\n"));
}

void SendingEngine::setStatus(const QString& text)
{
    m_status = text;
    m_statusOfRecipient = false;
    Q_EMIT statusChanged(text);
}

void SendingEngine::setRecipientStatus(const QString& recipient)
{
    // Written out for a watcher only: an unattended run would format it for every recipient.
    static const QMetaMethod shown = QMetaMethod::fromSignal(&SendingEngine::statusChanged);
    if (isSignalConnected(shown)) {
        setStatus(recipientStatus(recipient));
        return;
    }
    m_statusRecipient = recipient;
    m_statusOfRecipient = true;
}

QString SendingEngine::recipientStatus(const QString& recipient) const
{
    return recipient + QStringLiteral("\r\n") + QString::number(m_processed) + QStringLiteral(" / ")
        + QString::number(m_total);
}

QString SendingEngine::statusText() const
{
    return m_statusOfRecipient ? recipientStatus(m_statusRecipient) : m_status;
}

void SendingEngine::setProgress(qint64 value)
{
    m_progress = value;
    Q_EMIT progressChanged(value, m_total);
}

std::pair<QString, QString> SendingEngine::blacklists()
{
    if (blacklistSource()) {
        if (auto shown = blacklistSource()())
            return *shown;
    }
    try {
        auto st = m_listDb->prepare(QStringLiteral("SELECT addresses, domains FROM blacklist"));
        if (st.next())
            return {st.text(0), st.text(1)};
    } catch (const vdb::DbError&) {
    }
    return {};
}

bool SendingEngine::prepare(const RunSettings& settings, qint64 completionMailingId)
{
    VBW_PROC("SendingEngine", "prepare", VBW_ARG(completionMailingId));
    m_settings = settings;
    m_settings.LogFile = RunFiles::logTxtPath(m_store.folder);
    m_ignoreSocketErrors = m_settings.IgnoreSocketErrors;

    try {
        m_listDb = vdb::Database::open(Store::listDbPath(m_store.folder), m_store.dbPassword);
        m_history = std::make_unique<RunHistory>(m_store.folder);
    } catch (const vdb::DbError& e) {
        report(RunPrompts::Kind::Critical, 36, Module1::Messaggio(36) + QStringLiteral("\n") + e.text());
        return false;
    }
    connect(m_history.get(), &RunHistory::writeFailed, this, [this](const QString& why) {
        AddTotxtLog(QStringLiteral("[history not updated: ") + why + QChar(']'));
    });
    connect(m_history.get(), &RunHistory::batchWritten, this, &SendingEngine::writeConfirmed);

    if (m_settings.kind == RunKind::Completion) {
        m_mailingId = completionMailingId;
        // Outcomes a killed run had only journaled reach their rows first.
        const QString journal = RunFiles(m_store.folder, m_mailingId).path(QStringLiteral("ok"));
        try {
            m_history->applyJournal(journal);
        } catch (const vdb::DbError& e) {
            report(RunPrompts::Kind::Critical, 36, Module1::Messaggio(36) + QStringLiteral("\n") + e.text());
            return false;
        }
        m_history->setJournal(journal);
        RunHistory::MailingRow row;
        const QString eml = RunFiles(m_store.folder, m_mailingId).path(QStringLiteral("eml"));
        if (!m_history->readMailing(m_mailingId, &row) || !BaseMessage::load(m_message, m_settings, eml)) {
            report(RunPrompts::Kind::Warning, 42, Module1::Messaggio(42));
            return false;
        }
        m_settings.ListName = row.listName;
        m_settings.ListCode = row.listCode;
        m_settings.SubscriptionAddress = row.pop3mail;
        m_settings.MessageCharset = Module1::GetMailCharset(m_message);
        // A stored message keeps its sender headers, and its messages go out with the From they
        // show as the envelope sender, so that bounces reach that address. One without a usable
        // From gets the run's sender headers and envelope sender together.
        const QString carried = MailMessage::bareAddress(m_message.from()).trimmed();
        if (Module1::IsValidEmail(carried))
            m_settings.Sender = carried;
        else
            BaseMessage::applySenderHeaders(m_message, m_settings);
    } else {
        if (!BaseMessage::load(m_message, m_settings, m_settings.MessageFile)) {
            report(RunPrompts::Kind::Critical, 36, Module1::Messaggio(36));
            return false;
        }
        BaseMessage::applyRunHeaders(m_message, m_settings, &m_warnings);
    }

    // Without a valid sender the messages would leave with an empty From and a null envelope
    // sender, which servers take for a bounce.
    if (!Module1::IsValidEmail(m_settings.Sender)) {
        report(RunPrompts::Kind::Critical, 36,
            Module1::Messaggio(36) + QStringLiteral("\n\"") + m_settings.Sender + QChar('"'));
        return false;
    }

    // A message with no subject and no text would reach every contact as an empty mail: a person
    // decides; an unattended run never sends it.
    if (m_settings.kind != RunKind::Completion && BaseMessage::saysNothing(m_message)) {
        if (!interactive()) {
            report(RunPrompts::Kind::Warning, SendTexts::EmptyMessageRefused,
                SendTexts::text(SendTexts::EmptyMessageRefused));
            return false;
        }
        // Enter must not mail an empty message to the whole list: the safe answer, No, is the
        // default; without a person to ask, the answer is No.
        if (!m_prompts
            || !m_prompts->confirm(SendTexts::EmptyMessage, SendTexts::text(SendTexts::EmptyMessage))) {
            m_failureReason = SendTexts::text(SendTexts::EmptyMessageRefused);
            return false;
        }
    }

    if (m_settings.kind != RunKind::Completion) {
        const QString reason = RunTracking::instance().AuthorizeMailing(
            m_message, [this](const QString& l) { AddTotxtLog(QStringLiteral("[") + l + QChar(']')); });
        if (!reason.isEmpty()) {
            report(RunPrompts::Kind::Critical, 0, reason);
            return false;
        }
    }
    for (const QString& w : std::as_const(m_warnings)) {
        if (interactive() && m_prompts)
            m_prompts->tell(RunPrompts::Kind::Warning, 0, w);
        else
            AddTotxtLog(QStringLiteral("[") + w + QChar(']'));
    }
    m_handedOver.setRowAddress([this](qint64 rowId) { return m_history->rowAddress(rowId); });
    m_prepared = true;
    return true;
}

bool SendingEngine::activate()
{
    VBW_PROC("SendingEngine", "activate");
    if (m_activated || !m_prepared)
        return false;
    m_activated = true;
    try {
        if (m_settings.kind == RunKind::Completion) {
            if (m_history->rowCount(m_mailingId) == 0) {
                m_history->closeJournal();
                return false;
            }
            if (m_history->countWithOutcome(m_mailingId, Schema::OutcomePending) == 0) {
                // Nothing left: the mailing is complete; its log says this run took place. A run
                // killed after its last message had its confirmations only in <ID>.txt.run: they
                // join <ID>.txt now, as a completion that sends does first.
                m_history->closeJournal();
                foldConfirmedFiles();
                m_history->markCompleteIfDone(m_mailingId);
                RunFiles files(m_store.folder, m_mailingId);
                const QByteArray line = m_settings.settingsLine(QDateTime::currentDateTime()).toUtf8();
                RunFiles::append(files.path(QStringLiteral("log")), "\r\n" + line + "\r\n");
                RunFiles::writeWhole(m_settings.LogFile, line + "\r\n");
                files.removeProgress();
                m_complete = true;
                return false;
            }
        } else {
            const qint64 n =
                Store::ContactsRepository(*m_listDb).sendableCount(m_settings.ListID.toLongLong());
            if (n == 0) {
                report(RunPrompts::Kind::Information, 39, Module1::Messaggio(39));
                return false;
            }
        }
    } catch (const vdb::DbError& e) {
        report(RunPrompts::Kind::Critical, 36, Module1::Messaggio(36) + QStringLiteral("\n") + e.text());
        return false;
    }
    SendSMTP();
    return true;
}

void SendingEngine::stop()
{
    VBW_PROC("SendingEngine", "stop");
    m_queue->TakeSnapshot2();
    m_stopRequested = true;
    m_queue->StopSend();
    Q_EMIT stopSignal();
}

void SendingEngine::pauseQueue()
{
    m_queue->Pause();
}

void SendingEngine::continueQueue()
{
    m_queue->Continue();
    Q_EMIT resumeSignal();
}

void SendingEngine::Pause(int seconds)
{
    VBW_PROC("SendingEngine", "Pause", VBW_ARG(seconds));
    if (seconds <= 0 || m_stopRequested)
        return;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1000);
    m_pauseTicks = 0;
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (++m_pauseTicks >= seconds)
            loop.quit();
    });
    connect(this, &SendingEngine::stopSignal, &loop, &QEventLoop::quit);
    tick.start();
    loop.exec();
}

void SendingEngine::waitWhileQueuePaused()
{
    while (m_queue->Paused() && !m_stopRequested) {
        QEventLoop loop;
        connect(this, &SendingEngine::stopSignal, &loop, &QEventLoop::quit);
        connect(this, &SendingEngine::resumeSignal, &loop, &QEventLoop::quit);
        // The queue's own error prompt may lift the pause without passing through the engine.
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

namespace {

WodQueue::Route relayRoute(const RunSettings& s)
{
    WodQueue::Route r;
    r.host = s.Server;
    r.port = s.Port;
    r.login = s.UserName;
    r.password = s.Password;
    r.authenticate = s.Authenticate;
    r.ssl = s.SSL;
    return r;
}

WodQueue::Options queueOptions(const RunSettings& s, bool directSendOnError)
{
    WodQueue::Options o;
    o.timeout = s.Timeout;
    o.connections = s.Connections;
    o.retries = s.Retries;
    o.retryPause = s.RetryPause;
    o.directSendOnError = directSendOnError;
    o.dnsServer = s.DNSServer;
    o.logErrors = s.WriteDebugLog;
    o.useCache = s.UseCache;
    o.compatibility = s.Compatibility;
    o.loginDomain = s.HeloDomain;
    return o;
}

}  // namespace

bool SendingEngine::Connetti(bool UseRelay)
{
    VBW_PROC("SendingEngine", "Connetti", VBW_ARG(UseRelay));
    const RunSettings& s = m_settings;
    m_queue->SetSender(s.Sender);
    const auto [addresses, domains] = blacklists();
    if (!UseRelay) {
        // Direct delivery; the relay is the backup when a failed delivery retries through it.
        std::optional<WodQueue::Route> backup;
        if (s.RetrySmtp)
            backup = relayRoute(s);
        m_queue->SetSmtpServer(WodQueue::Route(), backup, queueOptions(s, false));
        m_queue->SetBlacklists(addresses, domains);
        return true;
    }
    setStatus(Module1::Messaggio(23));
    const bool ok = m_queue->SetSmtpServer(relayRoute(s), std::nullopt, queueOptions(s, s.RetryDirect));
    if (ok) {
        m_queue->SetBlacklists(addresses, domains);
        return true;
    }
    // A refusal is always explained, also when the queue gives no number, and the server's own
    // answer goes with it: the error's text alone does not say what the server said.
    const QString reply = m_queue->ConnectionErrorText().trimmed();
    QString text = Module1::InterpretaErrore(m_queue->ConnectionErrorNumber(), reply);
    if (!reply.isEmpty() && !text.contains(reply))
        text += QStringLiteral("\n") + reply;
    report(RunPrompts::Kind::Warning, 0, text);
    m_stopRequested = true;
    return false;
}

bool SendingEngine::refill()
{
    if (!m_pending.empty())
        return true;
    if (m_noMoreRows)
        return false;
    const auto rows = m_history->rows(m_mailingId, Schema::OutcomePending, m_lastRowId, kChunk);
    if (static_cast<int>(rows.size()) < kChunk)
        m_noMoreRows = true;
    for (const auto& r : rows) {
        m_pending.push_back(r);
        m_lastRowId = r.rowId;
    }
    return !m_pending.empty();
}

std::unordered_map<qint64, std::array<QString, 15>> SendingEngine::readContacts(
    const std::vector<qint64>& ids)
{
    if (!m_contactRead)
        m_contactRead = std::make_unique<vdb::Statement>(
            Store::ContactsRepository(*m_listDb).mergeFieldsByIds(kReadAhead));
    vdb::Statement& st = *m_contactRead;
    // Reset after the read as well: a statement left on its row keeps the file's read lock.
    st.reset();
    const auto unlock = qScopeGuard([&st] { st.reset(); });
    for (int i = 0; i < kReadAhead; ++i) {
        // No contact has a negative ID: a place the pending rows leave empty finds nothing.
        st.bind(i + 1, i < static_cast<int>(ids.size()) ? ids[static_cast<size_t>(i)] : qint64(-1));
    }
    std::unordered_map<qint64, std::array<QString, 15>> contacts;
    while (st.next()) {
        std::array<QString, 15>& values = contacts[st.integer(0)];
        for (int i = 0; i < 15; ++i)
            values[static_cast<size_t>(i)] = st.text(1 + i);
    }
    return contacts;
}

void SendingEngine::buildAhead(const RunHistory::Recipient* first)
{
    // The rows to build: `first` and the pending rows after it, or the pending rows after the
    // last one given to the builder.
    std::vector<const RunHistory::Recipient*> rows;
    const qint64 after = first ? first->rowId : (m_building.empty() ? 0 : m_building.back().first);
    if (first)
        rows.push_back(first);
    for (const RunHistory::Recipient& r : m_pending) {
        if (static_cast<int>(rows.size()) == kReadAhead)
            break;
        if (r.rowId > after)
            rows.push_back(&r);
    }
    if (rows.empty())
        return;
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    for (const RunHistory::Recipient* r : rows)
        ids.push_back(r->contactId);
    const auto contacts = readContacts(ids);
    const qint64 readAt = m_runClock.elapsed();
    std::vector<BuildAhead::Job> jobs;
    jobs.reserve(rows.size());
    for (const RunHistory::Recipient* r : rows) {
        BuildAhead::Job job;
        job.rowId = r->rowId;
        job.readAt = readAt;
        const auto it = contacts.find(r->contactId);
        job.found = it != contacts.end();
        if (job.found) {
            const std::array<QString, 15>& c = it->second;
            // The message goes to the address the mailing recorded (the envelope's): its To line and
            // its address tags say that one, whatever the list holds for the contact by now; the
            // other values are the contact's as read.
            job.values.email = r->email.trimmed();
            job.values.name = c[1].trimmed();
            for (size_t i = 0; i < 13; ++i)
                job.values.info[i] = c[2 + i].trimmed();
            job.values.listName = m_settings.ListName;
            job.values.listCode = m_settings.ListCode;
            job.values.listAddress = m_settings.SubscriptionAddress;
        }
        m_building.emplace_back(r->rowId, readAt);
        jobs.push_back(std::move(job));
    }
    m_builder->submit(std::move(jobs));
}

bool SendingEngine::builtMessage(const RunHistory::Recipient& row, BuildAhead::Built* built)
{
    VBW_PROC("SendingEngine", "MailMerge");
    // The messages of the next recipients are merged and written in a thread of their own while
    // this one hands the ones before them to the queue. Their contacts come with one read, which
    // takes the list's lock once for all of them. What was read is sent within a few milliseconds
    // only, so that a contact changed or deleted meanwhile is mailed as it now stands (a pause or
    // a slow server outlasts the read-ahead, and the contact is read again).
    if (!m_builder) {
        // The merge takes its base texts and plans here, in this thread: the builder's copy then
        // reads nothing of the program's settings.
        m_merge.takeBase(m_message);
        m_runClock.start();
        m_builder = std::make_unique<BuildAhead>(m_message, m_merge, m_settings.MessageCharset,
            m_settings.Encoding == 1 ? MailMessage::BEncoding : MailMessage::QEncoding);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // What was read too long ago is not waited for: it would be built again anyway.
        const bool inLine = attempt == 0 && !m_building.empty() && m_building.front().first == row.rowId
            && m_runClock.elapsed() - m_building.front().second <= kReadAheadMs;
        if (!inLine) {
            m_builder->drop();
            m_building.clear();
            buildAhead(&row);
        }
        const bool taken = m_builder->take(built);
        if (!m_building.empty())
            m_building.pop_front();
        if (!taken || built->rowId != row.rowId)
            continue;
        if (attempt == 0 && m_runClock.elapsed() - built->readAt > kReadAheadMs)
            continue;
        if (m_building.size() <= kReadAhead / 4) {
            try {
                buildAhead(nullptr);
            } catch (const vdb::DbError&) {
                // The next rows are read again in their turn, and a failure then is reported.
            }
        }
        return built->merged;
    }
    return false;
}

void SendingEngine::placeConfirmedFile()
{
    // The confirmed addresses went to a file of their own as they came; it becomes <ID>.txt.
    m_confirmedPlaced = false;
    if (m_mailingId <= 0 || !m_confirmedOut)
        return;
    const QString part = m_confirmedOut->fileName();
    bool written = m_confirmedOut->flush();
    m_confirmedOut.reset();
    const QString txt = RunFiles(m_store.folder, m_mailingId).path(QStringLiteral("txt"));
    written = written && (!QFile::exists(txt) || QFile::remove(txt)) && QFile::rename(part, txt);
    m_confirmedPlaced = written;
}

void SendingEngine::openConfirmedFile()
{
    m_confirmedOut = std::make_unique<QFile>(
        RunFiles(m_store.folder, m_mailingId).path(QStringLiteral("txt")) + QStringLiteral(".run"));
    // Unbuffered: the confirmations of each committed batch reach the system with one write of
    // their own, so a killed run leaves every confirmation it had written.
    if (!m_confirmedOut->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        m_confirmedOut.reset();
}

QStringList SendingEngine::foldConfirmedFiles()
{
    VBW_PROC("SendingEngine", "foldConfirmedFiles");
    RunFiles files(m_store.folder, m_mailingId);
    const QString txt = files.path(QStringLiteral("txt"));
    const QString left = txt + QStringLiteral(".run");
    QStringList lines = RunFiles::readLines(txt);
    const bool killed = QFile::exists(left);
    QSet<QString> listed;
    for (const QString& a : std::as_const(lines))
        listed.insert(SameAddress::key(a));
    if (killed) {
        // A run that was killed kept its confirmations in <ID>.txt.run; a killed completion had
        // copied the earlier lines there first, and may have died while copying them. Each line
        // not listed yet is added, in order; a last line without its line end was cut by the kill
        // (the history below adds the address if it was recorded).
        for (const QString& a : RunFiles::readEndedLines(left)) {
            const QString key = SameAddress::key(a);
            if (!key.isEmpty() && !listed.contains(key)) {
                lines << a;
                listed.insert(key);
            }
        }
    }
    // What the history says was sent is in the file too: a kill between the confirmation's
    // record and its line leaves the line out.
    bool added = false;
    for (const QString& a : m_history->sentAddresses(m_mailingId)) {
        if (!listed.contains(SameAddress::key(a))) {
            lines << a.trimmed();
            listed.insert(SameAddress::key(a));
            added = true;
        }
    }
    if (killed || added) {
        QByteArray out;
        for (const QString& a : std::as_const(lines))
            out += a.toUtf8() + "\r\n";
        if (RunFiles::writeWhole(txt, out))
            QFile::remove(left);
        else
            AddTotxtLog(QStringLiteral("[") + txt + QStringLiteral("]"));
    }
    return lines;
}

int SendingEngine::InviaMessaggio(
    const QString& recipient, const RunHistory::Recipient& row, BuildAhead::Built& built)
{
    VBW_PROC("SendingEngine", "InviaMessaggio", VBW_ARG(recipient));
    // An address the run meets only once is new without a look-up, and is never kept.
    const bool mayRepeat = m_repeats.mayRepeat(recipient);
    const bool isNew = !mayRepeat || !m_handedOver.contains(recipient);
    if (!isNew && !m_settings.AllowDuplicates) {
        m_history->queueOutcome(row.rowId, Schema::OutcomeDuplicate);
        return 100;
    }
    if (!Module1::IsValidEmail(recipient)) {
        m_history->queueOutcome(row.rowId, Schema::OutcomeInvalid);
        return 0;
    }
    // A message that cannot be written is not sent.
    if (built.bytes.isEmpty()) {
        AddTotxtLog(recipient + QStringLiteral(": ") + built.error);
        return 0;
    }
    if (!built.notice.isEmpty())
        AddTotxtLog(recipient + QStringLiteral(": ") + built.notice);
    const bool stuffed = built.stuffed;
    const QByteArray bytes = std::move(built.bytes);
    const QByteArray tail = std::move(built.tail);
    const qint32 r = stuffed ? m_queue->SendStuffedMessageData(bytes, tail, static_cast<qint32>(m_mailingId),
                         static_cast<qint32>(row.rowId), recipient, m_settings.Sender)
                             : m_queue->SendMessageData(bytes, static_cast<qint32>(m_mailingId),
                                 static_cast<qint32>(row.rowId), recipient, m_settings.Sender);
    if (r == 0) {
        if (isNew && mayRepeat)
            m_handedOver.insert(recipient, row.rowId);
        return -1;
    }
    if (r == 30001)  // the queue's own address check refused it
        m_history->queueOutcome(row.rowId, Schema::OutcomeInvalid);
    return 0;
}

void SendingEngine::SendSMTP()
{
    VBW_PROC("SendingEngine", "SendSMTP");
    m_runInProgress = true;
    const bool completion = m_settings.kind == RunKind::Completion;
    const QByteArray line = m_settings.settingsLine(QDateTime::currentDateTime()).toUtf8();
    RunFiles::writeWhole(m_settings.LogFile, line + "\r\n");

    try {
        QStringList earlier;
        if (!completion) {
            RunHistory::MailingRow row;
            row.date = QDateTime::currentDateTime();
            row.title = m_message.subject();
            row.listName = m_settings.ListName;
            row.listCode = m_settings.ListCode;
            row.pop3mail = m_settings.SubscriptionAddress;
            auto st = Store::ContactsRepository(*m_listDb).sendableContacts(m_settings.ListID.toLongLong());
            // The stored message is written before the mailing's record is committed: a run killed
            // at any moment never leaves a mailing that its completion cannot load.
            m_mailingId = m_history->recordMailing(
                row,
                [&](qint64* id, QString* email) {
                    if (!st.next())
                        return false;
                    *id = st.integer(0);
                    *email = st.text(1);
                    return true;
                },
                [this](qint64 id) {
                    if (!m_message.saveToFile(RunFiles(m_store.folder, id).path(QStringLiteral("eml"))))
                        throw vdb::DbError(0, 0, m_message.errorText());
                });
            m_history->setJournal(RunFiles(m_store.folder, m_mailingId).path(QStringLiteral("ok")));
            openConfirmedFile();
            Q_EMIT mailingRecorded(m_mailingId);
        } else {
            RunFiles files(m_store.folder, m_mailingId);
            RunFiles::append(files.path(QStringLiteral("log")), "\r\n" + line + "\r\n");
            earlier = foldConfirmedFiles();
            openConfirmedFile();
            // The run's file starts with the earlier confirmations, before anything below can fail:
            // a run that stops now still leaves them all in <ID>.txt.
            QByteArray copied;
            for (const QString& a : std::as_const(earlier))
                copied += a.toUtf8() + "\r\n";
            if (m_confirmedOut && !copied.isEmpty())
                m_confirmedOut->write(copied);
        }
        m_total = m_history->rowCount(m_mailingId);
        // Every address the run can meet: its rows, and the earlier runs' confirmations.
        RepeatFilter::Pass pass(m_total + earlier.size());
        m_history->forEachAddress(m_mailingId, [&pass](QByteArrayView a) { pass.addUtf8(a); });
        for (const QString& a : std::as_const(earlier))
            pass.add(a);
        m_repeats.take(std::move(pass));
        if (completion) {
            for (const auto& [rowId, address] : m_history->sentRows(m_mailingId)) {
                if (m_repeats.mayRepeat(address))
                    m_handedOver.insert(address, rowId);
            }
            // The earlier confirmations are the sent rows but for a rare line the history missed.
            for (const QString& a : std::as_const(earlier)) {
                if (m_repeats.mayRepeat(a))
                    m_handedOver.insertUnlessDigestKnown(a);
            }
        }
        const qint64 pending = m_history->countWithOutcome(m_mailingId, Schema::OutcomePending);
        m_handedOver.reserve(m_handedOver.size() + std::min<qint64>(pending, m_repeats.keptCount()));
        m_confirmedCount = completion ? m_history->countWithOutcome(m_mailingId, Schema::OutcomeSent) : 0;
        m_processed = m_total - pending;
        setProgress(m_processed);
    } catch (const vdb::DbError& e) {
        report(RunPrompts::Kind::Critical, 36, Module1::Messaggio(36) + QStringLiteral("\n") + e.text());
        m_stopRequested = true;
        // Nothing is sent: what the earlier runs left in the .prg file and told the service stands.
        m_countUnknown = completion;
    }

    m_mailingCode = RunTracking::instance().GetMessageMailingCode(m_message);
    if (completion && !m_stopRequested) {
        // A completion asks again: the service may have withdrawn the mailing meanwhile.
        const QString reason = RunTracking::instance().AuthorizeMailing(
            m_message, [this](const QString& l) { AddTotxtLog(QStringLiteral("[") + l + QChar(']')); });
        if (!reason.isEmpty()) {
            report(RunPrompts::Kind::Critical, 0, reason);
            m_stopRequested = true;
            m_trackingRefused = true;
        }
    }
    const QString eml = RunFiles(m_store.folder, m_mailingId).path(QStringLiteral("eml"));
    const qint64 size = QFileInfo(eml).size();
    Q_EMIT sizeChanged(Release2::MessaggioRel2(141) + QChar(' ') + Release2::CalcTotalSize(size, 1)
        + QStringLiteral("   ") + Release2::MessaggioRel2(142) + QChar(' ')
        + Release2::CalcTotalSize(size, m_total));

    if (!m_stopRequested)
        Connetti(m_settings.UseRelay);

    qint64 block = 0;
    m_turnClock.start();
    bool goOn = !m_stopRequested && refill();
    while (goOn) {
        const RunHistory::Recipient row = m_pending.front();
        m_pending.pop_front();
        const quint64 loopTurns = m_queue->EventLoopTurns();
        if (!m_stopRequested) {
            BuildAhead::Built built;
            bool merged = false;
            try {
                merged = builtMessage(row, &built);
            } catch (const vdb::DbError& e) {
                AddTotxtLog(row.email + QStringLiteral(": ") + e.text());
            }
            if (!merged) {
                // A contact deleted since the mailing was recorded: its row stays pending.
                AddTotxtLog(row.email + QStringLiteral(": contact not found, not sent"));
            } else {
                ++m_processed;
                const QString recipient = row.email.trimmed();
                setRecipientStatus(recipient);
                const int result = InviaMessaggio(recipient, row, built);
                if (result == 100 || result == -1)
                    setProgress(m_progress + 1);
            }
        }
        // The event loop is turned here only when nothing has turned it for kTurnMs: a queue
        // that waited ran it itself, and a queue with free connections takes the next messages
        // at once, so their sessions start together and one turn then serves all of their
        // events. The window's buttons stay alive all the same: a click waits a few ms at most.
        if (m_queue->EventLoopTurns() != loopTurns) {
            m_turnClock.start();
        } else if (m_turnClock.elapsed() >= kTurnMs) {
            QCoreApplication::processEvents();
            m_turnClock.start();
        }
        goOn = !m_stopRequested && refill();
        if (goOn && m_settings.MessagePause > 0)
            Pause(m_settings.MessagePause);
        ++block;
        if (block == m_settings.BlockSize && goOn) {
            Pause(m_settings.BlockPause);
            block = 0;
        }
        waitWhileQueuePaused();
        goOn = goOn && !m_stopRequested;
    }
    m_builder.reset();
    m_building.clear();

    setStatus(Module1::Messaggio(76) + QStringLiteral("\r\n") + QString::number(m_processed)
        + QStringLiteral(" / ") + QString::number(m_total));
    while (!m_stopRequested && !m_queue->AllDone()) {
        // AllDone waits for the connections a little before it answers.
    }
    m_queue->WaitForEvents();
    m_queue->FinalSnapshot();
    Q_EMIT finishing();
    endOfRun();
}

void SendingEngine::endOfRun()
{
    VBW_PROC("SendingEngine", "endOfRun");
    const bool completion = m_settings.kind == RunKind::Completion;
    try {
        m_history->closeJournal();
        // Every confirmation of the run is in its file now. It becomes <ID>.txt before the mailing
        // can count as complete: nothing folds the run file of a complete mailing in later, so a
        // kill between the two would leave <ID>.txt without this run's confirmations for good.
        placeConfirmedFile();
        if (!m_stopRequested)
            setProgress(m_total);
        m_complete = !m_stopRequested && m_history->markCompleteIfDone(m_mailingId);
        m_duplicates = m_history->countWithOutcome(m_mailingId, Schema::OutcomeDuplicate);
        m_invalid = m_history->countWithOutcome(m_mailingId, Schema::OutcomeInvalid);
    } catch (const vdb::DbError& e) {
        AddTotxtLog(QStringLiteral("[") + e.text() + QChar(']'));
    }
    m_runInProgress = false;

    QString status = Module1::Messaggio(47) + QStringLiteral("\r\n") + Module1::Messaggio(38);
    status.replace(QStringLiteral("%1"),
        QString::number(m_confirmedCount) + QStringLiteral(" / ") + QString::number(m_total));
    status.replace(QStringLiteral("%2"), QString::number(m_duplicates));
    status.replace(QStringLiteral("%3"), QString::number(m_invalid));
    setStatus(status);

    RunFiles files(m_store.folder, m_mailingId);
    m_queue->LogWrite(m_settings.LogFile, true);
    if (completion) {
        m_queue->LogWrite(files.path(QStringLiteral("log")), true);
    } else if (m_mailingId > 0) {
        QFile::rename(m_settings.LogFile, files.path(QStringLiteral("log")));
    }
    const QString viewerFile = completion || !QFile::exists(files.path(QStringLiteral("log")))
        ? m_settings.LogFile
        : files.path(QStringLiteral("log"));
    if (m_mailingId > 0) {
        if (!m_confirmedPlaced)
            AddTotxtLog(QStringLiteral("[") + files.path(QStringLiteral("txt")) + QStringLiteral("]"));
        if (m_countUnknown) {
            // The .prg file keeps the earlier runs' count.
        } else if (!m_complete || m_stopRequested) {
            files.writeProgress(m_confirmedCount);
        } else {
            files.removeProgress();
        }
    }
    // The service keeps the mailing's whole count: what every run of it has confirmed.
    if (!m_mailingCode.isEmpty() && !m_trackingRefused && !m_countUnknown)
        RunTracking::instance().UpdateSent(m_mailingCode, m_confirmedCount, interactive(),
            [this](const QString& l) { AddTotxtLog(QStringLiteral("[") + l + QChar(']')); });
    Q_EMIT finished(viewerFile);
}

void SendingEngine::onMessageFinished(const QString& address, qint32 /*idMailing*/, qint32 idRow, int outcome,
    qint32 /*errorNumber*/, const QString& errorText, int replyCode)
{
    VBW_PROC("SendingEngine", "WodQueue1_EmailOK", VBW_ARG(address), VBW_ARG(idRow), VBW_ARG(outcome));
    switch (outcome) {
    case WodQueue::OutcomeSent:
        m_history->queueOutcome(idRow, Schema::OutcomeSent, [this, address] {
            if (m_confirmedOut) {
                m_confirmedPending += address.toUtf8();
                m_confirmedPending += "\r\n";
            }
            ++m_confirmedCount;
            ++m_trackedSentCount;
            AddTotxtLog(address + QStringLiteral(": OK"));
        });
        break;
    case WodQueue::OutcomeBlacklisted:
        m_history->queueOutcome(idRow, Schema::OutcomeBlacklisted);
        break;
    case WodQueue::OutcomeUnknown: {
        // Possibly delivered: the row stays pending, with the reason the history shows, for the
        // user to decide on; no completion is started for it. The log says what the server did.
        const QString reason = SendTexts::text(SendTexts::MayHaveArrived);
        m_history->queueOutcome(idRow, Schema::OutcomePending, {}, reason);
        AddTotxtLog(
            address + QStringLiteral(": ") + SendTexts::text(SendTexts::NotSentAgain, reason, errorText));
        break;
    }
    case WodQueue::OutcomeFailed:
        if (replyCode >= 500 && replyCode <= 599) {
            // Refused for good (after the queue's retries): the row is failed, with the server's
            // answer; no completion sends it again.
            const QString reason = errorText.simplified();
            m_history->queueOutcome(idRow, Schema::OutcomeFailed, {}, reason);
            AddTotxtLog(address + QStringLiteral(": ") + reason);
        }
        // A temporary refusal or a lost connection keeps the row pending, for a later completion.
        break;
    default:
        // Stopped: the row stays pending, for a later completion.
        break;
    }
}

void SendingEngine::onError(const QString& address, qint32& number, QString& text, bool& directSend)
{
    VBW_PROC("SendingEngine", "WodQueue1_Error", VBW_ARG(address), VBW_ARG(number), VBW_ARG(text));
    QString errorText = Module1::InterpretaErrore(number, text);
    // A refusal's number says only that the server refused: its own reply says why.
    const QString reply = text.simplified();
    if (number == SmtpClient::ErrMessageRefused && !reply.isEmpty() && !errorText.contains(reply))
        errorText += QStringLiteral(" ") + reply;
    // Asked about while the run goes on; after a stop or the run's end only logged.
    const bool socketError = number >= 10000 && number <= 11999 && m_settings.UseRelay
        && !m_ignoreSocketErrors && !directSend && !m_stopRequested && m_runInProgress;
    if (!socketError) {
        if (m_settings.ShowErrors)
            AddTotxtLog(address + QStringLiteral(": ") + errorText);
        return;
    }
    if (m_socketQuestion) {
        // The other connections' errors while the question is pending come after its answer.
        m_heldErrors.push_back({address, number, text, directSend});
        return;
    }
    if (m_queue->Paused())
        return;
    // Held at once, so that no new attempt starts; the wait for the connections and the question
    // come once this connection's callback has returned.
    m_queue->Pause();
    m_socketQuestion = true;
    QMetaObject::invokeMethod(
        this, [this, errorText] { askAfterSocketError(errorText); }, Qt::QueuedConnection);
}

void SendingEngine::askAfterSocketError(const QString& errorText)
{
    VBW_PROC("SendingEngine", "WodQueue1_Error");
    auto replay = qScopeGuard([this] {
        m_socketQuestion = false;
        const std::vector<HeldError> held = std::exchange(m_heldErrors, {});
        for (HeldError e : held)
            onError(e.address, e.number, e.text, e.directSend);
    });
    // Stopped, or the run ended, meanwhile: nothing to ask.
    if (m_stopRequested || !m_runInProgress)
        return;
    m_queue->WaitForEvents();
    if (m_stopRequested || !m_runInProgress)
        return;
    // Without a person to ask, the run tries again, as scheduler mode's box answers.
    RunPrompts::AfterSocketError answer = RunPrompts::AfterSocketError::Retry;
    if (m_prompts)
        answer = m_prompts->afterSocketError(errorText);
    else
        AddTotxtLog(QStringLiteral("\r\n[") + m_queue->MaskSecrets(errorText) + QStringLiteral("]\r\n"));
    if (answer == RunPrompts::AfterSocketError::Abort) {
        m_stopRequested = true;
        m_queue->Continue();
        m_queue->StopSend();
        Q_EMIT stopSignal();
    } else if (answer == RunPrompts::AfterSocketError::Ignore) {
        m_ignoreSocketErrors = true;
        continueQueue();
    } else {
        continueQueue();
    }
}

void SendingEngine::writeConfirmed()
{
    // The confirmations of one committed batch go out with one write: a kill before it loses
    // none of them, since the rows they confirm are committed and the next run adds what the
    // history says was sent.
    if (m_confirmedPending.isEmpty())
        return;
    if (m_confirmedOut)
        m_confirmedOut->write(m_confirmedPending);
    m_confirmedPending.clear();
}

void SendingEngine::onBytesSent(double bytes)
{
    // Formatted only for a window that shows it: an unattended run would format it for every message.
    static const QMetaMethod shown = QMetaMethod::fromSignal(&SendingEngine::bytesChanged);
    if (!isSignalConnected(shown))
        return;
    Q_EMIT bytesChanged(QLocale::system().toString(static_cast<qint64>(bytes)) + QStringLiteral(" bytes"));
}

QStringList SendingEngine::ConfirmedAddresses() const
{
    // The confirmations are written unbuffered with each committed batch: the file holds them all.
    const QString path = m_confirmedOut
        ? m_confirmedOut->fileName()
        : (m_mailingId > 0 ? RunFiles(m_store.folder, m_mailingId).path(QStringLiteral("txt")) : QString());
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
