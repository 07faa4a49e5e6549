#include "QtTimerService.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// The steady clock in microseconds: a timer never ticks before its period has passed.
qint64 steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

QtTimerService::QtTimerService() {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, [this] { fireDue(); });
}

QtTimerService::~QtTimerService() = default;

QDateTime QtTimerService::localTime() const { return QDateTime::currentDateTime(); }

qint64 QtTimerService::currentMSecsSinceEpoch() const { return QDateTime::currentMSecsSinceEpoch(); }

void QtTimerService::schedule(quint32 id, Entry& e) {
    e.order = nextOrder_++;
    queue_.emplace(e.due, e.order, id);
}

quint32 QtTimerService::setTimer(quint32 id, qint32 periodMs, TimerProc proc) {
    const qint64 period = qint64(std::max(periodMs, MinimumPeriodMs)) * 1000;
    quint32 key = id;
    if (id != 0) {
        if (!timers_.contains(id)) return 0;
    } else {
        key = nextId_++;
        if (key == 0) key = nextId_++;  // after wrapping round: 0 means no timer
    }
    Entry& e = timers_[key];
    const bool running = id != 0 && e.running;
    e = Entry{period, steadyUs() + period, 0, proc, running};
    schedule(key, e);
    aim();
    return key;
}

bool QtTimerService::killTimer(quint32 id) {
    // Its place in the queue turns stale and is dropped when it comes up.
    return timers_.erase(id) > 0;
}

void QtTimerService::doEvents() { QCoreApplication::processEvents(); }

void QtTimerService::fireDue() {
    const qint64 now = steadyUs();
    ++passes_;
    // The timers due now, each once, the earliest first. Each is taken from the queue only when its
    // turn comes, so the pass sees what the handlers before it did: a timer they re-aimed or killed
    // has no due slot left, and a handler that runs a nested event loop lets that loop fire the
    // timers due after it, on time, without this pass firing them again once it returns. A timer
    // that falls due again meanwhile waits for the next pass.
    const quint64 lastOrder = nextOrder_;
    while (!queue_.empty()) {
        const auto [when, order, id] = queue_.top();
        if (when > now || order >= lastOrder) break;
        queue_.pop();
        const auto it = timers_.find(id);
        if (it == timers_.end() || it->second.order != order) continue;  // stale
        Entry& e = it->second;
        // The next tick one period after this one; if that has passed too, one period from now.
        e.due = e.due + e.period >= now ? e.due + e.period : now + e.period;
        schedule(id, e);
        if (e.running) continue;  // inside its handler: this tick is skipped
        e.running = true;
        const TimerProc proc = e.proc;
        aim();  // an event loop inside the handler fires the next ones
        proc(id);
        // The handler may have killed its timer, or others, and started new ones.
        const auto after = timers_.find(id);
        if (after != timers_.end()) after->second.running = false;
    }
    --passes_;
    aim();
}

void QtTimerService::aim() {
    // Inside a pass the timers re-aimed by its handlers would move the wake-up at every one of them:
    // aimed no later than the earliest is enough until the pass ends. The top of the queue, stale
    // or not, is no later than the earliest timer.
    if (passes_ > 0 && !queue_.empty() && wake_.isActive() && aimedAt_ <= std::get<0>(queue_.top())) return;
    while (!queue_.empty()) {
        const auto [when, order, id] = queue_.top();
        const auto it = timers_.find(id);
        if (it != timers_.end() && it->second.order == order) break;
        queue_.pop();  // stale
    }
    if (queue_.empty()) {
        wake_.stop();
        return;
    }
    const qint64 earliest = std::get<0>(queue_.top());
    if (wake_.isActive() && earliest == aimedAt_) return;  // already aimed there
    aimedAt_ = earliest;
    // Whole milliseconds, rounded up: a wake-up before the time comes only aims again.
    const qint64 wait = std::clamp<qint64>((earliest - steadyUs() + 999) / 1000, 0, std::numeric_limits<int>::max());
    wake_.start(static_cast<int>(wait));
}
