#pragma once
// One OPC group. While active it reads its active items at its update rate (timers of the
// process timer service) and, while also subscribed, raises DataChange for the items whose value
// or quality changed, with 1-based arrays. Rates below 100 ms run at 100 ms.

#include <QDateTime>
#include <QObject>
#include <memory>

#include "OPCItems.h"
#include "OneBasedArray.h"
#include "OpcVariant.h"

class objTimer;
namespace opcda_detail {
struct Connection;
}

class OPCGroup : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 FastestRate = 100;

    OPCGroup(std::shared_ptr<opcda_detail::Connection> connection, const QString& name);
    ~OPCGroup() override;

    QString Name() const { return name_; }
    bool IsActive() const { return active_; }
    void setIsActive(bool on);
    bool IsSubscribed() const { return subscribed_; }
    void setIsSubscribed(bool on) { subscribed_ = on; }
    qint32 ClientHandle() const { return clientHandle_; }
    void setClientHandle(qint32 h) { clientHandle_ = h; }
    float DeadBand() const { return deadBand_; }
    void setDeadBand(float percent);       // 0..100, else throws E_INVALIDARG
    qint32 TimeBias() const { return timeBias_; }
    void setTimeBias(qint32 minutes) { timeBias_ = minutes; }
    qint32 UpdateRate() const { return updateRate_; }  // the revised rate
    void setUpdateRate(qint32 ms);

    ::OPCItems& OPCItems() { return items_; }
    const ::OPCItems& OPCItems() const { return items_; }

    // One update now: what the timer does at each tick.
    void update();
    // True while the group is on its server (not removed, server still connected).
    bool connected() const;
    // Called by OPCGroups when the group is removed or the server disconnects.
    void detach();
    std::shared_ptr<opcda_detail::Connection> connection() const { return connection_; }

signals:
    void DataChange(qint32 TransactionID, qint32 NumItems, const OneBasedArray<qint32>& ClientHandles,
                    const OneBasedArray<OpcVariant>& ItemValues, const OneBasedArray<qint32>& Qualities,
                    const OneBasedArray<QDateTime>& TimeStamps);

private:
    void applyTimer();

    std::shared_ptr<opcda_detail::Connection> connection_;
    QString name_;
    bool active_ = true;
    bool subscribed_ = true;
    qint32 clientHandle_ = 0;
    float deadBand_ = 0;
    qint32 timeBias_ = 0;
    qint32 updateRate_ = 1000;
    bool detached_ = false;
    ::OPCItems items_{this};
    objTimer* timer_;
};
