#pragma once
// All server connections of the process (the one instance is oServerOPC(), see OpcClientState.h),
// keyed like the server nodes ("S" and a number), in order of addition. Also how the acquisition
// engine finds a server by name: an item path "server\group\item" resolves as
//     oServerOPC().NomeToOPCServer(server)->OPCGroups().Item(group)->OPCItems().Item(item)
// where an unknown group or item throws AppError -2147467259 (E_FAIL).

#include <QString>
#include <memory>
#include <vector>

class KOPCServer;
class OPCServer;

class KOPCServers {
public:
    // Parameters a new group gets (dead band %, time bias min, update rate ms).
    float DefaultGroupDeadband = 0;
    qint32 DefaultGroupTimeBias = 0;
    qint32 DefaultGroupUpdateRate = 0;

    // The OPCServer of the first connection whose server reports exactly this ServerName; null
    // when none does.
    std::shared_ptr<OPCServer> NomeToOPCServer(const QString& Nome) const;

    // A new connection under the key of its tree node. A failure shows the standard error box
    // of "Add" and gives null.
    std::shared_ptr<KOPCServer> Add(const QString& nodeKey);
    // By 1-based position or key; a missing entry is ignored (Remove) or gives null (Item).
    void Remove(qint32 index);
    void Remove(const QString& key);
    std::shared_ptr<KOPCServer> Item(qint32 index) const;
    std::shared_ptr<KOPCServer> Item(const QString& key) const;
    qint32 Count() const { return static_cast<qint32>(entries_.size()); }
    void Clear();

    struct Entry {
        QString key;
        std::shared_ptr<KOPCServer> server;
    };
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    qsizetype find(const QString& key) const;
    std::vector<Entry> entries_;
};
