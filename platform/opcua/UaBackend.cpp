#include "UaBackend.h"

#include <QUrl>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "AppError.h"
#include "LocalClock.h"
#include "OpcErrors.h"
#include "TimerService.h"
#include "UaConnection.h"
#include "UaMapping.h"

using namespace ua;

namespace {
constexpr int WatchIntervalMs = 2000;
constexpr int BatchSize = 500;  // operations per request
const QString PolicyNone = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");

[[noreturn]] void raise(qint32 code, const QString& text) { throw AppError(code, text); }

QString hostOf(const QString& node) {
    const QString n = node.trimmed();
    if (n.isEmpty() || n.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return QStringLiteral("127.0.0.1");
    return n;
}

void writeReadValueId(UaWriter& w, const NodeId& node, quint32 attribute) {
    w.nodeId(node);
    w.u32(attribute);
    w.string(QString());  // index range
    w.qualifiedName(QualifiedName{0, QString()});
}

OpcReading readingOf(const DataValue& d) {
    OpcReading r;
    if (d.hasValue) r.value = toOpcVariant(d.value);
    r.quality = quality(d.status);
    const QDateTime t = d.sourceTimestamp.isValid() ? d.sourceTimestamp : d.serverTimestamp;
    r.timeStamp = LocalClock::stamp(t.isValid() ? t.toMSecsSinceEpoch() : timerService().currentMSecsSinceEpoch());
    return r;
}

OpcReading badReading(qint32 quality) {
    OpcReading r;
    r.quality = quality;
    r.timeStamp = timerService().localTime();
    return r;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// A group as a UA subscription.

class UaSubscription final : public OpcSubscription {
public:
    UaSubscription(UaBackend* backend, OpcSubscriptionSink* sink) : backend_(backend), sink_(sink) {
        flushTimer_.setSingleShot(true);
        flushTimer_.setInterval(0);
        QObject::connect(&flushTimer_, &QTimer::timeout, [this] { flush(); });
        deliverTimer_.setSingleShot(true);
        deliverTimer_.setInterval(0);
        QObject::connect(&deliverTimer_, &QTimer::timeout, [this] { deliver(); });
        create();
    }

    ~UaSubscription() override {
        if (id_ == 0) return;
        backend_->unregisterSubscription(id_);
        if (!backend_->usable()) return;
        const quint32 id = id_;
        backend_->connection()->send(
            Msg::DeleteSubscriptionsRequest, Msg::DeleteSubscriptionsResponse,
            [id](UaWriter& w) {
                w.arrayLength(1);
                w.u32(id);
            },
            [](quint32, UaReader*) {});
    }

    qint32 setUpdateRate(qint32 ms) override {
        ms = std::max(ms, 1);
        if (ms == requested_) return revised_;
        requested_ = ms;
        if (id_ == 0 || !backend_->usable()) return revised_ = ms;
        const quint32 keepAlive = keepAliveFor(ms);
        double interval = ms;
        const quint32 status = backend_->connection()->call(
            Msg::ModifySubscriptionRequest, Msg::ModifySubscriptionResponse,
            [&](UaWriter& w) {
                w.u32(id_);
                w.f64(ms);
                w.u32(keepAlive * 6);
                w.u32(keepAlive);
                w.u32(0);  // notifications per publish: no limit
                w.u8(0);   // priority
            },
            [&](UaReader& r) {
                interval = r.f64();
                r.u32();
                keepAliveCount_ = r.u32();
            });
        if (Status::isGood(status)) revised_ = std::max(1, static_cast<int>(std::lround(interval)));
        return revised_;
    }

    void setActive(bool on) override {
        const bool wasActive = active_;
        active_ = on;
        if (on && !wasActive) queueAllLatest();
    }

    void addItem(qint32 serverHandle, const QString& itemID) override {
        Item& item = items_[serverHandle];
        item.itemID = itemID;
        if (!NodeId::parse(itemID, &item.node)) {
            item.latest = badReading(4);  // config error: no node id
            item.hasReading = true;
            queue(serverHandle);
            return;
        }
        toCreate_.push_back(serverHandle);
        flushTimer_.start();
    }

    void removeItem(qint32 serverHandle) override {
        auto it = items_.find(serverHandle);
        if (it == items_.end()) return;
        if (it->second.monitoredId) toDelete_.push_back(it->second.monitoredId);
        toCreate_.erase(std::remove(toCreate_.begin(), toCreate_.end(), serverHandle), toCreate_.end());
        items_.erase(it);
        if (!toDelete_.isEmpty()) flushTimer_.start();
    }

    void setItemActive(qint32 serverHandle, bool on) override {
        auto it = items_.find(serverHandle);
        if (it == items_.end()) return;
        const bool was = it->second.active;
        it->second.active = on;
        if (on && !was && it->second.hasReading) queue(serverHandle);
    }

    void refresh() override {
        if (!active_) return;
        QVector<OpcItemUpdate> all;
        for (const auto& [handle, item] : items_)
            if (item.active && item.hasReading) all.push_back({handle, item.latest});
        if (!all.isEmpty()) sink_->itemsChanged(all);
    }

    // --- from the backend ---
    void dataChange(quint32 clientHandle, const DataValue& value) {
        auto it = items_.find(static_cast<qint32>(clientHandle));
        if (it == items_.end()) return;
        OpcReading reading = readingOf(value);
        // A republished (older) notification never replaces a newer reading.
        if (it->second.hasReading && reading.timeStamp < it->second.latest.timeStamp) return;
        it->second.latest = reading;
        it->second.hasReading = true;
        queue(it->first);
    }
    // The connection is gone: every item is out of line.
    void connectionLost() {
        for (auto& [handle, item] : items_) {
            item.latest = badReading(8);
            item.hasReading = true;
            outbox_.push_back({handle, item.latest});
        }
        if (active_ && !outbox_.isEmpty()) deliver();
    }
    quint32 keepAliveMs() const { return static_cast<quint32>(revised_) * std::max<quint32>(keepAliveCount_, 1); }

private:
    struct Item {
        QString itemID;
        NodeId node;
        quint32 monitoredId = 0;
        bool active = true;
        bool hasReading = false;
        OpcReading latest;
    };

    static quint32 keepAliveFor(qint32 ms) { return std::max<quint32>(1, 5000u / static_cast<quint32>(std::max(ms, 1))); }

    void create() {
        backend_->requireUsable();
        requested_ = 1000;
        const quint32 keepAlive = keepAliveFor(requested_);
        double interval = requested_;
        quint32 id = 0;
        const quint32 status = backend_->connection()->call(
            Msg::CreateSubscriptionRequest, Msg::CreateSubscriptionResponse,
            [&](UaWriter& w) {
                w.f64(requested_);
                w.u32(keepAlive * 6);
                w.u32(keepAlive);
                w.u32(0);
                w.boolean(true);  // publishing enabled
                w.u8(0);
            },
            [&](UaReader& r) {
                id = r.u32();
                interval = r.f64();
                r.u32();
                keepAliveCount_ = r.u32();
            });
        if (Status::isBad(status))
            raise(errorCode(status), QStringLiteral("Il server non crea il gruppo (%1)").arg(statusName(status)));
        id_ = id;
        revised_ = std::max(1, static_cast<int>(std::lround(interval)));
        backend_->registerSubscription(id_, this);
        backend_->ensurePublishing();
    }

    // Sends what was queued since the last turn of the event loop: new monitored items, in
    // batches, and items to delete.
    void flush() {
        if (!backend_->usable() || id_ == 0) return;
        std::weak_ptr<int> alive = guard_;
        while (!toCreate_.isEmpty()) {
            const QVector<qint32> batch = toCreate_.mid(0, BatchSize);
            toCreate_.remove(0, batch.size());
            QVector<NodeId> nodes;
            for (qint32 h : batch) nodes << items_.at(h).node;
            const quint32 sub = id_;
            backend_->connection()->send(
                Msg::CreateMonitoredItemsRequest, Msg::CreateMonitoredItemsResponse,
                [batch, nodes, sub](UaWriter& w) {
                    w.u32(sub);
                    w.u32(2);  // timestamps: source and server
                    w.arrayLength(batch.size());
                    for (qsizetype i = 0; i < batch.size(); ++i) {
                        writeReadValueId(w, nodes.at(i), Attribute::Value);
                        w.u32(2);  // reporting
                        w.u32(static_cast<quint32>(batch.at(i)));  // client handle
                        w.f64(-1);  // sampling at the publishing interval
                        w.nullExtensionObject();
                        w.u32(1);  // queue size
                        w.boolean(true);
                    }
                },
                [this, alive, batch](quint32 status, UaReader* r) {
                    if (alive.expired()) return;
                    if (!r) {
                        for (qint32 h : batch) failItem(h, status);
                        return;
                    }
                    const qint32 n = r->arrayLength(4);
                    for (qint32 i = 0; i < n; ++i) {
                        const quint32 s = r->u32();
                        const quint32 monitored = r->u32();
                        r->f64();
                        r->u32();
                        r->extensionObject();
                        if (i >= batch.size()) continue;
                        auto it = items_.find(batch.at(i));
                        if (it == items_.end()) {
                            if (Status::isGood(s)) toDelete_.push_back(monitored);  // removed meanwhile
                            continue;
                        }
                        if (Status::isBad(s))
                            failItem(batch.at(i), s);
                        else
                            it->second.monitoredId = monitored;
                    }
                    if (!toDelete_.isEmpty()) flushTimer_.start();
                });
        }
        if (!toDelete_.isEmpty()) {
            const QVector<quint32> ids = toDelete_;
            toDelete_.clear();
            const quint32 sub = id_;
            backend_->connection()->send(
                Msg::DeleteMonitoredItemsRequest, Msg::DeleteMonitoredItemsResponse,
                [ids, sub](UaWriter& w) {
                    w.u32(sub);
                    w.arrayLength(ids.size());
                    for (quint32 id : ids) w.u32(id);
                },
                [](quint32, UaReader*) {});
        }
    }

    void failItem(qint32 handle, quint32 status) {
        auto it = items_.find(handle);
        if (it == items_.end()) return;
        it->second.latest = badReading(Status::isBad(status) ? quality(status) : 0);
        it->second.hasReading = true;
        queue(handle);
    }

    void queue(qint32 handle) {
        auto it = items_.find(handle);
        if (it == items_.end() || !active_ || !it->second.active) return;
        outbox_.push_back({handle, it->second.latest});
        if (!deliverTimer_.isActive()) deliverTimer_.start();
    }

    void queueAllLatest() {
        for (const auto& [handle, item] : items_)
            if (item.active && item.hasReading) outbox_.push_back({handle, item.latest});
        if (!outbox_.isEmpty() && !deliverTimer_.isActive()) deliverTimer_.start();
    }

    // Hands the readings gathered since the last delivery to the group, newest per item last.
    void deliver() {
        deliverTimer_.stop();
        if (outbox_.isEmpty()) return;
        QVector<OpcItemUpdate> batch;
        batch.swap(outbox_);
        if (!active_) return;
        sink_->itemsChanged(batch);  // may destroy this subscription: nothing after this line
    }

    UaBackend* backend_;
    OpcSubscriptionSink* sink_;
    quint32 id_ = 0;
    qint32 requested_ = 0;
    qint32 revised_ = 1000;
    quint32 keepAliveCount_ = 5;
    bool active_ = true;
    std::unordered_map<qint32, Item> items_;
    QVector<qint32> toCreate_;
    QVector<quint32> toDelete_;
    QVector<OpcItemUpdate> outbox_;
    QTimer flushTimer_;
    QTimer deliverTimer_;
    std::shared_ptr<int> guard_ = std::make_shared<int>(0);
};

// ---------------------------------------------------------------------------------------------
// Connecting and discovery.

std::shared_ptr<UaBackend> UaBackend::open(const QString& serverName, const QString& node, quint16 discoveryPort,
                                           int timeoutMs) {
    QString url = serverName.trimmed();
    if (!url.startsWith(QStringLiteral("opc.tcp://"), Qt::CaseInsensitive)) {
        const QString discovery = QStringLiteral("opc.tcp://%1:%2").arg(hostOf(node)).arg(discoveryPort);
        UaConnection c(timeoutMs);
        QString error;
        QVector<ServerDescription> servers;
        if (!c.open(discovery, &error) || !c.findServers(&servers, &error))
            raise(OpcErrors::E_FAIL, QStringLiteral("Server OPC \"%1\" non trovato: %2").arg(serverName, error));
        c.close();
        url.clear();
        for (const ServerDescription& s : servers) {
            if (s.applicationName.compare(serverName, Qt::CaseInsensitive) != 0 && s.applicationUri != serverName) continue;
            for (const QString& u : s.discoveryUrls)
                if (u.startsWith(QStringLiteral("opc.tcp://"), Qt::CaseInsensitive)) {
                    url = u;
                    break;
                }
            if (!url.isEmpty()) break;
        }
        if (url.isEmpty())
            raise(OpcErrors::E_FAIL, QStringLiteral("Server OPC \"%1\" non registrato su %2").arg(serverName, discovery));
    }
    auto backend = std::make_shared<UaBackend>(timeoutMs);
    backend->connectTo(url);
    return backend;
}

bool UaBackend::listServers(const QString& node, quint16 discoveryPort, int timeoutMs, QStringList* names,
                            QString* error, bool* reached) {
    const QString discovery = QStringLiteral("opc.tcp://%1:%2").arg(hostOf(node)).arg(discoveryPort);
    UaConnection c(timeoutMs);
    QVector<ServerDescription> servers;
    const bool ok = c.open(discovery, error) && c.findServers(&servers, error);
    if (reached) *reached = c.reachedPeer();
    c.close();
    if (!ok) return false;
    for (const ServerDescription& s : servers) {
        if (s.applicationType == 3) continue;  // the discovery server itself
        const QString name = s.applicationName.isEmpty() ? s.applicationUri : s.applicationName;
        if (!name.isEmpty() && !names->contains(name)) names->append(name);
    }
    return true;
}

UaBackend::UaBackend(int timeoutMs) : timeoutMs_(timeoutMs), conn_(new UaConnection(timeoutMs, Limits(), this)) {
    connect(conn_, &UaConnection::lost, this, &UaBackend::onLost);
    watchTimer_.setInterval(WatchIntervalMs);
    connect(&watchTimer_, &QTimer::timeout, this, &UaBackend::watch);
}

UaBackend::~UaBackend() { close(); }

void UaBackend::connectTo(const QString& url) {
    QString error;
    if (!conn_->open(url, &error)) raise(OpcErrors::RPC_S_SERVER_UNAVAILABLE, error);
    QVector<Endpoint> endpoints;
    if (!conn_->getEndpoints(&endpoints, &error)) raise(OpcErrors::RPC_S_SERVER_UNAVAILABLE, error);
    const Endpoint* plain = nullptr;
    for (const Endpoint& e : endpoints)
        if (e.securityMode == 1 && e.securityPolicyUri == PolicyNone) plain = &e;
    if (!plain)
        raise(OpcErrors::E_ACCESSDENIED,
              QStringLiteral("Il server accetta solo canali sicuri (Sign o SignAndEncrypt), non ancora supportati"));
    QString anonymous;
    bool found = false;
    for (const Endpoint::Token& t : plain->tokens)
        if (t.tokenType == 0) {
            anonymous = t.policyId;
            found = true;
            break;
        }
    if (!found)
        raise(OpcErrors::E_ACCESSDENIED,
              QStringLiteral("Il server richiede un accesso con nome utente o certificato, non ancora supportato"));
    if (!conn_->createSession(anonymous, &error)) raise(OpcErrors::E_ACCESSDENIED, error);
    readStatus();
    watchTimer_.start();
}

void UaBackend::readStatus() {
    const quint32 ids[] = {Nodes::ServerStatus_StartTime, Nodes::ServerStatus_State, Nodes::BuildInfo_ProductName,
                           Nodes::BuildInfo_ManufacturerName, Nodes::BuildInfo_SoftwareVersion,
                           Nodes::BuildInfo_BuildNumber};
    QVector<DataValue> values;
    conn_->call(
        Msg::ReadRequest, Msg::ReadResponse,
        [&](UaWriter& w) {
            w.f64(0);
            w.u32(3);  // no timestamps
            w.arrayLength(std::size(ids));
            for (quint32 id : ids) writeReadValueId(w, NodeId::num(id), Attribute::Value);
        },
        [&](UaReader& r) {
            const qint32 n = r.arrayLength(1);
            for (qint32 i = 0; i < n; ++i) values << r.dataValue();
        });
    auto text = [&](int i) { return values.size() > i ? toOpcVariant(values.at(i).value) : OpcVariant(); };
    try {
        if (values.size() > 0 && values.at(0).hasValue) start_ = text(0).toDateTime();
        if (values.size() > 1 && values.at(1).hasValue) {
            const qint64 s = text(1).toInt64();
            state_ = s >= 0 && s <= 3 ? static_cast<qint32>(s) + 1 : s == 5 ? 5 : 6;
        }
        const QString product = text(2).isEmpty() ? QString() : text(2).toText();
        const QString maker = text(3).isEmpty() ? QString() : text(3).toText();
        vendor_ = (maker + u' ' + product).trimmed();
        const QStringList version = (text(4).isEmpty() ? QString() : text(4).toText()).split(u'.');
        major_ = static_cast<qint16>(version.value(0).toInt());
        minor_ = static_cast<qint16>(version.value(1).toInt());
        build_ = static_cast<qint16>((text(5).isEmpty() ? QString() : text(5).toText()).toInt());
    } catch (const std::exception&) {
        // A server whose status variables hold something else keeps the defaults.
    }
    if (!start_.isValid()) start_ = timerService().localTime();
}

QDateTime UaBackend::currentTime() const {
    QDateTime t;
    if (usable()) {
        conn_->call(
            Msg::ReadRequest, Msg::ReadResponse,
            [](UaWriter& w) {
                w.f64(0);
                w.u32(3);
                w.arrayLength(1);
                writeReadValueId(w, NodeId::num(Nodes::ServerStatus_CurrentTime), Attribute::Value);
            },
            [&](UaReader& r) {
                if (r.arrayLength(1) < 1) return;
                const DataValue d = r.dataValue();
                if (d.hasValue && d.value.type == BuiltIn::DateTime && !d.value.values.isEmpty())
                    t = std::get<QDateTime>(d.value.values.first()).toLocalTime();
            });
    }
    return t.isValid() ? t : timerService().localTime();
}

qint32 UaBackend::serverState() const { return usable() ? state_ : 6; }

bool UaBackend::usable() const { return !lost_ && conn_->isOpen(); }

void UaBackend::requireUsable() const {
    if (!usable()) raise(OpcErrors::CO_E_OBJNOTCONNECTED, QStringLiteral("Connessione al server persa: %1").arg(conn_->failureReason()));
}

// Reads the server state now and then: the answer keeps the state current, and a server that
// does not answer in time ends the connection.
void UaBackend::watch() {
    if (!usable() || watchPending_) return;
    watchPending_ = true;
    std::weak_ptr<int> alive = guard_;
    conn_->send(
        Msg::ReadRequest, Msg::ReadResponse,
        [](UaWriter& w) {
            w.f64(0);
            w.u32(3);
            w.arrayLength(1);
            writeReadValueId(w, NodeId::num(Nodes::ServerStatus_State), Attribute::Value);
        },
        [this, alive](quint32, UaReader* r) {
            if (alive.expired()) return;
            watchPending_ = false;
            if (!r || r->arrayLength(1) < 1) return;
            const DataValue d = r->dataValue();
            if (d.hasValue && !d.value.values.isEmpty()) {
                const OpcVariant v = toOpcVariant(d.value);
                const qint64 s = v.isEmpty() ? 0 : v.toInt64();
                state_ = s >= 0 && s <= 3 ? static_cast<qint32>(s) + 1 : s == 5 ? 5 : 6;
            }
        });
}

void UaBackend::onLost(const QString& reason) {
    if (lost_) return;
    lost_ = true;
    state_ = 6;
    watchTimer_.stop();
    const auto subs = subscriptions_;
    for (const auto& [id, s] : subs) s->connectionLost();
    emit shutdownNotice(QStringLiteral("Connessione al server persa: %1").arg(reason));
    // The notice may have disconnected and released this backend: nothing after this line.
}

void UaBackend::close() {
    watchTimer_.stop();
    conn_->close();
}

// ---------------------------------------------------------------------------------------------
// Items.

void UaBackend::describeNodes(const QVector<NodeId>& nodes) {
    for (qsizetype from = 0; from < nodes.size() && usable(); from += BatchSize) {
        const QVector<NodeId> batch = nodes.mid(from, BatchSize);
        QVector<DataValue> values;
        const quint32 status = conn_->call(
            Msg::ReadRequest, Msg::ReadResponse,
            [&](UaWriter& w) {
                w.f64(0);
                w.u32(3);
                w.arrayLength(batch.size() * 3);
                for (const NodeId& n : batch) {
                    writeReadValueId(w, n, Attribute::DataType);
                    writeReadValueId(w, n, Attribute::ValueRank);
                    writeReadValueId(w, n, Attribute::AccessLevel);
                }
            },
            [&](UaReader& r) {
                const qint32 n = r.arrayLength(1);
                for (qint32 i = 0; i < n; ++i) values << r.dataValue();
            });
        if (Status::isBad(status) || values.size() != batch.size() * 3) continue;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            const DataValue& type = values.at(i * 3);
            if (Status::isBad(type.status) || type.value.type != BuiltIn::NodeId || type.value.values.isEmpty()) continue;
            const NodeId dataType = std::get<NodeId>(type.value.values.first());
            const OpcVariant rank = toOpcVariant(values.at(i * 3 + 1).value);
            const OpcVariant level = toOpcVariant(values.at(i * 3 + 2).value);
            ItemInfo info;
            const qint32 valueRank = rank.isEmpty() ? -1 : static_cast<qint32>(rank.toInt64());
            info.def.itemID = batch.at(i).toString();
            info.def.canonicalDataType = canonicalType(dataType, valueRank);
            info.def.accessRights = level.isEmpty() ? 1 : accessRights(static_cast<quint8>(level.toInt64()));
            info.builtIn = builtInOf(dataType);
            info.array = valueRank >= 0;
            items_.insert(info.def.itemID, info);
        }
    }
}

bool UaBackend::lookup(const QString& itemID, ItemInfo* info, OpcReading* first) {
    NodeId node;
    if (!NodeId::parse(itemID, &node)) return false;
    requireUsable();
    const QString key = node.toString();
    if (!items_.contains(key) || first) {
        // One read for what is missing: the definition and, when asked, the first value.
        QVector<DataValue> values;
        const bool needDef = !items_.contains(key);
        const quint32 status = conn_->call(
            Msg::ReadRequest, Msg::ReadResponse,
            [&](UaWriter& w) {
                w.f64(0);
                w.u32(2);
                w.arrayLength((needDef ? 3 : 0) + (first ? 1 : 0));
                if (first) writeReadValueId(w, node, Attribute::Value);
                if (needDef) {
                    writeReadValueId(w, node, Attribute::DataType);
                    writeReadValueId(w, node, Attribute::ValueRank);
                    writeReadValueId(w, node, Attribute::AccessLevel);
                }
            },
            [&](UaReader& r) {
                const qint32 n = r.arrayLength(1);
                for (qint32 i = 0; i < n; ++i) values << r.dataValue();
            });
        if (Status::isBad(status)) {
            requireUsable();
            raise(errorCode(status), statusName(status));
        }
        qsizetype at = 0;
        if (first) {
            if (values.size() <= at) return false;
            *first = readingOf(values.at(at++));
        }
        if (needDef) {
            if (values.size() < at + 3) return false;
            const DataValue& type = values.at(at);
            if (Status::isBad(type.status) || type.value.type != BuiltIn::NodeId || type.value.values.isEmpty()) return false;
            const NodeId dataType = std::get<NodeId>(type.value.values.first());
            const OpcVariant rank = toOpcVariant(values.at(at + 1).value);
            const OpcVariant level = toOpcVariant(values.at(at + 2).value);
            ItemInfo i;
            const qint32 valueRank = rank.isEmpty() ? -1 : static_cast<qint32>(rank.toInt64());
            i.def.itemID = key;
            i.def.canonicalDataType = canonicalType(dataType, valueRank);
            i.def.accessRights = level.isEmpty() ? 1 : accessRights(static_cast<quint8>(level.toInt64()));
            i.builtIn = builtInOf(dataType);
            i.array = valueRank >= 0;
            items_.insert(key, i);
        }
    }
    *info = items_.value(key);
    info->def.itemID = itemID;
    return true;
}

bool UaBackend::findItem(const QString& itemID, OpcItemDefinition* definition) {
    ItemInfo info;
    if (!lookup(itemID, &info, nullptr)) return false;
    if (definition) *definition = info.def;
    return true;
}

bool UaBackend::describeItem(const QString& itemID, OpcItemDefinition* definition, OpcReading* first) {
    NodeId node;
    if (!NodeId::parse(itemID, &node)) return false;
    // An item seen while browsing is known already: its first value comes with the subscription.
    if (items_.contains(node.toString())) {
        requireUsable();
        ItemInfo info = items_.value(node.toString());
        if (definition) *definition = info.def, definition->itemID = itemID;
        if (first) *first = badReading(0);
        return true;
    }
    ItemInfo info;
    if (!lookup(itemID, &info, first)) return false;
    if (definition) *definition = info.def;
    return true;
}

OpcReading UaBackend::read(const QString& itemID) {
    NodeId node;
    if (!NodeId::parse(itemID, &node)) return badReading(4);
    if (!usable()) return badReading(8);
    OpcReading reading = badReading(8);
    const quint32 status = conn_->call(
        Msg::ReadRequest, Msg::ReadResponse,
        [&](UaWriter& w) {
            w.f64(0);
            w.u32(2);
            w.arrayLength(1);
            writeReadValueId(w, node, Attribute::Value);
        },
        [&](UaReader& r) {
            if (r.arrayLength(1) >= 1) reading = readingOf(r.dataValue());
        });
    if (Status::isBad(status)) return badReading(quality(status));
    return reading;
}

qint32 UaBackend::write(const QString& itemID, const OpcVariant& value) {
    ItemInfo info;
    try {
        if (!lookup(itemID, &info, nullptr)) return OpcErrors::OPC_E_UNKNOWNITEMID;
    } catch (const AppError& e) {
        return static_cast<qint32>(e.Number());
    }
    Variant v;
    qint32 code = 0;
    if (!fromOpcVariant(value, info.builtIn, info.array, &v, &code)) return code;
    NodeId node;
    NodeId::parse(itemID, &node);
    quint32 result = Status::Bad;
    const quint32 status = conn_->call(
        Msg::WriteRequest, Msg::WriteResponse,
        [&](UaWriter& w) {
            w.arrayLength(1);
            w.nodeId(node);
            w.u32(Attribute::Value);
            w.string(QString());
            DataValue d;
            d.hasValue = true;
            d.value = v;
            w.dataValue(d);
        },
        [&](UaReader& r) {
            if (r.arrayLength(4) >= 1) result = r.u32();
        });
    if (Status::isBad(status)) return usable() ? errorCode(status) : OpcErrors::CO_E_OBJNOTCONNECTED;
    return Status::isGood(result) ? 0 : errorCode(result);
}

// ---------------------------------------------------------------------------------------------
// Browsing.

bool UaBackend::browseNode(const NodeId& node, bool atRoot, Level* out) {
    Level level;
    QByteArray continuation;
    QVector<NodeId> variables;
    auto readResult = [&](UaReader& r) {
        const qint32 n = r.arrayLength(4);
        for (qint32 i = 0; i < n; ++i) {
            r.u32();  // status
            continuation = r.byteString();
            const qint32 refs = r.arrayLength(8);
            for (qint32 k = 0; k < refs; ++k) {
                const NodeId referenceType = r.nodeId();
                r.boolean();
                const NodeId target = r.expandedNodeId();
                const QualifiedName browseName = r.qualifiedName();
                const LocalizedText display = r.localizedText();
                const quint32 nodeClass = r.u32();
                r.expandedNodeId();
                if (referenceType.ns == 0 && referenceType.kind == NodeId::Numeric && referenceType.numeric == 46)
                    continue;  // properties describe their node, they are no items
                if (atRoot && target.ns == 0 && target.kind == NodeId::Numeric && target.numeric == Nodes::Server)
                    continue;  // the server's own diagnostics
                const QString name = display.text.isEmpty() ? browseName.name : display.text;
                if (name.isEmpty() || level.branchNames.contains(name) || level.leafNames.contains(name)) continue;
                if (nodeClass == 1) {
                    level.branchNames << name;
                    level.branchIds << target;
                } else if (nodeClass == 2) {
                    level.leafNames << name;
                    level.leafIds << target;
                    variables << target;
                }
            }
        }
        r.arrayLength(1);
    };
    quint32 status = conn_->call(
        Msg::BrowseRequest, Msg::BrowseResponse,
        [&](UaWriter& w) {
            w.nodeId(NodeId());  // view
            w.i64(0);
            w.u32(0);
            w.u32(0);  // references per node: the server's choice
            w.arrayLength(1);
            w.nodeId(node);
            w.u32(0);  // forward
            w.nodeId(NodeId::num(Nodes::HierarchicalReferences));
            w.boolean(true);
            w.u32(3);   // objects and variables
            w.u32(63);  // every field
        },
        readResult);
    int rounds = 0;
    while (Status::isGood(status) && !continuation.isEmpty() && ++rounds < 10000) {
        const QByteArray point = continuation;
        continuation.clear();
        status = conn_->call(
            Msg::BrowseNextRequest, Msg::BrowseNextResponse,
            [&](UaWriter& w) {
                w.boolean(false);
                w.arrayLength(1);
                w.byteString(point);
            },
            readResult);
    }
    if (Status::isBad(status)) return false;
    QVector<NodeId> unknown;
    for (const NodeId& n : variables)
        if (!items_.contains(n.toString())) unknown << n;
    describeNodes(unknown);
    *out = level;
    return true;
}

const UaBackend::Level* UaBackend::level(const QStringList& position) {
    NodeId node = NodeId::num(Nodes::ObjectsFolder);
    QStringList path;
    for (qsizetype depth = 0; depth <= position.size(); ++depth) {
        const QString key = path.join(QChar(0x1f));
        auto it = levels_.find(key);
        if (it == levels_.end()) {
            if (!usable()) return nullptr;
            Level l;
            if (!browseNode(node, depth == 0, &l)) return nullptr;
            it = levels_.emplace(key, l).first;
        }
        if (depth == position.size()) return &it->second;
        const qsizetype i = it->second.branchNames.indexOf(position.at(depth));
        if (i < 0) return nullptr;
        node = it->second.branchIds.at(i);
        path << position.at(depth);
    }
    return nullptr;
}

QStringList UaBackend::branches(const QStringList& position) {
    const Level* l = level(position);
    return l ? l->branchNames : QStringList();
}

QStringList UaBackend::leaves(const QStringList& position) {
    const Level* l = level(position);
    return l ? l->leafNames : QStringList();
}

QString UaBackend::itemIDOf(const QStringList& position, const QString& name) {
    const Level* l = level(position);
    if (!l) return QString();
    if (const qsizetype i = l->branchNames.indexOf(name); i >= 0) return l->branchIds.at(i).toString();
    if (const qsizetype i = l->leafNames.indexOf(name); i >= 0) return l->leafIds.at(i).toString();
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Subscriptions and Publish.

std::unique_ptr<OpcSubscription> UaBackend::subscribe(OpcSubscriptionSink* sink) {
    return std::make_unique<UaSubscription>(this, sink);
}

void UaBackend::registerSubscription(quint32 id, UaSubscription* s) { subscriptions_[id] = s; }

void UaBackend::unregisterSubscription(quint32 id) {
    subscriptions_.erase(id);
    lastSequence_.erase(id);
}

void UaBackend::ensurePublishing() {
    while (usable() && !subscriptions_.empty() && publishOutstanding_ < publishTarget_) publish();
}

void UaBackend::publish() {
    ++publishOutstanding_;
    const QVector<Ack> acks = acks_;
    acks_.clear();
    quint32 keepAlive = 5000;
    for (const auto& [id, s] : subscriptions_) keepAlive = std::max(keepAlive, s->keepAliveMs());
    std::weak_ptr<int> alive = guard_;
    conn_->send(
        Msg::PublishRequest, Msg::PublishResponse,
        [acks](UaWriter& w) {
            w.arrayLength(acks.size());
            for (const Ack& a : acks) {
                w.u32(a.subscription);
                w.u32(a.sequence);
            }
        },
        [this, alive](quint32 status, UaReader* r) {
            if (alive.expired()) return;
            onPublishResponse(status, r);
        },
        static_cast<qint64>(keepAlive) * 3 + timeoutMs_, 0);
}

void UaBackend::onPublishResponse(quint32 status, UaReader* r) {
    --publishOutstanding_;
    if (!r) {
        if (status == Status::BadSessionIdInvalid || status == Status::BadSessionClosed) {
            conn_->fail(QStringLiteral("Il server ha chiuso la sessione (%1)").arg(statusName(status)));
            return;
        }
        if (status == Status::BadTooManyPublishRequests) {
            publishTarget_ = std::max(1, publishOutstanding_);
            return;
        }
        if (status == Status::BadNoSubscription || !usable()) return;
        ensurePublishing();
        return;
    }
    const quint32 subscription = r->u32();
    const qint32 available = r->arrayLength(4);
    for (qint32 i = 0; i < available; ++i) r->u32();
    r->boolean();  // more notifications: the next Publish brings them
    const quint32 sequence = r->u32();
    handleNotification(subscription, sequence, *r, true);
    ensurePublishing();
}

void UaBackend::handleNotification(quint32 subscriptionId, quint32 sequence, UaReader& r, bool fresh) {
    r.dateTime();  // publish time
    const qint32 count = r.arrayLength(2);
    QVector<ExtensionObject> data;
    for (qint32 i = 0; i < count; ++i) data << r.extensionObject();
    if (count == 0) return;  // keep-alive
    acks_.push_back({subscriptionId, sequence});
    auto sub = subscriptions_.find(subscriptionId);
    if (fresh) {
        // A gap in the sequence numbers: ask again for what was lost on the way.
        quint32& last = lastSequence_[subscriptionId];
        if (last != 0 && sequence > last + 1)
            for (quint32 s = last + 1; s < sequence && s < last + 17; ++s) republish(subscriptionId, s);
        if (sequence > last) last = sequence;
    }
    if (sub == subscriptions_.end()) return;
    for (const ExtensionObject& e : data) {
        if (e.typeId.ns != 0 || e.typeId.kind != NodeId::Numeric || e.encoding != 1) continue;
        UaReader body(e.body);
        if (e.typeId.numeric == Msg::DataChangeNotification) {
            const qint32 n = body.arrayLength(2);
            for (qint32 i = 0; i < n; ++i) {
                const quint32 handle = body.u32();
                const DataValue value = body.dataValue();
                sub->second->dataChange(handle, value);
            }
        } else if (e.typeId.numeric == Msg::StatusChangeNotification) {
            const quint32 status = body.u32();
            if (Status::isBad(status)) {
                conn_->fail(QStringLiteral("Il server ha chiuso il gruppo (%1)").arg(statusName(status)));
                return;
            }
        }
    }
}

void UaBackend::republish(quint32 subscriptionId, quint32 sequence) {
    std::weak_ptr<int> alive = guard_;
    conn_->send(
        Msg::RepublishRequest, Msg::RepublishResponse,
        [subscriptionId, sequence](UaWriter& w) {
            w.u32(subscriptionId);
            w.u32(sequence);
        },
        [this, alive, subscriptionId](quint32, UaReader* r) {
            if (alive.expired() || !r) return;  // no longer available: the next change brings the value
            const quint32 seq = r->u32();
            handleNotification(subscriptionId, seq, *r, false);
        });
}
