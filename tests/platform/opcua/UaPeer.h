#pragma once
// Test fixtures for the OPC UA client: the node-opcua peer (tests/opcua-peer) run as a child process
// on 127.0.0.1, a raw TCP peer that answers with whatever bytes a test scripts, and a small scripted
// UA server for servers that misbehave after the handshake.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "UaBinary.h"

inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// In a test: skips it when the peer cannot run here.
#define REQUIRE_PEER() \
    if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString()

class UaPeer {
public:
    // Empty when the peer can run; otherwise why not.
    static QString unavailable() {
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) return QStringLiteral("node is not installed");
        if (!QFileInfo::exists(dir() + QStringLiteral("/node_modules/node-opcua-server")))
            return QStringLiteral("the peer's packages are not installed (run scripts/install-deps)");
        return QString();
    }
    static QString dir() { return QStringLiteral(VANTREL_SOURCE_DIR "/tests/opcua-peer"); }

    ~UaPeer() { stop(); }

    // Starts the peer and waits for it to accept connections (its start-up takes seconds). Peers of
    // tests running side by side may meet at start-up (a free port taken meanwhile, the certificate
    // store made by two at once): a peer that ends before it is ready is started again.
    bool start(quint16 port = 0, const QStringList& extra = {}) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce(port ? port : freePort(), extra)) return true;
            qWarning("OPC UA test peer did not start (attempt %d): %s", attempt + 1, errors_.constData());
            stop();
        }
        return false;
    }
    void stop() {
        if (!process_) return;
        if (process_->state() != QProcess::NotRunning) {
            process_->terminate();
            if (!process_->waitForFinished(5000)) {
                process_->kill();
                process_->waitForFinished(5000);
            }
        }
        process_.reset();
    }
    void kill() {
        if (!process_) return;
        process_->kill();
        process_->waitForFinished(5000);
        process_.reset();
    }
    // True once the peer has ended by itself (within ms).
    bool waitForEnd(int ms) {
        if (!process_) return true;
        const bool ended = process_->state() == QProcess::NotRunning || process_->waitForFinished(ms);
        if (ended) process_.reset();
        return ended;
    }
    qint64 pid() const { return process_ ? process_->processId() : 0; }
    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1/vantrel").arg(port_); }

private:
    bool startOnce(quint16 port, const QStringList& extra) {
        port_ = port;
        errors_.clear();
        process_ = std::make_unique<QProcess>();
        process_->setWorkingDirectory(dir());
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{QStringLiteral("server.js"), QStringLiteral("--port"), QString::number(port_),
                         QStringLiteral("--pki"), QDir(QStringLiteral(VANTREL_BIN_DIR)).absoluteFilePath(QStringLiteral("../opcua-peer-pki"))};
        args << extra;
        process_->start(QStringLiteral("node"), args);
        if (!process_->waitForStarted(10000)) return false;
        QByteArray out;
        QDeadlineTimer deadline(90000);
        while (!out.contains("READY")) {
            if (deadline.hasExpired() || process_->state() != QProcess::Running) {
                errors_ = process_->readAllStandardError().right(2000);
                return false;
            }
            process_->waitForReadyRead(500);
            out += process_->readAllStandardOutput();
        }
        return true;
    }

    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QByteArray errors_;
};

// A peer on 127.0.0.1 that accepts one connection, reads the client's Hello and then runs a script
// on the raw socket (blocking calls, on its own thread).
class RawPeer {
public:
    using Script = std::function<void(int socket)>;
    explicit RawPeer(Script script);
    ~RawPeer();
    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port_); }

    // Helpers for scripts.
    static QByteArray readMessage(int socket);  // one UA-TCP message (header and body)
    static void sendAll(int socket, const QByteArray& bytes);
    static bool sendSome(int socket, const QByteArray& bytes);  // false once the client hung up
    static QByteArray acknowledge();
    // An Acknowledge that limits the messages the client may send (0: no limit).
    static QByteArray acknowledge(quint32 maxMessageSize, quint32 maxChunkCount);
    // An OpenSecureChannel response for the request id of `openRequest`, with body type `typeId`.
    static QByteArray openResponse(const QByteArray& openRequest, quint16 typeId = 449);
    static quint32 requestIdOf(const QByteArray& openRequest);

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

// A small OPC UA server of the test's own on 127.0.0.1, for servers that misbehave once connected.
// It takes connections one after another on a thread of its own and answers as a plain server
// would: the handshake, GetEndpoints (one endpoint without security, anonymous), CreateSession,
// ActivateSession, reads (the server is running since it was made or last restarted; every other
// node of namespace 1 is a readable Double 1.5), CreateSubscription, ModifySubscription,
// CreateMonitoredItems, the deletions and CloseSession; Publish
// requests are held until publish() gives them an answer, and any other service is refused. Every
// request goes to the test's responder first, which may let the plain answer go, give its own, stay
// silent, or wait before answering (it runs on the server's thread).
class ScriptedUaServer {
public:
    static constexpr quint32 Hello = 0;  // request type given for the Hello
    static constexpr quint32 OpenChannel = 446;
    // The plain answers: subscriptions are numbered 1, 2, ... and a monitored item's id is this
    // plus its client handle.
    static constexpr quint32 MonitoredIdBase = 1000;

