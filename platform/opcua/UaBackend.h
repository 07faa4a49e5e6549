#pragma once
// An OPC UA server behind the OPC Automation objects: one UaConnection with one session per
// OPCServer::Connect. Status, browsing, item lookups, reads and writes wait for their answer at
// most the call timeout; groups are UA subscriptions whose data changes arrive with Publish and are
// handed to their group from the event loop.
//
// A connection that breaks or stops answering (a read of the server state every two seconds keeps
// watch) is no shutdown: every item turns bad (not connected) and the backend connects again in
// the background, first after a second, then after twice as long each time up to 30 s, with a new
// secure channel; a connection that breaks before it has worked counts as a failed try. The server
// is asked to take the same session over; only when it no longer knows it (or hangs up on it twice)
// is a new session made. How the groups' subscriptions come back on either is UaSubscription.h's
// story. A server that cannot be reached when a connection file is loaded starts in the same state:
// its groups and items are kept, not connected, until it answers. Only the server's own notice that
// it shuts down (its state turning to Shutdown, or a shutdown reason) raises shutdownNotice, after
// which nothing reconnects.
//
// Requests are cut to fit the message size the server accepts and the operations it takes in one
// call (UaOperationLimits.h); one that cannot fit fails at once and the connection stays. A browse
// of one position ends by one deadline, with what it has.

#include <QHash>
#include <functional>
#include <QSet>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>

#include "OpcServerBackend.h"
#include "UaBinary.h"
#include "UaOpening.h"
#include "UaOperationLimits.h"
#include "UaSubscription.h"

namespace ua {
class UaConnection;
}

// A request that carries a list of elements, each of one or more operations of one kind: sent in
// as many requests as the server needs (UaBackend::sendInRuns).
struct UaBatch {
    quint32 requestType = 0, responseType = 0;
    UaOperation operation = UaOperation::Read;
    int perElement = 1;                             // operations per element
    std::function<qsizetype(qsizetype i)> sizeOf;  // encoded size of element i
    // Writes the body of a request that carries elements [from, to).
    std::function<void(ua::UaWriter& w, qsizetype from, qsizetype to)> write;
    // The answer for elements [from, to): the service result and, when good, the body. A refusal
    // as too many operations comes here only for a single element, or once the connection is gone.
    std::function<void(qsizetype from, qsizetype to, quint32 status, ua::UaReader* body)> answered;
    // False once nobody waits for the answers (the group went): nothing is sent again, and
    // `answered` is not called. None: always wanted.
    std::function<bool()> wanted;
};

class UaBackend final : public OpcServerBackend {
    Q_OBJECT
public:
    static constexpr int FirstRetryMs = 1000;
    static constexpr int LongestRetryMs = 30000;

    // Connects to a server named by its endpoint URL, or by its application name on the
    // discovery server of `node` (port `discoveryPort`). Throws AppError when it cannot.
    static std::shared_ptr<UaBackend> open(const QString& serverName, const QString& node, quint16 discoveryPort,
                                           int timeoutMs);
    // The backend of an opening that has ended; throws AppError with its failure.
    static std::shared_ptr<UaBackend> fromOpening(UaOpening& opening, int timeoutMs);
    // The backend of a server that could not be reached (an opening that failed for a reason that
    // waiting may mend): it starts as a lost connection and connects by itself once the server
    // answers.
    static std::shared_ptr<UaBackend> unreached(const QString& serverName, const QString& node, quint16 discoveryPort,
                                                int timeoutMs, const QString& reason);
    // The application names that the discovery server of `node` lists. Returns false with *error
    // when it cannot be reached; *reached tells whether a TCP connection was made at all.
    static bool listServers(const QString& node, quint16 discoveryPort, int timeoutMs, QStringList* names,
                            QString* error, bool* reached);

    UaBackend(std::unique_ptr<ua::UaConnection> connection, const QString& url, const UaServerStatus& status,
              const UaSession& session, int timeoutMs);
    ~UaBackend() override;

    QString vendorInfo() const override { return vendor_; }
    qint16 majorVersion() const override { return major_; }
    qint16 minorVersion() const override { return minor_; }
    qint16 buildNumber() const override { return build_; }
    QDateTime startTime() const override { return start_; }
    QDateTime currentTime() const override;
    qint32 serverState() const override;
    qint32 bandwidth() const override { return -1; }

    bool findItem(const QString& itemID, OpcItemDefinition* definition) override;
    bool describeItem(const QString& itemID, OpcItemDefinition* definition, OpcReading* first) override;
    OpcReading read(const QString& itemID) override;
    qint32 write(const QString& itemID, const OpcVariant& value) override;

    qint32 organization() override { return 1; }
    QStringList branches(const QStringList& position) override;
    QStringList leaves(const QStringList& position) override;
    QString itemIDOf(const QStringList& position, const QString& name) override;
    bool hasBranch(const QStringList& position, const QString& name) override;

    void prepareItems(const QStringList& itemIDs) override;
    std::unique_ptr<OpcSubscription> subscribe(OpcSubscriptionSink* sink, qint32 updateRate) override;
    void close() override;

    // True while the connection is down and is being made again (lost, or not made yet).
    bool reconnecting() const;

