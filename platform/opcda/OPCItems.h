#pragma once
// The items of one OPC group. Item handles given to SetActive and Remove are server handles;
// per-item results come back in 1-based Errors arrays (0 = done).

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "OneBasedArray.h"

class OPCItem;
class OPCGroup;

class OPCItems {
public:
    explicit OPCItems(OPCGroup* group) : group_(group) {}

    QString DefaultAccessPath() const { return defaultAccessPath_; }
    void setDefaultAccessPath(const QString& v) { defaultAccessPath_ = v; }
    bool DefaultIsActive() const { return defaultIsActive_; }
    void setDefaultIsActive(bool v) { defaultIsActive_ = v; }
    qint16 DefaultRequestedDataType() const { return defaultRequestedDataType_; }
    void setDefaultRequestedDataType(qint16 v) { defaultRequestedDataType_ = v; }

    // Adds an item with the default active state and requested type. Null when the server does
    // not know the item ID. Throws when the group or its server is no longer connected.
    std::shared_ptr<OPCItem> AddItem(const QString& ItemID, qint32 ClientHandle);
    // Not of the Automation model: AddItem of these item IDs comes next (a connection file being
    // loaded). A remote server is asked about all of them at once, so each AddItem then costs no
    // request of its own. Does nothing while the group is not connected.
    void prepareAdd(const QStringList& ItemIDs);

    // The first item with this item ID; throws E_FAIL (-2147467259) when there is none.
    std::shared_ptr<OPCItem> Item(const QString& ItemID) const;
    // The item at a 1-based position; throws E_INVALIDARG outside 1..Count().
    std::shared_ptr<OPCItem> Item(qint32 index) const;
    // The item with a server handle, or null.
    std::shared_ptr<OPCItem> GetOPCItem(qint32 serverHandle) const;
    qint32 Count() const { return static_cast<qint32>(items_.size()); }

    void SetActive(qint32 NumItems, const OneBasedArray<qint32>& ServerHandles, bool ActiveState,
                   OneBasedArray<qint32>& Errors);
    void Remove(qint32 NumItems, const OneBasedArray<qint32>& ServerHandles, OneBasedArray<qint32>& Errors);

    // The item with a server handle, or null (constant time, for the group's updates).
    OPCItem* findByServerHandle(qint32 serverHandle) const { return byHandle_.value(serverHandle).get(); }
    // Items in order of addition.
    const std::vector<std::shared_ptr<OPCItem>>& items() const { return items_; }
    // Marks every item removed and forgets them (group removed or server disconnected).
    void releaseAll();

private:
    OPCGroup* group_;
    QString defaultAccessPath_;
    bool defaultIsActive_ = true;
    qint16 defaultRequestedDataType_ = 0;
    std::vector<std::shared_ptr<OPCItem>> items_;
    // Kept in step with items_: by server handle, and by item ID (the items sharing an ID in
    // order of addition, so the first one is found in constant time).
    QHash<qint32, std::shared_ptr<OPCItem>> byHandle_;
    QHash<QString, std::vector<std::shared_ptr<OPCItem>>> byID_;
};
