#pragma once
// An OPC UA server behind the OPC Automation objects: one UaConnection with one session per
// OPCServer::Connect. Status, browsing, item lookups, reads and writes wait for their answer at
// most the call timeout; groups are UA subscriptions whose data changes arrive with Publish and are
// handed to their group from the event loop. A connection that breaks or stops answering (a read
// of the server state every two seconds keeps watch) raises shutdownNotice once.

#include <QHash>
#include <QTimer>
#include <map>
#include <memory>

#include "OpcServerBackend.h"
#include "UaBinary.h"

namespace ua {
class UaConnection;
}
class UaSubscription;

class UaBackend final : public OpcServerBackend {
    Q_OBJECT
public:
    // Connects to a server named by its endpoint URL, or by its application name on the
    // discovery server of `node` (port `discoveryPort`). Throws AppError when it cannot.
    static std::shared_ptr<UaBackend> open(const QString& serverName, const QString& node, quint16 discoveryPort,
                                           int timeoutMs);
    // The application names that the discovery server of `node` lists. Returns false with *error
    // when it cannot be reached; *reached tells whether a TCP connection was made at all.
    static bool listServers(const QString& node, quint16 discoveryPort, int timeoutMs, QStringList* names,
                            QString* error, bool* reached);

    explicit UaBackend(int timeoutMs);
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

    std::unique_ptr<OpcSubscription> subscribe(OpcSubscriptionSink* sink) override;
    void close() override;

    // --- used by UaSubscription ---
    ua::UaConnection* connection() const { return conn_; }
    bool usable() const;
    void registerSubscription(quint32 id, UaSubscription* s);
    void unregisterSubscription(quint32 id);
    void ensurePublishing();
    // Raises the failure code of an unusable connection.
    void requireUsable() const;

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
    };
    void connectTo(const QString& url);
    void readStatus();
    void watch();
    void onLost(const QString& reason);
    const Level* level(const QStringList& position);
    bool browseNode(const ua::NodeId& node, bool atRoot, Level* out);
    void describeNodes(const QVector<ua::NodeId>& nodes);
    bool lookup(const QString& itemID, ItemInfo* info, OpcReading* first);
    void publish();
    void onPublishResponse(quint32 status, ua::UaReader* r);
    void handleNotification(quint32 subscriptionId, quint32 sequence, ua::UaReader& r, bool acknowledge);
    void republish(quint32 subscriptionId, quint32 sequence);

    int timeoutMs_;
    ua::UaConnection* conn_;
    QString vendor_;
    qint16 major_ = 0, minor_ = 0, build_ = 0;
    QDateTime start_;
    qint32 state_ = 1;
    bool lost_ = false;
    QTimer watchTimer_;
    bool watchPending_ = false;
    QHash<QString, ItemInfo> items_;
    std::map<QString, Level> levels_;  // by position joined with "\x1f"
    std::map<quint32, UaSubscription*> subscriptions_;
    struct Ack {
        quint32 subscription;
        quint32 sequence;
    };
    QVector<Ack> acks_;
    int publishOutstanding_ = 0;
    int publishTarget_ = 2;
    std::map<quint32, quint32> lastSequence_;
    std::shared_ptr<int> guard_ = std::make_shared<int>(0);
};