    struct Request {
        quint32 type = 0;  // binary encoding id of the request (Hello, OpenChannel for the handshake)
        quint32 requestId = 0;
        QByteArray body;     // after the request header
        int connection = 0;  // 1 for the first connection taken, 2 for the next, ...
        ua::NodeId token;    // the session's authentication token in the request header
    };
    struct Answer {
        enum Kind { Plain, Own, Silent, Hangup, PlainThenHangup } kind = Plain;
        quint32 type = 0;    // response encoding id (Own)
        quint32 status = 0;  // service result (Own)
        QByteArray body;     // after the response header (Own)
        static Answer plain() { return {}; }
        static Answer silent() { return {Silent, 0, 0, {}}; }
        static Answer hangup() { return {Hangup, 0, 0, {}}; }
        static Answer plainThenHangup() { return {PlainThenHangup, 0, 0, {}}; }
        static Answer own(quint32 type, const QByteArray& body, quint32 status = 0) {
            return {Own, type, status, body};
        }
    };
    using Responder = std::function<Answer(ScriptedUaServer& server, const Request&)>;

    // On a free port, or on `port` (a server that comes up where a client already looks for it).
    explicit ScriptedUaServer(Responder responder = {}, quint16 port = 0);
    ~ScriptedUaServer();
    // Acknowledges the Hello with these limits on the client's messages.
    void setSendLimits(quint32 maxMessageSize, quint32 maxChunkCount);
    // Ends the connection being served now, as a network that drops it would.
    void dropConnection();
    // The server restarted: subscriptions are numbered from 1 again and the connection is dropped;
    // with `newStartTime` its start time says so (some servers never tell).
    void restart(bool newStartTime = true);
    // The session tokens the plain CreateSession gives: 100 plus the connection's number.
    static ua::NodeId tokenOf(int connection) { return ua::NodeId::num(100 + static_cast<quint32>(connection), 1); }
    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port_); }
    // The requests received so far, in order.
    QVector<Request> requests() const;
    int count(quint32 type) const;
    // Answers the oldest held Publish request with this PublishResponse body, now or as soon as one
    // comes (from any thread).
    void publish(const QByteArray& body);

    // Body of a PublishResponse with one data-change notification; each change is a client
    // handle and an encoded DataValue.
    static QByteArray publishBody(quint32 subscription, quint32 sequence,
                                  const QVector<QPair<quint32, QByteArray>>& changes);
    // Body of a PublishResponse whose one notification says the subscription's state changed.
    static QByteArray statusChangeBody(quint32 subscription, quint32 sequence, quint32 status);
    // Body of a CreateMonitoredItemsResponse that refuses every item of the request with `status`.
    static QByteArray refusedItemsBody(const Request& createMonitoredItems, quint32 status);
    // Encoded DataValues: a Double, and a Boolean array of n elements (written as bytes, so that
    // a huge one costs the test no more than its size).
    static QByteArray doubleValue(double v);
    static QByteArray booleanArray(qint32 n);
    // The client handles of a CreateMonitoredItems request, in order.
    static QVector<quint32> clientHandlesOf(const Request& createMonitoredItems);
    // The subscription ids of a DeleteSubscriptions or TransferSubscriptions request.
    static QVector<quint32> subscriptionIdsOf(const Request& request);
    // Bodies of a TransferSubscriptionsResponse (one status per subscription) and of a CallResponse
    // to GetMonitoredItems (the monitored items' server and client handles).
    static QByteArray transferBody(const QVector<quint32>& statuses);
    // Body of a GetEndpointsResponse: one endpoint without security whose only identity token is
    // of this type (0 anonymous, 1 user name).
    static QByteArray endpointsBody(qint32 tokenType);
    static QByteArray monitoredItemsBody(const QVector<quint32>& serverHandles, const QVector<quint32>& clientHandles);

private:
    void run();
    void serve(int socket, int connection);
    Answer answerFor(const Request& r);
    QByteArray plainBody(const Request& r, quint32* type);

    Responder responder_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> current_{-1};
    std::atomic<quint32> maxMessage_{0}, maxChunks_{0};
    std::atomic<quint32> lastSubscription_{0};
    std::atomic<qint64> startTime_;  // ms since the epoch
    mutable std::mutex mutex_;
    QVector<Request> requests_;
    QVector<QByteArray> toPublish_;
    QVector<quint32> heldPublish_;  // request ids of the connection being served
    std::thread thread_;

public:
    // Encoded DataValues of a ByteString scalar, and of a String scalar of n bytes of `fill`.
    static QByteArray byteStringValue(const QByteArray& bytes);
    static QByteArray stringValue(qint32 n, char fill = 's');
};

// A TCP relay on 127.0.0.1 in front of a server: cut() ends every connection through it at once, as
// a network that drops does, while the server goes on; while blocked it closes new connections.
class TcpRelay {
public:
    explicit TcpRelay(quint16 targetPort);
    ~TcpRelay();
    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1/vantrel").arg(port_); }
    void cut() { cut_ = true; }
    void setBlocked(bool on) { blocked_ = on; }
    int accepted() const { return accepted_; }

private:
    void run();
    int listener_ = -1;
    quint16 port_ = 0;
    quint16 target_ = 0;
    std::atomic<bool> stop_{false}, cut_{false}, blocked_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};
