#pragma once
// What the benchmarks that open a whole configuration share: the plant folder made from the template
// database, the virtual clock, scripted messages and a fresh program state.

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "ScriptedMessageService.h"

class Connection;
class VirtualTimerService;
class frmMain;

namespace bench {

// The simulation server's item read by tag `i` (eight items in turn), as a tag's StrItemOPC.
QString itemOpc(int i);

// Makes `folder`/Configurazione.mdb from the template database, lets `fill` add its rows inside one
// transaction, writes the connection file Plant.Qcf (one server, one group of the eight items) and
// returns the path of `folder`/Plant.QVD.
QString makePlant(const QString& folder, const std::function<void(Connection&)>& fill);

// The virtual clock (no tick runs while a figure is taken), scripted messages and a temporary
// folder for the plant, for the lifetime of the object.
struct Environment {
    Environment();

    VirtualTimerService* clock;
    ScopedScriptedMessages messages;
    QTemporaryDir dir;

    // Shell, engine and OPC client state as at the program's start.
    void resetState();
    // Opens `file` in `main`; on failure prints the messages shown and returns false.
    bool open(frmMain& main, const QString& file);
    // One line with the messages shown, if any.
    void printMessages();
};

double median(std::vector<double> v);

}  // namespace bench
