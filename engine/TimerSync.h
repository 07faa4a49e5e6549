#pragma once
// The engine's wall-clock tick. Ticks every Interval seconds, 20 ms after whole seconds, on
// multiples of Interval counted from the start of the minute, and marks a period boundary on a
// tick whose time, in seconds from the start of the hour, is a multiple of PeriodoMedia.
//
// After arming (Enabled = true) ticks carry Campionare false until the first boundary; that
// boundary only arms, so the first period reported closed (EseguiMedia) is a complete one.
// A tick handled so late that the next one is already overdue drops the period in progress.
//
// A tick never runs inside another tick of the same TimerSync: a tick that comes while the handler
// is still running (its handler showed a box, which runs a nested event loop) is delivered, with
// its own scheduled time, as soon as the running one returns.

#include <QDateTime>
#include <QObject>
#include <deque>
#include <functional>

class objTimer;

class TimerSync : public QObject {
    Q_OBJECT
public:
    explicit TimerSync(QObject* parent = nullptr);
    ~TimerSync() override;

    bool Enabled() const;
    // true arms anew (also when already enabled) and starts the ticks; false only stops them.
    void setEnabled(bool on);

    // Seconds between ticks; used from the next tick or arming on. Values below 1 count as 1.
    qint32 Interval() const { return interval_; }
    void setInterval(qint32 seconds) { interval_ = seconds; }

    // Period in seconds; read at every tick. A period of 0 or below has no boundaries: nothing is
    // ever sampled or closed.
    qint32 PeriodoMedia() const { return periodoMedia_; }
    void setPeriodoMedia(qint32 seconds) { periodoMedia_ = seconds; }

    // A direct receiver of the ticks (each tag has one): when set, it gets every tick in place of
    // the Timer signal, without the signal machinery's cost.
    using TickHandler = std::function<void(bool Campionare, bool EseguiMedia, const QDateTime& Tempo)>;
    void setTickHandler(TickHandler handler) { tickHandler_ = std::move(handler); }

    bool Armato() const { return armato_; }
    QDateTime ProssimoTempo() const;

signals:
    // Campionare: a complete period is running, sample this tick. EseguiMedia: this tick closes a
    // complete period. Tempo: the scheduled time of the tick, whole seconds.
    void Timer(bool Campionare, bool EseguiMedia, const QDateTime& Tempo);

private:
    void arm();
    void onTick();
    void deliver(bool campionare, bool eseguiMedia, const QDateTime& Tempo);
    qint32 effectiveInterval() const { return interval_ > 0 ? interval_ : 1; }
    // Re-aims the timer to tick delayMs from now.
    void aim(qint32 delayMs);

    qint32 interval_ = 1;
    qint32 periodoMedia_ = 30;
    bool armato_ = false;
    qint64 prossimoMs_ = 0;  // ProssimoTempo, milliseconds since the epoch
    objTimer* tmr_;
    TickHandler tickHandler_;
    struct PendingTick {
        bool campionare, eseguiMedia;
        QDateTime Tempo;
    };
    bool inTick_ = false;
    std::deque<PendingTick> pending_;
};
