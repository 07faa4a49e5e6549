/*
 * Connects one OPC group to its server and filters the readings the server pushes before raising
 * DataChange. At construction the group subscribes on the shared connection's backend and keeps
 * the rate the backend grants. The backend then calls itemsChanged, through the sink interface,
 * with readings for server handles. Each reading passes through the item's store with the group's
 * dead band, and what survives goes into four parallel 1-based arrays. The transaction number
 * comes from a counter on the connection that all its groups share. OPCGroups calls detach when it
 * removes the group; after that connected() is false and the subscription is gone.
 */
#include "OPCGroup.h"

#include "LocalClock.h"
#include "OPCItem.h"
#include "OpcConnection_p.h"
#include "OpcErrors.h"
#include "TimerService.h"

OPCGroup::OPCGroup(std::shared_ptr<opcda_detail::Connection> connection, const QString& name,
                   qint32 updateRate)
    : connection_(std::move(connection)), name_(name), updateRate_(updateRate) {
    // With no backend, because the server was already disconnected, no subscription is made, and
    // setUpdateRate then clamps the rate locally.
    if (connection_ && connection_->backend) {
        subscription_ = connection_->backend->subscribe(this, updateRate_);
        // The backend may revise the rate, so UpdateRate reports what the backend returned, not
        // what was asked.
        updateRate_ = subscription_->setUpdateRate(updateRate_);  // the rate granted
        subscription_->setActive(active_);
    }
}

OPCGroup::~OPCGroup() = default;

// detached_ covers a group removed while its server stays up. The backend check covers a server
// disconnect, because Disconnect resets the backend on the shared Connection.
bool OPCGroup::connected() const { return !detached_ && connection_ && connection_->backend; }

void OPCGroup::detach() {
    detached_ = true;
    // Once this is reset, subscription() returns null, so OPCItems stops passing item changes to
    // the server.
    subscription_.reset();
    items_.releaseAll();
}

void OPCGroup::setIsActive(bool on) {
    if (!connected()) OpcErrors::raise(OpcErrors::CO_E_OBJNOTCONNECTED);
    // Only the switch from inactive to active flags every item. The first update after
    // reactivation then reports each item whatever its value.
    if (on && !active_)
        for (const auto& item : items_.items()) item->pendingReport = true;
    active_ = on;
    if (subscription_) subscription_->setActive(on);
}

void OPCGroup::setDeadBand(float percent) {
    // Written negated so that NaN, which fails both comparisons, is rejected too.
    if (!(percent >= 0 && percent <= 100)) OpcErrors::raise(OpcErrors::E_INVALIDARG);
    deadBand_ = percent;
}

// Without a subscription the rate is only clamped, e.g. 50 becomes 100 and 250 stays 250; with
// one, the backend decides.
void OPCGroup::setUpdateRate(qint32 ms) {
    if (subscription_)
        updateRate_ = subscription_->setUpdateRate(ms);
    else
        updateRate_ = std::max(ms, FastestRate);
}

void OPCGroup::update() {
    if (!active_ || !connected() || !subscription_) return;
    subscription_->refresh();
}

void OPCGroup::itemDefined(qint32 serverHandle, const OpcItemDefinition& definition) {
    if (OPCItem* item = items_.findByServerHandle(serverHandle)) item->define(definition);
}

void OPCGroup::itemsChanged(const QVector<OpcItemUpdate>& updates) {
    if (!active_ || !connected()) return;
    OneBasedArray<qint32> handles;
    OneBasedArray<OpcVariant> values;
    OneBasedArray<qint32> qualities;
    OneBasedArray<QDateTime> stamps;
    for (const OpcItemUpdate& u : updates) {
        OPCItem* item = items_.findByServerHandle(u.serverHandle);
        // Inactive items are skipped before their flag is read, so a pending report waits until
        // they are active again.
        if (!item || !item->IsActive()) continue;
        // The flag is read and cleared before store runs, so a forced report happens once. If
        // store finds no change but the flag was set, the item is still appended.
        const bool report = item->pendingReport;
        item->pendingReport = false;
        if (!item->store(u.reading.value, u.reading.quality, u.reading.timeStamp, deadBand_) && !report) continue;
        handles.append(item->ClientHandle());
        values.append(item->Value());
        qualities.append(item->Quality());
        stamps.append(item->TimeStamp());
    }
    // While unsubscribed, items still take the readings and lose their flags, but no signal is
    // raised and lastUpdate stays as it was.
    if (!subscribed_ || handles.Count() == 0) return;
    // lastUpdate feeds OPCServer::LastUpdateTime. The post-increment makes the first transaction
    // of a connection 1.
    connection_->lastUpdate = LocalClock::stamp(timerService().currentMSecsSinceEpoch());
    emit DataChange(connection_->nextTransaction++, handles.Count(), handles, values, qualities, stamps);
}
