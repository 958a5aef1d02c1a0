#pragma once

// One download of a list's request mailbox: one POP3 session driven as a state machine (open,
// UIDL, for every message TOP 0, then RETR for the new ones that need their body, DELE as the
// keep options say, QUIT, which commits the deletions). Two strategies share the session:
// - the quick one fetches a new message whole only when its subject may hold a subscribe word
//   ("SUBSCRIBE" or the user's word, anywhere in it); the others are handled from their headers;
// - the slower one fetches every new message whole, skips a message whose fetch failed, and after
//   the pass reports a failure of the last operation.
// Deletions, by the keep options: KeepMessages keeps everything; otherwise a handled request
// (result 1 or 2) is deleted, and without KeepUnrecognized every message whose headers were read.
// An abort (the user closing the window) is taken between messages: the message in hand is
// finished, then QUIT commits the deletions so far and the download ends without a summary.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "Pop3Client.h"

namespace vdb {
class Database;
}

namespace RequestRules {
class RequestHandler;
}

class RequestDownload : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString server;
        int port = 0;          // 0: the standard port
        QString user;
        QString password;      // used as given
        int timeout = 60;      // seconds, 1 to 600
        bool useSsl = false;
        bool keepMessages = true;
        bool keepUnrecognized = false;
        bool slower = false;
        bool fullBody = false;
        QString logFile;       // the session's protocol log; empty for none
    };

    enum class Outcome { Running, Finished, LoginFailed, Aborted };

    RequestDownload(vdb::Database& db, const Settings& settings, QObject* parent = nullptr);
    ~RequestDownload() override;

    void start();
    // Taken at the next step: the message in hand is finished, then the session quits.
    void requestAbort() { m_abort = true; }
    bool abortRequested() const { return m_abort; }

    Outcome outcome() const { return m_outcome; }
    bool running() const { return m_outcome == Outcome::Running && m_started; }
    // Messages handed to the request handler (the N of the summary).
    qint64 handled() const { return m_handled; }
    // True when, after the slower pass, the last operation had failed (the window shows the box).
    bool passFailed() const { return m_passFailed; }
    const Pop3Client& client() const { return *m_client; }
    RequestRules::RequestHandler& handler() { return *m_handler; }

Q_SIGNALS:
    void status(const QString& text);
    // Login or connection refused: the window shows the error box (the session is closed).
    void loginFailed();
    // The slower pass ended on a failed operation: the window shows the error box, the session goes on.
    void passFailedReported();
    // The download is over (Finished, LoginFailed or Aborted).
    void done();

private:
    void opened(bool ok);
    void listed(bool ok, const QStringList& uids);
    void nextMessage();
    void headersRead(bool ok, const QByteArray& bytes);
    void handle(const QByteArray& bytes, bool whole);
    void afterMessage(bool wasNew, int result);
    void afterPass();
    void finish(Outcome outcome);
    void quitAndEnd(Outcome outcome);

    vdb::Database& m_db;
    Settings m_settings;
    std::unique_ptr<Pop3Client> m_client;
    std::unique_ptr<RequestRules::RequestHandler> m_handler;
    QString m_subscribeWord;
    QStringList m_uids;
    qint64 m_n = 0;
    qint64 m_handled = 0;
    bool m_abort = false;
    bool m_dying = false;
    bool m_started = false;
    bool m_lastFailed = false;
    bool m_passFailed = false;
    Outcome m_outcome = Outcome::Running;
};
