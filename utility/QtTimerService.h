#pragma once
// Timer service on the Qt event loop and the system's local time.

#include <QObject>
#include <map>

#include "TimerService.h"

class KVUTIL_EXPORT QtTimerService final : public QObject, public TimerService {
    Q_OBJECT
public:
    QtTimerService();
    ~QtTimerService() override;

    QDateTime localTime() const override;
    qint64 currentMSecsSinceEpoch() const override;
    quint32 setTimer(quint32 id, qint32 periodMs, TimerProc proc) override;
    bool killTimer(quint32 id) override;
    void doEvents() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Entry {
        int qtId;
        TimerProc proc;
    };
    std::map<quint32, Entry> timers_;  // our id -> Qt timer
    std::map<int, quint32> byQtId_;
    quint32 nextId_ = 1;
};
