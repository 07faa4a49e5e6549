#include "TimerSincronizzato.h"

#include <algorithm>
#include <limits>

#include "KvTime.h"
#include "TimerService.h"
#include "objTimer.h"

namespace {
// The local time as a record, and the same instant cut to the whole second. The instant is taken
// rather than rebuilt from the record's fields, which would put it an hour off in the repeated
// hour of the autumn clock change.
std::pair<SYSTEMTIME, QDateTime> readClock() {
    const QDateTime t = timerService().localTime();
    return {KvTime::FromDateTime(t), t.addMSecs(-t.time().msec())};
}
}  // namespace

TimerSincronizzato::TimerSincronizzato(QObject* parent) : QObject(parent), tmr_(new objTimer(this)) {
    tmr_->setEnabled(false);
    tmr_->setTickHandler([this] { onTick(); });
}

TimerSincronizzato::~TimerSincronizzato() { tmr_->setEnabled(false); }

bool TimerSincronizzato::Enabled() const { return tmr_->Enabled(); }

void TimerSincronizzato::setEnabled(bool on) {
    if (on) align();
    tmr_->setEnabled(on);
}

void TimerSincronizzato::setInterval(qint32 seconds) {
    const bool was = Enabled();
    setEnabled(false);
    interval_ = seconds;
    setEnabled(was);
}

qint32 TimerSincronizzato::TempoRimanente() const {
    if (!Enabled()) return 0;
    const auto [st, now] = readClock();
    return static_cast<qint32>(now.secsTo(prossimoTempo_) * 1000 - st.Millisecondi);
}

void TimerSincronizzato::aim(qint64 delayMs) {
    constexpr qint64 longest = std::numeric_limits<qint32>::max();
    longWait_ = delayMs > longest;
    const auto ms = static_cast<qint32>(std::min(delayMs, longest));
    // The delay counts from now. A periodic timer left alone would count it from its last start,
    // which after a slow handler brings the next tick early, so the timer is always re-aimed.
    if (ms == tmr_->Interval())
        tmr_->restart();
    else
        tmr_->setInterval(ms);
}

void TimerSincronizzato::align() {
    ++alignments_;
    // An interval below one second cannot be aligned to the clock; treat it as one second.
    const qint64 interval = interval_ > 0 ? interval_ : 1;
    const auto [st, now] = readClock();
    const qint64 pos = interval < 120 ? st.Secondi : st.Minuti * 60 + st.Secondi;
    const qint64 wait = interval - pos % interval;
    const qint64 delay = wait * 1000 - st.Millisecondi;
    // Not through aim(): the timer is off while it aligns, and Enabled starts it with this delay.
    longWait_ = delay > std::numeric_limits<qint32>::max();
    tmr_->setInterval(static_cast<qint32>(std::min<qint64>(delay, std::numeric_limits<qint32>::max())));
    prossimoTempo_ = now.addSecs(wait);
}

void TimerSincronizzato::onTick() {
    if (longWait_) {
        const auto [st, now] = readClock();
        if (now < prossimoTempo_) {  // not due yet: the rest of a long wait
            aim(now.secsTo(prossimoTempo_) * 1000 - st.Millisecondi);
            return;
        }
    }
    const quint64 alignment = alignments_;
    emit Timer(prossimoTempo_);
    // The handler aligned the timer anew (a new Interval) or stopped it: that stands.
    if (alignments_ != alignment || !Enabled()) return;
    const qint64 interval = interval_ > 0 ? interval_ : 1;
    const auto [st, now] = readClock();
    const qint64 late = prossimoTempo_.secsTo(now);
    prossimoTempo_ = prossimoTempo_.addSecs(interval);
    // A tick a whole interval late or more gives a delay of zero or less: the timer service raises
    // it to its minimum, so the missed ticks follow at once, each advancing by one interval.
    aim((interval - late) * 1000 - st.Millisecondi);
}
