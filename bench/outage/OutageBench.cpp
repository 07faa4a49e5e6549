// A long outage of the store on virtual time: 2,000 tags sampling every second with a 10-second
// period write to a configuration folder made from the template databases; after two minutes
// another connection holds a write lock on both Dati.mdb and Configurazione.mdb for 30 minutes.
// Prints the writes that waited, the memory they took, the longest second while they waited, the
// longest 10 ms step of the clock while they were written back and how long that took, and checks
// every period: each tag's rows against PeriodoTot's, each tag's TempoTotale against the periods.
//
//   bench_outage [tags] [outage minutes] [period seconds]

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

#include "DataStore.h"
#include "EngineState.h"
#include "KOPCServer.h"
#include "OPCGroup.h"
#include "OPCGroups.h"
#include "OPCItems.h"
#include "OPCServer.h"
#include "OpcClientState.h"
#include "PeriodoTot.h"
#include "Recordset.h"
#include "SimulationServer.h"
#include "StoreBatch.h"
#include "Tag.h"
#include "Tags.h"
#include "TimerService.h"
#include "VirtualTimerService.h"

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

long statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

const char* const kItems[] = {"Impianto.Portate.Vapore",
                              "Impianto.Portate.Acqua",
                              "Impianto.Portate.Gas",
                              "Impianto.Pressioni.Linea1",
                              "Impianto.Temperature.Mandata",
                              "Segnali.Seno",
                              "Segnali.Rampa",
                              "Tipi.R8"};
constexpr int kItemsPerGroup = static_cast<int>(std::size(kItems));

