#pragma once
// One item of an OPC group. Value, Quality and TimeStamp are the client's copy: read when the
// item is added and refreshed on every update of its group while group and item are active.
// An item removed from its group (or whose group or server went away) reports quality 8
// (not connected); Write and reading its Value fail with OPC_E_INVALIDHANDLE.

#include <QDateTime>
#include <memory>

#include "OpcVariant.h"

struct OpcItemDefinition;

namespace opcda_detail {
struct Connection;
}

class OPCItem {
public:
    OPCItem(std::shared_ptr<opcda_detail::Connection> connection, QString itemID, qint32 clientHandle,
            qint32 serverHandle, qint16 canonicalType, qint32 accessRights, qint16 requestedType,
            bool active);

    QString ItemID() const { return itemID_; }
    qint32 ClientHandle() const { return clientHandle_; }
    qint32 ServerHandle() const { return serverHandle_; }
    qint32 AccessRights() const { return accessRights_; }          // 1 read, 2 write, 3 both
    qint16 CanonicalDataType() const { return canonicalType_; }    // VarType code
    qint16 RequestedDataType() const { return requestedType_; }    // 0: canonical
    bool IsActive() const { return active_; }

    const OpcVariant& Value() const;
    qint32 Quality() const { return removed_ ? NotConnected : quality_; }
    static constexpr qint32 NotConnected = 8;
    QDateTime TimeStamp() const { return timeStamp_; }

    // Writes synchronously. Throws AppError with the server's code (OPC_E_BADRIGHTS, OPC_E_BADTYPE,
    // OPC_E_RANGE, ...) or CO_E_OBJNOTCONNECTED / OPC_E_INVALIDHANDLE when it can no longer reach it.
    void Write(const OpcVariant& value);

    // --- used by OPCItems / OPCGroup ---
    void setActive(bool on) { active_ = on; }
    // Stores a reading; true when value or quality changed beyond the dead band (percent of the
    // item's range; 0 or no range: any change).
    bool store(const OpcVariant& value, qint32 quality, const QDateTime& timeStamp, float deadBand);
    void markRemoved() { removed_ = true; }
    bool removed() const { return removed_; }
    void setEuRange(double lo, double hi) { euLow_ = lo; euHigh_ = hi; }
    // The definition of an item added while its server could not tell it.
    void define(const OpcItemDefinition& d);
    // Set when the next update must report the item whatever its value.
    bool pendingReport = true;

private:
    std::shared_ptr<opcda_detail::Connection> connection_;
    QString itemID_;
    qint32 clientHandle_;
    qint32 serverHandle_;
    qint16 canonicalType_;
    qint32 accessRights_;
    qint16 requestedType_;
    bool active_;
    bool removed_ = false;
    double euLow_ = 0, euHigh_ = 0;
    OpcVariant value_;
    qint32 quality_ = 0;
    QDateTime timeStamp_;
};
