/*
 * Builds a throwaway plant for the benchmarks that open a whole configuration. makePlant copies
 * the template Configurazione.mdb into a folder and lets the caller add rows inside one
 * transaction. It then writes Plant.Qcf, which names eight simulation items in one group. itemOpc
 * and that file read the same Items table, so itemOpc(i) names the item the file lists as item i %
 * 8 + 1. Environment installs a virtual clock when it is built, resets the shell, engine and OPC
 * client state, and opens the plant through frmMain.
 */
#include "BenchPlant.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>

#include "Connection.h"
#include "EngineState.h"
#include "OpcClientState.h"
#include "ShellState.h"
#include "TimerService.h"
#include "VirtualTimerService.h"
#include "frmMain.h"

namespace bench {

namespace {

// The count 8 is repeated in four places: itemOpc's modulo, Numero Item=8, the loop that writes
// the item sections, and the text of Items itself. Adding an item means changing all of them.
const char* Items[] = {"Impianto.Portate.Vapore",   "Impianto.Portate.Acqua",       "Impianto.Portate.Gas",
                       "Impianto.Pressioni.Linea1", "Impianto.Temperature.Mandata", "Impianto.Energia.PotenzaAttiva",
                       "Speciali.FuoriScala",       "Segnali.Seno"};

// The clock is handed over in a unique_ptr, so the returned pointer does not own the installed
// service.
VirtualTimerService* installClock() {
    auto* clock = new VirtualTimerService(QDateTime::currentDateTime());
    installTimerService(std::unique_ptr<TimerService>(clock));
    return clock;
}

}  // namespace

// Example: itemOpc(9) picks Items[9 % 8] = Items[1], giving
// Vantrel.Simulatore.1\Gruppo1\Impianto.Portate.Acqua. The server and group match the ProgID and
// Name written to Plant.Qcf.
QString itemOpc(int i) { return QString("Vantrel.Simulatore.1\\Gruppo1\\%1").arg(Items[i % 8]); }

QString makePlant(const QString& folder, const std::function<void(Connection&)>& fill) {
    // The result is not checked, and QFile::copy does not overwrite, so a Configurazione.mdb
    // already in the folder is the one that receives fill's rows.
    QFile::copy(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("Configurazione.mdb"), folder + "/Configurazione.mdb");
    Connection c;
    c.setFile(folder + "/Configurazione.mdb");
    c.Open();
    // BEGIN and COMMIT put every INSERT that fill makes into a single transaction.
    c.Execute("BEGIN");
    fill(c);
    c.Execute("COMMIT");
    c.Close();
    QFile qcf(folder + "/Plant.Qcf");
    qcf.open(QIODevice::WriteOnly);
    // Every entry ends in CRLF. Numero Item=8 has to match the eight item sections that the loop
    // appends.
    QByteArray text = "[Generale]\r\nNumero Server=1\r\n[Server 1]\r\nProgID=Vantrel.Simulatore.1\r\nComputer=\r\nStato=1\r\n"
                      "Numero Gruppi=1\r\n[Server 1 Gruppo 1]\r\nName=Gruppo1\r\nStato=1\r\nDeadBand=0\r\nTimeBias=0\r\n"
                      "UpdateRate=500\r\nNumero Item=8\r\nDefaultAccessPath=\r\nDefaultIsActive=1\r\nDefaultRequestedDataType=0\r\n";
    for (int k = 0; k < 8; ++k) text += QString("[Server 1 Gruppo 1 Item %1]\r\nItemID=%2\r\nStato=1\r\n").arg(k + 1).arg(Items[k]).toUtf8();
    qcf.write(text);
    // Only the path is built here; no Plant.QVD file is written.
    return folder + "/Plant.QVD";
}

// Members are initialised in declaration order, so the clock is installed before messages and dir
// are constructed.
Environment::Environment() : clock(installClock()) {}

void Environment::resetState() {
    resetShellState(QStringLiteral(VANTREL_BIN_DIR));
    resetEngineState();
    resetOpcClientState();
}

bool Environment::open(frmMain& main, const QString& file) {
    shellState().FileConfigurazione = file;
    if (main.ApriConfigurazione()) return true;
    std::fprintf(stderr, "opening failed: %s\n", qPrintable(messages->texts().join(" | ")));
    return false;
}

void Environment::printMessages() {
    if (!messages->shown().isEmpty()) std::printf("messages: %s\n", qPrintable(messages->texts().join(" | ")));
}

// v is taken by value, so sorting leaves the caller's vector untouched. An even count returns the
// upper middle value: {1,2,3,4} gives 3. An empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace bench
