#pragma once

// What the SMTP and POP3 clients share of a session with a mail server: reading the server's
// lines under a cap, writing its text safely into logs and error texts (secrets masked, control
// characters escaped) and the checks of the TLS layer. The deadline of each exchange is
// SessionDeadline.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPointer>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

namespace MailSession {

// A status or reply line is short (a few hundred bytes in either protocol); a server that sends
// kilobytes without a line end is not speaking the protocol.
constexpr qsizetype kMaxLine = 4096;

// Whether a value bound for a command line holds CR, LF or NUL, which would end or cut the line
// and let the rest pass for a command of its own.
bool hasLineBreakOrNul(const QString& value);

enum class LineRead {
    Line,  // *line holds the next line, without its CR LF (a bare LF ends a line too)
    NeedMore,  // no whole line yet, and what has come is within the cap
    TooLong,  // the line, whole or not, is longer than the cap
};
// The next line of `in` from `*pos`, which moves past its line end. `*line` points into `in`.
// The cap counts the line without its line end; a line still arriving counts what has come.
LineRead readLine(const QByteArray& in, qsizetype* pos, qsizetype maxLine, QByteArrayView* line);

// A server's text for display and logs: control characters (NUL, escape sequences, a stray CR)
// written as \xHH, so a reply can neither cut nor forge a line of either.
QString escapeControls(const QString& text);

// The text with every form of the password a session may carry replaced by `mask`
// (SecretMask::forms), should a server echo one back.
QString maskSecrets(const QString& text, const QString& user, const QString& password, const QString& mask);
// A line for the log or an error text: secrets masked, then control characters escaped.
QString logText(const QString& text, const QString& user, const QString& password, const QString& mask);

// The socket of a session: a TLS socket unless the session never uses TLS (a plain socket spares
// the TLS layer), owned by `parent`. A TLS socket verifies the peer and its certificate for
// `peerName`, and the certificate's faults are kept in `*sslErrors` for the failure's text.
QTcpSocket* newSocket(bool tls, const QString& peerName, QObject* parent, QList<QSslError>* sslErrors);
// The socket's signals every session follows, each to its handler in the client; `encrypted` only
// on a TLS socket.
template <class Client>
void followSocket(QTcpSocket* socket, Client* client, void (Client::*connected)(),
    void (Client::*readyRead)(), void (Client::*error)(), void (Client::*disconnected)(),
    void (Client::*encrypted)())
{
    QObject::connect(socket, &QTcpSocket::connected, client, connected);
    QObject::connect(socket, &QTcpSocket::readyRead, client, readyRead);
    QObject::connect(socket, &QTcpSocket::errorOccurred, client, error);
    QObject::connect(socket, &QTcpSocket::disconnected, client, disconnected);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        QObject::connect(ssl, &QSslSocket::encrypted, client, encrypted);
}
// Closes a socket the session has let go (its signals to the client already cut). Gracefully, what
// was written (a goodbye) leaves first: the socket is retired at once when nothing is left to
// write, else on the peer's close or after five seconds at the latest; otherwise it is aborted and
// retired at once. `retire(socket)` runs while `context` lives, and may be handed a socket
// already gone (null).
template <class Retire> void closeSocket(QTcpSocket* socket, bool graceful, QObject* context, Retire retire)
{
    if (!graceful || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        retire(socket);
        return;
    }
    const QPointer<QTcpSocket> guard(socket);
    QObject::connect(socket, &QTcpSocket::disconnected, context, [retire, guard] { retire(guard.data()); });
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        retire(socket);
    else
        QTimer::singleShot(5000, context, [retire, guard] { retire(guard.data()); });
}

// Why a handshake failed: the certificate's faults when there are any, else the socket's text.
QString tlsFailure(const QList<QSslError>& sslErrors, const QString& socketText);
// "TLS established (protocol, cipher)" for the log.
QString tlsEstablished(const QSslSocket& socket);

}  // namespace MailSession
