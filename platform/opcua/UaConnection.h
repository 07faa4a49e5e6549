#pragma once
// One connection to an OPC UA server over opc.tcp: the UA-TCP handshake, a secure channel with
// security policy None, message chunking both ways, and (optionally) an anonymous session. It lives
// on the thread that owns it and never runs a nested event loop: a synchronous call waits on the
// socket itself, bounded by the call timeout, and responses that arrive meanwhile for other
// requests are completed as they come. A connection may be opened on a thread of its own and then
// moved, with its socket and timers, to the thread that uses it (UaOpening). Anything the peer sends that
// breaks the protocol or the negotiated limits ends the connection with a clear reason; `lost` then reports
// it (queued, so that no caller is re-entered).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "UaBinary.h"

class QTcpSocket;

namespace ua {

// Binary encoding ids of the service messages.
namespace Msg {
inline constexpr quint32 ServiceFault = 397;
inline constexpr quint32 FindServersRequest = 422, FindServersResponse = 425;
inline constexpr quint32 GetEndpointsRequest = 428, GetEndpointsResponse = 431;
inline constexpr quint32 OpenSecureChannelRequest = 446, OpenSecureChannelResponse = 449;
inline constexpr quint32 CloseSecureChannelRequest = 452;
inline constexpr quint32 CreateSessionRequest = 461, CreateSessionResponse = 464;
inline constexpr quint32 ActivateSessionRequest = 467, ActivateSessionResponse = 470;
inline constexpr quint32 CloseSessionRequest = 473, CloseSessionResponse = 476;
inline constexpr quint32 BrowseRequest = 527, BrowseResponse = 530;
inline constexpr quint32 BrowseNextRequest = 533, BrowseNextResponse = 536;
inline constexpr quint32 ReadRequest = 631, ReadResponse = 634;
inline constexpr quint32 WriteRequest = 673, WriteResponse = 676;
inline constexpr quint32 CallRequest = 712, CallResponse = 715;
inline constexpr quint32 CreateMonitoredItemsRequest = 751, CreateMonitoredItemsResponse = 754;
inline constexpr quint32 ModifyMonitoredItemsRequest = 763, ModifyMonitoredItemsResponse = 766;
inline constexpr quint32 DeleteMonitoredItemsRequest = 781, DeleteMonitoredItemsResponse = 784;
inline constexpr quint32 CreateSubscriptionRequest = 787, CreateSubscriptionResponse = 790;
inline constexpr quint32 ModifySubscriptionRequest = 793, ModifySubscriptionResponse = 796;
inline constexpr quint32 PublishRequest = 826, PublishResponse = 829;
inline constexpr quint32 RepublishRequest = 832, RepublishResponse = 835;
inline constexpr quint32 TransferSubscriptionsRequest = 841, TransferSubscriptionsResponse = 844;
inline constexpr quint32 DeleteSubscriptionsRequest = 847, DeleteSubscriptionsResponse = 850;
inline constexpr quint32 AnonymousIdentityToken = 321;
inline constexpr quint32 DataChangeNotification = 811;
inline constexpr quint32 StatusChangeNotification = 820;
}  // namespace Msg

// What this client accepts from a server; the server's own limits come with its acknowledge.
struct Limits {
    quint32 receiveBufferSize = 65536;         // largest chunk received
    quint32 maxMessageSize = 32 * 1024 * 1024; // largest message received
    quint32 maxChunkCount = 1024;              // most chunks in one message
};

// An endpoint of a server as GetEndpoints reports it.
struct Endpoint {
    QString url;
    qint32 securityMode = 0;  // 1 None, 2 Sign, 3 SignAndEncrypt
    QString securityPolicyUri;
    struct Token {
        QString policyId;
        qint32 tokenType = 0;  // 0 anonymous, 1 user name, 2 certificate, 3 issued
        QString securityPolicyUri;
    };
    QVector<Token> tokens;
};

// A server as FindServers reports it.
struct ServerDescription {
    QString applicationUri;
    QString applicationName;
    qint32 applicationType = 0;  // 0 server, 1 client, 2 client and server, 3 discovery server
    QStringList discoveryUrls;
};

class UaConnection : public QObject {
    Q_OBJECT
public:
    // Status and, when good, the reader positioned after the response header.
    using Handler = std::function<void(quint32 status, UaReader* body)>;
    using BodyWriter = std::function<void(UaWriter&)>;

