/*
 * Keeps the groups of one server in order of addition, with unique names (compared
 * case-sensitively). Add builds each group on the server's current Connection at the default rate.
 * Callers get shared pointers, so a group outlives its removal. Remove and releaseAll take groups
 * out of the list before detaching them.
 */
#include "OPCGroups.h"

#include "OPCGroup.h"
#include "OPCServer.h"
#include "OpcConnection_p.h"
#include "OpcErrors.h"

std::shared_ptr<OPCGroup> OPCGroups::Add(const QString& Name) {
    if (!server_->isConnected()) OpcErrors::raise(OpcErrors::CO_E_OBJNOTCONNECTED);
    for (const auto& g : groups_)
        if (g->Name() == Name) OpcErrors::raise(OpcErrors::OPC_E_DUPLICATENAME);
    auto g = std::make_shared<OPCGroup>(server_->connection(), Name, defaultUpdateRate_);
    groups_.push_back(g);
    return g;
}

std::shared_ptr<OPCGroup> OPCGroups::Item(const QString& Name) const {
    for (const auto& g : groups_)
        if (g->Name() == Name) return g;
    // raise is noreturn, so no value needs to follow.
    OpcErrors::raise(OpcErrors::E_FAIL);
}

std::shared_ptr<OPCGroup> OPCGroups::Item(qint32 index) const {
    if (index < 1 || index > Count()) OpcErrors::raise(OpcErrors::E_INVALIDARG);
    return groups_.at(static_cast<size_t>(index - 1));
}

void OPCGroups::Remove(const QString& Name) {
    if (!server_->isConnected()) OpcErrors::raise(OpcErrors::CO_E_OBJNOTCONNECTED);
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
        if ((*it)->Name() == Name) {
            // The copy keeps the group alive once erase drops the list's reference. erase also
            // invalidates it, hence the return right after.
            std::shared_ptr<OPCGroup> g = *it;
            groups_.erase(it);
            g->detach();
            return;
        }
    }
    OpcErrors::raise(OpcErrors::E_FAIL);
}

void OPCGroups::releaseAll() {
    std::vector<std::shared_ptr<OPCGroup>> gone;
    // The swap empties the list first, so Count is already 0 while each group detaches.
    gone.swap(groups_);
    for (const auto& g : gone) g->detach();
}
