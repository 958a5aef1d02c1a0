/*
 * Cuts a server's bytes into lines under a cap, readies text for logs, and builds and describes
 * the session's socket. Nothing here keeps state: the read position, the input that a line points
 * into and the list of certificate faults stay with the caller. The socket's handler fills that
 * list during the handshake, and tlsFailure later turns it into words.
 */
#include "MailSession.h"

#include <QNetworkProxy>
#include <QObject>
#include <QSslCipher>
#include <QSslSocket>
#include <QStringList>

#include "ControlChars.h"
#include "SecretMask.h"

namespace MailSession {

bool hasLineBreakOrNul(const QString& value)
{
    return value.contains(QChar('\r')) || value.contains(QChar('\n')) || value.contains(QChar(u'\0'));
}

LineRead readLine(const QByteArray& in, qsizetype* pos, qsizetype maxLine, QByteArrayView* line)
{
    const qsizetype from = *pos;
    const qsizetype nl = in.indexOf('\n', from);
    // *pos and *line change only when a line is handed back, so after NeedMore the caller appends
    // what comes next and calls again from the same place.
    if (nl < 0)
        return in.size() - from > maxLine ? LineRead::TooLong : LineRead::NeedMore;
    qsizetype end = nl;
    // For "+OK\r\n" read from 0, nl is 4, end drops to 3 and *pos becomes 5. The test against from
    // keeps an empty line from looking at a byte of the line before it.
    if (end > from && in[end - 1] == '\r')
        --end;
    if (end - from > maxLine)
        return LineRead::TooLong;
    *line = QByteArrayView(in.constData() + from, end - from);
    *pos = nl + 1;
    return LineRead::Line;
}

QString escapeControls(const QString& text)
{
    return ControlChars::rewrite(
        text, [](char16_t u) { return u < 0x20 || (u >= 0x7f && u < 0xa0); },
        [](QString& out, char16_t u) {
            // Only the digits are upper-cased, so a line feed becomes \x0A; two digits are enough,
            // as the characters picked lie below 0xa0.
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(int(u), 2, 16, QChar('0')).toUpper();
        });
}

QString maskSecrets(const QString& text, const QString& user, const QString& password, const QString& mask)
{
    return SecretMask::apply(text, SecretMask::forms(user, password), mask);
}

QString logText(const QString& text, const QString& user, const QString& password, const QString& mask)
{
    // Masking has to come first: escaping would turn a tab inside the password into \x09, and the
    // password would no longer match its form.
    return escapeControls(maskSecrets(text, user, password, mask));
}

QTcpSocket* newSocket(bool tls, const QString& peerName, QObject* parent, QList<QSslError>* sslErrors)
{
    // Mail goes straight to its server: the program sets no proxy of its own, and a socket left
    // on the default one asks the proxy factory again at every connect (a URL built and parsed
    // for each message of a mailing).
    if (!tls) {
        auto* socket = new QTcpSocket(parent);
        socket->setProxy(QNetworkProxy::NoProxy);
        return socket;
    }
    auto* ssl = new QSslSocket(parent);
    ssl->setProxy(QNetworkProxy::NoProxy);
    ssl->setPeerVerifyName(peerName);
    ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The handler writes through the caller's pointer, so the list must live as long as this
    // connection. It ignores no error, so a certificate that fails verification ends the
    // handshake.
    QObject::connect(ssl, &QSslSocket::sslErrors, parent,
        [sslErrors](const QList<QSslError>& errors) { *sslErrors = errors; });
    return ssl;
}

QString tlsFailure(const QList<QSslError>& sslErrors, const QString& socketText)
{
    QStringList reasons;
    for (const QSslError& err : sslErrors)
        reasons.append(err.errorString());
    return reasons.isEmpty() ? socketText : reasons.join(QStringLiteral("; "));
}

QString tlsEstablished(const QSslSocket& socket)
{
    const QSslCipher cipher = socket.sessionCipher();
    return QStringLiteral("TLS established (%1, %2)").arg(cipher.protocolString(), cipher.name());
}

}  // namespace MailSession
