/*
 * Keeps the items of one group in three structures: items_ for order, byHandle_ for server handles
 * and byID_ for item IDs. AddItem, Remove and releaseAll keep the three in step. Server handles
 * come from the connection's counter, so they differ across all groups on one server. Activation
 * and removal are passed on to the group's subscription while it exists. The batch calls report
 * each item's result in the matching slot of a 1-based Errors array.
 */
#include "OPCItems.h"

#include <algorithm>

#include "OPCGroup.h"
#include "OPCItem.h"
#include "OpcConnection_p.h"
#include "OpcErrors.h"

std::shared_ptr<OPCItem> OPCItems::AddItem(const QString& ItemID, qint32 ClientHandle) {
    if (!group_->connected()) OpcErrors::raise(OpcErrors::CO_E_OBJNOTCONNECTED);
    const auto connection = group_->connection();
    OpcItemDefinition def;
    OpcReading first;
    // An unknown ID returns null before a server handle is used.
    if (!connection->backend->describeItem(ItemID, &def, &first)) return nullptr;
    auto item = std::make_shared<OPCItem>(connection, ItemID, ClientHandle, connection->nextServerHandle++,
                                          def.canonicalDataType, def.accessRights, defaultRequestedDataType_,
                                          defaultIsActive_);
    item->setEuRange(def.euLow, def.euHigh);
    // A dead band of 0 here makes the first reading count as any change from the empty initial
    // copy.
    item->store(first.value, first.quality, first.timeStamp, 0);
    // Flagged so that the group's next update reports the new item even when the reading matches.
    item->pendingReport = true;
    items_.push_back(item);
    byHandle_.insert(item->ServerHandle(), item);
    // Duplicate item IDs are allowed; Item(QString) returns the earliest one still present.
    byID_[ItemID].push_back(item);
    if (OpcSubscription* s = group_->subscription()) {
        s->addItem(item->ServerHandle(), ItemID);
        // The item is registered on the subscription first; only an inactive one is then switched
        // off there.
        if (!item->IsActive()) s->setItemActive(item->ServerHandle(), false);
    }
    return item;
}

void OPCItems::prepareAdd(const QStringList& ItemIDs) {
    // An empty list sends no request.
    if (!group_->connected() || ItemIDs.isEmpty()) return;
    group_->connection()->backend->prepareItems(ItemIDs);
}

std::shared_ptr<OPCItem> OPCItems::Item(const QString& ItemID) const {
    const auto it = byID_.constFind(ItemID);
    if (it == byID_.cend() || it->empty()) OpcErrors::raise(OpcErrors::E_FAIL);
    return it->front();
}

std::shared_ptr<OPCItem> OPCItems::Item(qint32 index) const {
    if (index < 1 || index > Count()) OpcErrors::raise(OpcErrors::E_INVALIDARG);
    return items_.at(static_cast<size_t>(index - 1));
}

std::shared_ptr<OPCItem> OPCItems::GetOPCItem(qint32 serverHandle) const {
    return byHandle_.value(serverHandle);
}

void OPCItems::SetActive(qint32 NumItems, const OneBasedArray<qint32>& ServerHandles, bool ActiveState,
                         OneBasedArray<qint32>& Errors) {
    if (!group_->connected()) OpcErrors::raise(OpcErrors::CO_E_OBJNOTCONNECTED);
    // Errors is replaced by NumItems zeros. ServerHandles is read from 1 to NumItems, so a shorter
    // array throws SubscriptOutOfRange, with earlier items already changed.
    Errors = OneBasedArray<qint32>(NumItems);
    for (qint32 i = 1; i <= NumItems; ++i) {
        auto item = GetOPCItem(ServerHandles[i]);
        if (!item) {
            Errors[i] = OpcErrors::OPC_E_INVALIDHANDLE;
            continue;
        }
        // Only an inactive-to-active change flags the item for its next report.
        const bool turnsActive = ActiveState && !item->IsActive();
        if (turnsActive) item->pendingReport = true;
        item->setActive(ActiveState);
        if (OpcSubscription* s = group_->subscription()) s->setItemActive(item->ServerHandle(), ActiveState);
        Errors[i] = 0;
    }
}

void OPCItems::Remove(qint32 NumItems, const OneBasedArray<qint32>& ServerHandles, OneBasedArray<qint32>& Errors) {
    if (!group_->connected()) OpcErrors::raise(OpcErrors::CO_E_OBJNOTCONNECTED);
    Errors = OneBasedArray<qint32>(NumItems);
    for (qint32 i = 1; i <= NumItems; ++i) {
        const qint32 handle = ServerHandles[i];
        // Searched linearly because erasing from items_ needs an iterator; byHandle_ only yields
        // the pointer.
        auto it = std::find_if(items_.begin(), items_.end(), [handle](const auto& p) { return p->ServerHandle() == handle; });
        if (it == items_.end()) {
            Errors[i] = OpcErrors::OPC_E_INVALIDHANDLE;
            continue;
        }
        (*it)->markRemoved();
        byHandle_.remove(handle);
        const auto same = byID_.find((*it)->ItemID());
        if (same != byID_.end()) {
            std::erase(*same, *it);
            // An ID left with no items loses its key, so Item(QString) throws E_FAIL for it.
            if (same->empty()) byID_.erase(same);
        }
        if (OpcSubscription* s = group_->subscription()) s->removeItem(handle);
        items_.erase(it);
        Errors[i] = 0;
    }
}

void OPCItems::releaseAll() {
    // Nothing goes to the subscription here; the group has already reset it when detach calls
    // this.
    for (const auto& i : items_) i->markRemoved();
    items_.clear();
    byHandle_.clear();
    byID_.clear();
}
