/*
 * Keeps one group's OPCGroup and passes its DataChange notices on to the connection tree that is
 * registered in opcClientState. setG swaps the group and moves the single relay connection along
 * with it, so at most one OPCGroup feeds this object at a time.
 */
#include "KOPCGroup.h"

#include "KtvConnessioni.h"
#include "OpcClientState.h"

KOPCGroup::~KOPCGroup() = default;

// The old relay is cut before the pointer changes, so a replaced group can no longer reach this
// object. A null group leaves no relay at all.
void KOPCGroup::setG(std::shared_ptr<OPCGroup> group) {
    if (relay_) disconnect(relay_);
    g_ = std::move(group);
    if (g_) relay_ = connect(g_.get(), &OPCGroup::DataChange, this, &KOPCGroup::onDataChange);
}

void KOPCGroup::onDataChange(qint32 TransactionID, qint32 NumItems, const OneBasedArray<qint32>& ClientHandles,
                             const OneBasedArray<OpcVariant>& ItemValues, const OneBasedArray<qint32>& Qualities,
                             const OneBasedArray<QDateTime>& TimeStamps) {
    // With no connection tree registered, the notice is dropped.
    if (KtvConnessioni* tree = opcClientState().tvConnessioni)
        tree->AggiornaItem(TransactionID, NumItems, ClientHandles, ItemValues, Qualities, TimeStamps);
}
