#pragma once
// One OPC group: a subscription on its server. While active, the server pushes the readings of its
// active items at the update rate; the group keeps those whose value or quality changed (beyond the
// dead band) and, while also subscribed, raises DataChange for them with 1-based arrays, on the
// thread that owns the server object. Rates below 100 ms run at 100 ms.

#include <QDateTime>
#include <QObject>
#include <memory>

#include "OPCItems.h"
#include "OneBasedArray.h"
#include "OpcServerBackend.h"
#include "OpcVariant.h"

namespace opcda_detail {
struct Connection;
}

class OPCGroup : public QObject, private OpcSubscriptionSink {
    Q_OBJECT
public:
    static constexpr qint32 FastestRate = 100;

    OPCGroup(std::shared_ptr<opcda_detail::Connection> connection, const QString& name,
             qint32 updateRate = 1000);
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

    // One update now: the server pushes the latest reading of every active item.
    void update();
    // True while the group is on its server (not removed, server still connected).
    bool connected() const;
    // Called by OPCGroups when the group is removed or the server disconnects.
    void detach();
    std::shared_ptr<opcda_detail::Connection> connection() const { return connection_; }
    // The group's subscription on its server; null once detached.
    OpcSubscription* subscription() const { return subscription_.get(); }

signals:
    void DataChange(qint32 TransactionID, qint32 NumItems, const OneBasedArray<qint32>& ClientHandles,
                    const OneBasedArray<OpcVariant>& ItemValues, const OneBasedArray<qint32>& Qualities,
                    const OneBasedArray<QDateTime>& TimeStamps);

private:
    void itemsChanged(const QVector<OpcItemUpdate>& updates) override;
    void itemDefined(qint32 serverHandle, const OpcItemDefinition& definition) override;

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
    std::unique_ptr<OpcSubscription> subscription_;
};
