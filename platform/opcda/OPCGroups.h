#pragma once
// The groups of one connected OPC server, by name.

#include <QString>
#include <memory>
#include <vector>

class OPCGroup;
class OPCServer;

class OPCGroups {
public:
    explicit OPCGroups(OPCServer* server) : server_(server) {}

    // The update rate (ms) a new group is made with; 1000 unless set.
    qint32 DefaultGroupUpdateRate() const { return defaultUpdateRate_; }
    void setDefaultGroupUpdateRate(qint32 ms) { defaultUpdateRate_ = ms; }

    // Creates a group on the server (active, subscribed, at DefaultGroupUpdateRate). Throws
    // CO_E_OBJNOTCONNECTED when the server is not connected, OPC_E_DUPLICATENAME for a name already
    // in use.
    std::shared_ptr<OPCGroup> Add(const QString& Name);
    // The group with this name; throws E_FAIL (-2147467259) when there is none.
    std::shared_ptr<OPCGroup> Item(const QString& Name) const;
    // The group at a 1-based position; throws E_INVALIDARG outside 1..Count().
    std::shared_ptr<OPCGroup> Item(qint32 index) const;
    // Removes the group with this name from the server; throws E_FAIL when there is none.
    void Remove(const QString& Name);
    qint32 Count() const { return static_cast<qint32>(groups_.size()); }

    // Server disconnected: every group leaves the server.
    void releaseAll();

private:
    OPCServer* server_;
    qint32 defaultUpdateRate_ = 1000;
    std::vector<std::shared_ptr<OPCGroup>> groups_;
};
