#pragma once
// The engine's wall-clock tick. Ticks every Interval seconds, 20 ms after whole seconds, on
// multiples of Interval counted from the start of the minute, and marks a period boundary on a
// tick whose time, in seconds from the start of the hour, is a multiple of PeriodoMedia.
//
// After arming (Enabled = true) ticks carry Campionare false until the first boundary; that
// boundary only arms, so the first period reported closed (EseguiMedia) is a complete one.
// A tick handled so late that the next one is already overdue drops the period in progress; the
// scheduled times it missed (a busy loop, the clock put forward) follow at once, in order, and none
// of them arms: every TimerSync, whatever its Interval, records again from the first boundary that
// comes on time.
//
// A tick never runs inside another tick of the same TimerSync: a tick that comes while the handler
// is still running (its handler yields to pending events) is held and delivered, with its own
// scheduled time, as soon as the running one returns. A held tick delivered after the next tick's
// time has passed cannot be sampled at its time any more: it and the rest of its period carry
// Campionare false, while EseguiMedia still marks the boundary that ends that period (a handler that
// samples closes nothing for it; the period recorder, which samples nothing, still records it).
//
// A failure that escapes the handler ends at the tick: it is reported after the tick has returned,
// and the ticks go on.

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
    struct PendingTick {
        bool campionare, eseguiMedia;
        bool boundary;  // the tick lies on a period boundary
        qint64 tempoMs;
        QDateTime Tempo;
    };

    void arm();
    void onTick();
    // Watches this TimerSync through a running tick, which its handler may end by destroying it
    // (cheaper than a QPointer, made for every tick of every tag). Ticks running inside one another
    // are linked, innermost first.
    struct Alive {
        explicit Alive(TimerSync* t) : owner(t), outer(t->alive_) { t->alive_ = this; }
        ~Alive() {
            if (alive) owner->alive_ = outer;
        }
        Alive(const Alive&) = delete;
        Alive& operator=(const Alive&) = delete;
        explicit operator bool() const { return alive; }
        TimerSync* owner;
        Alive* outer;
        bool alive = true;
    };

    // Delivers tick, then the ticks held while its handler ran; now is the clock at tick (-1: read
    // it). self watches this TimerSync, which a handler may destroy.
    void deliverFrom(const PendingTick& tick, qint64 now, const Alive& self);
    void deliverOne(const PendingTick& tick, qint64 now);
    void deliver(bool campionare, bool eseguiMedia, const QDateTime& Tempo);
    qint32 effectiveInterval() const { return interval_ > 0 ? interval_ : 1; }
    // Re-aims the timer to tick delayMs from now. A delay longer than the timer can hold is waited
    // for in several turns.
    void aim(qint64 delayMs);

    qint32 interval_ = 1;
    qint32 periodoMedia_ = 30;
    bool armato_ = false;
    qint64 prossimoMs_ = 0;  // ProssimoTempo, milliseconds since the epoch
    objTimer* tmr_;
    TickHandler tickHandler_;
    bool inTick_ = false;
    std::deque<PendingTick> pending_;
    // A sample of the period in progress could not be taken at its time: no tick samples again
    // until the next boundary.
    bool sampleLost_ = false;
    // The timer was aimed short of the next tick (a wait longer than it can hold).
    bool longWait_ = false;
    quint64 armings_ = 0;  // counts setEnabled calls, so that a tick sees its handler re-arm or stop it
    Alive* alive_ = nullptr;  // the innermost tick running
};
