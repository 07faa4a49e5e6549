#include "TimerSync.h"

#include <algorithm>
#include <limits>

#include "TimerService.h"
#include "objTimer.h"

namespace {

// The clock now, and now cut to the whole second.
struct Now {
    QDateTime exact;
    QDateTime whole;
};

Now currentTime() {
    const QDateTime t = timerService().localTime();
    // Cut on the instant, not on the wall-clock fields: in the repeated hour of autumn a local
    // time rebuilt from its fields would land on its first occurrence.
    const qint64 ms = t.toMSecsSinceEpoch();
    return {t, QDateTime::fromMSecsSinceEpoch(ms - ms % 1000)};
}

// Milliseconds to the next whole second, plus 20: between 21 and 1020.
qint32 MsAlSecondo(const QDateTime& now) { return 1020 - now.time().msec(); }

}  // namespace

TimerSync::TimerSync(QObject* parent) : QObject(parent), tmr_(new objTimer(this)) {
    tmr_->setEnabled(false);
    connect(tmr_, &objTimer::Timer, this, &TimerSync::onTick);
}

TimerSync::~TimerSync() { tmr_->setEnabled(false); }

bool TimerSync::Enabled() const { return tmr_->Enabled(); }

void TimerSync::setEnabled(bool on) {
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
    const Now now = currentTime();
    const qint32 interval = effectiveInterval();
    const qint32 d = MsAlSecondo(now.exact);
    const qint32 s = (now.whole.time().second() % 60) % interval;
    const qint32 wait = 2 * interval - s;  // seconds to the second multiple of Interval
    aim((wait - 1) * 1000 + d);
    prossimoTempo_ = now.whole.addSecs(wait);
    armato_ = false;
}

void TimerSync::onTick() {
    const Now now = currentTime();
    const qint32 interval = effectiveInterval();
    const qint64 late = prossimoTempo_.secsTo(now.whole);
    const qint64 delay = ((interval - 1) - late) * 1000 + MsAlSecondo(now.exact);
    // Overdue: the timer service raises the delay to its minimum, so the missed ticks follow at
    // once, each one Interval further, until the ticks are on time again.
    aim(static_cast<qint32>(std::clamp<qint64>(delay, -1, std::numeric_limits<qint32>::max())));
    if (delay < 0) armato_ = false;
    const QDateTime Tempo = late == 0 ? now.whole : prossimoTempo_;
    prossimoTempo_ = prossimoTempo_.addSecs(interval);

    bool campionare = false;
    bool eseguiMedia = false;
    const int m = periodoMedia_ > 0 ? (Tempo.time().minute() * 60 + Tempo.time().second()) % periodoMedia_ : -1;
    if (m != 0) {
        campionare = armato_;
    } else if (armato_) {
        campionare = true;
        eseguiMedia = true;
    } else {
        armato_ = true;
    }
    emit Timer(campionare, eseguiMedia, Tempo);
}
