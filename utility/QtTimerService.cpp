#include "QtTimerService.h"

#include <QCoreApplication>
#include <QTimerEvent>
#include <algorithm>

QtTimerService::QtTimerService() = default;

QtTimerService::~QtTimerService() {
    for (auto& [id, e] : timers_) QObject::killTimer(e.qtId);
}

QDateTime QtTimerService::localTime() const { return QDateTime::currentDateTime(); }

qint64 QtTimerService::currentMSecsSinceEpoch() const { return QDateTime::currentMSecsSinceEpoch(); }

quint32 QtTimerService::setTimer(quint32 id, qint32 periodMs, TimerProc proc) {
    periodMs = std::max(periodMs, MinimumPeriodMs);
    if (id != 0) {
        auto it = timers_.find(id);
        if (it == timers_.end()) return 0;
        byQtId_.erase(it->second.qtId);
        QObject::killTimer(it->second.qtId);
        const int qtId = startTimer(periodMs, Qt::PreciseTimer);
        if (qtId == 0) {
            timers_.erase(it);
            return 0;
        }
        it->second = {qtId, proc};
        byQtId_[qtId] = id;
        return id;
    }
    const int qtId = startTimer(periodMs, Qt::PreciseTimer);
    if (qtId == 0) return 0;
    const quint32 newId = nextId_++;
    timers_[newId] = {qtId, proc};
    byQtId_[qtId] = newId;
    return newId;
}

bool QtTimerService::killTimer(quint32 id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    byQtId_.erase(it->second.qtId);
    QObject::killTimer(it->second.qtId);
    timers_.erase(it);
    return true;
}

void QtTimerService::doEvents() { QCoreApplication::processEvents(); }

void QtTimerService::timerEvent(QTimerEvent* event) {
    auto it = byQtId_.find(event->timerId());
    if (it == byQtId_.end()) return;
    const quint32 id = it->second;
    auto t = timers_.find(id);
    if (t != timers_.end()) t->second.proc(id);
}
