#include "UaSubscription.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "AppError.h"
#include "LocalClock.h"
#include "TimerService.h"
#include "UaBackend.h"
#include "UaConnection.h"
#include "UaMapping.h"

using namespace ua;

namespace {
constexpr int FirstItemRetryMs = 1000;         // an item refused as unknown is asked for again after
constexpr int LongestItemRetryMs = 5 * 60000;  // this, then twice as long each time, up to this
constexpr double DefaultSessionTimeoutMs = 600000;
constexpr int FirstPublishWaitMs = 250;     // a Publish answered with a fault: the next after this,
constexpr quint32 LeastKeepAliveMs = 1000;  // then twice as long each time, up to the keep-alive

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

OpcReading badReading(qint32 quality) {
    OpcReading r;
    r.quality = quality;
    r.timeStamp = timerService().localTime();
    return r;
}

// Keep-alives about every five seconds, whatever the rate.
quint32 keepAliveFor(qint32 ms) {
    return std::max<quint32>(1, 5000u / static_cast<quint32>(std::max(ms, 1)));
}

void writeCreateItem(UaWriter& w, const NodeId& node, qint32 handle, double sampling) {
    writeReadValueId(w, node, Attribute::Value);
    w.u32(2);                             // reporting
    w.u32(static_cast<quint32>(handle));  // client handle
    w.f64(sampling);                      // the group's rate
    w.nullExtensionObject();
    w.u32(1);  // queue size
    w.boolean(true);
}

bool readMonitoredItems(UaReader& r, QVector<quint32>* serverHandles, QVector<quint32>* clientHandles) {
    if (r.arrayLength(4) < 1) return false;
    const quint32 status = r.u32();
    const qint32 inputs = r.arrayLength(4);
    for (qint32 i = 0; i < inputs; ++i) r.u32();
    const qint32 diagnostics = r.arrayLength(1);
    for (qint32 i = 0; i < diagnostics; ++i) r.skipDiagnosticInfo();
    if (Status::isBad(status) || r.arrayLength(1) != 2) return false;
    const Variant s = r.variant();
    const Variant c = r.variant();
    // A list longer than a value may hold was read past: it says nothing of the items.
    if (s.omitted > 0 || c.omitted > 0) return false;
    if (s.type != BuiltIn::UInt32 || c.type != BuiltIn::UInt32 || s.values.size() != c.values.size())
        return false;
    for (qsizetype i = 0; i < s.values.size(); ++i) {
        const auto* sh = std::get_if<quint64>(&s.values.at(i));
        const auto* ch = std::get_if<quint64>(&c.values.at(i));
        if (!sh || !ch) return false;
        *serverHandles << static_cast<quint32>(*sh);
        *clientHandles << static_cast<quint32>(*ch);
    }
    return true;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// One group.

UaSubscription::UaSubscription(UaBackend* backend, UaSubscriptions* all, OpcSubscriptionSink* sink,
                               qint32 updateRate)
    : backend_(backend), all_(all), sink_(sink), requested_(std::max(updateRate, 1)), revised_(requested_) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    QObject::connect(&flushTimer_, &QTimer::timeout, [this] { flush(); });
    deliverTimer_.setSingleShot(true);
    deliverTimer_.setInterval(0);
    QObject::connect(&deliverTimer_, &QTimer::timeout, [this] { deliver(); });
    retryTimer_.setSingleShot(true);
    QObject::connect(&retryTimer_, &QTimer::timeout, [this] { retryRefused(); });
    create();
    all_->attach(this);
}

UaSubscription::~UaSubscription() {
    all_->detach(this);
    // A CreateSubscription still under way deletes what it makes when it comes back (recreate); an
    // id of an older session is deleted by the transfer that moves it over, if one does.
    if (id_ == 0 || session_ != all_->session()) return;
    all_->unregisterId(id_);
    all_->discard(id_);
}

bool UaSubscription::onServer() const {
    return id_ != 0 && session_ == all_->session() && !confirming_ && !transferring_ && !checking_;
}

qint32 UaSubscription::setUpdateRate(qint32 ms) {
    ms = std::max(ms, 1);
    if (ms == requested_) return revised_;
    requested_ = ms;
    rateOwed_ = true;
    samplingOwed_ = true;
    if (!onServer() || !backend_->usable()) return revised_ = ms;  // sent when the server is back
    double interval = ms;
    const quint32 status = backend_->connection()->call(
        Msg::ModifySubscriptionRequest, Msg::ModifySubscriptionResponse,
        [this](UaWriter& w) { writeModify(w); },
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

void UaSubscription::setActive(bool on) {
    const bool wasActive = active_;
    active_ = on;
    if (on && !wasActive) queueAllLatest();
}

void UaSubscription::addItem(qint32 serverHandle, const QString& itemID) {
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

void UaSubscription::removeItem(qint32 serverHandle) {
    auto it = items_.find(serverHandle);
    if (it == items_.end()) return;
    if (it->second.monitoredId) toDelete_.push_back(it->second.monitoredId);
    toCreate_.removeAll(serverHandle);
    items_.erase(it);
    if (!toDelete_.isEmpty()) flushTimer_.start();
}

void UaSubscription::setItemActive(qint32 serverHandle, bool on) {
    auto it = items_.find(serverHandle);
    if (it == items_.end()) return;
    const bool was = it->second.active;
    it->second.active = on;
    if (on && !was && it->second.hasReading) queue(serverHandle);
}

void UaSubscription::refresh() {
    if (!active_) return;
    QVector<OpcItemUpdate> all;
    for (const auto& [handle, item] : items_)
        if (item.active && item.hasReading) all.push_back({handle, item.latest});
    if (!all.isEmpty()) sink_->itemsChanged(all);
}

quint32 UaSubscription::keepAliveMs() const {
    return static_cast<quint32>(revised_) * std::max<quint32>(keepAliveCount_, 1);
}

void UaSubscription::dataChange(quint32 clientHandle, const DataValue& value, bool republished) {
    auto it = items_.find(static_cast<qint32>(clientHandle));
    if (it == items_.end()) return;
    // A republished (older) notification never replaces a newer reading.
    if (republished && it->second.hasReading) {
        const QDateTime t = value.sourceTimestamp.isValid() ? value.sourceTimestamp : value.serverTimestamp;
        if (t.isValid() && LocalClock::stamp(t.toMSecsSinceEpoch()) < it->second.latest.timeStamp) return;
    }
    take(it->second, it->first, value);
}

void UaSubscription::take(Item& item, qint32 handle, const DataValue& value) {
    item.latest = backend_->readingFor(item.itemID, value);
    item.hasReading = true;
    ++item.changes;
    queue(handle);
}

void UaSubscription::connectionLost() {
    for (auto& [handle, item] : items_) {
        item.latest = badReading(8);
        item.hasReading = true;
        // A group not started holds the latest reading of each item only: it is handed over when
        // the group starts (queueAllLatest).
        if (active_) outbox_.push_back({handle, item.latest});
    }
    if (!outbox_.isEmpty()) deliver();
}

// --- Settling on a new connection ---

void UaSubscription::confirm() {
    confirming_ = true;
    std::weak_ptr<int> alive = guard_;
    const quint32 sub = id_;
    const qint32 rate = requested_;
    backend_->connection()->send(
        Msg::ModifySubscriptionRequest, Msg::ModifySubscriptionResponse,
        [this](UaWriter& w) { writeModify(w); },
        [this, alive, sub, rate](quint32 status, UaReader* r) {
            if (alive.expired() || sub != id_) return;
            confirming_ = false;
            if (!r) {
                if (!backend_->usable()) return;  // lost again: asked when the session is back
                if ((status & 0xFFFF0000u) == Status::BadSubscriptionIdInvalid) {
                    goneFromServer();
                    return;
                }
                // Any other refusal leaves it as it is on the server: there, at its former rate.
            } else {
                revised_ = std::max(1, static_cast<int>(std::lround(r->f64())));
                r->u32();
                keepAliveCount_ = r->u32();
            }
            if (rate == requested_) rateOwed_ = false;  // the rate it carried is still the group's
            resumeOnServer();
            all_->ensurePublishing();
        });
}

void UaSubscription::transferred(Transfer result) {
    transferring_ = false;
    if (result == Transfer::NotKept) {
        recreate();
        return;
    }
    session_ = all_->session();
    all_->registerId(id_, this);
    if (result == Transfer::Unsure) {
        confirm();
        return;
    }
    resumeOnServer();
    all_->ensurePublishing();
}

void UaSubscription::goneFromServer() {
    if (id_ != 0 && session_ == all_->session()) all_->unregisterId(id_);
    id_ = 0;
    recreate();
}

// The server still has this subscription: what the group changed meanwhile goes now, items refused
// as unknown are asked for again, and the items it kept are read.
void UaSubscription::resumeOnServer() {
    if (id_ == 0) return;
    if (rateOwed_) modifyLater();
    askRefusedAgain();
    if (unsure_) {
        checkMonitoredItems();
        return;
    }
    requeueMissing();
    flush();
    if (samplingOwed_) resample();
    readAllValues();
}

void UaSubscription::recreate() {
    if (id_ != 0 && session_ == all_->session()) all_->unregisterId(id_);
    id_ = 0;
    unsure_ = checking_ = confirming_ = transferring_ = rateOwed_ = samplingOwed_ = false;
    toDelete_.clear();
    toCreate_.clear();
    for (auto& [handle, item] : items_) {
        item.monitoredId = 0;
        item.sent = item.refused = false;
        item.retryMs = 0;
        if (item.monitored) toCreate_.push_back(handle);
    }
    std::sort(toCreate_.begin(), toCreate_.end());
    retryTimer_.stop();
    creating_ = true;
    std::weak_ptr<int> alive = guard_;
    UaBackend* backend = backend_;
    UaSubscriptions* all = all_;
    std::weak_ptr<int> backendAlive = backend_->guard();
    backend_->connection()->send(
        Msg::CreateSubscriptionRequest, Msg::CreateSubscriptionResponse,
        [this](UaWriter& w) { writeCreate(w); },
        [this, alive, backend, all, backendAlive](quint32 status, UaReader* r) {
            if (alive.expired()) {
                // The group went while its subscription was being made: what the server made goes too.
                if (backendAlive.expired()) return;
                if (r)
                    all->discard(r->u32());
                else if (!backend->usable())
                    all->noteStrayCreate();
                return;
            }
            creating_ = false;
            if (!r) {
                if (!backend_->usable()) {
                    all_->noteStrayCreate();  // made with the next connection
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

// --- Requests ---

// The subscription is kept without Publish requests about as long as the server keeps the session,
// so that an ordinary outage costs no subscription; the server may grant less.
quint32 UaSubscription::lifetimeCount() const {
    const double timeout =
        backend_->sessionTimeoutMs() > 0 ? backend_->sessionTimeoutMs() : DefaultSessionTimeoutMs;
    const double counts = std::ceil(timeout / requested_);
    const quint32 least = 3 * keepAliveFor(requested_);
    return counts >= 4294967295.0 ? 4294967295u : std::max(least, static_cast<quint32>(counts));
}

void UaSubscription::writeCreate(UaWriter& w) const {
    w.f64(requested_);
    w.u32(lifetimeCount());
    w.u32(keepAliveFor(requested_));
    w.u32(0);
    w.boolean(true);  // publishing enabled
    w.u8(0);
}

void UaSubscription::writeModify(UaWriter& w) const {
    w.u32(id_);
    w.f64(requested_);
    w.u32(lifetimeCount());
    w.u32(keepAliveFor(requested_));
    w.u32(0);  // notifications per publish: no limit
    w.u8(0);   // priority
}

void UaSubscription::readCreated(UaReader& r) {
    id_ = r.u32();
    session_ = all_->session();
    const double interval = r.f64();
    r.u32();
    keepAliveCount_ = r.u32();
    revised_ = std::max(1, static_cast<int>(std::lround(interval)));
    all_->registerId(id_, this);
    all_->ensurePublishing();
}

// Made at once, at the group's rate, while the server is there; a group added while it cannot be
// reached, or while older subscriptions are being moved over, is made once that is settled.
void UaSubscription::create() {
    if (backend_->reconnecting() || all_->moving()) return;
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
        all_->noteStrayCreate();  // lost on the way: made with the next connection
        return;
    }
    throw AppError(errorCode(status),
                   QStringLiteral("Il server non crea il gruppo (%1)").arg(statusName(status)));
}

// The rate asked while the server could not hear it.
void UaSubscription::modifyLater() {
    rateOwed_ = false;
    std::weak_ptr<int> alive = guard_;
    const quint32 sub = id_;
    backend_->connection()->send(
        Msg::ModifySubscriptionRequest, Msg::ModifySubscriptionResponse,
        [this](UaWriter& w) { writeModify(w); },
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
void UaSubscription::requeueMissing() {
    QSet<qint32> queued(toCreate_.begin(), toCreate_.end());
    for (const auto& [handle, item] : items_)
        if (item.monitored && item.monitoredId == 0 && !item.sent && !item.refused &&
            !queued.contains(handle))
            toCreate_.push_back(handle);
    std::sort(toCreate_.begin(), toCreate_.end());
}

// Sends what was queued since the last turn of the event loop: new monitored items and items to
// delete, each in requests the server takes.
void UaSubscription::flush() {
    if (!backend_->usable() || !onServer()) return;
    if (!toCreate_.isEmpty()) sendCreates(std::exchange(toCreate_, {}));
    if (!toDelete_.isEmpty()) sendDeletes(std::exchange(toDelete_, {}));
}

void UaSubscription::sendCreates(const QVector<qint32>& queued) {
    QVector<qint32> handles;
    QVector<NodeId> nodes;
    for (qint32 h : queued) {
        auto it = items_.find(h);
        if (it == items_.end() || !it->second.monitored || it->second.monitoredId != 0 || it->second.sent)
            continue;
        it->second.sent = true;
        handles << h;
        nodes << it->second.node;
    }
    if (handles.isEmpty()) return;
    const quint32 sub = id_;
    const double sampling = requested_;
    std::weak_ptr<int> alive = guard_;
    auto batch = std::make_shared<UaBatch>();
    batch->requestType = Msg::CreateMonitoredItemsRequest;
    batch->responseType = Msg::CreateMonitoredItemsResponse;
    batch->operation = UaOperation::MonitoredItems;
    batch->sizeOf = [handles, nodes, sampling](qsizetype i) {
        UaWriter w;
        writeCreateItem(w, nodes.at(i), handles.at(i), sampling);
        return w.buffer().size();
    };
    batch->write = [handles, nodes, sub, sampling](UaWriter& w, qsizetype from, qsizetype to) {
        w.u32(sub);
        w.u32(2);  // timestamps: source and server
        w.arrayLength(to - from);
        for (qsizetype i = from; i < to; ++i) writeCreateItem(w, nodes.at(i), handles.at(i), sampling);
    };
    batch->wanted = [this, alive, sub] { return !alive.expired() && sub == id_; };
    batch->answered = [this, handles, sampling](qsizetype from, qsizetype to, quint32 status, UaReader* r) {
        created(handles.mid(from, to - from), sampling, status, r);
    };
    backend_->sendInRuns(batch, 0, handles.size());
}

void UaSubscription::created(const QVector<qint32>& batch, double sampling, quint32 status, UaReader* r) {
    for (qint32 h : batch)
        if (auto it = items_.find(h); it != items_.end()) it->second.sent = false;
    if (!r) {
        if (!backend_->usable()) {
            // Lost with the connection: the server may have made them or not. Found out when the
            // session is back.
            unsure_ = true;
            return;
        }
        // The whole request refused (the server is short of something, or takes not even one item
        // at a time now): no item is refused for it, each is asked for again after a while.
        for (qint32 h : batch) refuse(h, status, true);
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
        it->second.retryMs = 0;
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
void UaSubscription::define(const QVector<NodeId>& nodes, const QVector<qint32>& handles) {
    std::weak_ptr<int> alive = guard_;
    backend_->describeLater(nodes,
                            [this, alive, nodes, handles](const QHash<QString, OpcItemDefinition>& found) {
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

void UaSubscription::sendDeletes(const QVector<quint32>& queued) {
    QVector<quint32> ids;
    QSet<quint32> seen;
    for (quint32 id : queued)
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    const quint32 sub = id_;
    std::weak_ptr<int> alive = guard_;
    auto batch = std::make_shared<UaBatch>();
    batch->requestType = Msg::DeleteMonitoredItemsRequest;
    batch->responseType = Msg::DeleteMonitoredItemsResponse;
    batch->operation = UaOperation::MonitoredItems;
    batch->sizeOf = [](qsizetype) { return 4; };
    batch->write = [ids, sub](UaWriter& w, qsizetype from, qsizetype to) {
        w.u32(sub);
        w.arrayLength(to - from);
        for (qsizetype i = from; i < to; ++i) w.u32(ids.at(i));
    };
    batch->wanted = [this, alive, sub] { return !alive.expired() && sub == id_; };
    batch->answered = [this, ids](qsizetype from, qsizetype to, quint32, UaReader* r) {
        // Lost with the connection: asked again when the session is back (deleting twice is
        // harmless); a new session has none of them anyway.
        if (r || backend_->usable()) return;
        toDelete_ += ids.mid(from, to - from);
    };
    backend_->sendInRuns(batch, 0, ids.size());
}

// Asks the server which monitored items it holds for this subscription and sets them right: the
// group's items it lacks are made, the ones it has are taken (and read), any other is deleted. A
// server that cannot tell gets the subscription made again from nothing.
void UaSubscription::checkMonitoredItems() {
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
                all_->unregisterId(old);
                id_ = 0;
                all_->discard(old);
                recreate();
                return;
            }
            unsure_ = false;
            QSet<qint32> taken;
            for (qsizetype i = 0; i < serverHandles.size(); ++i) {
                const qint32 handle = static_cast<qint32>(clientHandles.at(i));
                auto it = items_.find(handle);
                const bool ours =
                    it != items_.end() && it->second.monitored && !taken.contains(handle) &&
                    (it->second.monitoredId == 0 || it->second.monitoredId == serverHandles.at(i));
                if (!ours) {
                    toDelete_.push_back(serverHandles.at(i));
                    continue;
                }
                taken.insert(handle);
                it->second.monitoredId = serverHandles.at(i);
                it->second.refused = false;
                it->second.retryMs = 0;
            }
            for (auto& [handle, item] : items_)
                if (!taken.contains(handle)) item.monitoredId = 0;  // the server has it no more
            requeueMissing();
            flush();
            if (samplingOwed_) resample();
            readValues(QVector<qint32>(taken.begin(), taken.end()));
        });
}

// The monitored items sample at the group's rate: after a change of rate they are told.
void UaSubscription::resample() {
    samplingOwed_ = false;
    if (!onServer() || !backend_->usable()) {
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
    std::weak_ptr<int> alive = guard_;
    auto batch = std::make_shared<UaBatch>();
    batch->requestType = Msg::ModifyMonitoredItemsRequest;
    batch->responseType = Msg::ModifyMonitoredItemsResponse;
    batch->operation = UaOperation::MonitoredItems;
    batch->sizeOf = [monitored, writeOne](qsizetype i) {
        UaWriter w;
        writeOne(w, monitored.at(i).first, monitored.at(i).second);
        return w.buffer().size();
    };
    batch->write = [monitored, sub, writeOne](UaWriter& w, qsizetype from, qsizetype to) {
        w.u32(sub);
        w.u32(2);
        w.arrayLength(to - from);
        for (qsizetype i = from; i < to; ++i) writeOne(w, monitored.at(i).first, monitored.at(i).second);
    };
    batch->wanted = [this, alive, sub] { return !alive.expired() && sub == id_; };
    batch->answered = [this](qsizetype, qsizetype, quint32, UaReader* r) {
        // A refusal leaves the items at their former rate; a connection lost on the way tells them
        // again when it is back.
        if (r || backend_->usable()) return;
        samplingOwed_ = true;
    };
    backend_->sendInRuns(batch, 0, monitored.size());
}

// The current value, quality and time stamp of items the server kept monitoring across an outage:
// it notifies only what changes from now on. A reading that arrives meanwhile is newer and stays.
void UaSubscription::readValues(const QVector<qint32>& handles) {
    QVector<qint32> wanted;
    for (qint32 h : handles)
        if (auto it = items_.find(h); it != items_.end() && it->second.monitoredId != 0) wanted << h;
    if (wanted.isEmpty()) return;
    std::sort(wanted.begin(), wanted.end());
    QVector<NodeId> nodes;
    QVector<quint32> changes;
    for (qint32 h : wanted) {
        nodes << items_.at(h).node;
        changes << items_.at(h).changes;
    }
    std::weak_ptr<int> alive = guard_;
    auto batch = std::make_shared<UaBatch>();
    batch->requestType = Msg::ReadRequest;
    batch->responseType = Msg::ReadResponse;
    batch->operation = UaOperation::Read;
    batch->sizeOf = [nodes](qsizetype i) {
        UaWriter w;
        writeReadValueId(w, nodes.at(i), Attribute::Value);
        return w.buffer().size();
    };
    batch->write = [nodes](UaWriter& w, qsizetype from, qsizetype to) {
        w.f64(0);  // the value now, not a cached one
        w.u32(2);  // timestamps: source and server
        w.arrayLength(to - from);
        for (qsizetype i = from; i < to; ++i) writeReadValueId(w, nodes.at(i), Attribute::Value);
    };
    batch->wanted = [alive] { return !alive.expired(); };
    batch->answered = [this, wanted, changes](qsizetype from, qsizetype to, quint32, UaReader* r) {
        // A read lost with the connection is made again after the next reconnection.
        if (!r) return;
        const qint32 n = r->arrayLength(1);
        for (qint32 i = 0; i < n; ++i) {
            const DataValue value = r->dataValue();
            if (from + i >= to) continue;
            auto it = items_.find(wanted.at(from + i));
            if (it == items_.end() || it->second.changes != changes.at(from + i)) continue;
            take(it->second, it->first, value);
        }
    };
    backend_->sendInRuns(batch, 0, wanted.size());
}

void UaSubscription::readAllValues() {
    QVector<qint32> handles;
    for (const auto& [handle, item] : items_) handles << handle;
    readValues(handles);  // those the server monitors
}

void UaSubscription::refuse(qint32 handle, quint32 status, bool wholeRequest) {
    auto it = items_.find(handle);
    if (it == items_.end()) return;
    Item& item = it->second;
    item.refused = true;
    backend_->itemRefused(item.itemID, status);
    const quint32 code = status & 0xFFFF0000u;
    if (code == Status::BadNodeIdUnknown || (wholeRequest && code != Status::BadRequestTooLarge)) {
        // The server may not have loaded its address space yet, or could not take the request
        // now: asked again later. (An item too large for any request stays refused.)
        item.retryMs = item.retryMs == 0 ? FirstItemRetryMs : std::min(item.retryMs * 2, LongestItemRetryMs);
        item.retryAt = steadyMs() + item.retryMs;
        armRetry();
    } else {
        item.retryMs = 0;  // refused for good on this session
    }
    failItem(handle, status);
}

void UaSubscription::armRetry() {
    qint64 next = -1;
    for (const auto& [handle, item] : items_)
        if (item.refused && item.retryMs > 0 && (next < 0 || item.retryAt < next)) next = item.retryAt;
    if (next < 0) {
        retryTimer_.stop();
        return;
    }
    retryTimer_.start(static_cast<int>(std::clamp<qint64>(next - steadyMs(), 0, LongestItemRetryMs)));
}

void UaSubscription::retryRefused() {
    const qint64 now = steadyMs();
    for (auto& [handle, item] : items_)
        if (item.refused && item.retryMs > 0 && item.retryAt <= now) item.refused = false;
    armRetry();
    requeueMissing();
    flush();
}

// At a reconnection the items refused as unknown are asked for again at once, and wait from the
// first step again if refused.
void UaSubscription::askRefusedAgain() {
    for (auto& [handle, item] : items_)
        if (item.refused && item.retryMs > 0) {
            item.refused = false;
            item.retryMs = 0;
        }
    armRetry();
}

void UaSubscription::failItem(qint32 handle, quint32 status) {
    auto it = items_.find(handle);
    if (it == items_.end()) return;
    it->second.latest = badReading(Status::isBad(status) ? quality(status) : 0);
    it->second.hasReading = true;
    queue(handle);
}

void UaSubscription::queue(qint32 handle) {
    auto it = items_.find(handle);
    if (it == items_.end() || !active_ || !it->second.active) return;
    outbox_.push_back({handle, it->second.latest});
    if (!deliverTimer_.isActive()) deliverTimer_.start();
}

void UaSubscription::queueAllLatest() {
    for (const auto& [handle, item] : items_)
        if (item.active && item.hasReading) outbox_.push_back({handle, item.latest});
    if (!outbox_.isEmpty() && !deliverTimer_.isActive()) deliverTimer_.start();
}

// Hands the readings gathered since the last delivery to the group, newest per item last.
void UaSubscription::deliver() {
    deliverTimer_.stop();
    if (outbox_.isEmpty()) return;
    QVector<OpcItemUpdate> batch;
    batch.swap(outbox_);
    if (!active_) return;
    sink_->itemsChanged(batch);  // may destroy this subscription: nothing after this line
}

// ---------------------------------------------------------------------------------------------
// The subscriptions of a backend.

UaSubscriptions::UaSubscriptions(UaBackend* backend) : backend_(backend) {
    publishWait_.setSingleShot(true);
    QObject::connect(&publishWait_, &QTimer::timeout, [this] { ensurePublishing(); });
}

void UaSubscriptions::registerId(quint32 id, UaSubscription* s) { byId_[id] = {s, ++registrations_}; }

void UaSubscriptions::unregisterId(quint32 id) {
    byId_.erase(id);
    lastSequence_.erase(id);
}

void UaSubscriptions::connectionLost() {
    resetPublishFailures();
    // A group may go while it hears of it (its receiver stops it): each is looked up again.
    const QSet<UaSubscription*> subs = all_;
    for (UaSubscription* s : subs)
        if (all_.contains(s)) s->connectionLost();
}

void UaSubscriptions::newSession(bool sameServer) {
    ++session_;
    byId_.clear();
    acks_.clear();
    lastSequence_.clear();
    orphans_.clear();  // they went with the old session, or expire with it
    strays_ = 0;
    strayIds_.clear();
    if (sameServer) return;
    for (UaSubscription* s : all_) s->forgetServer();
}

void UaSubscriptions::restore(bool resumed) {
    publishOutstanding_ = 0;
    publishTarget_ = 2;
    resetPublishFailures();
    transfers_ = 0;
    if (!backend_->usable()) return;
    if (resumed) {
        for (const quint32 id : std::exchange(orphans_, {})) discard(id);
        QVector<UaSubscription*> held;
        for (const auto& [id, r] : byId_) held << r.s;
        for (UaSubscription* s : held)
            if (all_.contains(s) && !s->settling()) s->confirm();
    }
    QVector<UaSubscription*> owed;
    for (UaSubscription* s : all_)
        if (s->id() != 0 && s->session() != session_ && !s->settling()) owed << s;
    if (!owed.isEmpty())
        transfer(owed);
    else
        createMissing();
    // Publishing starts once a subscription is known to be on the server (confirmed, moved over or
    // made).
}

void UaSubscriptions::createMissing() {
    if (moving() || !backend_->usable()) return;
    const QSet<UaSubscription*> all = all_;
    for (UaSubscription* s : all)
        if (all_.contains(s) && s->id() == 0 && !s->creating()) s->recreate();
}

// Moves the subscriptions of an older session over to this one. Until the server answers, no
// subscription is made, so that none takes the id of one still asked about.
void UaSubscriptions::transfer(const QVector<UaSubscription*>& owed) {
    struct Owed {
        UaSubscription* s;
        std::weak_ptr<int> alive;
        quint32 id;
    };
    QVector<Owed> list;
    QVector<quint32> ids;
    for (UaSubscription* s : owed) {
        s->transferring();
        list.push_back({s, s->guard(), s->id()});
        ids << s->id();
    }
    ++transfers_;
    std::weak_ptr<int> alive = backend_->guard();
    backend_->connection()->send(
        Msg::TransferSubscriptionsRequest, Msg::TransferSubscriptionsResponse,
        [ids](UaWriter& w) {
            w.arrayLength(ids.size());
            for (quint32 id : ids) w.u32(id);
            w.boolean(true);  // every item's current value first
        },
        [this, alive, list, ids](quint32, UaReader* r) {
            if (alive.expired()) return;
            const auto live = [&](const Owed& o) { return !o.alive.expired() && o.s->id() == o.id; };
            if (!backend_->usable()) {
                // Lost again: still owed to the next connection, whatever session it brings.
                for (const Owed& o : list)
                    if (live(o)) o.s->transferLost();
                return;
            }
            --transfers_;
            QVector<quint32> statuses(ids.size(), Status::BadSubscriptionIdInvalid);
            if (r) {
                const qint32 n = r->arrayLength(8);
                for (qint32 i = 0; i < n; ++i) {
                    const quint32 status = r->u32();
                    const qint32 available = r->arrayLength(4);
                    for (qint32 k = 0; k < available; ++k) r->u32();
                    if (i < statuses.size()) statuses[i] = status;
                }
            }
            for (qsizetype i = 0; i < list.size(); ++i) {
                const quint32 status = statuses.at(i);
                // Nothing to do: the server has it on this session already (a transfer whose answer
                // was lost); it is asked.
                const bool here = (status & 0xFFFF0000u) == Status::BadNothingToDo;
                const UaSubscription::Transfer result = Status::isGood(status)
                                                            ? UaSubscription::Transfer::Kept
                                                        : here ? UaSubscription::Transfer::Unsure
                                                               : UaSubscription::Transfer::NotKept;
                if (live(list.at(i))) {
                    list.at(i).s->transferred(result);
                } else if (result != UaSubscription::Transfer::NotKept) {
                    discard(ids.at(i));  // its group went meanwhile: what moved over goes too
                }
            }
            createMissing();
        });
}

void UaSubscriptions::discard(quint32 id) {
    if (id == 0) return;
    if (backend_->usable()) {
        backend_->connection()->send(
            Msg::DeleteSubscriptionsRequest, Msg::DeleteSubscriptionsResponse,
            [id](UaWriter& w) {
                w.arrayLength(1);
                w.u32(id);
            },
            [this, alive = backend_->guard(), id, session = session_](quint32, UaReader* r) {
                // Lost with the connection: asked again if the session comes back.
                if (!alive.expired() && !r && session == session_ && backend_->reconnecting() &&
                    !orphans_.contains(id))
                    orphans_ << id;
            });
    } else if (backend_->reconnecting() && !orphans_.contains(id)) {
        orphans_ << id;
    }
}

// --- Publish ---

void UaSubscriptions::ensurePublishing() {
    if (publishWait_.isActive()) return;  // after a fault: the wait sends it
    while (backend_->usable() && !byId_.empty() && publishOutstanding_ < publishTarget_) publish();
}

quint32 UaSubscriptions::keepAliveMs() const {
    quint32 most = LeastKeepAliveMs;
    for (const auto& [id, r] : byId_) most = std::max(most, r.s->keepAliveMs());
    return most;
}

void UaSubscriptions::resetPublishFailures() {
    publishWait_.stop();
    publishWaitMs_ = 0;
    failingSince_ = -1;
}

void UaSubscriptions::publishFailed(quint32 status) {
    const qint64 now = steadyMs();
    const quint32 keepAlive = keepAliveMs();
    if (failingSince_ < 0 || now - lastFailure_ > 2 * qint64(keepAlive)) {
        // The first fault in a row (one long after the last, with nothing published meanwhile,
        // starts a row too).
        failingSince_ = now;
        publishWaitMs_ = 0;
    } else if (now - failingSince_ >= keepAlive) {
        // Nothing has come for longer than the server should stay silent: as a server that stopped
        // answering, the items go out of line and the connection is made again.
        backend_->connection()->fail(
            QStringLiteral("Il server non risponde alle richieste Publish (%1)").arg(statusName(status)));
        return;
    }
    lastFailure_ = now;
    publishWaitMs_ = publishWaitMs_ == 0 ? FirstPublishWaitMs
                                         : std::min<int>(publishWaitMs_ * 2, static_cast<int>(keepAlive));
    publishWait_.start(publishWaitMs_);
}

void UaSubscriptions::publish() {
    ++publishOutstanding_;
    const QVector<Ack> acks = std::exchange(acks_, {});
    quint32 keepAlive = 5000;
    for (const auto& [id, r] : byId_) keepAlive = std::max(keepAlive, r.s->keepAliveMs());
    const quint64 registered = registrations_;
    std::weak_ptr<int> alive = backend_->guard();
    backend_->connection()->send(
        Msg::PublishRequest, Msg::PublishResponse,
        [acks](UaWriter& w) {
            w.arrayLength(acks.size());
            for (const Ack& a : acks) {
                w.u32(a.subscription);
                w.u32(a.sequence);
            }
        },
        [this, alive, registered](quint32 status, UaReader* r) {
            if (alive.expired()) return;
            onPublishResponse(status, r, registered);
        },
        static_cast<qint64>(keepAlive) * 3 + backend_->connection()->timeout(), 0);
}

void UaSubscriptions::onPublishResponse(quint32 status, UaReader* r, quint64 registered) {
    --publishOutstanding_;
    if (!r) {
        const quint32 code = status & 0xFFFF0000u;
        if (code == Status::BadSessionIdInvalid || code == Status::BadSessionClosed ||
            code == Status::BadSessionNotActivated) {
            // The session cannot be used: taken over again, or made anew, on a new connection.
            backend_->connection()->fail(
                QStringLiteral("Il server ha chiuso la sessione (%1)").arg(statusName(status)));
            return;
        }
        if (!backend_->usable()) return;
        if (code == Status::BadTooManyPublishRequests) {
            publishTarget_ = std::max(1, publishOutstanding_);
            if (publishOutstanding_ > 0) return;  // the others still wait for notifications
        }
        // Sent again after a wait, not at once: a server that fails every Publish would otherwise
        // be asked as fast as it answers.
        publishFailed(status);
        if (!backend_->usable()) return;  // given up on: the connection is made again
        if (code == Status::BadNoSubscription) {
            // The server holds none of the subscriptions it had when this Publish was sent: they
            // are made anew on the session.
            QVector<UaSubscription*> gone;
            for (const auto& [id, reg] : byId_)
                if (reg.at <= registered) gone << reg.s;
            for (UaSubscription* s : gone)
                if (all_.contains(s)) s->goneFromServer();
        }
        return;
    }
    resetPublishFailures();
    const quint32 subscription = r->u32();
    const qint32 available = r->arrayLength(4);
    for (qint32 i = 0; i < available; ++i) r->u32();
    r->boolean();  // more notifications: the next Publish brings them
    const quint32 sequence = r->u32();
    handleNotification(subscription, sequence, *r, true);
    ensurePublishing();
}

void UaSubscriptions::handleNotification(quint32 subscriptionId, quint32 sequence, UaReader& r, bool fresh) {
    r.dateTime();  // publish time
    const qint32 count = r.arrayLength(2);
    QVector<ExtensionObjectRef> data;  // read where they lie, within the message's budget
    for (qint32 i = 0; i < count; ++i) data << r.extensionObjectRef();
    // A subscription that is not (or no longer) ours: nothing of it is kept or asked for. On a
    // session taken over, one whose CreateSubscription answer was lost with the connection speaks
    // up this way: it goes (not while subscriptions are being moved over, which may speak first).
    auto sub = byId_.find(subscriptionId);
    if (sub == byId_.end()) {
        if (fresh && strays_ > 0 && transfers_ == 0 && !strayIds_.contains(subscriptionId)) {
            --strays_;
            strayIds_.insert(subscriptionId);
            discard(subscriptionId);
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
    UaSubscription* s = sub->second.s;
    for (const ExtensionObjectRef& e : data) {
        if (e.typeId.ns != 0 || e.typeId.kind != NodeId::Numeric || e.encoding != 1) continue;
        UaReader body = r.part(e.at, e.size);
        if (e.typeId.numeric == Msg::DataChangeNotification) {
            const qint32 n = body.arrayLength(2);
            for (qint32 i = 0; i < n; ++i) {
                const quint32 handle = body.u32();
                const DataValue value = body.dataValue();
                s->dataChange(handle, value, !fresh);
            }
        } else if (e.typeId.numeric == Msg::StatusChangeNotification) {
            // The server ended the subscription (it timed out, or moved to another session): the
            // session is fine, the subscription is made anew on it.
            if (body.u32() != Status::Good) {
                s->goneFromServer();
                return;
            }
        }
    }
}

void UaSubscriptions::republish(quint32 subscriptionId, quint32 sequence) {
    std::weak_ptr<int> alive = backend_->guard();
    backend_->connection()->send(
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
