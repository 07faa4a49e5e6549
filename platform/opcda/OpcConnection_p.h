#pragma once
// Internal: what the objects of one connected OPCServer share. Cleared by Disconnect, so groups
// and items held elsewhere learn that their server is gone.

#include <QDateTime>
#include <memory>

#include "OpcServerBackend.h"

namespace opcda_detail {
struct Connection {
    std::shared_ptr<OpcServerBackend> backend;  // null once disconnected
    QString progID;
    QString node;
    QDateTime lastUpdate;
    qint32 nextServerHandle = 1;
    qint32 nextTransaction = 1;
};
}  // namespace opcda_detail