qint64 scalar(Connection& c, const QString& sql) {
    Recordset rs;
    rs.setSource(c, SourceKind::Sql, sql, LockType::ReadOnly);
    rs.Open();
    return rs.Field(0).toLongLong();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int tags = argc > 1 ? atoi(argv[1]) : 2000;
    const int outageMinutes = argc > 2 ? atoi(argv[2]) : 30;
    const int period = argc > 3 ? atoi(argv[3]) : 10;

    const QDateTime start = QDateTime(QDate(2027, 1, 11), QTime(9, 59, 0));
    auto owned = std::make_unique<VirtualTimerService>(start);
    VirtualTimerService& clock = *owned;
    installTimerService(std::move(owned));

    QTemporaryDir dir;
    for (const char* name : {"Configurazione.mdb", "Dati.mdb"})
        QFile::copy(QStringLiteral(VANTREL_BIN_DIR "/") + QLatin1String(name),
                    dir.filePath(QLatin1String(name)));
    auto store = std::make_unique<DataStore>();
    store->DE = std::make_unique<DataEnvironment>();
    store->DE->Configurazione().setFile(dir.filePath(QStringLiteral("Configurazione.mdb")));
    store->DE->Dati().setFile(dir.filePath(QStringLiteral("Dati.mdb")));
    store->dbDati = std::make_unique<Database>();
    store->dbDati->Open(dir.filePath(QStringLiteral("Dati.mdb")));
    installDataStore(std::move(store));

    resetOpcClientState();
    auto server = oServerOPC().Add(QStringLiteral("S1"));
    server->S()->Connect(SimulationServer::ProgID);
    const int groups = (tags + kItemsPerGroup - 1) / kItemsPerGroup;
    for (int g = 1; g <= groups; ++g) {
        auto group = server->S()->OPCGroups().Add(QStringLiteral("G%1").arg(g));
        for (int i = 0; i < kItemsPerGroup; ++i) group->OPCItems().AddItem(QLatin1String(kItems[i]), i + 1);
    }
    Connection& config = DE().Configurazione();
    config.Execute(QStringLiteral("BEGIN"));
    for (int n = 1; n <= tags; ++n) {
        const int g = (n - 1) / kItemsPerGroup + 1;
        const int i = (n - 1) % kItemsPerGroup;
        config.Execute(
            QStringLiteral("INSERT INTO Tag (ID_Tag, Nome, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, "
                           "Virtuale, SQR, StrItemOPC, Min, Max, SMin, SMax, TCamp) "
                           "VALUES (?, ?, 1, 1, 1, 1, 0, 0, ?, -1000, 100000, -1000, 100000, 1)"),
            {n, QStringLiteral("T%1").arg(n),
             QStringLiteral("Vantrel.Simulatore.1\\G%1\\%2").arg(g).arg(QLatin1String(kItems[i]))});
    }
    config.Execute(QStringLiteral("COMMIT"));
    Recordset& rs = DE().rsTag();
    rs.Open();
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) oTags().AddTagRecord(rs);
    rs.Close();
    oPeriodoTot().Intervallo = period;
    oPeriodoTot().setEnable(true);
    for (const auto& e : oTags()) e.tag->setEnable(true);

    // Runs the clock to t in steps of stepMs; returns the longest step in milliseconds.
    auto runTo = [&](const QDateTime& t, const std::function<bool()>& stop = {}, int stepMs = 1000) {
        double longest = 0;
        while (clock.localTime() < t && !(stop && stop())) {
            const auto t0 = std::chrono::steady_clock::now();
            clock.advanceTo(clock.localTime().addMSecs(stepMs));
            longest = std::max(
                longest,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        return longest;
    };

    const QDateTime outageFrom = start.addSecs(180);
    runTo(outageFrom);
    const long rssBefore = statusKb("VmRSS:");
    Connection lockDati, lockConfig;
    lockDati.setFile(dir.filePath(QStringLiteral("Dati.mdb")));
    lockConfig.setFile(dir.filePath(QStringLiteral("Configurazione.mdb")));
    lockDati.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    lockConfig.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    const double cpuOutage0 = cpuSeconds();
    const double longestWaiting = runTo(outageFrom.addSecs(outageMinutes * 60));
    const double cpuOutage = cpuSeconds() - cpuOutage0;
    const qsizetype waitingDati = storeBatch().waitingDati(),
                    waitingConfig = storeBatch().waitingConfigurazione();
    const long rssWaiting = statusKb("VmRSS:");
    lockDati.Execute(QStringLiteral("COMMIT"));
    lockConfig.Execute(QStringLiteral("COMMIT"));
    lockDati.Close();
    lockConfig.Close();

    const QDateTime drainFrom = clock.localTime();
    const double cpuDrain0 = cpuSeconds();
    const auto drainReal0 = std::chrono::steady_clock::now();
    // In steps of the loop's shortest timer: one slice of the writing back per step at most.
    const double longestDrain = runTo(
        drainFrom.addSecs(600),
        [] { return storeBatch().waitingDati() == 0 && storeBatch().waitingConfigurazione() == 0; },
        TimerService::MinimumPeriodMs);
    const double drainReal =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - drainReal0).count();
    const double cpuDrain = cpuSeconds() - cpuDrain0;
    const qint64 drainMs = drainFrom.msecsTo(clock.localTime());
    // Past the next period and its totals, then a check of every period.
    runTo(clock.localTime().addSecs(2 * period));
    for (const auto& e : oTags()) e.tag->setEnable(false);
    oPeriodoTot().setEnable(false);

    Connection& dati = dbDati().connection();
    const qint64 periods = scalar(dati, QStringLiteral("SELECT COUNT(*) FROM PeriodoTot"));
    const qint64 span =
        scalar(dati, QStringLiteral("SELECT (MAX(Data) - MIN(Data)) / %1 + 1 FROM PeriodoTot").arg(period));
    int rowsDisagree = 0, totalsDisagree = 0;
    for (int n = 1; n <= tags; ++n) {
        const QString t = QStringLiteral("T%1").arg(n);
        const qint64 missing = scalar(
            dati, QStringLiteral(
                      "SELECT (SELECT COUNT(*) FROM PeriodoTot WHERE Data NOT IN (SELECT Data FROM %1)) + "
                      "(SELECT COUNT(*) FROM %1 WHERE Data NOT IN (SELECT Data FROM PeriodoTot)) + "
                      "(SELECT COUNT(*) FROM %1) - (SELECT COUNT(*) FROM PeriodoTot)")
                      .arg(t));
        if (missing != 0) ++rowsDisagree;
        const qint64 tempo =
            scalar(config, QStringLiteral("SELECT TempoTotale FROM Totalizzazioni WHERE ID_Tag = %1").arg(n));
        if (tempo != periods * period) ++totalsDisagree;
    }

    std::printf("tags %d, TCamp 1 s, period %d s; Dati.mdb and Configurazione.mdb locked for %d minutes\n",
                tags, period, outageMinutes);
    std::printf("writes waiting at the end of the outage: %lld for Dati.mdb, %lld for Configurazione.mdb\n",
                static_cast<long long>(waitingDati), static_cast<long long>(waitingConfig));
    std::printf("resident memory: %ld kB before the outage, %ld kB at its end (+%ld kB), peak %ld kB\n",
                rssBefore, rssWaiting, rssWaiting - rssBefore, statusKb("VmHWM:"));
    std::printf("while waiting: CPU %.2f s for %d simulated minutes, longest second %.1f ms\n", cpuOutage,
                outageMinutes, longestWaiting);
    std::printf(
        "writing back: %.2f s of real time, %lld ms simulated, CPU %.2f s, longest turn of the loop %.1f "
        "ms\n",
        drainReal, static_cast<long long>(drainMs), cpuDrain, longestDrain);
    std::printf(
        "PeriodoTot rows %lld of %lld periods in the span; tags whose rows differ from PeriodoTot's: %d; "
        "tags whose TempoTotale differs from the periods: %d\n",
        static_cast<long long>(periods), static_cast<long long>(span), rowsDisagree, totalsDisagree);

    resetEngineState();
    resetOpcClientState();
    DE().Close();
    installDataStore(nullptr);
    return 0;
}
