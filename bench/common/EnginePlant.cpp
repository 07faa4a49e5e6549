/*
 * Helpers for the engine-only benchmarks. They read process CPU time and memory from the kernel,
 * install a virtual clock and a data store as process-wide services, and lay out the simulation
 * server's items in groups. addTagRows writes each tag's StrItemOPC with itemOfTag, which follows
 * the numbering of connectSimulation, so rows and groups agree only when both get the same items
 * list and tag count. addTagRows goes through DE().Configurazione(), so installStore must run
 * first, and the caller opens and commits the transaction.
 */
#include "EnginePlant.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <ctime>

#include "DataStore.h"
#include "KOPCServer.h"
#include "OPCGroup.h"
#include "OPCGroups.h"
#include "OPCItems.h"
#include "OPCServer.h"
#include "OpcClientState.h"
#include "SimulationServer.h"
#include "VirtualTimerService.h"

namespace bench {

double cpuSeconds() {
    timespec ts{};
    // CLOCK_PROCESS_CPUTIME_ID counts CPU time used by all the process's threads, so time spent
    // waiting does not add to the figure.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

long statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

void restartPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // If clear_refs cannot be opened, the peak stays as it was and nothing is reported.
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

VirtualTimerService& installClock(const QDateTime& start) {
    // The reference is taken before the unique_ptr is moved, so it refers to the object that ends
    // up installed.
    auto owned = std::make_unique<VirtualTimerService>(start);
    VirtualTimerService& clock = *owned;
    installTimerService(std::move(owned));
    return clock;
}

void installStore(const QTemporaryDir& dir, bool configWal) {
    for (const char* name : {"Configurazione.mdb", "Dati.mdb"})
        QFile::copy(QStringLiteral(VANTREL_BIN_DIR "/") + QLatin1String(name), dir.filePath(QLatin1String(name)));
    auto store = std::make_unique<DataStore>();
    store->DE = std::make_unique<DataEnvironment>();
    store->DE->Configurazione().setFile(dir.filePath(QStringLiteral("Configurazione.mdb")));
    store->DE->Configurazione().setWriteAheadLog(configWal);
    store->DE->Dati().setFile(dir.filePath(QStringLiteral("Dati.mdb")));
    store->dbDati = std::make_unique<Database>();
    store->dbDati->Open(dir.filePath(QStringLiteral("Dati.mdb")));
    installDataStore(std::move(store));
}

void connectSimulation(int tags, const QStringList& items) {
    resetOpcClientState();
    auto server = oServerOPC().Add(QStringLiteral("S1"));
    server->S()->Connect(SimulationServer::ProgID);
    const int perGroup = int(items.size());
    // Ceiling division: 45 tags over 20 items gives (45 + 19) / 20 = 3 groups. The third group
    // still holds all 20 items, although only tags 41..45 read from it.
    const int groups = (tags + perGroup - 1) / perGroup;
    for (int g = 1; g <= groups; ++g) {
        auto group = server->S()->OPCGroups().Add(QStringLiteral("G%1").arg(g));
        for (int i = 0; i < perGroup; ++i) group->OPCItems().AddItem(items[i], i + 1);
    }
}

QString itemOfTag(int n, const QStringList& items) {
    const int perGroup = int(items.size());
    // With 20 items, tag 45 gives group 44 / 20 + 1 = 3 and item items[44 % 20] = items[4], both
    // counted from tag 1.
    return QStringLiteral("Vantrel.Simulatore.1\\G%1\\%2").arg((n - 1) / perGroup + 1).arg(items[(n - 1) % perGroup]);
}

void addTagRows(int tags, const QStringList& items, int squareRootEvery) {
    Connection& config = DE().Configurazione();
    for (int n = 1; n <= tags; ++n)
        config.Execute(
            QStringLiteral("INSERT INTO Tag (ID_Tag, Nome, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, "
                           "Virtuale, SQR, StrItemOPC, Min, Max, SMin, SMax, TCamp) "
                           "VALUES (?, ?, 1, 1, 1, 1, 0, ?, ?, -1000, 100000, -1000, 100000, 1)"),
            {n, QStringLiteral("T%1").arg(n), squareRootEvery > 0 && n % squareRootEvery == 0 ? -1 : 0,
             itemOfTag(n, items)});
}

}  // namespace bench
