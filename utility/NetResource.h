#pragma once
// The local network as a tree: a NetResource created by a client is the root of the network; its
// Children are listed on first access from the network provider (see NetworkProvider.h) and kept:
// a second access lists nothing again. A listing that cannot be opened leaves the children empty
// and is tried again on the next access. Disk resources come first, shared printers after them.

#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "KvUtility.h"
#include "NetworkProvider.h"

class NetResources;

class KVUTIL_EXPORT NetResource {
public:
    // A root on the process's default provider, or on the given one.
    NetResource();
    explicit NetResource(std::shared_ptr<NetworkProvider> provider);
    ~NetResource();
    NetResource(const NetResource&) = delete;
    NetResource& operator=(const NetResource&) = delete;

    // Lists the children on first access. Two children with the same remote name fail (AppError 457).
    NetResources& Children();
    QString Comment() const { return record_.comment; }
    QString LocalName() const { return record_.localName; }
    QString Provider() const { return record_.provider; }
    QString RemoteName() const { return record_.remoteName; }
    // 255 (Printer) for a shared printer, otherwise the entry's display type.
    NetResourceTypes ResourceType() const;
    // "Generic" .. "NDSContainer", "Printer"; empty for a display type outside the table.
    QString ResourceTypeName() const;
    // The remote name after its last "\" (the whole name when it has none).
    QString ShortName() const;

    bool isRoot() const { return root_; }
    bool listed() const { return listed_; }

private:
    friend class NetResources;
    NetResource(std::shared_ptr<NetworkProvider> provider, NetResourceRecord record, bool printer);

    std::shared_ptr<NetworkProvider> provider_;
    NetResourceRecord record_;
    bool root_ = true;
    bool printer_ = false;
    bool listed_ = false;
    std::unique_ptr<NetResources> children_;
};

// A keyed collection of resources (key: the remote name), in insertion order.
class KVUTIL_EXPORT NetResources {
public:
    NetResources();
    ~NetResources();
    // By 1-based position or by remote name; null when there is none.
    NetResource* Item(qint32 index) const;
    NetResource* Item(const QString& key) const;
    qint32 Count() const { return qint32(items_.size()); }
    // A position or key that is not there fails (AppError 5).
    void Remove(qint32 index);
    void Remove(const QString& key);
    // The entries in insertion order (for each).
    QList<NetResource*> NewEnum() const;

private:
    friend class NetResource;
    void add(std::unique_ptr<NetResource> resource);
    std::vector<std::unique_ptr<NetResource>> items_;
};
