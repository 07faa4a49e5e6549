/*
 * Runs timers on a virtual clock using a priority queue of (due, order, id) slots and a map
 * holding the live entry for each id. A slot counts only while its order matches the entry's.
 * setTimer and schedule add slots, and fireOne pops and runs the earliest live one. doEvents,
 * advanceTo and advanceBy repeat fireOne up to a limit.
 */
#include "VirtualTimerService.h"

#include <algorithm>

VirtualTimerService::VirtualTimerService(const QDateTime& start) : now_(start.toMSecsSinceEpoch()) {}

QDateTime VirtualTimerService::localTime() const { return QDateTime::fromMSecsSinceEpoch(now_); }

void VirtualTimerService::schedule(quint32 id, Entry entry) {
    queue_.push({entry.due, entry.order, id});
    timers_[id] = entry;
}

quint32 VirtualTimerService::setTimer(quint32 id, qint32 periodMs, TimerProc proc) {
    // Periods below MinimumPeriodMs are raised to it.
    const qint64 period = std::max(periodMs, MinimumPeriodMs);
    // A nonzero id re-aims an existing timer from now. An unknown id is refused with 0, and the
    // refusal flag is kept for the next new timer.
    if (id != 0) {
        if (!timers_.contains(id)) return 0;
        schedule(id, {period, now_ + period, nextOrder_++, proc});
        return id;
    }
    if (refuseNext_) {
        refuseNext_ = false;
        return 0;
    }
    const quint32 newId = nextId_++;
    schedule(newId, {period, now_ + period, nextOrder_++, proc});
    return newId;
}

bool VirtualTimerService::killTimer(quint32 id) {
    return timers_.erase(id) > 0;
}

bool VirtualTimerService::fireOne(qint64 limit) {
    requeueFired();  // a tick inside a handler: the running timer's next tick is in the queue first
    Entry e;
    qint64 due;
    quint32 id;
    for (;;) {
        if (queue_.empty()) return false;
        quint64 order;
        std::tie(due, order, id) = queue_.top();
        const auto it = timers_.find(id);
        // Equal due times fire in the order they were scheduled, because order grows with every
        // schedule.
        if (it != timers_.end() && it->second.order == order) {
            if (due > limit) return false;
            e = it->second;
            queue_.pop();
            break;
        }
        queue_.pop();  // stale
    }
    now_ = std::max(now_, due);
    // The next tick is one period after this one; if the loop is already past it, it comes as soon
    // as the loop is free. A handler that re-sets the timer overrides this.
    e.due = std::max(due + e.period, now_);
    e.order = nextOrder_++;
    timers_[id] = e;
    firedId_ = id;
    firedOrder_ = e.order;
    e.proc(id);
    requeueFired();
    return true;
}

void VirtualTimerService::requeueFired() {
    if (firedId_ == 0) return;
    const auto it = timers_.find(firedId_);
    if (it != timers_.end() && it->second.order == firedOrder_) queue_.push({it->second.due, firedOrder_, firedId_});
    firedId_ = 0;
}

void VirtualTimerService::doEvents() {
    if (doEventsHook_) doEventsHook_();
    while (fireOne(now_)) {
    }
}

void VirtualTimerService::setLocalTime(const QDateTime& t) { now_ = t.toMSecsSinceEpoch(); }

void VirtualTimerService::advanceTo(const QDateTime& t) {
    const qint64 limit = t.toMSecsSinceEpoch();
    while (fireOne(limit)) {
    }
    // Handlers that spent time past t leave the clock later than t.
    now_ = std::max(now_, limit);
}

void VirtualTimerService::advanceBy(qint64 ms) { advanceTo(QDateTime::fromMSecsSinceEpoch(now_ + ms)); }

void VirtualTimerService::spend(qint64 ms) { now_ += ms; }
