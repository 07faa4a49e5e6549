#pragma once
// An OPC server object of the Automation model: created unconnected, connected to one server by
// its name and computer, disconnected again. Each Connect gets its own backend from the registry
// (see OpcServerRegistry for the names it knows); a server it cannot reach fails the Connect with
// E_FAIL (-2147467259) or the server's own code. ServerName and ServerNode report the name and
// computer given to Connect. A connection that is lost raises ServerShutDown.

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <memory>

#include "OPCGroups.h"

class OPCBrowser;
class OpcServerBackend;
namespace opcda_detail {
struct Connection;
}

class OPCServer : public QObject {
    Q_OBJECT
public:
    OPCServer();
    ~OPCServer() override;

    // Throws AppError: E_FAIL for an unknown ProgID or another computer, the server's own code
    // when it refuses, E_FAIL when already connected.
    void Connect(const QString& ProgID, const QString& Node = QString());
    // Removes every group and forgets the server; nothing happens when not connected.
    void Disconnect();
    bool isConnected() const;

    // Empty while not connected.
    QString ServerName() const;
    QString ServerNode() const;

    // 1 running .. 6 disconnected; 6 while not connected.
    qint32 ServerState() const;
    // The following throw CO_E_OBJNOTCONNECTED while not connected.
    QDateTime StartTime() const;
    QDateTime CurrentTime() const;
    QDateTime LastUpdateTime() const;  // last data-change sent to this client (StartTime before)
    qint16 MajorVersion() const;
    qint16 MinorVersion() const;
    qint16 BuildNumber() const;
    QString VendorInfo() const;
    qint32 Bandwidth() const;
    std::unique_ptr<OPCBrowser> CreateBrowser() const;

    ::OPCGroups& OPCGroups() { return groups_; }
    const ::OPCGroups& OPCGroups() const { return groups_; }

    // Names of the servers on a computer (empty: this one). Works unconnected.
    // Throws RPC_S_SERVER_UNAVAILABLE for a computer whose servers cannot be listed.
    QStringList GetOPCServers(const QString& Node = QString()) const;
    QString GetErrorString(qint32 ErrorCode) const;

    // --- used by the groups ---
    std::shared_ptr<opcda_detail::Connection> connection() const { return connection_; }

signals:
    void ServerShutDown(const QString& Reason);
    // Not of the Automation model: what the backend reports about one item for the error list.
    void itemFailure(const QString& ItemID, qint32 Code, const QString& Description);

private:
    const opcda_detail::Connection& requireConnection() const;

    std::shared_ptr<opcda_detail::Connection> connection_;
    ::OPCGroups groups_{this};
};
