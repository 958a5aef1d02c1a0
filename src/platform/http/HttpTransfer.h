#pragma once

// One HTTP or HTTPS transfer, each hop an exchange of its own (HttpWire) whose framing is read
// by our rules.
//
// Every web request of the program goes through this class, so the rules below hold everywhere:
// - only http and https addresses with a host are asked; anything else is refused at the start;
// - certificates and host names are verified against the system CAs (nothing ignores TLS errors);
// - redirects (301, 302, 303, 307, 308) are followed here, hop by hop, never by the network
//   layer: each target must be an http or https address, never http after https, and at most
//   Options::maxRedirects hops are taken ("Too many redirects" after that); a POST follows none,
//   so it is never turned into a GET, and its 3xx is an HttpStatus failure;
// - the transfer ends with TimedOut when it does not end within Options::timeoutMs (or, with
//   Options::idleTimeout, when no byte arrives for that long) and is aborted;
// - a body above Options::maxBytes (announced or counted) ends it with TooLarge; the network
//   layer is never let run more than a bounded buffer ahead, so the cap holds while a body
//   without a length streams (the pages of redirects and error statuses count too);
// - an HTTP status of 300 or above is a failure (HttpStatus): its page is never handed out as the
//   answer and never written to a sink;
// - a body shorter than its announced length (its Content-Length, or a chunk's size) is
//   Incomplete; a connection lost in the middle otherwise is a Network failure;
// - a chunked body's framing is checked: a size line that is no hexadecimal number or overflows,
//   a chunk not followed by its line end, a head that is no HTTP head, are Protocol failures;
// - a chunked body whose framing ends (its last chunk and the end of its trailers) is whole
//   (endConfirmed()). Where the answer's end cannot be known (sent until the connection closes,
//   or well-formed chunks whose framing is cut off at a chunk's end), a clean end cannot be told
//   from a connection that broke off: such an answer succeeds with endConfirmed() false and
//   endNote() saying so.
//
// The transfer runs asynchronously: start with get() or post(), then wait for finished(), which is
// emitted exactly once for every transfer that started (also when aborted). Do not delete the
// object from a slot connected to finished(); use deleteLater(). Deleting it while it runs aborts
// the transfer without a signal.
//
// The body is read straight into body() (reserved from Content-Length, so without quadratic
// growth and without a second copy), and every piece is shown to the piece observer as it lands;
// or, when a sink is given, written piece by piece to the sink as it arrives; a failed write ends
// the transfer with WriteFailed. The sink is not opened, closed or committed here.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QIODevice;
class HttpWire;

class HttpTransfer : public QObject
{
    Q_OBJECT
public:
    enum class Error {
        None,  // the answer came with a 2xx status
        BadAddress,  // not an http or https address with a host
        Network,  // refused connection, DNS, TLS, lost connection, ... (errorCode:
                  // QNetworkReply::NetworkError)
        HttpStatus,  // the server answered 300 or above (errorCode: the status)
        Redirect,  // a redirect to another scheme, from https to http, or too many
        Incomplete,  // the body ended before the length its framing announced
        Protocol,  // the answer broke HTTP's rules: its head, or the framing of its body
        TimedOut,
        TooLarge,
        WriteFailed,  // the sink refused the bytes
        Aborted,  // abort() was called
    };
    Q_ENUM(Error)

    static constexpr qint64 DefaultMaxBytes = 100LL * 1024 * 1024;

    struct Options
    {
        int timeoutMs = 30000;
        // false: the whole transfer must end within timeoutMs; true: it fails only when nothing
        // arrives for timeoutMs (long downloads over a slow line).
        bool idleTimeout = false;
        qint64 maxBytes = DefaultMaxBytes;
        int maxRedirects = 5;  // GET only; a POST never follows a redirect
    };

    explicit HttpTransfer(QObject* parent = nullptr);
    ~HttpTransfer() override;

    // True when the transfer started; false when it did not (error() says why, no finished()).
    bool get(const QUrl& url, const Options& options, QIODevice* sink = nullptr);
    bool post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, const Options& options,
        QIODevice* sink = nullptr);
    // Ends a running transfer with Aborted (finished() follows at once); nothing when none runs.
    void abort();

    bool isRunning() const { return !m_wire.isNull(); }
    Error error() const { return m_error; }
    // The HTTP status of the last answer, 0 when none came.
    int httpStatus() const { return m_status; }
    // A description of the failure: the network layer's wording, or the status and its reason
    // phrase; empty when there was none.
    QString errorString() const { return m_errorString; }
    // The network error number (Network) or the HTTP status (HttpStatus); 0 otherwise.
    int errorCode() const { return m_errorCode; }
    // The Content-Type of the answer.
    QByteArray contentType() const { return m_contentType; }
    // True when the answer's end is known to be its end: its whole announced length came, or the
    // end of its chunks. False for an answer up to the close, or chunks cut off at a chunk's end.
    bool endConfirmed() const { return m_endConfirmed; }
    // Says why the end is not confirmed; empty when it is, or when the transfer failed.
    QString endNote() const { return m_endNote; }
    // The Content-Length of the answer, -1 when it has none.
    qint64 announcedBytes() const { return m_announced; }
    // The hops taken to reach the answer.
    int redirects() const { return m_redirects; }
    QUrl finalUrl() const { return m_currentUrl; }
    // Called with every piece of the body as it is appended to body() (not with a sink). Set it
    // before get() or post(); it must not delete or restart the transfer.
    void setPieceObserver(std::function<void(QByteArrayView)> observer) { m_observer = std::move(observer); }
    // The body received (only when no sink was given).
    const QByteArray& body() const { return m_body; }
    QByteArray takeBody();
    qint64 bytesReceived() const { return m_received; }
    // Milliseconds from the start to the end of the transfer.
    qint64 elapsedMs() const { return m_elapsedMs; }

    static bool isAllowedUrl(const QUrl& url);

Q_SIGNALS:
    void finished();
    void progress(qint64 received, qint64 total);

private:
    bool begin(const QUrl& url, const QByteArray& method, const QByteArray& body,
        const QByteArray& contentType, const Options& options, QIODevice* sink);
    void send(const QUrl& url);
    void onMetaData();
    void onPiece(QByteArrayView piece);
    // True when the answer that just ended was a redirect that is now followed (or refused).
    bool followRedirect(const HttpWire& wire);
    void onFinished();
    void onTimer();
    void fail(Error error, const QString& text, int code = 0);
    bool acceptStatus();

    QPointer<HttpWire> m_wire;
    QByteArray m_method;
    QByteArray m_requestBody;
    QByteArray m_requestType;
    std::function<void(QByteArrayView)> m_observer;
    qint64 m_discarded = 0;
    qint64 m_announced = -1;
    bool m_endConfirmed = false;
    QString m_endNote;
    QPointer<QIODevice> m_sink;
    bool m_hasSink = false;
    Options m_options;
    QUrl m_currentUrl;
    QTimer m_timer;
    QElapsedTimer m_clock;
    Error m_error = Error::None;
    bool m_failed = false;
    bool m_statusChecked = false;
    int m_status = 0;
    int m_redirects = 0;
    QString m_errorString;
    int m_errorCode = 0;
    QByteArray m_contentType;
    QByteArray m_body;
    qint64 m_received = 0;
    qint64 m_elapsedMs = 0;
};