    explicit UaConnection(int timeoutMs, Limits limits = Limits(), QObject* parent = nullptr);
    ~UaConnection() override;

    // TCP connect, Hello/Acknowledge and OpenSecureChannel. False with *error set on failure. A host
    // name is resolved within the same deadline as the rest, off the calling thread.
    bool open(const QString& endpointUrl, QString* error);
    // CreateSession and ActivateSession (anonymous), after GetEndpoints chose the policy id. On a
    // refusal *status holds the server's answer (0 when the connection failed).
    bool createSession(const QString& anonymousPolicyId, QString* error, quint32* status = nullptr);
    // Takes over a session made on an earlier secure channel (ActivateSession with its token). False
    // with *status set (0 when the connection failed) when the server no longer has it or refuses.
    bool activateSession(const NodeId& token, const QString& anonymousPolicyId, quint32* status);
    // Closes a session other than this connection's own (one the server would not hand over),
    // waiting for the answer at most the call timeout; its subscriptions stay for a transfer unless
    // `deleteSubscriptions`.
    quint32 closeSession(const NodeId& token, bool deleteSubscriptions);
    bool hasSession() const { return session_; }
    // The session timeout the server granted (ms), once a session was made.
    double sessionTimeout() const { return sessionTimeoutMs_; }
    // The session's authentication token, kept to take the session over after a new secure channel.
    NodeId sessionToken() const { return authToken_; }
    // True once the TCP connection was made (a refused connection leaves it false).
    bool reachedPeer() const { return tcpConnected_; }
    // The error code the server ended the connection with (its ERR message), or the transport's
    // own code for an endpoint URL that cannot be used; 0 otherwise.
    quint32 serverError() const { return serverError_; }

    // The largest request body (after the request header) the server takes in one message: larger
    // requests fail at once with BadRequestTooLarge and the connection stays.
    qsizetype requestRoom() const;

    // Resolves host names for open(); the default asks the system. It runs on a thread of its own
    // and may take as long as it likes: open() waits for it no longer than its deadline.
    using HostResolver = std::function<QString(const QString& host)>;  // an address, or empty
    static void setHostResolver(HostResolver resolver);

    // A request and its response, waited for at most the call timeout. Returns the service result
    // (or BadTimeout, BadConnectionClosed, BadRequestTooLarge, ...); `onResponse` runs only for a
    // good result, with the response body.
    quint32 call(quint32 requestType, quint32 responseType, const BodyWriter& body,
                 const std::function<void(UaReader&)>& onResponse);
    // A request whose response is handled when it comes. `waitMs` bounds the wait for the answer
    // (0: the call timeout); a request not answered in time ends the connection. A request that is
    // never sent (no connection, too large) is completed from the event loop or by the next wait,
    // never inside send().
    void send(quint32 requestType, quint32 responseType, const BodyWriter& body, Handler handler,
              qint64 waitMs = 0, quint32 timeoutHint = 0);

    // Every wait of open(), createSession(), call() and wait() ends by this deadline as well: one
    // deadline for all the steps of a connect.
    void setDeadline(QDeadlineTimer deadline) { deadline_ = deadline; }
    // A flag another thread may raise: waits end as soon as they see it (within 0.1 s).
    void setCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }
    // Around a move to another thread: timers cannot move while they run, so they stop before and
    // start again, with what was left of them, on the new thread.
    void suspendTimers();
    void resumeTimers();
    // Waits, at most the call timeout, for requests sent with send() (their handlers set what
    // `done` looks at). On a timeout the connection ends and false is returned.
    bool wait(const std::function<bool()>& done);
    // Milliseconds on the connection's own steady clock.
    qint64 now() const { return clock_.elapsed(); }

