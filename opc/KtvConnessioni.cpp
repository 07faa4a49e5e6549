#include "KtvConnessioni.h"

#include "OpcClientState.h"

KtvConnessioni::KtvConnessioni(QObject* parent) : QObject(parent) { opcClientState().tvConnessioni = this; }

KtvConnessioni::~KtvConnessioni() {
    if (opcClientState().tvConnessioni == this) opcClientState().tvConnessioni = nullptr;
}

void KtvConnessioni::ServerShutDown(const QString&, const QString&) {}

void KtvConnessioni::AggiornaItem(qint32, qint32, const OneBasedArray<qint32>&, const OneBasedArray<OpcVariant>&,
                                  const OneBasedArray<qint32>&, const OneBasedArray<QDateTime>&) {}
