// An hour of acquisition on virtual time: 2,000 non-virtual tags sampling every second with a
// 30-second period, and 50 virtual tags, all on the simulation server, writing to a configuration
// folder made from the template databases (with the measurement tables of a plant that has run
// before, unless VANTREL_BENCH_NEW_PLANT is set). Prints the process CPU time of the hour, the longest
// second of it (a period boundary: every row appended and every running total updated), the
// statements the two databases prepared per period, and the resident memory.
//
//   bench_engine [tags] [virtual tags] [minutes]

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <vector>

#include "DataStore.h"
#include "EnginePlant.h"
#include "EngineState.h"
#include "OpcClientState.h"
#include "PeriodoTot.h"
#include "Recordset.h"
#include "Tag.h"
#include "Tags.h"
#include "TimerService.h"
#include "VirtualTimerService.h"
#include "modTabelleDati.h"

namespace {

const QStringList kItems = {
    "Impianto.Portate.Vapore",
    "Impianto.Portate.Acqua",
    "Impianto.Portate.Gas",
    "Impianto.Pressioni.Linea1",
    "Impianto.Pressioni.Linea2",
    "Impianto.Temperature.Mandata",
    "Impianto.Temperature.Ritorno",
    "Impianto.Energia.PotenzaAttiva",
    "Segnali.Seno",
    "Segnali.Rampa",
    "Segnali.PasseggiataCasuale",
    "Tipi.I2",
    "Tipi.UI2",
    "Tipi.I4",
    "Tipi.INT",
    "Tipi.UINT",
    "Tipi.R4",
    "Tipi.R8",
    "Tipi.UI1",
    "Tipi.I1",
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int tags = argc > 1 ? atoi(argv[1]) : 2000;
    const int virtuals = argc > 2 ? atoi(argv[2]) : 50;
    const int minutes = argc > 3 ? atoi(argv[3]) : 60;

    const QDateTime start = QDateTime(QDate(2027, 1, 11), QTime(9, 59, 0));
    VirtualTimerService& clock = bench::installClock(start);

    QTemporaryDir dir;
    // Configurazione.mdb keeps its rollback journal, as the program opens it; VANTREL_BENCH_CONFIG_WAL
    // puts it in write-ahead-log mode for comparison.
    bench::installStore(dir, !qEnvironmentVariableIsEmpty("VANTREL_BENCH_CONFIG_WAL"));
    if (!qEnvironmentVariableIsEmpty("VANTREL_BENCH_CHECKPOINT"))
        dbDati().Execute(QStringLiteral("PRAGMA wal_autocheckpoint = ") +
                         qEnvironmentVariable("VANTREL_BENCH_CHECKPOINT"));
    bench::connectSimulation(tags, kItems);

    Connection& config = DE().Configurazione();
    config.Execute(QStringLiteral("BEGIN"));
    bench::addTagRows(tags, kItems, 7);
    for (int v = 1; v <= virtuals; ++v) {
        const int id = tags + v;
        config.Execute(
            QStringLiteral("INSERT INTO Tag (ID_Tag, Nome, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, "
                           "Virtuale) VALUES (?, ?, 1, 1, 1, 1, -1)"),
            {id, QStringLiteral("V%1").arg(v)});
        for (int p = 1; p <= 3; ++p)
            config.Execute(QStringLiteral("INSERT INTO ParTagVirtuali (ID_Tag, ID_TagPar, Parametro, Numero) "
                                          "VALUES (?, ?, ?, ?)"),
                           {id, (v * 37 + p * 11) % tags + 1, p == 2 ? -1.0 : 0.5 * p, p});
    }
    config.Execute(QStringLiteral("COMMIT"));

    // The plant has run before: its measurement tables and PeriodoTot are there when it opens (their
    // first making is SQLite's own work, which grows with the tables already in the file; and a table
    // made after the loading makes SQLite prepare every tag's statement again at the next period).
    // VANTREL_BENCH_NEW_PLANT leaves them to the loading and the first period.
    if (qEnvironmentVariableIsEmpty("VANTREL_BENCH_NEW_PLANT")) {
        const double makeStart = bench::cpuSeconds();
        dbDati().Execute(QStringLiteral("BEGIN"));
        CreaTabellaPeriodoTot();
        for (int n = 1; n <= tags; ++n) CreaTabellaDati(QStringLiteral("T%1").arg(n));
        dbDati().Execute(QStringLiteral("COMMIT"));
        std::printf("measurement tables made beforehand: %.2f s CPU\n", bench::cpuSeconds() - makeStart);
    }

    const double loadStart = bench::cpuSeconds();
    Recordset& rs = DE().rsTag();
    rs.Open();
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) oTags().AddTagRecord(rs);
    rs.Close();
    oPeriodoTot().Intervallo = 30;
    oPeriodoTot().setEnable(true);
    // VANTREL_BENCH_OPC_ONLY: the tags stay disabled, to see the share of the OPC groups' updates.
    if (qEnvironmentVariableIsEmpty("VANTREL_BENCH_OPC_ONLY"))
        for (const auto& e : oTags()) e.tag->setEnable(true);
    const double loadCpu = bench::cpuSeconds() - loadStart;

