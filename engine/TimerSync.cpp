#include "TimerSync.h"

#include <QPointer>
#include <algorithm>
#include <limits>

#include "LocalClock.h"
#include "TimerService.h"
#include "objTimer.h"

namespace {

// The clock now as milliseconds since the epoch. Whole seconds are cut on the instant, never on
// the wall-clock fields: in the repeated hour of autumn a local time rebuilt from its fields would
// land on its first occurrence.
qint64 nowMs() { return timerService().currentMSecsSinceEpoch(); }

// The local date-time of a whole second given in milliseconds.
QDateTime localSecond(qint64 ms) { return LocalClock::ofSecond(LocalClock::secondOf(ms)); }

qint64 wholeSecond(qint64 ms) { return ms - ms % 1000; }

// Milliseconds to the next whole second, plus 20: between 21 and 1020.
qint32 MsAlSecondo(qint64 ms) { return static_cast<qint32>(1020 - ms % 1000); }

}  // namespace

TimerSync::TimerSync(QObject* parent) : QObject(parent), tmr_(new objTimer(this)) {
    tmr_->setEnabled(false);
    tmr_->setTickHandler([this] { onTick(); });
}

TimerSync::~TimerSync() { tmr_->setEnabled(false); }

bool TimerSync::Enabled() const { return tmr_->Enabled(); }

void TimerSync::setEnabled(bool on) {
    pending_.clear();  // ticks of the old arming are not delivered
    if (on) arm();
    tmr_->setEnabled(on);
}

void TimerSync::aim(qint32 delayMs) {
    // A periodic timer keeps the phase of its last start: re-setting an unchanged delay would not
    // move it, and after a slow handler the next tick would come early. Always re-aim from now.
    if (delayMs == tmr_->Interval())
        tmr_->restart();
    else
        tmr_->setInterval(delayMs);
}

void TimerSync::arm() {
    const qint64 now = nowMs();
    const qint32 interval = effectiveInterval();
    const qint32 d = MsAlSecondo(now);
    const qint32 s = (localSecond(now).time().second() % 60) % interval;
    const qint32 wait = 2 * interval - s;  // seconds to the second multiple of Interval
    aim((wait - 1) * 1000 + d);
    prossimoMs_ = wholeSecond(now) + wait * 1000LL;
    armato_ = false;
}

QDateTime TimerSync::ProssimoTempo() const {
    return prossimoMs_ ? localSecond(prossimoMs_) : QDateTime();
}

void TimerSync::onTick() {
    const qint64 now = nowMs();
    const qint32 interval = effectiveInterval();
    const qint64 late = (wholeSecond(now) - prossimoMs_) / 1000;
    const qint64 delay = ((interval - 1) - late) * 1000 + MsAlSecondo(now);
    // Overdue: the timer service raises the delay to its minimum, so the missed ticks follow at
    // once, each one Interval further, until the ticks are on time again.
    aim(static_cast<qint32>(std::clamp<qint64>(delay, -1, std::numeric_limits<qint32>::max())));
    if (delay < 0) armato_ = false;
    // The scheduled time of this tick (equal to now cut to the second when on time).
    const QDateTime Tempo = localSecond(late == 0 ? wholeSecond(now) : prossimoMs_);
    prossimoMs_ += interval * 1000LL;

    bool campionare = false;
    bool eseguiMedia = false;
    const int m =
        periodoMedia_ > 0 ? (Tempo.time().minute() * 60 + Tempo.time().second()) % periodoMedia_ : -1;
    if (m != 0) {
        campionare = armato_;
    } else if (armato_) {
        campionare = true;
        eseguiMedia = true;
    } else {
        armato_ = true;
    }
    if (inTick_) {
        pending_.push_back({campionare, eseguiMedia, Tempo});
        return;
    }
    QPointer<TimerSync> self(this);
    inTick_ = true;
    try {
        deliver(campionare, eseguiMedia, Tempo);
        while (self && !pending_.empty()) {
            const PendingTick next = pending_.front();
            pending_.pop_front();
            deliver(next.campionare, next.eseguiMedia, next.Tempo);
        }
    } catch (...) {
        if (self) {
            inTick_ = false;
            pending_.clear();
        }
        throw;
    }
    if (self) inTick_ = false;
}

void TimerSync::deliver(bool campionare, bool eseguiMedia, const QDateTime& Tempo) {
    if (tickHandler_)
        tickHandler_(campionare, eseguiMedia, Tempo);
    else
        emit Timer(campionare, eseguiMedia, Tempo);
}