    bool isOpen() const { return open_ && !failed_; }
    // Responses received so far (good or not).
    quint64 answered() const { return answered_; }
    QString failureReason() const { return failure_; }
    int timeout() const { return timeoutMs_; }
    QString endpointUrl() const { return url_; }

    // Services without a session.
    bool getEndpoints(QVector<Endpoint>* endpoints, QString* error);
    bool findServers(QVector<ServerDescription>* servers, QString* error);

    // Closes the session and the channel without waiting for answers; `lost` is not raised.
    void close();
    // Ends the connection now with a reason (also used when the peer breaks the protocol).
    void fail(const QString& reason);

signals:
    void lost(const QString& reason);

private:
    struct Pending {
        quint32 responseType = 0;
        Handler handler;
        qint64 deadline = 0;  // ms on clock_
    };
    struct Partial {
        QByteArray data;
        quint32 chunks = 0;
    };

    void onReadyRead();
    void onDisconnected();
    void processChunks();
    void handleAcknowledge(UaReader& r, char chunkType);
    void handleMessage(const QByteArray& chunk, bool openResponse);
    void dispatch(quint32 requestId, const QByteArray& message);
    bool waitUntil(const std::function<bool()>& done, qint64 deadline);
    // The end of a wait of timeoutMs from now, on clock_, no later than deadline_.
    qint64 until(qint64 timeoutMs) const;
    bool cancelled() const { return cancel_ && cancel_->load(); }
    void writeRequestHeader(UaWriter& w, quint32 handle, quint32 timeoutHint) const;
    void sendOpen(quint32 requestType, quint32 requestId);  // 0 issue, 1 renew
    void checkDeadlines();
    // Completes a request that never reached the wire: from the event loop, or from a wait.
    void completeLater(Handler handler, quint32 status);
    void deliverCompletions();
    // Writes a request; BadRequestTooLarge (nothing written) when it exceeds the server's limits,
    // BadConnectionClosed when there is no socket to write to.
    quint32 sendMessage(const char* type, quint32 requestId, const QByteArray& body);
    bool resolveAndConnect(const QString& host, quint16 port, qint64 deadline, QString* error);
    // GetEndpoints and FindServers: the endpoint URL and two null arrays (locales; profile or server
    // URIs), answered by an array whose elements `readOne` reads. On a bad result false, with *error
    // the connection's failure or else `refused` with the status name for %1.
    bool askForList(quint32 requestType, quint32 responseType, const std::function<void(UaReader&)>& readOne,
                    const QString& refused, QString* error);
    void renewChannel();
    quint32 nextRequestId() { return ++lastRequestId_; }

    int timeoutMs_;
    Limits limits_;
    QTcpSocket* socket_ = nullptr;
    QString url_;
    QByteArray rx_;
    qsizetype rxAt_ = 0;  // start of what processChunks has not taken yet
    bool acknowledged_ = false;
    bool open_ = false;
    bool failed_ = false;
    bool closing_ = false;
    QString failure_;
    // Negotiated with the server.
    quint32 sendChunkSize_ = 8192;
    quint32 sendMaxMessage_ = 0;
    quint32 sendMaxChunks_ = 0;
    // Secure channel and session.
    quint32 channelId_ = 0;
    quint32 tokenId_ = 0;
    quint32 lifetimeMs_ = 0;
    quint32 sequence_ = 0;
    quint32 lastRequestId_ = 0;
    NodeId authToken_;
    bool session_ = false;
    double sessionTimeoutMs_ = 0;
    quint64 answered_ = 0;
    bool tcpConnected_ = false;
    quint32 serverError_ = 0;
    std::vector<std::pair<Handler, quint32>> completions_;
    QTimer completionTimer_;
    std::map<quint32, Pending> pending_;
    std::map<quint32, Partial> partial_;
    qint64 partialBytes_ = 0;
    QElapsedTimer clock_;
    QDeadlineTimer deadline_{QDeadlineTimer::Forever};
    const std::atomic<bool>* cancel_ = nullptr;
    QTimer deadlineTimer_;
    QTimer renewTimer_;
    int renewLeftMs_ = -1;  // while suspended
};

}  // namespace ua
