#pragma once
// The OPC servers this process can reach: what Connect and GetOPCServers look in. Only servers on
// this computer are reachable (computer name empty, "localhost" or this host's name). The registry
// starts with the built-in simulation server.

#include <QStringList>
#include <map>
#include <memory>

class OpcServerBackend;
class SimulationServer;

class OpcServerRegistry {
public:
    OpcServerRegistry();
    ~OpcServerRegistry();

    void registerServer(std::shared_ptr<OpcServerBackend> server);
    std::shared_ptr<OpcServerBackend> find(const QString& progID) const;
    // ProgIDs of the registered servers, in registration order.
    QStringList progIDs() const;

    // The built-in simulation server (ProgID SimulationServer::ProgID).
    SimulationServer& simulation() const;

    // True for a computer name that means this computer.
    static bool isThisComputer(const QString& node);

private:
    std::vector<std::shared_ptr<OpcServerBackend>> servers_;
    std::shared_ptr<SimulationServer> simulation_;
};

// The registry of the process, created on first use.
OpcServerRegistry& opcServerRegistry();
// Replaces it with a fresh one (a new simulation server, started now). Objects connected to the
// old one keep their server until they disconnect.
void resetOpcServerRegistry();
