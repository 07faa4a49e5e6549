#include "OPCGroup.h"

#include "OPCItem.h"
#include "OpcConnection_p.h"
#include "OpcErrors.h"
#include "TimerService.h"
#include "objTimer.h"

OPCGroup::OPCGroup(std::shared_ptr<opcda_detail::Connection> connection, const QString& name)
    : connection_(std::move(connection)), name_(name), timer_(new objTimer(this)) {
    timer_->setInterval(updateRate_);
    connect(timer_, &objTimer::Timer, this, &OPCGroup::update);
    applyTimer();
}

OPCGroup::~OPCGroup() = default;

bool OPCGroup::connected() const { return !detached_ && connection_ && connection_->backend; }

void OPCGroup::detach() {
    detached_ = true;
    items_.releaseAll();
    applyTimer();
}

void OPCGroup::setIsActive(bool on) {
    if (!connected()) OpcErrors::raise(OpcErrors::CO_E_OBJNOTCONNECTED);
    if (on && !active_)
        for (const auto& item : items_.items()) item->pendingReport = true;
    active_ = on;
    applyTimer();
}

void OPCGroup::setDeadBand(float percent) {
    if (!(percent >= 0 && percent <= 100)) OpcErrors::raise(OpcErrors::E_INVALIDARG);
    deadBand_ = percent;
}

void OPCGroup::setUpdateRate(qint32 ms) {
    updateRate_ = std::max(ms, FastestRate);
    timer_->setInterval(updateRate_);
}

void OPCGroup::applyTimer() { timer_->setEnabled(active_ && connected()); }

void OPCGroup::update() {
    if (!active_ || !connected()) return;
    OpcServerBackend& server = *connection_->backend;
    const QDateTime now = timerService().localTime();
    OneBasedArray<qint32> handles;
    OneBasedArray<OpcVariant> values;
    OneBasedArray<qint32> qualities;
    OneBasedArray<QDateTime> stamps;
    for (const auto& item : items_.items()) {
        if (!item->IsActive()) continue;
        const OpcReading r = server.read(item->ItemID(), now);
        const bool report = item->pendingReport;
        item->pendingReport = false;
        if (!item->store(r.value, r.quality, r.timeStamp, deadBand_) && !report) continue;
        handles.append(item->ClientHandle());
        values.append(item->Value());
        qualities.append(item->Quality());
        stamps.append(item->TimeStamp());
    }
    if (!subscribed_ || handles.Count() == 0) return;
    connection_->lastUpdate = now;
    emit DataChange(connection_->nextTransaction++, handles.Count(), handles, values, qualities, stamps);
}
