#pragma once
// Timer service on virtual time, for tests. Nothing happens until the test moves the clock:
// advanceTo/advanceBy fire every due timer in time order with the clock set to its due time.
// A handler "takes time" by calling spend(); a timer that fell due meanwhile fires once when the
// loop is free again, as a message-loop timer does (late ticks are not queued up).

#include <functional>
#include <unordered_map>
#include <queue>
#include <tuple>
#include <vector>

#include "TimerService.h"

class KVUTIL_EXPORT VirtualTimerService final : public TimerService {
public:
    explicit VirtualTimerService(const QDateTime& start);

    QDateTime localTime() const override;
    qint64 currentMSecsSinceEpoch() const override { return now_; }
    quint32 setTimer(quint32 id, qint32 periodMs, TimerProc proc) override;
    bool killTimer(quint32 id) override;
    void doEvents() override;

    // Sets the clock without firing anything (the timers keep their due times).
    void setLocalTime(const QDateTime& t);
    // Fires due timers up to and including t, then leaves the clock at t.
    void advanceTo(const QDateTime& t);
    void advanceBy(qint64 ms);
    // Time passing inside a handler: the clock moves, nothing fires.
    void spend(qint64 ms);

    // The next setTimer that starts a new timer is refused (returns 0).
    void refuseNextTimer() { refuseNext_ = true; }
    int activeTimers() const { return static_cast<int>(timers_.size()); }
    // Hook run on every doEvents call, for tests that need "other events" to happen there.
    void setDoEventsHook(std::function<void()> hook) { doEventsHook_ = std::move(hook); }

private:
    struct Entry {
        qint64 period;
        qint64 due;  // ms since epoch
        quint64 order;
        TimerProc proc;
    };
    // Fires the earliest timer due at or before limit; false when none is due.
    bool fireOne(qint64 limit);
    void schedule(quint32 id, Entry entry);
    // Puts the timer whose handler runs back in the queue with its next tick, unless the handler
    // re-set or killed it. Done when the handler returns, or at once when something fires inside it:
    // a handler that re-aims its timer (every tag does at every tick) leaves no stale slot behind.
    void requeueFired();

    qint64 now_;
    std::unordered_map<quint32, Entry> timers_;
    // (due, order, id), earliest first. An entry whose order no longer matches its timer is stale
    // (the timer was re-set or killed) and is skipped when it comes up.
    using Slot = std::tuple<qint64, quint64, quint32>;
    std::priority_queue<Slot, std::vector<Slot>, std::greater<Slot>> queue_;
    // The timer whose handler runs and its place (order) until it is queued again; id 0: none.
    quint32 firedId_ = 0;
    quint64 firedOrder_ = 0;
    quint32 nextId_ = 1;
    quint64 nextOrder_ = 0;
    bool refuseNext_ = false;
    std::function<void()> doEventsHook_;
};
