/*
 * Keeps the process's one timer service and makes a QtTimerService on first use when none was
 * installed.
 */
#include "TimerService.h"

#include "LocalClock.h"
#include "QtTimerService.h"

TimerService::~TimerService() = default;

namespace {
std::unique_ptr<TimerService>& current() {
    static std::unique_ptr<TimerService> service;
    return service;
}
}  // namespace

TimerService& timerService() {
    auto& s = current();
    if (!s) s = std::make_unique<QtTimerService>();
    return *s;
}

std::unique_ptr<TimerService> installTimerService(std::unique_ptr<TimerService> service) {
    auto previous = std::move(current());
    current() = std::move(service);
    // Cached local date-times are dropped, since they came from the replaced clock.
    LocalClock::clockReplaced();
    return previous;
}
