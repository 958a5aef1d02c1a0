#pragma once

// The HTTP request window: every web-service request of the program that expects a text answer
// (the tracking service, the link shortener) is a form-encoded POST run through it.
//
//   frmInternet w;
//   w.Query(url, "a=1&b=2", 30, true);      // returns at once
//   connect(&w, &frmInternet::finished, ...) // or: w.waitDone()
//   ... w.Response()
//
// Response() once Done() is true:
//   - the body of a 2xx answer (decoded by its charset, else UTF-8, else Windows-1252), "" when
//     the body is empty;
//   - "Timeout" when no whole answer came within the time-out; the request is then cancelled;
//   - otherwise (refused connection, TLS failure, an HTTP error status, a refused redirect, a body
//     above the size cap, a second request while one runs): "" with NoErrors, else
//     "ALERT=<description> (<code>)", the code being the network error number or the HTTP status.
//     An error page is never the answer.
// The body is sent exactly as given with the header "Content-Type: application/x-www-form-
// urlencoded", also when it is empty. A POST follows no redirect.
//
// One request at a time in the whole program: Query() while another frmInternet request runs is
// refused at once (Done() true, the failure answer). A window serves one request; destroying it
// cancels a request still running.

#include <QObject>
#include <QString>

#include <memory>

#include "Charsets.h"

class HttpTransfer;

class frmInternet : public QObject
{
    Q_OBJECT
public:
    explicit frmInternet(QObject* parent = nullptr);
    ~frmInternet() override;

    // Timeout in seconds, 1 to 300 (out-of-range values are brought into it). False when the
    // request was refused or could not start; the answer is then already set.
    bool Query(const QString& URL, const QString& Query, int Timeout, bool NoErrors);
    bool Done() const { return m_done; }
    QString Response() const { return m_response; }

    // Waits until Done() without stopping the event loop: timers, sockets and repaints go on; the
    // user's input is held back until the answer is in, so no window can be closed or command
    // started under the request. Bounded by the time-out plus two seconds. True when Done().
    bool waitDone();

    // True while a request of any frmInternet runs.
    static bool isBusy();

    // The largest answer taken (Main\MaxDownloadMB megabytes, 100 when unset).
    static qint64 maxAnswerBytes();

Q_SIGNALS:
    // The request ended (emitted once, also for a refused request, on the next turn of the loop).
    void finished();

private:
    void onTransferFinished();
    void finish(const QString& response);
    QString failureAnswer(const QString& description, int code) const;
    QString decodedAnswer();

    std::unique_ptr<HttpTransfer> m_transfer;
    std::unique_ptr<Charsets::StreamDecoder> m_decoder;
    QString m_response;
    bool m_done = false;
    bool m_noErrors = false;
    bool m_ownsBusy = false;
    int m_timeoutMs = 0;
};
