#pragma once
// A periodic timer without a window. Ticks reach the object through the process registry
// ElencoTimer, which maps each running timer id to its owner without keeping it alive.

#include <QObject>
#include <functional>

#include "KvUtility.h"

class KVUTIL_EXPORT objTimer : public QObject {
    Q_OBJECT
public:
    explicit objTimer(QObject* parent = nullptr);
    ~objTimer() override;

    qint32 Interval() const { return interval_; }
    void setInterval(qint32 ms);
    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);

    // Re-aims a running timer: the next tick comes one whole Interval from now, also when the
    // Interval did not change (a periodic timer otherwise keeps the phase of its last start).
    void restart();

    // The id of the running timer (0 while disabled).
    quint32 timerId() const { return id_; }

    // A direct receiver of the ticks, for owners that run by the thousand (one per tag): when set,
    // it gets every tick in place of the Timer signal, without the signal machinery's cost.
    void setTickHandler(std::function<void()> handler) { tickHandler_ = std::move(handler); }

    // Raised by the registry only.
    void RaiseTimer() {
        if (tickHandler_)
            tickHandler_();
        else
            emit Timer();
    }

signals:
    void Timer();

private:
    qint32 interval_ = 1;
    bool enabled_ = false;
    quint32 id_ = 0;
    std::function<void()> tickHandler_;
};

// The registry of running timers (inside the library; exposed for tests).
namespace ElencoTimer {
KVUTIL_EXPORT int Count();
KVUTIL_EXPORT objTimer* Find(quint32 id);
// The one callback of every timer; a tick for an id without an entry is dropped.
KVUTIL_EXPORT void TimerProc(quint32 id);
}  // namespace ElencoTimer
