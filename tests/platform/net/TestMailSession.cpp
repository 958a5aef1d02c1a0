/*
 * Checks the building blocks of a line-based mail session without a mail server: cutting lines out
 * of arriving bytes, refusing values that would split a command, masking secrets in log text,
 * wording a TLS failure and closing a socket. The first four are plain calls compared with
 * expected results. The last runs over a real loopback connection, so it needs the event loop,
 * which qWaitFor turns.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include "MailSession.h"

namespace {

// The complete lines in order, and whether reading ended because a line went over the cap.
struct Fed
{
    QList<QByteArray> lines;
    bool tooLong = false;
};

// Hands the pieces to the reader one after another, as reads of a socket would, keeping the
// unread rest between them the way the clients do.
Fed feed(const QList<QByteArray>& pieces, qsizetype cap)
{
    Fed out;
    QByteArray in;
    for (const QByteArray& piece : pieces) {
        in += piece;
        // Starts at 0 for each piece, because what earlier rounds consumed has been cut from the
        // front of the buffer.
        qsizetype pos = 0;
        for (;;) {
            QByteArrayView line;
            const MailSession::LineRead r = MailSession::readLine(in, &pos, cap, &line);
            if (r == MailSession::LineRead::Line) {
                // The line is a view into the buffer, so it is copied before remove() or the next
                // append can move the bytes.
                out.lines.append(line.toByteArray());
                continue;
            }
            // Cuts what was read and keeps the half line. After "250-a\r\n250 b\r\n3" only "3"
            // stays; the next piece makes it "354 go", which has no line end and so is not among
            // the expected lines.
            in.remove(0, pos);
            if (r == MailSession::LineRead::TooLong) {
                out.tooLong = true;
                return out;
            }
            break;
        }
    }
    return out;
}

}  // namespace

TEST(MailSession, LineReaderJoinsPiecesAndStopsAtTheCap)
{
    struct Case
    {
        const char* name;
        QList<QByteArray> pieces;
        qsizetype cap;
        QList<QByteArray> lines;
        bool tooLong;
    };
    // The cap counts a line without its line end: 8 digits and CR LF pass at 8, 9 digits do not.
    // It applies to each line, not to the buffer, so 200 bytes of "abc\n" pass. An unfinished line
    // trips it too: "1234" waits, and "56789" brings it to 9 bytes. Lines before the long one are
    // still handed out.
    const Case cases[] = {
        {"one line in pieces", {"+O", "K h", "i\r", "\n"}, 64, {"+OK hi"}, false},
        {"two lines in one read, a third half come", {"250-a\r\n250 b\r\n3", "54 go"}, 64, {"250-a", "250 b"},
            false},
        {"a bare LF ends a line, a lone CR does not", {"a\nb\rc\r\n"}, 64, {"a", "b\rc"}, false},
        {"an empty line", {"\r\n", "x\r\n"}, 64, {"", "x"}, false},
        {"a whole line at the cap", {"12345678\r\n"}, 8, {"12345678"}, false},
        {"a whole line over the cap", {"ok\r\n", "123456789\r\n"}, 8, {"ok"}, true},
        {"a line over the cap before its end comes", {"ok\n1234", "56789"}, 8, {"ok"}, true},
        {"a long answer of short lines", {QByteArray("abc\n").repeated(50)}, 8, QList<QByteArray>(50, "abc"),
            false},
    };
    for (const Case& c : cases) {
        const Fed got = feed(c.pieces, c.cap);
        EXPECT_EQ(got.lines, c.lines) << c.name;
        EXPECT_EQ(got.tooLong, c.tooLong) << c.name;
    }
}

TEST(MailSession, CommandValuesMayHoldNoLineBreakOrNul)
{
    struct Case
    {
        QString value;
        bool refused;
    };
    // A CR or LF inside a value would end the command early, and the server would read DELE 1 as a
    // command of its own. A lone CR is refused as well, although the line reader does not end a
    // line there.
    const Case cases[] = {
        {QStringLiteral("mail.example.com"), false},
        {QStringLiteral("p\tss w\x01rd"), false},  // other controls are the server's to refuse
        {QStringLiteral("joe\r\nDELE 1"), true},
        {QStringLiteral("joe\nx"), true},
        {QStringLiteral("joe\r"), true},
        {QStringLiteral("joe") + QChar(u'\0') + QStringLiteral("x"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailSession::hasLineBreakOrNul(c.value), c.refused) << c.value.toStdString();
}

TEST(MailSession, LogTextMasksEveryFormOfThePasswordAndEscapesControls)
{
    const QString user = QStringLiteral("joe");
    // This makes masking and escaping meet: escaped first, the \x01 would be spelled out and the
    // password no longer found.
    const QString password = QStringLiteral("s3cr\x01t");  // a control character of its own
    const QString b64 = QString::fromLatin1(password.toUtf8().toBase64());
    // PLAIN's form: an empty authorisation name, the login and the password, separated by NUL. The
    // length is given because the literal holds NULs: 1 + 3 + 1 + 6 = 11.
    const QString plain = QString::fromLatin1(QByteArray("\0joe\0s3cr\x01t", 11).toBase64());
    const QString mask = QStringLiteral("****");
    struct Case
    {
        QString text;
        QString logged;
    };
    const Case cases[] = {
        {QStringLiteral("PASS ") + password, QStringLiteral("PASS ****")},
        {QStringLiteral("-ERR bad ") + b64, QStringLiteral("-ERR bad ****")},
        {QStringLiteral("+OK ") + plain + QStringLiteral(" echoed"), QStringLiteral("+OK **** echoed")},
        {QStringLiteral("-ERR \x1b[31mred\r") + QChar(u'\0'), QStringLiteral("-ERR \\x1B[31mred\\x0D\\x00")},
        {QStringLiteral("caf\u00e9 \u0085next"), QStringLiteral("caf\u00e9 \\x85next")},
        {QStringLiteral("+OK plain text"), QStringLiteral("+OK plain text")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailSession::logText(c.text, user, password, mask), c.logged) << c.text.toStdString();

    // Without a password nothing is taken for one.
    EXPECT_EQ(MailSession::logText(QStringLiteral("USER joe\x7f"), user, QString(), mask),
        QStringLiteral("USER joe\\x7F"));
}

TEST(MailSession, TlsFailureNamesTheCertificateFaultsBeforeTheSocketText)
{
    const QString socketText = QStringLiteral("The TLS/SSL connection has been closed");
    EXPECT_EQ(MailSession::tlsFailure({}, socketText), socketText);
    const QList<QSslError> errors = {
        QSslError(QSslError::HostNameMismatch), QSslError(QSslError::CertificateExpired)};
    // The errors keep their order, and the socket's text is left out once there is one to name.
    EXPECT_EQ(MailSession::tlsFailure(errors, socketText),
        errors[0].errorString() + QStringLiteral("; ") + errors[1].errorString());
}

TEST(MailSession, AGracefulCloseLetsTheGoodbyeLeaveBeforeTheSocketIsRetired)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject context;
    for (const bool graceful : {true, false}) {
        QTcpSocket* socket = new QTcpSocket(&context);
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 5000));
        // The client can be connected before the server object has its end, and
        // nextPendingConnection() would then return null.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QByteArray peerGot;
        QObject::connect(peer.get(), &QTcpSocket::readyRead, [&] { peerGot += peer->readAll(); });

        QList<QTcpSocket*> retired;
        // A QTcpSocket buffers what is written and no event loop runs before the close, so QUIT is
        // still unsent when closeSocket() is called.
        socket->write("QUIT\r\n");
        MailSession::closeSocket(
            socket, graceful, &context, [&retired](QTcpSocket* gone) { retired.append(gone); });
        if (!graceful) {
            // Aborted: retired at once, and nothing written is sent.
            ASSERT_EQ(retired.size(), 1);
            EXPECT_EQ(retired.first(), socket);
            // Once the peer has seen the connection end nothing more can arrive, so only then does
            // an empty buffer prove anything.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return peer->state() != QAbstractSocket::ConnectedState; }, 5000));
            EXPECT_TRUE(peerGot.isEmpty());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !retired.isEmpty(); }, 5000));
            EXPECT_EQ(retired.first(), socket);
            // Waited for apart from the retirement, because the peer's readyRead needs its own
            // turn of the event loop.
            ASSERT_TRUE(QTest::qWaitFor([&] { return peerGot == "QUIT\r\n"; }, 5000)) << peerGot.constData();
        }
        // The callback only recorded the pointer, so the socket is still there to delete; doing it
        // here also takes it from its parent, context.
        delete socket;
    }
}
