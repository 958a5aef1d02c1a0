#pragma once

// The running copy's end of the /LOADHTML hand-over: a later start of the program asks it to open
// an HTML file in the message composer.
//
// Wire format (the per-user local socket of SingleInstance, peer uid checked there): the later
// start connects, writes one line "LOADHTML <path>\n" (the path in UTF-8, absolute, no control
// characters, at most SingleInstance::MaxRequestBytes), and the running copy answers "OK\n" and
// closes. The later start also stores the request under Action\LoadHtml and Action\LoadHtmlTime
// (ISO date and time), which is how a request reaches the copy it starts itself: the home page's
// start-up follow-ups take it from there when it is at most 60 seconds old.
//
// Only an existing regular file named *.htm or *.html, given by its absolute path, is accepted.
// It goes to the composer page (frmComponi_mdi, brought to the front) through its invokable
// ImportHtmlFile(QString); a composer without that member refuses the request with a message.
// While held (scheduler mode: nobody sees the window) the last request is kept and taken when
// the hold ends; while a modal window is up the request waits for it to close.

#include <QObject>
#include <QString>
#include <QTimer>

class HtmlHandOver : public QObject
{
    Q_OBJECT
public:
    // How long a request stored in the settings stays good.
    static constexpr int MaxAgeSeconds = 60;

    static HtmlHandOver& instance();

    // A request that arrived over the socket (the hand-over signal). Taken on the next turn of
    // the event loop, never inside the socket's own handler.
    void receive(const QString& file);
    // The stored request (Action\LoadHtml, Action\LoadHtmlTime): cleared, and taken when it is at
    // most MaxAgeSeconds old.
    void ModComm_ActionLoadHtmlFile();

    // Scheduler mode holds requests; ending the hold takes the one kept.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    QString pending() const { return m_pending; }

    // True when `path` names an existing regular HTML file by its absolute path; else false with
    // the reason's message number in *number.
    static bool isAcceptableHtmlFile(const QString& path, int* number = nullptr);

    // Message numbers (text ids of the shell's auxiliary texts).
    static constexpr int MsgNotHtmlFile = 64101;
    static constexpr int MsgNoComposer = 64102;

    // Tests: forget requests and the hold.
    void reset();

Q_SIGNALS:
    // The file went to the composer.
    void imported(const QString& file);
    // The request was refused with message `number`.
    void refused(const QString& file, int number);

private:
    HtmlHandOver();
    void take(const QString& file);
    void refuse(const QString& file, int number);
    void clearStored(const QString& file);

    bool m_held = false;
    QString m_pending;
    QTimer m_modalWait;
    int m_modalWaitTurns = 0;
};
