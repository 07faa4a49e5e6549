#pragma once
// The OPC servers this process can reach: what Connect and GetOPCServers look in. The built-in
// simulation server answers on this computer (computer name empty, "localhost" or this host's
// name) under SimulationServer::ProgID; every other server is an OPC UA server, named by its
// endpoint URL ("opc.tcp://host:port/path") or by its application name on the computer's
// discovery server (opc.tcp, port 4840).

#include <QStringList>
#include <memory>
#include <vector>

class OpcServerBackend;
class SimulationServer;
class UaOpening;

class OpcServerRegistry {
public:
    OpcServerRegistry();
    ~OpcServerRegistry();

    // A new backend for one connection. Throws AppError with the code Connect fails with.
    std::shared_ptr<OpcServerBackend> open(const QString& serverName, const QString& node);
    // Starts connecting to a remote server in the background. A later open() of the same name and
    // computer takes that connection instead of connecting anew: the servers of a connection file
    // are connected side by side, each within one call timeout. A server that could not be reached
    // gives a backend that connects by itself once the server answers (its items meanwhile not
    // connected); one that refused for a reason waiting cannot mend fails open(). dropPrepared()
    // forgets what is left (connections nobody took are closed).
    void prepare(const QString& serverName, const QString& node);
    void dropPrepared();

    // Names of the servers on a computer (empty: this one), as open() takes them. Throws
    // RPC_S_SERVER_UNAVAILABLE when another computer has no discovery server that answers.
    QStringList serverNames(const QString& node);

    // The built-in simulation server (ProgID SimulationServer::ProgID).
    SimulationServer& simulation() const;

    // Port of the discovery servers asked (4840; tests use a peer's port).
    quint16 discoveryPort() const { return discoveryPort_; }
    void setDiscoveryPort(quint16 port) { discoveryPort_ = port; }
    // Longest wait for one answer of a remote server, in milliseconds.
    int callTimeout() const { return callTimeout_; }
    void setCallTimeout(int ms) { callTimeout_ = ms; }

    // True for a computer name that means this computer.
    static bool isThisComputer(const QString& node);

private:
    struct Prepared {
        QString serverName;
        QString node;
        std::shared_ptr<UaOpening> opening;
    };
    std::shared_ptr<SimulationServer> simulation_;
    std::vector<Prepared> prepared_;
    quint16 discoveryPort_ = 4840;
    int callTimeout_ = 5000;
};

// The registry of the process, created on first use.
OpcServerRegistry& opcServerRegistry();
// Replaces it with a fresh one (a new simulation server, started now). Objects connected to the
// old one keep their server until they disconnect.
void resetOpcServerRegistry();
