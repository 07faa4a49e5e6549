#pragma once
// Opens a connection to an OPC UA server on a thread of its own: finds the server on its computer's
// discovery server when it is named by its application name, then makes the TCP connection, the
// secure channel and an anonymous session (or takes over the session of an earlier connection, when
// the server still has it) and reads the server's status, all within one call timeout. The finished connection moves to the thread that started the opening, its timers
// stopped: the owner that takes it resumes them (UaConnection::resumeTimers). Openings run side
// by side: several servers are connected at once, and a reconnect in the background never holds
// the thread that asked for it.

#include <QDateTime>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

#include "UaBinary.h"
#include "UaOperationLimits.h"

class QThread;
namespace ua {
class UaConnection;
}

// A session as the client keeps it to take it over on a new secure channel.
struct UaSession {
    ua::NodeId token;       // authentication token
    QString policyId;       // the anonymous identity policy it was activated with
    double timeoutMs = 0;   // how long the server keeps it without a connection, as it granted
    bool isNull() const { return token.isNull(); }
};

// What a server says of itself when a session starts.
struct UaServerStatus {
    QString vendor;
    qint16 major = 0, minor = 0, build = 0;
    QDateTime start;   // invalid when the server does not say
    qint32 state = 1;  // DA server state, 1 running .. 6 disconnected
    UaOperationLimits limits;  // read with a new session only (a session taken over keeps its own)
};

class UaOpening {
public:
    // Starts opening `serverName` (an endpoint URL, or an application name on the discovery server of
    // `node` at `discoveryPort`). The deadline runs from now. With `resume`, the server is asked to
    // take that session over first; a new session is made only when it no longer has it.
    static std::shared_ptr<UaOpening> start(const QString& serverName, const QString& node,
                                            quint16 discoveryPort, int timeoutMs, const UaSession& resume = {});
    // Closes, in the background and within one call timeout, a session that the client gives up on,
    // so that the server does not keep it until it times out. Nothing happens when the server
    // cannot be reached.
    static void closeSession(const QString& endpointUrl, const UaSession& session, int timeoutMs);
    ~UaOpening();
    UaOpening(const UaOpening&) = delete;
    UaOpening& operator=(const UaOpening&) = delete;

    // Holds the calling thread until the opening has ended (its deadline bounds it).
    void wait();
    bool finished() const;
    // Runs `f` on the thread of `context` once the opening has ended, unless `context` is gone.
    void whenFinished(QObject* context, std::function<void()> f);

    // After the end. The connection, on the thread that started the opening, when it worked.
    std::unique_ptr<ua::UaConnection> takeConnection();
    bool succeeded() const;
    // When it failed: the DA failure code and the reason, and whether waiting may mend it (a server
    // that cannot be reached, or is not ready) or not (it requires security, a login, another
    // endpoint).
    qint32 errorCode() const;
    QString errorText() const;
    bool retryable() const;
    // The server hung up on the take-over of the given session, or never answered it.
    bool takeOverUnanswered() const;
    // The server refused the take-over: the session is no more to be asked for, even when the
    // opening failed afterwards.
    bool takeOverRefused() const;
    // When it worked: the session, and whether it is the one given to start() (the server kept it
    // with its subscriptions) or a new one.
    UaSession session() const;
    bool resumed() const;
    QString endpointUrl() const;
    UaServerStatus status() const;

    // Waits for every opening still running (at the end of the process), asking them to stop.
    static void finishAll();

    struct Shared;  // what the opening's thread and its owner share

private:
    UaOpening(std::shared_ptr<Shared> shared, QThread* thread);
    static QThread* launch(const std::shared_ptr<Shared>& shared, bool orphan);
    std::shared_ptr<Shared> shared_;
    QThread* thread_;  // deleted with the opening once it has ended, or later as an orphan
};

// Reads what a server says of itself (one Read on a connection with a session). False when the
// server does not answer it.
bool readServerStatus(ua::UaConnection& connection, UaServerStatus* status);
// Reads the server's operation limits on a connection with a session. A server that refuses the read
// as too many operations has taught the client that much; one that cannot tell leaves no limit.
// False only when the connection failed.
bool readOperationLimits(ua::UaConnection& connection, UaOperationLimits* limits);
// The DA server state of a UA server state (ServerStatus.State).
qint32 daServerState(qint64 uaState);
