#pragma once
// Fixtures shared by the test executables.

#include <QDateTime>
#include <QTemporaryDir>
#include <memory>

#include "TimerService.h"
#include "VirtualTimerService.h"

// Installs a virtual clock for the lifetime of the object and restores the previous service.
class VirtualClock {
public:
    explicit VirtualClock(const QDateTime& start);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    VirtualTimerService* operator->() { return clock_; }
    VirtualTimerService& operator*() { return *clock_; }
    QDateTime now() const { return clock_->localTime(); }

private:
    VirtualTimerService* clock_;
    std::unique_ptr<TimerService> previous_;
};

// A local date-time from text "yyyy-MM-dd hh:mm:ss[.zzz]".
QDateTime at(const char* text);
