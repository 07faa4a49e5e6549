/*
 * Holds the client's copy of one item's reading and definition, and decides through store whether
 * a new reading counts as a change. Once markRemoved, Value and Write throw OPC_E_INVALIDHANDLE
 * and Quality reports 8. Write goes through the shared connection, so it fails with
 * CO_E_OBJNOTCONNECTED once the server has disconnected.
 */
#include "OPCItem.h"

#include <cmath>

#include "OpcConnection_p.h"
#include "OpcErrors.h"
#include "OpcServerBackend.h"

OPCItem::OPCItem(std::shared_ptr<opcda_detail::Connection> connection, QString itemID, qint32 clientHandle,
                 qint32 serverHandle, qint16 canonicalType, qint32 accessRights, qint16 requestedType, bool active)
    : connection_(std::move(connection)),
      itemID_(std::move(itemID)),
      clientHandle_(clientHandle),
      serverHandle_(serverHandle),
      canonicalType_(canonicalType),
      accessRights_(accessRights),
      requestedType_(requestedType),
      active_(active) {}

// Only type, rights and EU range change; the active state, requested type and stored reading stay.
void OPCItem::define(const OpcItemDefinition& d) {
    canonicalType_ = d.canonicalDataType;
    accessRights_ = d.accessRights;
    euLow_ = d.euLow;
    euHigh_ = d.euHigh;
}

const OpcVariant& OPCItem::Value() const {
    if (removed_) OpcErrors::raise(OpcErrors::OPC_E_INVALIDHANDLE);
    return value_;
}

void OPCItem::Write(const OpcVariant& value) {
    if (removed_) OpcErrors::raise(OpcErrors::OPC_E_INVALIDHANDLE);
    if (!connection_ || !connection_->backend) OpcErrors::raise(OpcErrors::CO_E_OBJNOTCONNECTED);
    // A nonzero code from the backend is thrown as it is; 0 means the write was done.
    if (const qint32 code = connection_->backend->write(itemID_, value)) OpcErrors::raise(code);
}

bool OPCItem::store(const OpcVariant& value, qint32 quality, const QDateTime& timeStamp, float deadBand) {
    // A quality change counts whatever the dead band.
    bool changed = quality != quality_;
    if (!changed) {
        // The dead band only applies to scalar VT_R4/VT_R8 values of an unchanged type with a real
        // EU range. For example, dead band 5 and range 0..200 give a threshold of 10: 50→58 is no
        // change, 50→61 is. Since value_ keeps the last value that counted, 50→58→66 counts at 66
        // (16 from 50).
        if (deadBand > 0 && euHigh_ > euLow_ && !value.isArray() && value.vt() == value_.vt() &&
            (value.vt() == VarType::VT_R4 || value.vt() == VarType::VT_R8)) {
            changed = std::fabs(value.toDouble() - value_.toDouble()) > deadBand / 100.0 * (euHigh_ - euLow_);
        } else {
            changed = value != value_;
        }
    }
    // Unchanged readings do not update the timestamp either.
    if (changed) {
        value_ = value;
        quality_ = quality;
        timeStamp_ = timeStamp;
    }
    return changed;
}
