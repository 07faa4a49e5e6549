/*
 * Owns the Connection that a server's groups and items share. Connect fills it from a registry
 * backend and forwards the backend's shutdown and item-failure signals. Disconnect undoes this:
 * signals first, then groups, then the backend. The backend's reset on the shared object is what
 * tells groups and items held elsewhere that the server is gone. Most accessors go through
 * requireConnection and throw while unconnected; the destructor disconnects.
 */
#include "OPCServer.h"

#include "AppError.h"
#include "OPCBrowser.h"
#include "OpcConnection_p.h"
#include "OpcErrors.h"
#include "OpcServerRegistry.h"

using opcda_detail::Connection;

OPCServer::OPCServer() = default;

OPCServer::~OPCServer() { Disconnect(); }

void OPCServer::Connect(const QString& ProgID, const QString& Node) {
    // A second Connect without Disconnect fails rather than replacing the connection.
    if (isConnected()) OpcErrors::raise(OpcErrors::E_FAIL);
    std::shared_ptr<OpcServerBackend> backend = opcServerRegistry().open(ProgID, Node);
    auto c = std::make_shared<Connection>();
    c->backend = backend;
    c->progID = ProgID;
    c->node = Node;
    // Until a group raises its first DataChange, LastUpdateTime reports the server's start time.
    c->lastUpdate = backend->startTime();
    connection_ = std::move(c);
    // Signal-to-signal connections: the backend's notices reach clients as this object's signals.
    connect(backend.get(), &OpcServerBackend::shutdownNotice, this, &OPCServer::ServerShutDown);
    connect(backend.get(), &OpcServerBackend::itemFailure, this, &OPCServer::itemFailure);
}

void OPCServer::Disconnect() {
    if (!connection_) return;
    // Cut first, so a notice the backend emits while closing is not forwarded.
    if (connection_->backend) disconnect(connection_->backend.get(), nullptr, this, nullptr);
    // Groups detach, dropping their subscriptions, while the backend is still open.
    groups_.releaseAll();
    if (connection_->backend) connection_->backend->close();
    // Reset on the shared Connection, not only locally, so items held elsewhere see no backend and
    // refuse Write.
    connection_->backend.reset();
    connection_.reset();
}

bool OPCServer::isConnected() const { return connection_ && connection_->backend; }

QString OPCServer::ServerName() const { return isConnected() ? connection_->progID : QString(); }

QString OPCServer::ServerNode() const { return isConnected() ? connection_->node : QString(); }

const Connection& OPCServer::requireConnection() const {
    if (!isConnected()) OpcErrors::raise(OpcErrors::CO_E_OBJNOTCONNECTED);
    return *connection_;
}

// 6 is returned while unconnected, with no throw.
qint32 OPCServer::ServerState() const { return isConnected() ? connection_->backend->serverState() : 6; }
QDateTime OPCServer::StartTime() const { return requireConnection().backend->startTime(); }
QDateTime OPCServer::CurrentTime() const {
    return requireConnection().backend->currentTime();
}
QDateTime OPCServer::LastUpdateTime() const { return requireConnection().lastUpdate; }
qint16 OPCServer::MajorVersion() const { return requireConnection().backend->majorVersion(); }
qint16 OPCServer::MinorVersion() const { return requireConnection().backend->minorVersion(); }
qint16 OPCServer::BuildNumber() const { return requireConnection().backend->buildNumber(); }
QString OPCServer::VendorInfo() const { return requireConnection().backend->vendorInfo(); }
qint32 OPCServer::Bandwidth() const { return requireConnection().backend->bandwidth(); }

// The browser keeps its own pointer to the backend.
std::unique_ptr<OPCBrowser> OPCServer::CreateBrowser() const {
    return std::make_unique<OPCBrowser>(requireConnection().backend);
}

// Needs no connection; the registry answers directly.
QStringList OPCServer::GetOPCServers(const QString& Node) const {
    return opcServerRegistry().serverNames(Node);
}

QString OPCServer::GetErrorString(qint32 ErrorCode) const { return OpcErrors::errorText(ErrorCode); }
