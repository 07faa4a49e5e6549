#pragma once
// Timer service on the Qt event loop and the system's local time.
//
// Every timer of the service rides on one Qt timer aimed at the earliest of them: a plant has a
// timer per tag, each re-aimed at every tick, and the event loop's own list of timers costs a walk
// of the whole list for each of those (thousands of timers made one second's ticks cost more than
// the rest of the engine). Here re-aiming costs a step in a heap. Ticks keep the event loop's rules:
// a pass fires the timers due when it starts, each at most once, and never one before its due time;
// a timer re-aimed or killed by a handler of the pass is not fired by it on its old due time; a
// handler that runs a nested event loop (a message box, a modal dialog) lets that loop fire the
// timers due, on time, and the pass does not fire them again; a timer whose handler is still
// running (it yields to pending events) is not fired inside it; a late timer's next tick comes one
// period after it was handled.

#include <QObject>
#include <QTimer>
#include <queue>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "TimerService.h"

class KVUTIL_EXPORT QtTimerService final : public QObject, public TimerService {
    Q_OBJECT
public:
    QtTimerService();
    ~QtTimerService() override;

    QDateTime localTime() const override;
    qint64 currentMSecsSinceEpoch() const override;
    quint32 setTimer(quint32 id, qint32 periodMs, TimerProc proc) override;
    bool killTimer(quint32 id) override;
    void doEvents() override;

private:
    struct Entry {
        qint64 period;   // microseconds
        qint64 due;      // on the steady clock, in microseconds
        quint64 order;   // the entry's place in the queue; older places are stale
        TimerProc proc;
        bool running;    // its handler has not returned yet
    };
    // (due, order, id): the earliest first, in the order they were aimed.
    using Slot = std::tuple<qint64, quint64, quint32>;

    void schedule(quint32 id, Entry& e);
    void fireDue();
    void aim();

    std::unordered_map<quint32, Entry> timers_;
    std::priority_queue<Slot, std::vector<Slot>, std::greater<>> queue_;
    QTimer wake_;
    qint64 aimedAt_ = 0;  // the due time wake_ was last aimed at
    int passes_ = 0;      // passes of fireDue under way (a handler's event loop runs one inside another)
    quint32 nextId_ = 1;
    quint64 nextOrder_ = 1;
};
