/*
 * Passes each objTimer's start, re-aim and stop to the global timerService. It keeps a static map
 * from each running id to its objTimer, which is how the shared callback reaches the owner.
 */
#include "objTimer.h"

#include <QHash>

#include "TimerService.h"

namespace {

QHash<quint32, objTimer*>& registry() {
    static QHash<quint32, objTimer*> entries;  // timer id -> owner, not owned
    return entries;
}

quint32 AvviaTimer(qint32 periodMs) {
    return timerService().setTimer(0, periodMs, &ElencoTimer::TimerProc);
}

void FermaTimer(quint32 id) { timerService().killTimer(id); }

void ImpostaIntervallo(qint32 periodMs, quint32 id) {
    timerService().setTimer(id, periodMs, &ElencoTimer::TimerProc);
}

}  // namespace

namespace ElencoTimer {
int Count() { return static_cast<int>(registry().size()); }

objTimer* Find(quint32 id) { return registry().value(id, nullptr); }

void TimerProc(quint32 id) {
    if (objTimer* owner = Find(id)) owner->RaiseTimer();
}
}  // namespace ElencoTimer

// Building the registry before this constructor ends means, by the order of static destruction,
// that it outlives any static objTimer.
objTimer::objTimer(QObject* parent) : QObject(parent) { registry(); }

// Disabling kills the service timer and removes the registry entry, so no tick can reach a
// destroyed owner.
objTimer::~objTimer() { setEnabled(false); }

void objTimer::setInterval(qint32 ms) {
    if (ms == interval_) return;
    interval_ = ms;
    if (enabled_) ImpostaIntervallo(interval_, id_);
}

void objTimer::restart() {
    if (enabled_) ImpostaIntervallo(interval_, id_);
}

void objTimer::setEnabled(bool on) {
    if (on == enabled_) return;
    if (on) {
        const quint32 id = AvviaTimer(interval_);
        if (id == 0) return;
        id_ = id;
        enabled_ = true;
        registry().insert(id_, this);
    } else {
        FermaTimer(id_);
        enabled_ = false;
        registry().remove(id_);
        id_ = 0;
    }
}
