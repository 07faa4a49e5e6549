#pragma once
// The process's timer service and local clock: what SetTimer/KillTimer, GetLocalTime and
// "yield to pending events" are for the rest of the program. One service per process, owned by
// KvUtil11; the program uses the Qt one, tests install VirtualTimerService and step time by hand.

#include <QDateTime>
#include <memory>

#include "KvUtility.h"

class KVUTIL_EXPORT TimerService {
public:
    using TimerProc = void (*)(quint32 id);

    virtual ~TimerService();

    // Current local wall-clock time, with milliseconds.
    virtual QDateTime localTime() const = 0;
    // The same instant as milliseconds since 1970-01-01 00:00 UTC, without a local-time conversion.
    virtual qint64 currentMSecsSinceEpoch() const = 0;

    // SetTimer without a window: id 0 starts a new periodic timer and returns its new id (0 when the
    // service refuses); a running id gets the new period, counted from now, and is returned again.
    // Periods below the service's minimum (10 ms) are raised to it.
    virtual quint32 setTimer(quint32 id, qint32 periodMs, TimerProc proc) = 0;
    // KillTimer: stops the timer; false when the id is not running.
    virtual bool killTimer(quint32 id) = 0;

    // Lets pending events run (ticks that are due, window events) and returns.
    virtual void doEvents() = 0;

    static constexpr qint32 MinimumPeriodMs = 10;
};

// The service of the process; the Qt service is created on first use when none was installed.
KVUTIL_EXPORT TimerService& timerService();
// Installs a service and returns the one it replaces. Timers of the old service are not carried over.
KVUTIL_EXPORT std::unique_ptr<TimerService> installTimerService(std::unique_ptr<TimerService> service);