    // Statements prepared on the two connections the engine writes to.
    auto prepared = [] { return dbDati().connection().preparedStatements() + DE().Configurazione().preparedStatements(); };
    std::vector<quint64> preparedPerPeriod;  // from one boundary to the next

    // One minute to arm, then the measured span, second by second.
    clock.advanceTo(start.addSecs(60));
    quint64 preparedBefore = prepared();
    const double cpu0 = bench::cpuSeconds();
    double busiest = 0, otherSeconds = 0;
    // The first boundary closes the first period of every tag: it makes each tag's rows of running
    // totals and reads each table's last page into the cache. The busiest second after it, apart.
    double busiestLater = 0;
    double boundarySum = 0, plainSum = 0;
    int boundaries = 0, plain = 0;
    double sliceSum = 0;
    int slice = 0;
    QDateTime busiestAt;
    const int seconds = minutes * 60;
    for (int s = 0; s < seconds; ++s) {
        const auto t0 = std::chrono::steady_clock::now();
        clock.advanceTo(start.addSecs(60 + s + 1).addMSecs(-1));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms > busiest) {
            busiest = ms;
            busiestAt = start.addSecs(60 + s);
        }
        if (s >= 30) busiestLater = std::max(busiestLater, ms);
        otherSeconds += ms;
        const int secondOfPeriod = (60 + s) % 30;  // the span starts on a whole minute
        if (secondOfPeriod == 29 || s == seconds - 1) {
            preparedPerPeriod.push_back(prepared() - preparedBefore);
            preparedBefore = prepared();
        }
        if (secondOfPeriod == 0) {
            boundarySum += ms;
            ++boundaries;
        } else if (secondOfPeriod != 5) {
            plainSum += ms;
            ++plain;
            sliceSum += ms;
            ++slice;
        }
        if ((s + 1) % 600 == 0) {
            std::printf("  minutes %2d-%2d: mean second without a boundary %.2f ms\n", (s + 1) / 60 - 10,
                        (s + 1) / 60, sliceSum / std::max(slice, 1));
            sliceSum = 0;
            slice = 0;
        }
    }
    const double cpu = bench::cpuSeconds() - cpu0;

    qint64 rows = 0;
    auto count = dbDati().OpenQuery(QStringLiteral("SELECT COUNT(*) FROM PeriodoTot"));
    rows = count->Field(0).toLongLong();

    std::printf("tags %d + %d virtual, TCamp 1 s, period 30 s, %d simulated minutes\n", tags, virtuals,
                minutes);
    std::printf("loading and enabling: %.2f s CPU\n", loadCpu);
    std::printf("CPU time of the simulated span: %.2f s\n", cpu);
    std::printf("busiest second: %.1f ms (at %s); mean second %.1f ms\n", busiest,
                qPrintable(busiestAt.toString(QStringLiteral("hh:mm:ss"))), otherSeconds / seconds);
    std::printf("busiest second after the first period: %.1f ms\n", busiestLater);
    std::printf("mean boundary second %.1f ms, mean second without a boundary or virtual totals %.2f ms\n",
                boundarySum / std::max(boundaries, 1), plainSum / std::max(plain, 1));
    std::printf("PeriodoTot rows: %lld\n", rows);
    if (!preparedPerPeriod.empty()) {
        quint64 later = 0;
        for (size_t i = 2; i < preparedPerPeriod.size(); ++i) later += preparedPerPeriod[i];
        std::printf("statements prepared per period: first %llu, second %llu, mean of the others %.1f\n",
                    static_cast<unsigned long long>(preparedPerPeriod[0]),
                    static_cast<unsigned long long>(preparedPerPeriod.size() > 1 ? preparedPerPeriod[1] : 0),
                    preparedPerPeriod.size() > 2 ? double(later) / double(preparedPerPeriod.size() - 2) : 0.0);
    }
    std::printf("resident memory: %ld kB now, %ld kB peak\n", bench::statusKb("VmRSS:"), bench::statusKb("VmHWM:"));

    resetEngineState();
    resetOpcClientState();
    DE().Close();
    installDataStore(nullptr);
    return 0;
}
