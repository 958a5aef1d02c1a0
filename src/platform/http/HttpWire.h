#pragma once

// One HTTP/1.1 exchange on a connection of its own, read by our own rules, under HttpTransfer.
//
// The request goes out whole with "Connection: close"; the answer's head is read under a cap
// (interim 1xx answers skipped); its body is taken by its framing, which is checked as it comes:
// - Content-Length: exactly that many bytes; fewer before the close is Incomplete;
// - chunked: every size line a hexadecimal number that fits 63 bits, every chunk's data followed
//   by its line end, the last chunk and the trailers under a cap. Anything else is a Protocol
//   failure: a body whose framing is broken cannot be told apart from one that says something
//   else, so none of it is taken for an answer. A close at a chunk boundary, or after the last
//   chunk, leaves a well-formed body without its end (End::ChunksCut); a close inside a chunk's
//   data or its size line is Incomplete;
// - neither: up to the close of the connection (End::Close).
// A network layer that decodes the framing itself takes a size line it cannot read for the last
// chunk and ends the body there without a word, which is why the framing is read here.
//
// The body's bytes are handed out as pieces while they come (bodyPiece), never held whole; the
// socket reads at most ReadBufferBytes ahead of them. Certificates and host names are verified
// against the default TLS configuration's CAs. finished() comes exactly once for every exchange
// started, unless abort() ended it first; nothing is emitted after abort().

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslError>
#include <QString>
#include <QUrl>

class QTcpSocket;

class HttpWire : public QObject
{
    Q_OBJECT
public:
    enum class Failure {
        None,
        Network,  // no connection, TLS refused, or the connection broke off (networkError())
        Protocol,  // the answer broke HTTP's rules: its head, or the framing of its body
        Incomplete,  // the body ended before the length its framing announced
    };
    enum class End {
        None,  // not ended, or failed
        Length,  // its whole Content-Length came (or it has no body, by its status)
        Chunks,  // its last chunk and the end of its trailers came
        ChunksCut,  // well-formed chunks up to a close at a chunk boundary or after the last chunk
        Close,  // no length: up to the close of the connection
    };

    static constexpr qint64 ReadBufferBytes = 1024 * 1024;
    static constexpr int HeadCap = 64 * 1024;  // the head of an answer, interim ones included
    static constexpr int ChunkLineCap = 4096;  // one size line with its extensions
    static constexpr int TrailerCap = 64 * 1024;

    explicit HttpWire(QObject* parent = nullptr);
    ~HttpWire() override;

    // `url`: an http or https address with a host (HttpTransfer checks it first).
    void start(
        const QUrl& url, const QByteArray& method, const QByteArray& body, const QByteArray& contentType);
    // Closes the connection; no signal follows.
    void abort();

    bool headReceived() const { return m_headDone; }
    int status() const { return m_status; }
    QByteArray reasonPhrase() const { return m_reason; }
    // The first field of that name, without regard to case; empty when there is none.
    QByteArray header(QByteArrayView name) const;
    // The announced length of a body that is not chunked; -1 when there is none.
    qint64 contentLength() const { return m_chunked ? -1 : m_length; }
    bool chunked() const { return m_chunked; }

    Failure failure() const { return m_failure; }
    // The QNetworkReply::NetworkError that names a Network failure (ProtocolFailure for a
    // Protocol one), 0 otherwise.
    int networkError() const { return m_networkError; }
    QString errorString() const { return m_errorString; }
    End end() const { return m_end; }
    qint64 bodyBytes() const { return m_bodyBytes; }

Q_SIGNALS:
    // The final head has come; status() and header() answer from now on.
    void headArrived();
    // The next bytes of the body, framing removed. The view is valid during the call only.
    void bodyPiece(QByteArrayView piece);
    // Some bytes came from the server (an idle time-out restarts on it).
    void activity();
    // The exchange has ended: end() says how, or failure() why not.
    void finished();

private:
    enum class Body { Head, Length, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Close, Done };

    void onConnected();
    void onReadyRead();
    void onSocketError();
    void onDisconnected();
    // Feeds what came; false once the exchange has ended (or was aborted) inside.
    bool feed(const char* data, qint64 size);
    bool readHead(const char* data, qint64 size, qint64* used);
    bool takeHead();
    bool readChunkSize(QByteArrayView line);
    bool emitPiece(const char* data, qint64 size);
    void atEndOfStream();
    void succeed(End end);
    void failWith(Failure failure, int networkError, const QString& text);
    void closeSocket();

    QTcpSocket* m_socket = nullptr;
    QList<QSslError> m_sslErrors;
    QByteArray m_request;
    QString m_host;
    bool m_ended = false;

    Body m_state = Body::Head;
    QByteArray m_head;  // the head read so far (interim heads included, for the cap)
    int m_headBytes = 0;
    bool m_headDone = false;
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_fields;
    bool m_chunked = false;
    qint64 m_length = -1;
    qint64 m_left = 0;  // of the body (Length) or of the chunk (ChunkData)
    QByteArray m_line;  // a size line or trailer line still coming
    int m_trailerBytes = 0;
    bool m_sawCr = false;  // ChunkDataEnd: the CR of the line end came
    qint64 m_bodyBytes = 0;

    Failure m_failure = Failure::None;
    int m_networkError = 0;
    QString m_errorString;
    End m_end = End::None;
};
