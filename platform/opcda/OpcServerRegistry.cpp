#include "OpcServerRegistry.h"

#include <QSysInfo>

#include "AppError.h"
#include "OpcErrors.h"
#include "SimulationBackend.h"
#include "SimulationServer.h"
#include "UaBackend.h"
#include "UaOpening.h"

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
    for (auto it = prepared_.begin(); it != prepared_.end(); ++it) {
        if (it->serverName != serverName || it->node != node) continue;
        it->opening->wait();
        if (!it->opening->succeeded()) {
            // A server that cannot be reached now (after a power cut the plant's computer often
            // comes back before its servers) is taken as a lost connection: its groups and items
            // are kept, not connected, and it is connected once it answers. A refusal that waiting
            // cannot mend fails, and every later open of it the same way at once.
            if (it->opening->retryable())
                return UaBackend::unreached(serverName, node, discoveryPort_, callTimeout_, it->opening->errorText());
            throw AppError(it->opening->errorCode(), it->opening->errorText());
        }
        const std::shared_ptr<UaOpening> opening = it->opening;
        prepared_.erase(it);
        return UaBackend::fromOpening(*opening, callTimeout_);
    }
    return UaBackend::open(serverName, node, discoveryPort_, callTimeout_);
}

void OpcServerRegistry::prepare(const QString& serverName, const QString& node) {
    if (serverName.compare(SimulationServer::ProgID, Qt::CaseInsensitive) == 0) return;
    prepared_.push_back({serverName, node, UaOpening::start(serverName, node, discoveryPort_, callTimeout_)});
}

void OpcServerRegistry::dropPrepared() { prepared_.clear(); }

QStringList OpcServerRegistry::serverNames(const QString& node) {
    QStringList names;
    const bool here = isThisComputer(node);
    if (here) names << SimulationServer::ProgID;
    QString error;
    bool reached = false;
    if (!UaBackend::listServers(node, discoveryPort_, callTimeout_, &names, &error, &reached)) {
        // No discovery server on this computer leaves the simulation server; elsewhere the
        // computer's servers cannot be listed.
        if (here && !reached) return names;
        throw AppError(OpcErrors::RPC_S_SERVER_UNAVAILABLE, error);
    }
    return names;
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
