#pragma once
// A timer whose ticks fall on whole multiples of Interval seconds of the wall clock (of the minute,
// or of the hour from 120 s on). Each tick re-aims the next one, so handler time does not add up.
// A handler that changes Interval (or disables and enables the timer) aligns it anew, and that
// alignment stands.

#include <QDateTime>
#include <QObject>

#include "KvUtility.h"

class objTimer;

class KVUTIL_EXPORT TimerSincronizzato : public QObject {
    Q_OBJECT
public:
    explicit TimerSincronizzato(QObject* parent = nullptr);
    ~TimerSincronizzato() override;

    bool Enabled() const;
    void setEnabled(bool on);
    qint32 Interval() const { return interval_; }
    void setInterval(qint32 seconds);
    // Milliseconds to the next tick; 0 while disabled.
    qint32 TempoRimanente() const;

    QDateTime ProssimoTempo() const { return prossimoTempo_; }

signals:
    void Timer(const QDateTime& Tempo);

private:
    void align();
    void onTick();
    // Aims the inner timer delayMs from now; a delay longer than it can hold is waited in turns.
    void aim(qint64 delayMs);

    qint32 interval_ = 1;
    QDateTime prossimoTempo_;
    objTimer* tmr_;
    bool longWait_ = false;  // the inner timer is aimed short of the next tick
    quint64 alignments_ = 0;  // counts the alignments, so that a tick sees its handler align anew
};
