#include "OpcServerRegistry.h"

#include <QSysInfo>

#include "OpcServerBackend.h"
#include "SimulationServer.h"

OpcServerRegistry::OpcServerRegistry() : simulation_(std::make_shared<SimulationServer>()) {
    registerServer(simulation_);
}

OpcServerRegistry::~OpcServerRegistry() = default;

void OpcServerRegistry::registerServer(std::shared_ptr<OpcServerBackend> server) {
    servers_.push_back(std::move(server));
}

std::shared_ptr<OpcServerBackend> OpcServerRegistry::find(const QString& progID) const {
    // ProgIDs are matched without regard to case, as the system's class registry does.
    for (const auto& s : servers_)
        if (s->progID().compare(progID, Qt::CaseInsensitive) == 0) return s;
    return nullptr;
}

QStringList OpcServerRegistry::progIDs() const {
    QStringList r;
    for (const auto& s : servers_) r << s->progID();
    return r;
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
