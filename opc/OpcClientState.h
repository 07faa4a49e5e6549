#pragma once
// The OPC client's process-wide state, in one place. Tests start from a fresh one with
// resetOpcClientState(), which also gives the process a fresh OPC server registry.

#include <QString>
#include <functional>

#include "KOPCServers.h"

class KtvConnessioni;
class QDialog;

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
    // How the OPC client's dialogs are shown modally: exec() unless a test puts its own here.
    std::function<void(QDialog&)> mostraModale;
};

// Shows a dialog of the OPC client modally (through OpcClientState::mostraModale when set).
void MostraModale(QDialog& dialog);

OpcClientState& opcClientState();
void resetOpcClientState();

inline KOPCServers& oServerOPC() { return opcClientState().oServerOPC; }
