/*
 * Connects the shared SimulationServer to the backend interface: each overridden status, browsing,
 * read and write call is passed straight to it. subscribe makes a SimulationSubscription that
 * polls the server on an objTimer. The subscription keeps its items in order of addition. On each
 * tick while it is active, it reads every active item at one timestamp and pushes them to the sink
 * in one batch; the sink decides what changed.
 */
#include "SimulationBackend.h"

#include <algorithm>

#include "LocalClock.h"
#include "SimulationServer.h"
#include "TimerService.h"
#include "objTimer.h"

namespace {

class SimulationSubscription final : public OpcSubscription {
public:
    SimulationSubscription(std::shared_ptr<SimulationServer> server, OpcSubscriptionSink* sink)
        : server_(std::move(server)), sink_(sink) {
        timer_.setInterval(rate_);
        // The lambda captures this. timer_ is a member, so it cannot fire after the subscription
        // is gone.
        QObject::connect(&timer_, &objTimer::Timer, [this] { refresh(); });
        applyTimer();
    }

    qint32 setUpdateRate(qint32 ms) override {
        // Rates below FastestRate are raised to it: 20 ms becomes 100, and the granted rate is
        // returned.
        rate_ = std::max(ms, SimulationBackend::FastestRate);
        timer_.setInterval(rate_);
        return rate_;
    }
    void setActive(bool on) override {
        active_ = on;
        applyTimer();
    }
    // A handle already present is appended again. Both entries are then pushed, and removeItem
    // drops both.
    void addItem(qint32 serverHandle, const QString& itemID) override { items_.push_back({serverHandle, itemID, true}); }
    void removeItem(qint32 serverHandle) override {
        items_.erase(std::remove_if(items_.begin(), items_.end(), [serverHandle](const Entry& e) { return e.handle == serverHandle; }),
                     items_.end());
    }
    void setItemActive(qint32 serverHandle, bool on) override {
        for (Entry& e : items_)
            if (e.handle == serverHandle) e.active = on;
    }
    // One poll: every active item read at one clock reading, in order of addition.
    void refresh() override {
        if (!active_) return;
        // One timestamp for the whole batch lets SimulationServer::setReadingTime skip its
        // local-time conversions after the first item.
        const QDateTime now = LocalClock::stamp(timerService().currentMSecsSinceEpoch());
        QVector<OpcItemUpdate> updates;
        updates.reserve(static_cast<qsizetype>(items_.size()));
        for (const Entry& e : items_)
            if (e.active) updates.push_back(OpcItemUpdate{e.handle, server_->read(e.itemID, now)});
        // A batch with no active items is not pushed.
        if (!updates.isEmpty()) sink_->itemsChanged(updates);
    }

private:
    struct Entry {
        qint32 handle;
        QString itemID;
        bool active;
    };
    void applyTimer() { timer_.setEnabled(active_); }

    std::shared_ptr<SimulationServer> server_;
    OpcSubscriptionSink* sink_;
    std::vector<Entry> items_;
    qint32 rate_ = 1000;
    bool active_ = true;
    // Declared last, so it is destroyed first, before the items and the server it reads.
    objTimer timer_;
};

}  // namespace

SimulationBackend::SimulationBackend(std::shared_ptr<SimulationServer> server) : server_(std::move(server)) {
    // Forwards the shared server's shutdownNotice as this backend's own signal, so each connection
    // to the simulation server reports it.
    connect(server_.get(), &SimulationServer::shutdownNotice, this, &OpcServerBackend::shutdownNotice);
}

SimulationBackend::~SimulationBackend() = default;

QString SimulationBackend::vendorInfo() const { return server_->vendorInfo(); }
qint16 SimulationBackend::majorVersion() const { return server_->majorVersion(); }
qint16 SimulationBackend::minorVersion() const { return server_->minorVersion(); }
qint16 SimulationBackend::buildNumber() const { return server_->buildNumber(); }
QDateTime SimulationBackend::startTime() const { return server_->startTime(); }
qint32 SimulationBackend::serverState() const { return server_->serverState(); }
qint32 SimulationBackend::bandwidth() const { return server_->bandwidth(); }

bool SimulationBackend::findItem(const QString& itemID, OpcItemDefinition* definition) {
    return server_->findItem(itemID, definition);
}
OpcReading SimulationBackend::read(const QString& itemID) { return server_->read(itemID); }
qint32 SimulationBackend::write(const QString& itemID, const OpcVariant& value) { return server_->write(itemID, value); }

qint32 SimulationBackend::organization() { return server_->organization(); }
QStringList SimulationBackend::branches(const QStringList& position) { return server_->branches(position); }
QStringList SimulationBackend::leaves(const QStringList& position) { return server_->leaves(position); }
QString SimulationBackend::itemIDOf(const QStringList& position, const QString& name) {
    return server_->itemIDOf(position, name);
}

std::unique_ptr<OpcSubscription> SimulationBackend::subscribe(OpcSubscriptionSink* sink, qint32) {
    return std::make_unique<SimulationSubscription>(server_, sink);
}
