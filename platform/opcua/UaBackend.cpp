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
constexpr qint64 UaShutdownState = 4;  // ServerState Shutdown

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
    if (d.hasValue && d.value.omitted == 0) r.value = toOpcVariant(d.value);
    r.quality = d.value.omitted > 0 ? 0 : quality(d.status);  // a value too large to take is bad
    const QDateTime t = d.sourceTimestamp.isValid() ? d.sourceTimestamp : d.serverTimestamp;
    r.timeStamp = LocalClock::stamp(t.isValid() ? t.toMSecsSinceEpoch() : timerService().currentMSecsSinceEpoch());
    return r;
}

// The error row of a value left out.
QString leftOut(const Variant& v) {
    switch (v.omittedBy) {
        case Variant::Limit::Bytes:
            return QStringLiteral("Valore troppo grande: %1 byte (al massimo %2)")
                .arg(v.omitted)
                .arg(MaxValueBytes);
        case Variant::Limit::MessageBudget:
            return QStringLiteral("Valore tralasciato: i valori di un solo messaggio del server "
                                  "superano %1 MB")
                .arg(MaxMessageValueCost / (1024 * 1024));
        default:
            return QStringLiteral("Valore troppo grande: %1 elementi (al massimo %2)")
                .arg(v.omitted)
                .arg(MaxValueElements);
    }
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
//
// The subscription keeps what the group holds (its rate, its items) and brings the server in line
// with it: what cannot be sent while the connection is down is sent when the server is back, and
// requests whose answer was lost with the connection are found out then (the server lists the
// subscription's monitored items) instead of being forgotten or made twice.

class UaSubscription final : public OpcSubscription {
public:
    UaSubscription(UaBackend* backend, OpcSubscriptionSink* sink, qint32 updateRate)
        : backend_(backend), sink_(sink), requested_(std::max(updateRate, 1)), revised_(requested_) {
        flushTimer_.setSingleShot(true);
        flushTimer_.setInterval(0);
        QObject::connect(&flushTimer_, &QTimer::timeout, [this] { flush(); });
        deliverTimer_.setSingleShot(true);
        deliverTimer_.setInterval(0);
        QObject::connect(&deliverTimer_, &QTimer::timeout, [this] { deliver(); });
        create();
        backend_->attach(this);
    }

    ~UaSubscription() override {
        backend_->detach(this);
        // A CreateSubscription still under way deletes what it makes when it comes back (recreate).
        if (id_ == 0) return;
        backend_->unregisterSubscription(id_);
        backend_->discardSubscription(id_);
    }

    qint32 setUpdateRate(qint32 ms) override {
        ms = std::max(ms, 1);
        if (ms == requested_) return revised_;
        requested_ = ms;
        rateOwed_ = true;
        samplingOwed_ = true;
        if (id_ == 0 || !backend_->usable()) return revised_ = ms;  // sent when the server is back
        double interval = ms;
        const quint32 status = backend_->connection()->call(
            Msg::ModifySubscriptionRequest, Msg::ModifySubscriptionResponse, [this](UaWriter& w) { writeModify(w); },
            [&](UaReader& r) {
                interval = r.f64();
                r.u32();
                keepAliveCount_ = r.u32();
            });
        if (Status::isGood(status)) revised_ = std::max(1, static_cast<int>(std::lround(interval)));
        // A refusal leaves the server's rate; a connection lost on the way sends it again later.
        if (backend_->usable()) rateOwed_ = false;
        resample();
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
        item.monitored = true;
        toCreate_.push_back(serverHandle);
        flushTimer_.start();
        if (backend_->reconnecting()) {
            // Out of line until the server answers, as the items of a lost connection are.
            item.latest = badReading(8);
            item.hasReading = true;
            queue(serverHandle);
        }
    }

    void removeItem(qint32 serverHandle) override {
        auto it = items_.find(serverHandle);
        if (it == items_.end()) return;
        if (it->second.monitoredId) toDelete_.push_back(it->second.monitoredId);
        toCreate_.removeAll(serverHandle);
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
    quint32 id() const { return id_; }
    bool creating() const { return creating_; }
    void dataChange(quint32 clientHandle, const DataValue& value, bool republished) {
        auto it = items_.find(static_cast<qint32>(clientHandle));
        if (it == items_.end()) return;
        OpcReading reading = backend_->readingFor(it->second.itemID, value);
        // A republished (older) notification never replaces a newer reading.
        if (republished && it->second.hasReading && reading.timeStamp < it->second.latest.timeStamp) return;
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
    // The server still has this subscription (the session was taken over, or the subscription
    // transferred to a new one): what the group changed meanwhile goes now.
    void resumeOnServer() {
        if (id_ == 0) return;
        if (rateOwed_) modifyLater();
        if (unsure_) {
            checkMonitoredItems();
            return;
        }
        requeueMissing();
        flush();
        if (samplingOwed_) resample();
    }
    // On a new session without this subscription: made again at the group's rate, with every
    // monitored item under its client handle. The values come with the new monitored items.
    void recreate() {
        if (id_ != 0) backend_->unregisterSubscription(id_);
        id_ = 0;
        unsure_ = checking_ = rateOwed_ = samplingOwed_ = false;
        toDelete_.clear();
        toCreate_.clear();
        for (auto& [handle, item] : items_) {
            item.monitoredId = 0;
            item.sent = item.refused = false;
            if (item.monitored) toCreate_.push_back(handle);
        }
        std::sort(toCreate_.begin(), toCreate_.end());
        creating_ = true;
        std::weak_ptr<int> alive = guard_;
        UaBackend* backend = backend_;
        std::weak_ptr<int> backendAlive = backend_->guard();
        backend_->connection()->send(
            Msg::CreateSubscriptionRequest, Msg::CreateSubscriptionResponse, [this](UaWriter& w) { writeCreate(w); },
            [this, alive, backend, backendAlive](quint32 status, UaReader* r) {
                if (alive.expired()) {
                    // The group went while its subscription was being made: what the server made goes too.
                    if (backendAlive.expired()) return;
                    if (r)
                        backend->discardSubscription(r->u32());
                    else if (!backend->usable())
                        backend->noteStrayCreate();
                    return;
                }
                creating_ = false;
                if (!r) {
                    if (!backend_->usable()) {
                        backend_->noteStrayCreate();  // made again with the next connection
                        return;
                    }
                    // Refused: the items say so; the next new session tries again.
                    for (qint32 h : std::exchange(toCreate_, {})) refuse(h, status);
                    return;
                }
                readCreated(*r);
                flush();
            });
    }
    quint32 keepAliveMs() const { return static_cast<quint32>(revised_) * std::max<quint32>(keepAliveCount_, 1); }

private:
    struct Item {
        QString itemID;
        NodeId node;
        bool monitored = false;  // a node id: a monitored item on the server
        quint32 monitoredId = 0;
        bool sent = false;       // its CreateMonitoredItems is under way
        bool refused = false;    // the server refused it on this session
        bool active = true;
        bool hasReading = false;
        OpcReading latest;
    };

    static quint32 keepAliveFor(qint32 ms) { return std::max<quint32>(1, 5000u / static_cast<quint32>(std::max(ms, 1))); }

    void writeCreate(UaWriter& w) const {
        const quint32 keepAlive = keepAliveFor(requested_);
        w.f64(requested_);
        w.u32(keepAlive * 6);
        w.u32(keepAlive);
        w.u32(0);
        w.boolean(true);  // publishing enabled
        w.u8(0);
    }

    void writeModify(UaWriter& w) const {
        const quint32 keepAlive = keepAliveFor(requested_);
        w.u32(id_);
        w.f64(requested_);
        w.u32(keepAlive * 6);
        w.u32(keepAlive);
        w.u32(0);  // notifications per publish: no limit
        w.u8(0);   // priority
    }

    static void writeCreateItem(UaWriter& w, const NodeId& node, qint32 handle, double sampling) {
        writeReadValueId(w, node, Attribute::Value);
        w.u32(2);                             // reporting
        w.u32(static_cast<quint32>(handle));  // client handle
        w.f64(sampling);                      // the group's rate
        w.nullExtensionObject();
        w.u32(1);  // queue size
        w.boolean(true);
    }

    void readCreated(UaReader& r) {
        id_ = r.u32();
        const double interval = r.f64();
        r.u32();
        keepAliveCount_ = r.u32();
        revised_ = std::max(1, static_cast<int>(std::lround(interval)));
        backend_->registerSubscription(id_, this);
        backend_->ensurePublishing();
    }

    // Made at once, at the group's rate, while the server is there; a group added while it cannot be
    // reached is made when it is back.
    void create() {
        if (backend_->reconnecting()) return;
        backend_->requireUsable();
        quint32 created = 0;
        const quint32 status = backend_->connection()->call(
            Msg::CreateSubscriptionRequest, Msg::CreateSubscriptionResponse,
            [this](UaWriter& w) { writeCreate(w); },
            [&](UaReader& r) {
                readCreated(r);
                created = id_;
            });
        if (Status::isGood(status) && created != 0) return;
        if (backend_->reconnecting()) {
            backend_->noteStrayCreate();  // lost on the way: made with the next connection
            return;
        }
        raise(errorCode(status), QStringLiteral("Il server non crea il gruppo (%1)").arg(statusName(status)));
    }

    // The rate asked while the server could not hear it.
    void modifyLater() {
        rateOwed_ = false;
        std::weak_ptr<int> alive = guard_;
        const quint32 sub = id_;
        backend_->connection()->send(
            Msg::ModifySubscriptionRequest, Msg::ModifySubscriptionResponse, [this](UaWriter& w) { writeModify(w); },
            [this, alive, sub](quint32, UaReader* r) {
                if (alive.expired() || sub != id_) return;
                if (!r) {
                    if (!backend_->usable()) rateOwed_ = true;
                    return;
                }
                revised_ = std::max(1, static_cast<int>(std::lround(r->f64())));
                r->u32();
                keepAliveCount_ = r->u32();
            });
    }

    // Items the server should have and has not, nor is being asked for: asked for again.
    void requeueMissing() {
        QSet<qint32> queued(toCreate_.begin(), toCreate_.end());
        for (const auto& [handle, item] : items_)
            if (item.monitored && item.monitoredId == 0 && !item.sent && !item.refused && !queued.contains(handle))
                toCreate_.push_back(handle);
        std::sort(toCreate_.begin(), toCreate_.end());
    }

    // Sends what was queued since the last turn of the event loop: new monitored items and items to
    // delete, each in requests the server takes.
    void flush() {
        if (!backend_->usable() || id_ == 0 || checking_) return;
        if (!toCreate_.isEmpty()) sendCreates(std::exchange(toCreate_, {}));
        if (!toDelete_.isEmpty()) sendDeletes(std::exchange(toDelete_, {}));
    }

    void sendCreates(const QVector<qint32>& queued) {
        QVector<qint32> handles;
        for (qint32 h : queued) {
            auto it = items_.find(h);
            if (it != items_.end() && it->second.monitored && it->second.monitoredId == 0 && !it->second.sent)
                handles << h;
        }
        const quint32 sub = id_;
        const double sampling = requested_;
        const QVector<qsizetype> ends = backend_->runs(handles.size(), BatchSize, 16, [&](qsizetype i) {
            UaWriter w;
            writeCreateItem(w, items_.at(handles.at(i)).node, handles.at(i), sampling);
            return w.buffer().size();
        });
        std::weak_ptr<int> alive = guard_;
        qsizetype from = 0;
        for (const qsizetype end : ends) {
            const QVector<qint32> batch = handles.mid(from, end - from);
            from = end;
            QVector<NodeId> nodes;
            for (qint32 h : batch) {
                Item& item = items_.at(h);
                item.sent = true;
                nodes << item.node;
            }
            backend_->connection()->send(
                Msg::CreateMonitoredItemsRequest, Msg::CreateMonitoredItemsResponse,
                [batch, nodes, sub, sampling](UaWriter& w) {
                    w.u32(sub);
                    w.u32(2);  // timestamps: source and server
                    w.arrayLength(batch.size());
                    for (qsizetype i = 0; i < batch.size(); ++i) writeCreateItem(w, nodes.at(i), batch.at(i), sampling);
                },
                [this, alive, batch, sub, sampling](quint32 status, UaReader* r) {
                    if (alive.expired() || sub != id_) return;
                    created(batch, sampling, status, r);
                });
        }
    }

    void created(const QVector<qint32>& batch, double sampling, quint32 status, UaReader* r) {
        for (qint32 h : batch)
            if (auto it = items_.find(h); it != items_.end()) it->second.sent = false;
        if (!r) {
            if (!backend_->usable()) {
                // Lost with the connection: the server may have made them or not. Found out when the
                // session is back.
                unsure_ = true;
                return;
            }
            for (qint32 h : batch) refuse(h, status);
            return;
        }
        QVector<NodeId> undefined;
        QVector<qint32> undefinedHandles;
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
            if (Status::isBad(s)) {
                refuse(batch.at(i), s);
                continue;
            }
            it->second.monitoredId = monitored;
            it->second.refused = false;
            backend_->itemMade(it->second.itemID);
            if (backend_->undefined(it->second.node)) {
                undefined << it->second.node;
                undefinedHandles << it->first;
            }
        }
        // Asked at a rate the group has changed since: told the new one.
        if (sampling != requested_) samplingOwed_ = true;
        if (samplingOwed_ && backend_->usable()) resample();
        if (!toDelete_.isEmpty()) flushTimer_.start();
        if (!undefined.isEmpty()) define(undefined, undefinedHandles);
    }

    // Items added before the server could say what they are learn it now.
    void define(const QVector<NodeId>& nodes, const QVector<qint32>& handles) {
        std::weak_ptr<int> alive = guard_;
        backend_->describeLater(nodes, [this, alive, nodes, handles](const QHash<QString, OpcItemDefinition>& found) {
            if (alive.expired()) return;
            for (qsizetype i = 0; i < nodes.size(); ++i) {
                auto def = found.constFind(nodes.at(i).toString());
                auto it = items_.find(handles.at(i));
                if (def == found.cend() || it == items_.end()) continue;
                OpcItemDefinition d = *def;
                d.itemID = it->second.itemID;
                sink_->itemDefined(handles.at(i), d);
            }
        });
    }

    void sendDeletes(const QVector<quint32>& queued) {
        QVector<quint32> ids;
        QSet<quint32> seen;
        for (quint32 id : queued)
            if (!seen.contains(id)) {
                seen.insert(id);
                ids << id;
            }
        const quint32 sub = id_;
        const QVector<qsizetype> ends = backend_->runs(ids.size(), 10 * BatchSize, 16, [](qsizetype) { return 4; });
        std::weak_ptr<int> alive = guard_;
        qsizetype from = 0;
        for (const qsizetype end : ends) {
            const QVector<quint32> batch = ids.mid(from, end - from);
            from = end;
            backend_->connection()->send(
                Msg::DeleteMonitoredItemsRequest, Msg::DeleteMonitoredItemsResponse,
                [batch, sub](UaWriter& w) {
                    w.u32(sub);
                    w.arrayLength(batch.size());
                    for (quint32 id : batch) w.u32(id);
                },
                [this, alive, batch, sub](quint32, UaReader* r) {
                    // Lost with the connection: asked again when the session is back (deleting twice
                    // is harmless); a new session has none of them anyway.
                    if (alive.expired() || sub != id_ || r || backend_->usable()) return;
                    toDelete_ += batch;
                });
        }
    }

    // Asks the server which monitored items it holds for this subscription and sets them right: the
    // group's items it lacks are made, the ones it has are taken, any other is deleted. A server
    // that cannot tell gets the subscription made again from nothing.
    void checkMonitoredItems() {
        checking_ = true;
        std::weak_ptr<int> alive = guard_;
        const quint32 sub = id_;
        backend_->connection()->send(
            Msg::CallRequest, Msg::CallResponse,
            [sub](UaWriter& w) {
                w.arrayLength(1);
                w.nodeId(NodeId::num(Nodes::Server));
                w.nodeId(NodeId::num(Nodes::Server_GetMonitoredItems));
                w.arrayLength(1);
                Variant id;
                id.type = BuiltIn::UInt32;
                id.values << quint64(sub);
                w.variant(id);
            },
            [this, alive, sub](quint32, UaReader* r) {
                if (alive.expired() || sub != id_) return;
                checking_ = false;
                if (!backend_->usable()) return;  // lost again: checked when it is back
                QVector<quint32> serverHandles, clientHandles;
                if (!r || !readMonitoredItems(*r, &serverHandles, &clientHandles)) {
                    const quint32 old = id_;
                    backend_->unregisterSubscription(old);
                    id_ = 0;
                    backend_->discardSubscription(old);
                    recreate();
                    return;
                }
                unsure_ = false;
                QSet<qint32> taken;
                for (qsizetype i = 0; i < serverHandles.size(); ++i) {
                    const qint32 handle = static_cast<qint32>(clientHandles.at(i));
                    auto it = items_.find(handle);
                    const bool ours = it != items_.end() && it->second.monitored && !taken.contains(handle) &&
                                      (it->second.monitoredId == 0 || it->second.monitoredId == serverHandles.at(i));
                    if (!ours) {
                        toDelete_.push_back(serverHandles.at(i));
                        continue;
                    }
                    taken.insert(handle);
                    it->second.monitoredId = serverHandles.at(i);
                    it->second.refused = false;
                }
                for (auto& [handle, item] : items_)
                    if (!taken.contains(handle)) item.monitoredId = 0;  // the server has it no more
                requeueMissing();
                flush();
                if (samplingOwed_) resample();
            });
    }

    static bool readMonitoredItems(UaReader& r, QVector<quint32>* serverHandles, QVector<quint32>* clientHandles) {
        if (r.arrayLength(4) < 1) return false;
        const quint32 status = r.u32();
        const qint32 inputs = r.arrayLength(4);
        for (qint32 i = 0; i < inputs; ++i) r.u32();
        const qint32 diagnostics = r.arrayLength(1);
        for (qint32 i = 0; i < diagnostics; ++i) r.skipDiagnosticInfo();
        if (Status::isBad(status) || r.arrayLength(1) != 2) return false;
        const Variant s = r.variant();
        const Variant c = r.variant();
        if (s.type != BuiltIn::UInt32 || c.type != BuiltIn::UInt32 || s.values.size() != c.values.size()) return false;
        for (qsizetype i = 0; i < s.values.size(); ++i) {
            const auto* sh = std::get_if<quint64>(&s.values.at(i));
            const auto* ch = std::get_if<quint64>(&c.values.at(i));
            if (!sh || !ch) return false;
            *serverHandles << static_cast<quint32>(*sh);
            *clientHandles << static_cast<quint32>(*ch);
        }
        return true;
    }

    // The monitored items sample at the group's rate: after a change of rate they are told.
    void resample() {
        samplingOwed_ = false;
        if (id_ == 0 || !backend_->usable()) {
            samplingOwed_ = id_ != 0;
            return;
        }
        QVector<QPair<quint32, qint32>> monitored;  // monitored item id, client handle
        for (const auto& [handle, item] : items_)
            if (item.monitoredId) monitored.append({item.monitoredId, handle});
        const quint32 sub = id_;
        const double sampling = requested_;
        const auto writeOne = [sampling](UaWriter& w, quint32 monitoredId, qint32 handle) {
            w.u32(monitoredId);
            w.u32(static_cast<quint32>(handle));
            w.f64(sampling);
            w.nullExtensionObject();
            w.u32(1);
            w.boolean(true);
        };
        const QVector<qsizetype> ends = backend_->runs(monitored.size(), BatchSize, 16, [&](qsizetype i) {
            UaWriter w;
            writeOne(w, monitored.at(i).first, monitored.at(i).second);
            return w.buffer().size();
        });
        std::weak_ptr<int> alive = guard_;
        qsizetype from = 0;
        for (const qsizetype end : ends) {
            const auto batch = monitored.mid(from, end - from);
            from = end;
            backend_->connection()->send(
                Msg::ModifyMonitoredItemsRequest, Msg::ModifyMonitoredItemsResponse,
                [batch, sub, writeOne](UaWriter& w) {
                    w.u32(sub);
                    w.u32(2);
                    w.arrayLength(batch.size());
                    for (const auto& [monitoredId, handle] : batch) writeOne(w, monitoredId, handle);
                },
                [this, alive, sub](quint32, UaReader* r) {
                    // A refusal leaves the items at their former rate; a connection lost on the way
                    // tells them again when it is back.
                    if (alive.expired() || sub != id_ || r || backend_->usable()) return;
                    samplingOwed_ = true;
                });
        }
    }

    void refuse(qint32 handle, quint32 status) {
        auto it = items_.find(handle);
        if (it == items_.end()) return;
        it->second.refused = true;
        backend_->itemRefused(it->second.itemID, status);
        failItem(handle, status);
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
    qint32 requested_;
    qint32 revised_;
    quint32 keepAliveCount_ = 5;
    bool active_ = true;
    bool creating_ = false;      // a CreateSubscription is under way
    bool checking_ = false;      // the server is being asked for its monitored items
    bool unsure_ = false;        // requests were lost with the connection: the server's items are unknown
    bool rateOwed_ = false;      // the server has not heard the group's rate yet
    bool samplingOwed_ = false;  // the monitored items have not heard it yet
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
    const std::shared_ptr<UaOpening> opening = UaOpening::start(serverName, node, discoveryPort, timeoutMs);
    opening->wait();
    return fromOpening(*opening, timeoutMs);
}

std::shared_ptr<UaBackend> UaBackend::fromOpening(UaOpening& opening, int timeoutMs) {
    opening.wait();
    std::unique_ptr<UaConnection> connection = opening.takeConnection();
    if (!connection) raise(opening.errorCode(), opening.errorText());
    return std::make_shared<UaBackend>(std::move(connection), opening.endpointUrl(), opening.status(),
                                       opening.session(), timeoutMs);
}

std::shared_ptr<UaBackend> UaBackend::unreached(const QString& serverName, const QString& node, quint16 discoveryPort,
                                                int timeoutMs, const QString& reason) {
    std::shared_ptr<UaBackend> b(new UaBackend(serverName, node, discoveryPort, timeoutMs));
    b->lastFailure_ = reason;
    return b;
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

UaBackend::UaBackend(std::unique_ptr<UaConnection> connection, const QString& url,
                     const UaServerStatus& status, const UaSession& session, int timeoutMs)
    : timeoutMs_(timeoutMs), url_(url) {
    setUpTimers();
    adopt(std::move(connection), status, session, false);
}

UaBackend::UaBackend(const QString& serverName, const QString& node, quint16 discoveryPort, int timeoutMs)
    : timeoutMs_(timeoutMs), serverName_(serverName), node_(node), discoveryPort_(discoveryPort) {
    setUpTimers();
    if (serverName.trimmed().startsWith(QStringLiteral("opc.tcp://"), Qt::CaseInsensitive)) url_ = serverName.trimmed();
    // No connection yet: one that was never opened stands for it until the server answers.
    conn_ = new UaConnection(timeoutMs, Limits(), this);
    start_ = timerService().localTime();
    lost_ = true;
    state_ = 6;
    retryMs_ = FirstRetryMs;
    retryTimer_.start(retryMs_);
}

void UaBackend::setUpTimers() {
    watchTimer_.setInterval(WatchIntervalMs);
    connect(&watchTimer_, &QTimer::timeout, this, &UaBackend::watch);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &UaBackend::retry);
    prepareExpiry_.setSingleShot(true);
    prepareExpiry_.setInterval(0);
    connect(&prepareExpiry_, &QTimer::timeout, this, [this] { prepared_.clear(); });
}

UaBackend::~UaBackend() { close(); }

// Takes a connection with its session as this backend's own. A session taken over keeps what the
// server knows of this client; a new one may face a server that came back with another address
// space, so what was learnt of it goes.
void UaBackend::adopt(std::unique_ptr<UaConnection> connection, const UaServerStatus& status,
                      const UaSession& session, bool resumed) {
    if (conn_) {
        disconnect(conn_, nullptr, this, nullptr);
        conn_->deleteLater();  // we may be inside one of its calls
    }
    conn_ = connection.release();
    conn_->setParent(this);
    conn_->resumeTimers();
    UaConnection* c = conn_;
    connect(conn_, &UaConnection::lost, this, [this, c](const QString& reason) {
        if (c == conn_) onLost(reason);
    });
    vendor_ = status.vendor;
    major_ = status.major;
    minor_ = status.minor;
    build_ = status.build;
    start_ = status.start.isValid() ? status.start : timerService().localTime();
    state_ = status.state;
    session_ = session;
    if (!resumed) {
        forgetAddressSpace();
        acks_.clear();
        lastSequence_.clear();
        orphans_.clear();  // they went with the old session, or expire with it
        strays_ = 0;
        strayIds_.clear();
    }
    lost_ = false;
    shutdownReason_.reset();
    watchPending_ = false;
    publishOutstanding_ = 0;
    publishTarget_ = 2;
    prepared_.clear();
    watchTimer_.start();
    // A connection that broke between its opening and now: its loss was told before anybody here
    // listened, so it is taken up now.
    if (!conn_->isOpen())
        onLost(conn_->failureReason().isEmpty() ? QStringLiteral("Connessione persa") : conn_->failureReason());
}

void UaBackend::forgetAddressSpace() {
    items_.clear();
    levels_.clear();
    lastLevel_ = nullptr;
    lastPosition_.clear();
    prepared_.clear();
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

bool UaBackend::usable() const { return !lost_ && !closed_ && conn_->isOpen(); }

bool UaBackend::reconnecting() const { return !closed_ && !announced_ && (lost_ || !conn_->isOpen()); }

void UaBackend::requireUsable() const {
    if (!usable())
        raise(OpcErrors::CO_E_OBJNOTCONNECTED, QStringLiteral("Connessione al server persa: %1")
                                                   .arg(lost_ ? lastFailure_ : conn_->failureReason()));
}

// Reads the server state now and then: the answer keeps the state current and brings the
// server's notice that it shuts down; a server that does not answer in time ends the connection.
void UaBackend::watch() {
    if (!usable() || watchPending_) return;
    watchPending_ = true;
    std::weak_ptr<int> alive = guard_;
    conn_->send(
        Msg::ReadRequest, Msg::ReadResponse,
        [](UaWriter& w) {
            w.f64(0);
            w.u32(3);
            w.arrayLength(2);
            writeReadValueId(w, NodeId::num(Nodes::ServerStatus_State), Attribute::Value);
            writeReadValueId(w, NodeId::num(Nodes::ServerStatus_ShutdownReason), Attribute::Value);
        },
        [this, alive](quint32, UaReader* r) {
            if (alive.expired()) return;
            watchPending_ = false;
            if (!r) return;
            const qint32 n = r->arrayLength(1);
            qint64 uaState = -1;
            QString reason;
            for (qint32 i = 0; i < n; ++i) {
                const DataValue d = r->dataValue();
                if (!d.hasValue || d.value.values.isEmpty()) continue;
                if (i == 0 && d.value.type == BuiltIn::Int32)
                    uaState = std::get<qint64>(d.value.values.first());
                if (i == 1 && d.value.type == BuiltIn::LocalizedText)
                    reason = std::get<LocalizedText>(d.value.values.first()).text.trimmed();
            }
            if (uaState >= 0) state_ = daServerState(uaState);
            // The notice: the state turns to Shutdown, or a shutdown reason appears where there was
            // none (a reason the server showed from the start is no notice).
            const bool reasonAppears = !reason.isEmpty() && shutdownReason_ && shutdownReason_->isEmpty();
            shutdownReason_ = reason;
            if (uaState == UaShutdownState || reasonAppears)
                announceShutdown(reason.isEmpty() ? QStringLiteral("Il server ha annunciato il suo arresto")
                                                  : reason);
        });
}

// The server's own notice: raised once, from the event loop (its receiver may disconnect and
// release this backend); the connection is not made again when it ends.
void UaBackend::announceShutdown(const QString& reason) {
    if (announced_) return;
    announced_ = true;
    QMetaObject::invokeMethod(
        this, [this, reason] { emit shutdownNotice(reason); }, Qt::QueuedConnection);
}

// The connection broke or stopped answering: the items go out of line and, unless the server
// announced its end or the backend was closed, the connection is made again in the background.
void UaBackend::onLost(const QString& reason) {
    if (lost_ || closed_) return;
    lost_ = true;
    state_ = 6;
    lastFailure_ = reason;
    watchTimer_.stop();
    prepared_.clear();
    // A group may go while it hears of it (its receiver stops it): each is looked up again.
    const QSet<UaSubscription*> subs = all_;
    for (UaSubscription* s : subs)
        if (all_.contains(s)) s->connectionLost();
    if (announced_ || closed_) return;
    retryMs_ = FirstRetryMs;
    retryTimer_.start(retryMs_);
}

void UaBackend::retry() {
    if (closed_ || announced_ || !lost_ || reopening_) return;
    // A server never reached is looked for as it was named; afterwards at its endpoint, asking it
    // to take the last session over.
    reopening_ = url_.isEmpty() ? UaOpening::start(serverName_, node_, discoveryPort_, timeoutMs_)
                                : UaOpening::start(url_, QString(), 0, timeoutMs_, session_);
    reopening_->whenFinished(this, [this] { retried(); });
}

void UaBackend::retried() {
    const std::shared_ptr<UaOpening> opening = std::move(reopening_);
    if (!opening || closed_ || announced_) return;
    std::unique_ptr<UaConnection> connection = opening->takeConnection();
    if (!connection) {
        lastFailure_ = opening->errorText();
        retryMs_ = std::min(retryMs_ * 2, LongestRetryMs);
        retryTimer_.start(retryMs_);
        return;
    }
    if (url_.isEmpty()) url_ = opening->endpointUrl();
    const bool resumed = opening->resumed();
    adopt(std::move(connection), opening->status(), opening->session(), resumed);
    if (usable()) restoreSubscriptions(resumed);
}

// The groups on the connection made again. A session taken over still has their subscriptions:
// each catches up with what its group changed meanwhile, and the subscriptions of groups deleted
// meanwhile go. On a new session they move over from the old one where the server still has them,
// and are made again otherwise.
void UaBackend::restoreSubscriptions(bool resumed) {
    QVector<quint32> ids;
    for (const auto& [id, s] : subscriptions_) ids << id;
    if (resumed) {
        for (const quint32 id : std::exchange(orphans_, {})) discardSubscription(id);
        for (const quint32 id : ids)
            if (auto it = subscriptions_.find(id); it != subscriptions_.end()) it->second->resumeOnServer();
    }
    // Groups whose subscription was not made yet (added while the server could not be reached, or
    // still being made when the connection was lost).
    const QSet<UaSubscription*> all = all_;
    for (UaSubscription* s : all)
        if (all_.contains(s) && s->id() == 0 && !s->creating()) s->recreate();
    if (resumed || ids.isEmpty()) {
        ensurePublishing();
        return;
    }
    std::weak_ptr<int> alive = guard_;
    conn_->send(
        Msg::TransferSubscriptionsRequest, Msg::TransferSubscriptionsResponse,
        [ids](UaWriter& w) {
            w.arrayLength(ids.size());
            for (quint32 id : ids) w.u32(id);
            w.boolean(true);  // every item's current value first
        },
        [this, alive, ids](quint32, UaReader* r) {
            if (alive.expired() || !usable()) return;  // lost again: the next reconnect restores them
            QVector<bool> kept(ids.size(), false);
            if (r) {
                const qint32 n = r->arrayLength(8);
                for (qint32 i = 0; i < n; ++i) {
                    const quint32 status = r->u32();
                    const qint32 available = r->arrayLength(4);
                    for (qint32 k = 0; k < available; ++k) r->u32();
                    if (i < kept.size()) kept[i] = Status::isGood(status);
                }
            }
            for (qsizetype i = 0; i < ids.size(); ++i) {
                auto it = subscriptions_.find(ids.at(i));
                if (it == subscriptions_.end()) {
                    // Deleted meanwhile: what moved over to this session goes too.
                    if (kept.at(i)) discardSubscription(ids.at(i));
                    continue;
                }
                if (kept.at(i))
                    it->second->resumeOnServer();
                else
                    it->second->recreate();
            }
            ensurePublishing();
        });
}

void UaBackend::discardSubscription(quint32 id) {
    if (id == 0) return;
    if (usable()) {
        conn_->send(
            Msg::DeleteSubscriptionsRequest, Msg::DeleteSubscriptionsResponse,
            [id](UaWriter& w) {
                w.arrayLength(1);
                w.u32(id);
            },
            [this, alive = std::weak_ptr<int>(guard_), id](quint32, UaReader* r) {
                // Lost with the connection: asked again if the session comes back.
                if (!alive.expired() && !r && reconnecting() && !orphans_.contains(id)) orphans_ << id;
            });
    } else if (reconnecting() && !orphans_.contains(id)) {
        orphans_ << id;
    }
}

void UaBackend::close() {
    if (closed_) return;
    closed_ = true;
    watchTimer_.stop();
    retryTimer_.stop();
    reopening_.reset();
    // A session left behind by a lost connection is closed if the server can still be reached,
    // rather than kept by the server until it times out.
    if (lost_ && !announced_ && !session_.isNull() && !url_.isEmpty())
        UaOpening::closeSession(url_, session_, timeoutMs_);
    conn_->close();
}

// ---------------------------------------------------------------------------------------------
// Items.

OpcReading UaBackend::readingFor(const QString& itemID, const DataValue& d) {
    if (d.value.omitted > 0) {
        // Listed once until the item brings a value that fits again.
        if (!oversized_.contains(itemID)) {
            oversized_.insert(itemID);
            emit itemFailure(itemID, static_cast<qint32>(Status::BadEncodingLimitsExceeded),
                             leftOut(d.value));
        }
    } else if (!oversized_.isEmpty()) {
        oversized_.remove(itemID);
    }
    return readingOf(d);
}

// The reads an item's definition is made of: its data type, value rank and access level.
void UaBackend::writeDefinitionReads(UaWriter& w, const QVector<NodeId>& nodes) {
    w.f64(0);
    w.u32(3);
    w.arrayLength(nodes.size() * 3);
    for (const NodeId& n : nodes) {
        writeReadValueId(w, n, Attribute::DataType);
        writeReadValueId(w, n, Attribute::ValueRank);
        writeReadValueId(w, n, Attribute::AccessLevel);
    }
}

QVector<qsizetype> UaBackend::definitionRuns(const QVector<NodeId>& nodes) const {
    return runs(nodes.size(), BatchSize, 16, [&](qsizetype i) {
        UaWriter w;
        writeDefinitionReads(w, {nodes.at(i)});
        return w.buffer().size() - 16;
    });
}

void UaBackend::takeDefinitions(const QVector<NodeId>& nodes, UaReader& r, QHash<QString, OpcItemDefinition>* found) {
    QVector<DataValue> values;
    const qint32 n = r.arrayLength(1);
    for (qint32 i = 0; i < n; ++i) values << r.dataValue();
    if (values.size() != nodes.size() * 3) return;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        ItemInfo info;
        const QString key = nodes.at(i).toString();
        if (!infoOf(key, values.at(i * 3), values.at(i * 3 + 1), values.at(i * 3 + 2), &info)) continue;
        items_.insert(key, info);
        undefined_.remove(key);
        if (found) found->insert(key, info.def);
    }
}

void UaBackend::describeNodes(const QVector<NodeId>& nodes, qint64 deadline) {
    qsizetype from = 0;
    for (const qsizetype end : definitionRuns(nodes)) {
        // Past the deadline the rest stays undescribed: an item is described when it is added.
        if (!usable() || conn_->now() >= deadline) break;
        const QVector<NodeId> batch = nodes.mid(from, end - from);
        from = end;
        conn_->call(
            Msg::ReadRequest, Msg::ReadResponse, [&](UaWriter& w) { writeDefinitionReads(w, batch); },
            [&](UaReader& r) { takeDefinitions(batch, r, nullptr); });
    }
}

void UaBackend::describeLater(const QVector<NodeId>& nodes,
                              std::function<void(const QHash<QString, OpcItemDefinition>&)> done) {
    if (!usable() || nodes.isEmpty()) return;
    std::weak_ptr<int> alive = guard_;
    qsizetype from = 0;
    for (const qsizetype end : definitionRuns(nodes)) {
        const QVector<NodeId> batch = nodes.mid(from, end - from);
        from = end;
        conn_->send(
            Msg::ReadRequest, Msg::ReadResponse, [batch](UaWriter& w) { writeDefinitionReads(w, batch); },
            [this, alive, batch, done](quint32, UaReader* r) {
                if (alive.expired() || !r) return;  // not now: the next connection asks again
                QHash<QString, OpcItemDefinition> found;
                takeDefinitions(batch, *r, &found);
                if (!found.isEmpty()) done(found);
            });
    }
}

QVector<qsizetype> UaBackend::runs(qsizetype count, qsizetype most, qsizetype fixed,
                                   const std::function<qsizetype(qsizetype)>& sizeOf) const {
    const qsizetype room = conn_->requestRoom();
    QVector<qsizetype> ends;
    qsizetype used = fixed, n = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype size = sizeOf(i);
        if (n > 0 && (n >= most || used + size > room)) {
            ends << i;
            used = fixed;
            n = 0;
        }
        used += size;
        ++n;
    }
    if (n > 0) ends << count;
    return ends;
}

void UaBackend::itemRefused(const QString& itemID, quint32 status) {
    if (refused_.contains(itemID)) return;
    refused_.insert(itemID);
    const QString text = (status & 0xFFFF0000u) == Status::BadNodeIdUnknown
                             ? QStringLiteral("Il server non conosce il nodo (%1)").arg(statusName(status))
                             : QStringLiteral("Il server non accetta l'item (%1)").arg(statusName(status));
    emit itemFailure(itemID, static_cast<qint32>(status), text);
}

void UaBackend::raiseFailure(quint32 status, const QString& what) const {
    if (status == Status::BadRequestTooLarge)
        raise(errorCode(status), QStringLiteral("La richiesta supera la dimensione dei messaggi che il server accetta (%1)")
                                     .arg(statusName(status)));
    raise(errorCode(status), what.isEmpty() ? statusName(status) : what);
}

bool UaBackend::infoOf(const QString& key, const DataValue& type, const DataValue& rank,
                       const DataValue& level, ItemInfo* out) {
    if (Status::isBad(type.status) || type.value.type != BuiltIn::NodeId || type.value.values.isEmpty())
        return false;
    try {
        const NodeId dataType = std::get<NodeId>(type.value.values.first());
        const OpcVariant r = toOpcVariant(rank.value);
        const OpcVariant l = toOpcVariant(level.value);
        const qint32 valueRank = r.isEmpty() ? -1 : static_cast<qint32>(r.toInt64());
        ItemInfo info;
        info.def.itemID = key;
        info.def.canonicalDataType = canonicalType(dataType, valueRank);
        info.def.accessRights = l.isEmpty() ? 1 : accessRights(static_cast<quint8>(l.toInt64()));
        info.builtIn = builtInOf(dataType);
        info.array = valueRank >= 0;
        *out = info;
        return true;
    } catch (const std::exception&) {
        return false;  // a rank or access level that is no number: not an item we can take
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
            raiseFailure(status, QString());
        }
        qsizetype at = 0;
        if (first) {
            if (values.size() <= at) return false;
            *first = readingFor(itemID, values.at(at++));
        }
        if (needDef) {
            ItemInfo i;
            if (values.size() < at + 3 ||
                !infoOf(key, values.at(at), values.at(at + 1), values.at(at + 2), &i))
                return false;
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

void UaBackend::prepareItems(const QStringList& itemIDs) {
    if (!usable()) return;
    prepared_.clear();
    // Each node once: its value, data type, value rank and access level.
    QVector<NodeId> nodes;
    QStringList ids;
    QSet<QString> seen;
    for (const QString& id : itemIDs) {
        NodeId node;
        if (!NodeId::parse(id, &node) || seen.contains(node.toString())) continue;
        seen.insert(node.toString());
        nodes << node;
        ids << id;
    }
    constexpr qsizetype PerRequest = 250;
    const auto writeOne = [](UaWriter& w, const NodeId& n) {
        writeReadValueId(w, n, Attribute::Value);
        writeReadValueId(w, n, Attribute::DataType);
        writeReadValueId(w, n, Attribute::ValueRank);
        writeReadValueId(w, n, Attribute::AccessLevel);
    };
    const QVector<qsizetype> ends = runs(nodes.size(), PerRequest, 16, [&](qsizetype i) {
        UaWriter w;
        writeOne(w, nodes.at(i));
        return w.buffer().size();
    });
    // Counted where the handlers can still reach it after this call has returned (a late answer).
    auto answered = std::make_shared<qsizetype>(0);
    std::weak_ptr<int> alive = guard_;
    qsizetype from = 0;
    for (const qsizetype end : ends) {
        const QVector<NodeId> batch = nodes.mid(from, end - from);
        const QStringList batchIds = ids.mid(from, end - from);
        from = end;
        conn_->send(
            Msg::ReadRequest, Msg::ReadResponse,
            [batch, writeOne](UaWriter& w) {
                w.f64(0);
                w.u32(2);
                w.arrayLength(batch.size() * 4);
                for (const NodeId& n : batch) writeOne(w, n);
            },
            [this, alive, batch, batchIds, answered](quint32, UaReader* r) {
                ++*answered;
                if (alive.expired() || !r) return;  // those items are asked for one by one
                QVector<DataValue> values;
                const qint32 n = r->arrayLength(1);
                for (qint32 i = 0; i < n; ++i) values << r->dataValue();
                if (values.size() != batch.size() * 4) return;
                for (qsizetype i = 0; i < batch.size(); ++i) {
                    const QString key = batch.at(i).toString();
                    ItemInfo info;
                    if (!infoOf(key, values.at(i * 4 + 1), values.at(i * 4 + 2), values.at(i * 4 + 3),
                                &info)) {
                        prepared_.insert(key, Prepared{false, {}});
                        continue;
                    }
                    items_.insert(key, info);
                    prepared_.insert(key, Prepared{true, readingFor(batchIds.at(i), values.at(i * 4))});
                }
            });
    }
    const qsizetype batches = ends.size();
    if (batches > 0 && !conn_->wait([answered, batches] { return *answered == batches; })) prepared_.clear();
    // Kept for the additions that follow now, not for later ones.
    prepareExpiry_.start();
}

bool UaBackend::describeItem(const QString& itemID, OpcItemDefinition* definition, OpcReading* first) {
    NodeId node;
    if (!NodeId::parse(itemID, &node)) return false;
    if (reconnecting()) {
        // The server cannot be asked now: the item is taken, not connected, and learns what it is
        // when the server answers (as an item of a connection that was lost keeps what it knew).
        const QString key = node.toString();
        if (definition) {
            if (const auto known = items_.constFind(key); known != items_.cend()) {
                *definition = known->def;
            } else {
                *definition = OpcItemDefinition{};
                undefined_.insert(key);
            }
            definition->itemID = itemID;
        }
        if (first) *first = badReading(8);
        return true;
    }
    if (auto p = prepared_.find(node.toString()); p != prepared_.end()) {
        const Prepared prepared = *p;
        prepared_.erase(p);
        requireUsable();
        if (!prepared.known) return false;
        ItemInfo info = items_.value(node.toString());
        if (definition) *definition = info.def, definition->itemID = itemID;
        if (first) *first = prepared.first;
        return true;
    }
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
            if (r.arrayLength(1) >= 1) reading = readingFor(itemID, r.dataValue());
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

// One position of the address space, as far as one deadline allows: a server that keeps handing
// out continuation points (or answers slowly) ends the browse with what it gave and one row in the
// error list, instead of holding the caller for as many rounds as it likes.
void UaBackend::browseNode(const NodeId& node, bool atRoot, Level* out) {
    const qint64 deadline = conn_->now() + timeoutMs_;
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
                if (name.isEmpty() || level.branchAt.contains(name) || level.leafAt.contains(name)) continue;
                if (nodeClass == 1) {
                    level.branchAt.insert(name, level.branchNames.size());
                    level.branchNames << name;
                    level.branchIds << target;
                } else if (nodeClass == 2) {
                    level.leafAt.insert(name, level.leafNames.size());
                    level.leafNames << name;
                    level.leafIds << target;
                    level.leafItemIDs << target.toString();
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
    bool cut = false;
    while (Status::isGood(status) && !continuation.isEmpty()) {
        if (conn_->now() >= deadline) {
            cut = true;
            break;
        }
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
    if (Status::isBad(status)) {
        requireUsable();
        raise(errorCode(status), QStringLiteral("Il server non elenca i nodi di %1 (%2)")
                                     .arg(node.toString(), statusName(status)));
    }
    if (cut) {
        // The server may free what it keeps for the rest; nobody waits for its answer.
        const QByteArray point = continuation;
        conn_->send(
            Msg::BrowseNextRequest, Msg::BrowseNextResponse,
            [point](UaWriter& w) {
                w.boolean(true);  // release
                w.arrayLength(1);
                w.byteString(point);
            },
            [](quint32, UaReader*) {});
        emit itemFailure(node.toString(), static_cast<qint32>(Status::BadTimeout),
                         QStringLiteral("Elenco dei nodi incompleto: il server non lo ha finito in %1 s")
                             .arg(timeoutMs_ / 1000.0, 0, 'g', 3));
    }
    QVector<NodeId> unknown;
    for (const NodeId& n : variables)
        if (!items_.contains(n.toString())) unknown << n;
    describeNodes(unknown, deadline);
    *out = level;
}

const UaBackend::Level* UaBackend::level(const QStringList& position) {
    // A browser asks at one position many times running (the item ID of each of its leaves).
    if (lastLevel_ && position == lastPosition_) return lastLevel_;
    NodeId node = NodeId::num(Nodes::ObjectsFolder);
    QStringList path;
    for (qsizetype depth = 0; depth <= position.size(); ++depth) {
        const QString key = path.join(QChar(0x1f));
        auto it = levels_.find(key);
        if (it == levels_.end()) {
            requireUsable();
            Level l;
            browseNode(node, depth == 0, &l);
            it = levels_.emplace(key, std::move(l)).first;
        }
        if (depth == position.size()) {
            lastPosition_ = position;
            lastLevel_ = &it->second;
            return lastLevel_;
        }
        const qsizetype i = it->second.branchAt.value(position.at(depth), -1);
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
    if (const qsizetype i = l->branchAt.value(name, -1); i >= 0) return l->branchIds.at(i).toString();
    if (const qsizetype i = l->leafAt.value(name, -1); i >= 0) return l->leafItemIDs.at(i);
    return QString();
}

bool UaBackend::hasBranch(const QStringList& position, const QString& name) {
    const Level* l = level(position);
    return l && l->branchAt.contains(name);
}

// ---------------------------------------------------------------------------------------------
// Subscriptions and Publish.

std::unique_ptr<OpcSubscription> UaBackend::subscribe(OpcSubscriptionSink* sink, qint32 updateRate) {
    return std::make_unique<UaSubscription>(this, sink, updateRate);
}

void UaBackend::registerSubscription(quint32 id, UaSubscription* s) { subscriptions_[id] = s; }

void UaBackend::attach(UaSubscription* s) { all_.insert(s); }

void UaBackend::detach(UaSubscription* s) { all_.remove(s); }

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
    QVector<ExtensionObjectRef> data;  // read where they lie, within the message's budget
    for (qint32 i = 0; i < count; ++i) data << r.extensionObjectRef();
    // A subscription that is not (or no longer) ours: nothing of it is kept or asked for. On a
    // session taken over, one whose CreateSubscription answer was lost with the connection speaks
    // up this way: it goes.
    auto sub = subscriptions_.find(subscriptionId);
    if (sub == subscriptions_.end()) {
        if (fresh && strays_ > 0 && !strayIds_.contains(subscriptionId)) {
            --strays_;
            strayIds_.insert(subscriptionId);
            discardSubscription(subscriptionId);
        }
        return;
    }
    if (count == 0) return;  // keep-alive
    acks_.push_back({subscriptionId, sequence});
    if (fresh) {
        // A gap in the sequence numbers: ask again for what was lost on the way.
        quint32& last = lastSequence_[subscriptionId];
        if (last != 0 && sequence > last + 1)
            for (quint32 s = last + 1; s < sequence && s < last + 17; ++s) republish(subscriptionId, s);
        if (sequence > last) last = sequence;
    }
    for (const ExtensionObjectRef& e : data) {
        if (e.typeId.ns != 0 || e.typeId.kind != NodeId::Numeric || e.encoding != 1) continue;
        UaReader body = r.part(e.at, e.size);
        if (e.typeId.numeric == Msg::DataChangeNotification) {
            const qint32 n = body.arrayLength(2);
            for (qint32 i = 0; i < n; ++i) {
                const quint32 handle = body.u32();
                const DataValue value = body.dataValue();
                sub->second->dataChange(handle, value, !fresh);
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
