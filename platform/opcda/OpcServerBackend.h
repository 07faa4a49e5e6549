#pragma once
// What an OPC server offers to the Automation objects that connect to it: identity and status,
// its address space, reads and writes. One backend serves every OPCServer object connected to it.
// Reads are taken at the process clock (timerService().localTime()).

#include <QDateTime>
#include <QObject>
#include <QStringList>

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

class OpcServerBackend : public QObject {
    Q_OBJECT
public:
    ~OpcServerBackend() override;

    virtual QString progID() const = 0;
    virtual QString vendorInfo() const = 0;
    virtual qint16 majorVersion() const = 0;
    virtual qint16 minorVersion() const = 0;
    virtual qint16 buildNumber() const = 0;
    virtual QDateTime startTime() const = 0;
    virtual qint32 serverState() const = 0;  // 1 running .. 6 disconnected
    virtual qint32 bandwidth() const = 0;    // percent, negative when unknown

    // Asked by every Connect: 0 to accept, or the code the Connect fails with.
    virtual qint32 acceptConnect() { return 0; }

    // Address space. itemID lookups are exact (case-sensitive).
    virtual bool findItem(const QString& itemID, OpcItemDefinition* definition) const = 0;
    // The reading at time `at` (the caller's clock reading, so that one update reads all its
    // items at one time).
    virtual OpcReading read(const QString& itemID, const QDateTime& at) = 0;
    OpcReading read(const QString& itemID);  // at the process clock
    // 0 when written, otherwise the failure code (bad rights, bad type, range).
    virtual qint32 write(const QString& itemID, const OpcVariant& value) = 0;

    // Browsing: 1 hierarchical, 2 flat. A position is the list of branch names from the root.
    virtual qint32 organization() const = 0;
    virtual QStringList branches(const QStringList& position) const = 0;
    virtual QStringList leaves(const QStringList& position) const = 0;
    // The item ID of a branch or leaf name at a position; empty when there is no such name.
    virtual QString itemIDOf(const QStringList& position, const QString& name) const = 0;

signals:
    // The server asks its clients to disconnect.
    void shutdownNotice(const QString& reason);
};
