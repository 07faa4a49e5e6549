#pragma once
// What one connection to an OPC server offers to the Automation objects: identity and status, the
// address space, reads and writes, and subscriptions that push changed values. A backend is made
// for each OPCServer::Connect (OpcServerRegistry::open) and lives as long as that connection.
//
// Calls the object model makes synchronously (status, browsing, item lookups, reads, writes) are
// synchronous here too; a backend that talks to another process bounds each wait and answers with
// a failure code when the server does not answer in time. Subscriptions never wait: changes are
// pushed to their sink on the thread that owns the backend (the user-interface thread). A backend
// whose connection is lost without the server's notice keeps its groups and makes the connection
// again by itself; meanwhile its items read bad.

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <memory>

#include "OpcVariant.h"

struct OpcItemDefinition {
    QString itemID;
    qint16 canonicalDataType = VarType::VT_EMPTY;
    qint32 accessRights = 1;  // 1 readable, 2 writable, 3 both
    // Engineering range, for the dead band of analog items; equal bounds mean none.
    double euLow = 0;
    double euHigh = 0;
};

struct OpcReading {
    OpcVariant value;
    qint32 quality = 0;
    QDateTime timeStamp;
};

// One reading pushed by a subscription, for the item the group registered under serverHandle.
struct OpcItemUpdate {
    qint32 serverHandle = 0;
    OpcReading reading;
};

// Receives what a subscription pushes. Implemented by OPCGroup.
class OpcSubscriptionSink {
public:
    // A batch of readings: changed items, or every item after refresh(). Never called from inside
    // a call the sink made on its subscription.
    virtual void itemsChanged(const QVector<OpcItemUpdate>& updates) = 0;
    // The definition of an item added before the server could tell it (its server was not reached).
    virtual void itemDefined(qint32 serverHandle, const OpcItemDefinition& definition) {
        Q_UNUSED(serverHandle);
        Q_UNUSED(definition);
    }

protected:
    ~OpcSubscriptionSink() = default;
};

// A group on the server: its items are sampled at the update rate and changes pushed to the sink
// while the subscription is active. Destroying it removes it from the server.
class OpcSubscription {
public:
    virtual ~OpcSubscription();
    // Returns the rate the server grants.
    virtual qint32 setUpdateRate(qint32 ms) = 0;
    // Inactive: nothing is pushed. Turning active again pushes every item's latest reading.
    virtual void setActive(bool on) = 0;
    virtual void addItem(qint32 serverHandle, const QString& itemID) = 0;
    virtual void removeItem(qint32 serverHandle) = 0;
    // An inactive item is not pushed; turning it active pushes its latest reading.
    virtual void setItemActive(qint32 serverHandle, bool on) = 0;
    // Pushes the latest reading of every active item now (used after a change of state and by
    // OPCGroup::update).
    virtual void refresh() = 0;
};

class OpcServerBackend : public QObject {
    Q_OBJECT
public:
    ~OpcServerBackend() override;

    virtual QString vendorInfo() const = 0;
    virtual qint16 majorVersion() const = 0;
    virtual qint16 minorVersion() const = 0;
    virtual qint16 buildNumber() const = 0;
    virtual QDateTime startTime() const = 0;
    virtual QDateTime currentTime() const;   // the process clock unless the server says otherwise
    virtual qint32 serverState() const = 0;  // 1 running .. 6 disconnected
    virtual qint32 bandwidth() const = 0;    // percent, negative when unknown

    // Address space. itemID lookups are exact (case-sensitive).
    virtual bool findItem(const QString& itemID, OpcItemDefinition* definition) = 0;
    // What AddItem needs: the definition and a first reading. The default asks findItem and read.
    virtual bool describeItem(const QString& itemID, OpcItemDefinition* definition, OpcReading* first);
    virtual OpcReading read(const QString& itemID) = 0;
    // 0 when written, otherwise the failure code (bad rights, bad type, range, not connected).
    virtual qint32 write(const QString& itemID, const OpcVariant& value) = 0;

    // Browsing: 1 hierarchical, 2 flat. A position is the list of branch names from the root.
    // A server that cannot be browsed (it fails or does not answer) throws AppError.
    virtual qint32 organization() = 0;
    virtual QStringList branches(const QStringList& position) = 0;
    virtual QStringList leaves(const QStringList& position) = 0;
    // The item ID of a branch or leaf name at a position; empty when there is no such name.
    virtual QString itemIDOf(const QStringList& position, const QString& name) = 0;
    // True when a position has a branch of this name.
    virtual bool hasBranch(const QStringList& position, const QString& name);

    // AddItem of these item IDs comes next: a backend that asks another process learns what it needs
    // of them now, in a few requests, so that each describeItem answers without one of its own.
    virtual void prepareItems(const QStringList& itemIDs) { Q_UNUSED(itemIDs); }

    // A group on the server, made at this update rate (milliseconds).
    virtual std::unique_ptr<OpcSubscription> subscribe(OpcSubscriptionSink* sink, qint32 updateRate) = 0;

    // Ends the connection (Disconnect). Subscriptions must be gone first.
    virtual void close() {}

signals:
    // The server asks its clients to disconnect, or the connection to it was lost.
    void shutdownNotice(const QString& reason);
    // Something the user should read about one item (a value too large to take, ...): its item ID,
    // a failure code and a text.
    void itemFailure(const QString& itemID, qint32 code, const QString& description);
};
