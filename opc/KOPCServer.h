#pragma once
// One server connection: its OPCServer object (S, created unconnected and never replaced), its
// groups and the key of its tree node. The server's shutdown notice and its reports about items go
// to the connection tree.

#include <QObject>
#include <memory>

#include "KOPCGroups.h"
#include "OPCServer.h"

class KOPCServer : public QObject {
    Q_OBJECT
public:
    KOPCServer();
    ~KOPCServer() override;

    std::shared_ptr<KOPCGroups> KGroups() const { return groups_; }
    void setKGroups(std::shared_ptr<KOPCGroups> groups) { groups_ = std::move(groups); }
    std::shared_ptr<OPCServer> S() const { return s_; }
    void setS(std::shared_ptr<OPCServer> server);

    QString Key() const { return key_; }
    // Write-once: later sets are ignored.
    void setKey(const QString& key);

private:
    void onServerShutDown(const QString& Reason);
    void onItemFailure(const QString& ItemID, qint32 Code, const QString& Description);

    std::shared_ptr<KOPCGroups> groups_;
    std::shared_ptr<OPCServer> s_;
    QString key_;
    bool keySet_ = false;
    QMetaObject::Connection relay_;
    QMetaObject::Connection failureRelay_;
};
