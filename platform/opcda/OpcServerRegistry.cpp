#include "OpcServerRegistry.h"

#include <QSysInfo>

#include "OpcErrors.h"
#include "SimulationBackend.h"
#include "SimulationServer.h"

OpcServerRegistry::OpcServerRegistry() : simulation_(std::make_shared<SimulationServer>()) {}

OpcServerRegistry::~OpcServerRegistry() = default;

std::shared_ptr<OpcServerBackend> OpcServerRegistry::open(const QString& serverName, const QString& node) {
    // ProgIDs are matched without regard to case, as the system's class registry does. The
    // simulation server lives only on this computer.
    if (serverName.compare(SimulationServer::ProgID, Qt::CaseInsensitive) == 0) {
        if (!isThisComputer(node)) OpcErrors::raise(OpcErrors::E_FAIL);
        if (const qint32 code = simulation_->acceptConnect()) OpcErrors::raise(code);
        return std::make_shared<SimulationBackend>(simulation_);
    }
    OpcErrors::raise(OpcErrors::E_FAIL);
}

QStringList OpcServerRegistry::serverNames(const QString& node) {
    if (!isThisComputer(node)) OpcErrors::raise(OpcErrors::RPC_S_SERVER_UNAVAILABLE);
    return {SimulationServer::ProgID};
}

SimulationServer& OpcServerRegistry::simulation() const { return *simulation_; }

bool OpcServerRegistry::isThisComputer(const QString& node) {
    const QString n = node.trimmed();
    if (n.isEmpty() || n.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || n == QStringLiteral("127.0.0.1"))
        return true;
    const QString host = QSysInfo::machineHostName();
    return n.compare(host, Qt::CaseInsensitive) == 0 || n.compare(host.section(u'.', 0, 0), Qt::CaseInsensitive) == 0;
}

namespace {
std::unique_ptr<OpcServerRegistry>& slot() {
    static std::unique_ptr<OpcServerRegistry> registry;
    return registry;
}
}  // namespace

OpcServerRegistry& opcServerRegistry() {
    if (!slot()) slot() = std::make_unique<OpcServerRegistry>();
    return *slot();
}

void resetOpcServerRegistry() { slot() = std::make_unique<OpcServerRegistry>(); }
