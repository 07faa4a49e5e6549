/*
 * Holds one server connection and relays its OPCServer's shutdown notice and item failure reports
 * to the connection tree registered in opcClientState. The constructor gives every connection its
 * own empty group collection and a new OPCServer. setS moves both relay connections to whichever
 * server object it receives.
 */
#include "KOPCServer.h"

#include "AppError.h"
#include "KtvConnessioni.h"
#include "MessageService.h"
#include "OpcClientState.h"

KOPCServer::KOPCServer() : groups_(std::make_shared<KOPCGroups>()) { setS(std::make_shared<OPCServer>()); }

KOPCServer::~KOPCServer() = default;

void KOPCServer::setS(std::shared_ptr<OPCServer> server) {
    // Both old relays are cut before the pointer changes, so notices from a replaced server stop
    // arriving here.
    if (relay_) disconnect(relay_);
    if (failureRelay_) disconnect(failureRelay_);
    s_ = std::move(server);
    if (s_) {
        relay_ = connect(s_.get(), &OPCServer::ServerShutDown, this, &KOPCServer::onServerShutDown);
        failureRelay_ = connect(s_.get(), &OPCServer::itemFailure, this, &KOPCServer::onItemFailure);
    }
}

void KOPCServer::setKey(const QString& key) {
    // Once any key has been set, later calls are ignored, even with a different key.
    if (keySet_) return;
    key_ = key;
    keySet_ = true;
}

void KOPCServer::onServerShutDown(const QString& Reason) {
    // The notice comes from the event loop: a failure ends here, in the standard error box.
    try {
        if (KtvConnessioni* tree = opcClientState().tvConnessioni) tree->ServerShutDown(Reason, key_);
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("ServerShutDown"), e);
    }
}

// Without a registered tree the report is dropped; unlike the shutdown notice, nothing here
// catches a failure.
void KOPCServer::onItemFailure(const QString& ItemID, qint32 Code, const QString& Description) {
    if (KtvConnessioni* tree = opcClientState().tvConnessioni)
        tree->AggiungiErrore(ItemID, Code, Description);
}
