#pragma once
// One group of a server connection: the parameters it is created with and, while it exists on
// the server, its OPCGroup (G), whose DataChange is relayed to the connection tree.

#include <QMetaObject>
#include <QObject>
#include <memory>

#include "OPCGroup.h"

class KOPCGroup : public QObject {
    Q_OBJECT
public:
    KOPCGroup() = default;
    ~KOPCGroup() override;

    float DeadBand = 0;
    qint32 TimeBias = 0;
    qint32 UpdateRate = 0;
    QString DefaultAccessPath;
    bool DefaultIsActive = false;
    qint16 DefaultRequestedDataType = 0;

    // None while the group is stopped.
    std::shared_ptr<OPCGroup> G() const { return g_; }
    void setG(std::shared_ptr<OPCGroup> group);

private:
    void onDataChange(qint32 TransactionID, qint32 NumItems, const OneBasedArray<qint32>& ClientHandles,
                      const OneBasedArray<OpcVariant>& ItemValues, const OneBasedArray<qint32>& Qualities,
                      const OneBasedArray<QDateTime>& TimeStamps);

    std::shared_ptr<OPCGroup> g_;
    QMetaObject::Connection relay_;
};
