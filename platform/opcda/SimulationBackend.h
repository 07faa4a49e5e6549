#pragma once
// One connection to the built-in simulation server. Its subscriptions poll the simulated plant on
// the process timer service at their update rate and push every active item's reading; the group
// keeps what changed.

#include <memory>

#include "OpcServerBackend.h"

class SimulationServer;

class SimulationBackend final : public OpcServerBackend {
    Q_OBJECT
public:
    static constexpr qint32 FastestRate = 100;

    explicit SimulationBackend(std::shared_ptr<SimulationServer> server);
    ~SimulationBackend() override;

    QString vendorInfo() const override;
    qint16 majorVersion() const override;
    qint16 minorVersion() const override;
    qint16 buildNumber() const override;
    QDateTime startTime() const override;
    qint32 serverState() const override;
    qint32 bandwidth() const override;

    bool findItem(const QString& itemID, OpcItemDefinition* definition) override;
    OpcReading read(const QString& itemID) override;
    qint32 write(const QString& itemID, const OpcVariant& value) override;

    qint32 organization() override;
    QStringList branches(const QStringList& position) override;
    QStringList leaves(const QStringList& position) override;
    QString itemIDOf(const QStringList& position, const QString& name) override;

    std::unique_ptr<OpcSubscription> subscribe(OpcSubscriptionSink* sink, qint32 updateRate) override;

private:
    std::shared_ptr<SimulationServer> server_;
};
