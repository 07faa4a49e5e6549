#include "TimerSync.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "AppError.h"
#include "LocalClock.h"
#include "MessageService.h"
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

TimerSync::~TimerSync() {
    for (Alive* a = alive_; a; a = a->outer) a->alive = false;
    tmr_->setEnabled(false);
}

bool TimerSync::Enabled() const { return tmr_->Enabled(); }

void TimerSync::setEnabled(bool on) {
    pending_.clear();  // ticks of the old arming are not delivered
    sampleLost_ = false;
    ++armings_;
    if (on) arm();
    tmr_->setEnabled(on);
}

void TimerSync::aim(qint64 delayMs) {
    constexpr qint64 longest = std::numeric_limits<qint32>::max();
    longWait_ = delayMs > longest;
    // Overdue (negative): the timer service raises the delay to its minimum.
    const auto ms = static_cast<qint32>(std::clamp<qint64>(delayMs, -1, longest));
    // A periodic timer keeps the phase of its last start: re-setting an unchanged delay would not
    // move it, and after a slow handler the next tick would come early. Always re-aim from now.
    if (ms == tmr_->Interval())
        tmr_->restart();
    else
        tmr_->setInterval(ms);
}

void TimerSync::arm() {
    const qint64 now = nowMs();
    const qint64 interval = effectiveInterval();
    const qint32 d = MsAlSecondo(now);
    const qint64 s = (localSecond(now).time().second() % 60) % interval;
    const qint64 wait = 2 * interval - s;  // seconds to the second multiple of Interval
    aim((wait - 1) * 1000 + d);
    prossimoMs_ = wholeSecond(now) + wait * 1000;
    armato_ = false;
}

QDateTime TimerSync::ProssimoTempo() const {
    return prossimoMs_ ? localSecond(prossimoMs_) : QDateTime();
}

void TimerSync::onTick() {
    const qint64 now = nowMs();
    const qint32 interval = effectiveInterval();
    if (longWait_ && wholeSecond(now) < prossimoMs_) {
        aim(prossimoMs_ + 20 - now);  // not due yet: the rest of a long wait
        return;
    }
    const quint64 arming = armings_;
    const Alive self(this);
    // Overdue: the next tick's time has passed as well. The period in progress is dropped and the
    // times missed come at once, each one Interval further, until the ticks are on time. No boundary
    // among them arms: recording starts again at the first boundary that comes on its own, the same
    // one for every TimerSync whatever its Interval (after the clock was put forward, say).
    bool catchingUp = false;
    for (bool first = true;; first = false) {
        // Back on time, also through ticks that came while the last one was handled.
        if (!first && prossimoMs_ + 20 >= now) return;
        const qint64 late = (wholeSecond(now) - prossimoMs_) / 1000;
        const qint64 delay = ((interval - 1) - late) * 1000 + MsAlSecondo(now);
        const bool overdue = delay < 0;
        if (overdue) {
            armato_ = false;
            catchingUp = true;
        } else {
            aim(delay);
        }
        // The scheduled time of this tick (equal to now cut to the second when on time).
        const qint64 tempoMs = late == 0 ? wholeSecond(now) : prossimoMs_;
        prossimoMs_ += interval * 1000LL;

        bool campionare = false;
        bool eseguiMedia = false;
        QDateTime Tempo = localSecond(tempoMs);
        const QTime t = Tempo.time();
        const int m = periodoMedia_ > 0 ? (t.minute() * 60 + t.second()) % periodoMedia_ : -1;
        if (m != 0) {
            campionare = armato_;
        } else if (armato_) {
            campionare = true;
            eseguiMedia = true;
        } else if (!catchingUp) {
            armato_ = true;
        }
        const PendingTick tick{campionare, eseguiMedia, m == 0, tempoMs, std::move(Tempo)};
        if (inTick_) {
            pending_.push_back(tick);  // delivered when the running handler returns
        } else {
            deliverFrom(tick, first ? now : -1, self);
            if (!self || armings_ != arming) return;  // the handler stopped or re-armed the timer
        }
        if (!overdue) return;
    }
}

void TimerSync::deliverFrom(const PendingTick& tick, qint64 now, const Alive& self) {
    inTick_ = true;
    deliverOne(tick, now);
    while (self && !pending_.empty()) {
        const PendingTick next = pending_.front();
        pending_.pop_front();
        deliverOne(next, -1);
    }
    if (self) inTick_ = false;
}

void TimerSync::deliverOne(const PendingTick& tick, qint64 now) {
    if (now < 0) now = nowMs();  // an earlier handler took time
    // Late as an overdue tick is: the next tick's time has passed.
    if (now > tick.tempoMs + effectiveInterval() * 1000LL + 20) sampleLost_ = true;
    const bool campionare = tick.campionare && !sampleLost_;
    if (tick.boundary) sampleLost_ = false;  // the next period starts whole
    // A failure of the handler ends here: reported once this tick has returned, and the ticks held
    // meanwhile still come.
    TickScope scope;
    try {
        deliver(campionare, tick.eseguiMedia, tick.Tempo);
    } catch (const AppError& e) {
        showStandardErrorLater(QStringLiteral("tmr_Timer"), e);
    } catch (const std::exception& e) {
        showStandardErrorLater(QStringLiteral("tmr_Timer"), AppError::InternalError,
                               QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showStandardErrorLater(QStringLiteral("tmr_Timer"), AppError::InternalError,
                               QStringLiteral("Errore sconosciuto"));
    }
}

void TimerSync::deliver(bool campionare, bool eseguiMedia, const QDateTime& Tempo) {
    if (tickHandler_)
        tickHandler_(campionare, eseguiMedia, Tempo);
    else
        emit Timer(campionare, eseguiMedia, Tempo);
}
