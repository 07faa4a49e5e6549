/*
 * Keeps one OpcClientState for the process, created on first use. resetOpcClientState replaces it
 * but keeps the registered tree, and MostraModale routes modal dialogs through the state's hook.
 */
#include "OpcClientState.h"

#include <QDialog>

#include <memory>

#include "OpcServerRegistry.h"

namespace {
std::unique_ptr<OpcClientState>& slot() {
    static std::unique_ptr<OpcClientState> state;
    return state;
}
}  // namespace

OpcClientState& opcClientState() {
    if (!slot()) slot() = std::make_unique<OpcClientState>();
    return *slot();
}

void resetOpcClientState() {
    KtvConnessioni* tree = slot() ? slot()->tvConnessioni : nullptr;
    // Assigning the new state destroys the old one, and its oServerOPC with it, before the server
    // registry is reset.
    slot() = std::make_unique<OpcClientState>();
    slot()->tvConnessioni = tree;  // the tree object outlives a reset; it deregisters itself
    resetOpcServerRegistry();
}

void MostraModale(QDialog& dialog) {
    if (opcClientState().mostraModale)
        opcClientState().mostraModale(dialog);
    else
        dialog.exec();
}
