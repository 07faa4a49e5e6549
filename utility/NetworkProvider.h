#pragma once
// Where NetResource reads the network from. A provider lists the entries below one resource record
// (an empty record is the top of the network): the disk pass (kind Disk: providers, domains,
// computers, disk shares) and the printer pass (kind Print: shared printers, display type 3).
// The process has one default provider, replaceable (tests install a fake network); the program's
// own lists computers announced through DNS-SD (Avahi).

#include <QList>
#include <QString>
#include <memory>

#include "KvUtility.h"

// The fields of one network entry.
struct NetResourceRecord {
    quint32 scope = 0;
    quint32 type = 0;
    quint32 displayType = 0;
    quint32 usage = 0;
    QString localName;
    QString remoteName;
    QString comment;
    QString provider;
};

class KVUTIL_EXPORT NetworkProvider {
public:
    enum Kind { Disk = 1, Print = 2 };
    virtual ~NetworkProvider();
    // False when the listing cannot be opened (network unreachable): nothing is listed.
    virtual bool enumerate(const NetResourceRecord& parent, Kind kind, QList<NetResourceRecord>* entries) = 0;
};

// The provider new roots use. Until one is installed: DNS-SD through Avahi when the program was
// built with it, otherwise a network that never answers.
KVUTIL_EXPORT std::shared_ptr<NetworkProvider> defaultNetworkProvider();
// Replaces the default; returns the one it replaces.
KVUTIL_EXPORT std::shared_ptr<NetworkProvider> installNetworkProvider(std::shared_ptr<NetworkProvider> provider);
