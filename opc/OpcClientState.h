#pragma once
// The OPC client's process-wide state, in one place. Tests start from a fresh one with
// resetOpcClientState(), which also gives the process a fresh OPC server registry.

#include <QString>

#include "KOPCServers.h"

class KtvConnessioni;

struct OpcClientState {
    KOPCServers oServerOPC;
    // The last number handed out by NuovoHandle (never reset while the program runs).
    qint32 UltimoHandle = 0;
    // The connections changed since the last save or load of a connection file.
    bool ConnessioniModificate = false;
    // Save the connection file without asking.
    bool SalvataggioAutomatico = false;
    // The current connection file.
    QString FileCorrente;
    // The connection tree that receives the relayed OPC events (the configurator's tvConnessioni);
    // null while there is none.
    KtvConnessioni* tvConnessioni = nullptr;
};

OpcClientState& opcClientState();
void resetOpcClientState();

inline KOPCServers& oServerOPC() { return opcClientState().oServerOPC; }
