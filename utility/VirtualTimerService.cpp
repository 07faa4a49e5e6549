#include "VirtualTimerService.h"

#include <algorithm>

VirtualTimerService::VirtualTimerService(const QDateTime& start) : now_(start.toMSecsSinceEpoch()) {}

QDateTime VirtualTimerService::localTime() const { return QDateTime::fromMSecsSinceEpoch(now_); }

quint32 VirtualTimerService::setTimer(quint32 id, qint32 periodMs, TimerProc proc) {
    const qint64 period = std::max(periodMs, MinimumPeriodMs);
    if (id != 0) {
        auto it = timers_.find(id);
        if (it == timers_.end()) return 0;
        it->second = {period, now_ + period, nextOrder_++, proc};
        return id;
    }
    if (refuseNext_) {
        refuseNext_ = false;
        return 0;
    }
    const quint32 newId = nextId_++;
    timers_[newId] = {period, now_ + period, nextOrder_++, proc};
    return newId;
}

bool VirtualTimerService::killTimer(quint32 id) { return timers_.erase(id) > 0; }

bool VirtualTimerService::fireOne(qint64 limit) {
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due > limit) continue;
        if (best == timers_.end() || it->second.due < best->second.due ||
            (it->second.due == best->second.due && it->second.order < best->second.order))
            best = it;
    }
    if (best == timers_.end()) return false;
    const quint32 id = best->first;
    Entry& e = best->second;
    now_ = std::max(now_, e.due);
    // The next tick is one period after this one; if the loop is already past it, it comes as soon
    // as the loop is free. A handler that re-sets the timer overrides this.
    e.due = std::max(e.due + e.period, now_);
    e.order = nextOrder_++;
    const TimerProc proc = e.proc;
    proc(id);
    return true;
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
    now_ = std::max(now_, limit);
}

void VirtualTimerService::advanceBy(qint64 ms) { advanceTo(QDateTime::fromMSecsSinceEpoch(now_ + ms)); }

void VirtualTimerService::spend(qint64 ms) { now_ += ms; }
