#pragma once
// How many operations an OPC UA server takes in one call. A server publishes its limits under
// Server/ServerCapabilities/OperationLimits (0, or no such variable: no limit), and they are read at
// every new session, since a restarted server may have others. A server that publishes none may
// still refuse a request as too large (BadTooManyOperations): the request is asked again in halves,
// and the size that worked holds for the rest of the session. The client's own caps keep requests
// to a server without limits to a sensible size.
//
// Every request that carries a list of operations is cut to these limits (UaBackend::runEnd and
// sendInRuns), so that no request type has a size of its own to forget them with.

#include <QVector>
#include <QtGlobal>
#include <array>

#include "UaBinary.h"

// The kinds of operation a server counts against one limit each.
enum class UaOperation {
    Read,            // one attribute of one node
    Browse,          // one node to browse
    Write,           // one attribute of one node
    MethodCall,      // one method
    MonitoredItems,  // one monitored item to create, modify, delete or set the mode of
};

class UaOperationLimits {
public:
    static constexpr int Kinds = 5;

    // The OperationLimits variables, one per kind, in the order of UaOperation.
    static QVector<ua::NodeId> nodes();
    // Takes their values as a Read of nodes() returned them; a value that is missing, bad or no
    // number is no limit.
    void take(const QVector<ua::DataValue>& values);

    // The most operations of this kind one request may carry: the server's limit, what it was seen
    // to take, and the client's own cap, whichever is least.
    qsizetype most(UaOperation op) const;
    // The limit the server publishes (0: none).
    quint32 published(UaOperation op) const { return published_[index(op)]; }
    // The server refused a request of `tried` operations of this kind as too many: from now on a
    // request carries at most half as many (at least one).
    void tooMany(UaOperation op, qsizetype tried);

private:
    static int index(UaOperation op) { return static_cast<int>(op); }
    std::array<quint32, Kinds> published_{};
    std::array<qsizetype, Kinds> learnt_{};  // 0: nothing refused yet
};

// True for a service result that refuses a request as carrying too many operations.
bool tooManyOperations(quint32 status);