    // --- used by the subscriptions ---
    ua::UaConnection* connection() const { return conn_; }
    bool usable() const;
    std::weak_ptr<int> guard() const { return guard_; }
    // How long the server keeps the session without a connection (ms, as it granted; 0 unknown).
    double sessionTimeoutMs() const { return session_.timeoutMs; }
    // A received value as the item's reading; a value too large to take is reported once.
    OpcReading readingFor(const QString& itemID, const ua::DataValue& d);
    // Raises the failure code of an unusable connection.
    void requireUsable() const;
    // A monitored item the server refused (its node is gone, ...): listed once until it is made.
    void itemRefused(const QString& itemID, quint32 status);
    void itemMade(const QString& itemID) { refused_.remove(itemID); }
    // True for a node added as an item before the server could describe it.
    bool undefined(const ua::NodeId& node) const { return !undefined_.isEmpty() && undefined_.contains(node.toString()); }
    // Reads the definitions of items added while the server could not be reached; `done` gets
    // those it found (by node id text).
    void describeLater(const QVector<ua::NodeId>& nodes,
                       std::function<void(const QHash<QString, OpcItemDefinition>&)> done);
    // The end of the run of elements that one request carries from element `from` on (of those
    // before `to`): as many as the server takes of this kind of operation (each element is
    // `perElement` operations), their encoded size (sizeOf(i)) within the message size the server
    // accepts. An element too large on its own makes a run of its own (it fails when sent).
    qsizetype runEnd(UaOperation op, qsizetype from, qsizetype to,
                     const std::function<qsizetype(qsizetype)>& sizeOf, int perElement = 1) const;
    // Sends elements [from, to) of a batch in runs (runEnd). A run the server refuses as too many
    // operations is sent again in smaller runs, and the size learnt holds for the session.
    void sendInRuns(const std::shared_ptr<const UaBatch>& batch, qsizetype from, qsizetype to);

private:
    struct ItemInfo {
        OpcItemDefinition def;
        ua::BuiltIn builtIn = ua::BuiltIn::Null;
        bool array = false;
    };
    struct Level {
        QStringList branchNames;
        QVector<ua::NodeId> branchIds;
        QStringList leafNames;
        QVector<ua::NodeId> leafIds;
        QStringList leafItemIDs;                     // the item IDs of the leaves, as browsers ask for them
        QHash<QString, qsizetype> branchAt, leafAt;  // positions in the lists, by name
    };
    UaBackend(const QString& serverName, const QString& node, quint16 discoveryPort, int timeoutMs);
    void setUpTimers();
    void adopt(std::unique_ptr<ua::UaConnection> connection, const UaServerStatus& status, const UaSession& session,
               bool resumed);
    void watch();
    void announceShutdown(const QString& reason);
    void onLost(const QString& reason);
    void retry();
    void retried();
    void forgetAddressSpace();
    const Level* level(const QStringList& position);
    void browseNode(const ua::NodeId& node, bool atRoot, Level* out);
    // Definitions of variables met while browsing, as far as the deadline (ms on the connection's
    // clock) allows.
    void describeNodes(const QVector<ua::NodeId>& nodes, qint64 deadline);
    static void writeDefinitionReads(ua::UaWriter& w, const QVector<ua::NodeId>& nodes);
    // The encoded size of the reads of one node's definition.
    static qsizetype definitionSize(const ua::NodeId& node);
    // Takes the definitions a Read of writeDefinitionReads answered; *found gets those it found.
    void takeDefinitions(const QVector<ua::NodeId>& nodes, ua::UaReader& r, QHash<QString, OpcItemDefinition>* found);
    // A failure of a request as the object model reports it.
    [[noreturn]] void raiseFailure(quint32 status, const QString& what) const;
    bool lookup(const QString& itemID, ItemInfo* info, OpcReading* first);
    // An item's definition from its data type, value rank and access level; false when the node
    // is no variable the client can take.
    static bool infoOf(const QString& key, const ua::DataValue& type, const ua::DataValue& rank,
                       const ua::DataValue& level, ItemInfo* out);

    int timeoutMs_;
    QString url_;  // the endpoint, once known
    // How the server was named, for a server never reached (an application name is looked up
    // again on its computer's discovery server).
    QString serverName_, node_;
    quint16 discoveryPort_ = 0;
    UaSession session_;  // the session to take over after a new secure channel
    UaOperationLimits limits_;  // what the server takes in one call, on this session
    ua::UaConnection* conn_ = nullptr;
    QString vendor_;
    qint16 major_ = 0, minor_ = 0, build_ = 0;
    QDateTime start_;
    QDateTime serverStart_;  // the start time the server last reported (invalid: it did not)
    qint32 state_ = 1;
    bool lost_ = false;                      // no usable connection now
    quint64 answeredAtAdopt_ = 0;            // responses the connection had had when it was taken
    bool closed_ = false;                    // Disconnect: nothing more happens
    bool announced_ = false;                 // the server said it shuts down
    std::optional<QString> shutdownReason_;  // as last read; none before the first read
    QTimer watchTimer_;
    QTimer retryTimer_;
    int retryMs_ = FirstRetryMs;
    int unansweredTakeOvers_ = 0;  // take-overs in a row that the server hung up on
    std::shared_ptr<UaOpening> reopening_;
    QString lastFailure_;
    bool watchPending_ = false;
    QHash<QString, ItemInfo> items_;
    // What prepareItems read for the AddItem calls that follow it (until the event loop turns):
    // whether the server knows the node and its first reading.
    struct Prepared {
        bool known = false;
        OpcReading first;
    };
    QHash<QString, Prepared> prepared_;
    QTimer prepareExpiry_;
    std::map<QString, Level> levels_;  // by position joined with "\x1f"
    QStringList lastPosition_;         // the position level() gave last, and its level
    const Level* lastLevel_ = nullptr;
    UaSubscriptions subs_{this};
    QSet<QString> oversized_;  // items whose last value was too large
    QSet<QString> refused_;    // items whose monitored item the server refused (listed once)
    QSet<QString> undefined_;  // node ids of items added while the server could not describe them
    std::shared_ptr<int> guard_ = std::make_shared<int>(0);
};
