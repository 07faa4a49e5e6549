// Drawing both charts of the chart window (query, 2 x 720 points, labels) from a measurement
// table that holds a year of 30-second periods, for the 6-hour and the 15-day interval.
//   build/bin/bench_grafico [rounds]
// Prints one line per interval: the first drawing (it also builds the indexes on Data), the median
// wall-clock and CPU time of the following drawings, and the painting of the window on top.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "DataStore.h"
#include "EngineState.h"
#include "PeriodoTot.h"
#include "ScriptedMessageService.h"
#include "ShellState.h"
#include "Tag.h"
#include "TimerService.h"
#include "VirtualTimerService.h"
#include "frmGrafico.h"
#include "modTabelleDati.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A year of periods ending every 30 s from `primo`, in the tag's table and in PeriodoTot; the
// dates are bound values, 400 rows a statement.
void riempi(Database& db, const QDateTime& primo, int periodi) {
    const int perStatement = 400;
    QString righeDati, righePeriodi;
    for (int k = 0; k < perStatement; ++k) {
        righeDati += (k ? QStringLiteral(",") : QString()) + QStringLiteral("(?, ?, 0, 0, 0, 0, 0)");
        righePeriodi += (k ? QStringLiteral(",") : QString()) + QStringLiteral("(?, 30)");
    }
    const QString sqlDati = QStringLiteral("INSERT INTO FT101 VALUES ") + righeDati;
    const QString sqlPeriodi = QStringLiteral("INSERT INTO PeriodoTot (Data, TTot) VALUES ") + righePeriodi;
    db.Execute(QStringLiteral("BEGIN"));
    for (int i = 0; i + perStatement <= periodi; i += perStatement) {
        QVariantList dati, periodo;
        for (int k = 0; k < perStatement; ++k) {
            const QDateTime t = primo.addSecs(qint64(i + k) * 30);
            dati << t << 50 + 40 * std::sin((i + k) / 500.0);
            periodo << t;
        }
        db.Execute(sqlDati, dati);
        db.Execute(sqlPeriodi, periodo);
    }
    db.Execute(QStringLiteral("COMMIT"));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;

    installTimerService(std::make_unique<VirtualTimerService>(QDateTime(QDate(2025, 12, 31), QTime(12, 0))));
    ScopedScriptedMessages messages;
    QTemporaryDir dir;
    for (const char* name : {"Configurazione.mdb", "Dati.mdb"})
        QFile::copy(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath(name), dir.filePath(name));
    resetShellState(QStringLiteral(VANTREL_BIN_DIR));
    resetEngineState();
    shellState().FileConfigurazione = dir.filePath("Impianto.QVD");
    auto store = std::make_unique<DataStore>();
    store->DE = std::make_unique<DataEnvironment>();
    store->DE->Configurazione().setFile(dir.filePath("Configurazione.mdb"));
    store->DE->Dati().setFile(dir.filePath("Dati.mdb"));
    store->dbDati = std::make_unique<Database>();
    store->dbDati->Open(dir.filePath("Dati.mdb"));
    installDataStore(std::move(store));
    DE().Configurazione().Execute("INSERT INTO Tag (Nome, ID_UdM, SMin, SMax, Virtuale) VALUES ('FT101', 1, 0, 100, 0)");
    CreaTabellaDati("FT101");
    if (!dbDati().TableExists("PeriodoTot")) CreaTabellaPeriodoTot();
    oPeriodoTot().Intervallo = 30;

    QElapsedTimer clock;
    clock.start();
    const int anno = 365 * 24 * 120;
    riempi(dbDati(), QDateTime(QDate(2025, 1, 1), QTime(0, 0, 30)), anno);
    std::printf("fill: %d periods in %.0f ms\n", anno, double(clock.elapsed()));

    Tag tag;
    tag.setNome("FT101");
    tag.setID_Tag(1);
    tag.setSMin(0);
    tag.setSMax(100);

    for (qint16 ore : {qint16(6), qint16(360)}) {
        shellState().IntervalloGrafico = ore;
        shellState().DataGrafico = QDateTime(QDate(2025, 7, 1), QTime(0, 0));
        frmGrafico g;
        g.resize(1200, 800);
        g.show();
        clock.restart();
        g.AggiornaForm(&tag);  // also builds the index on Data the first time
        const double first = clock.nsecsElapsed() / 1e6;
        std::vector<double> draws, cpu, paints;
        for (int r = 0; r < rounds; ++r) {
            const std::clock_t c0 = std::clock();
            clock.restart();
            g.cmdAggiorna_Click();
            draws.push_back(clock.nsecsElapsed() / 1e6);
            cpu.push_back(double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
            clock.restart();
            QCoreApplication::processEvents();  // the charts lay out their new series
            g.grab();
            paints.push_back(clock.nsecsElapsed() / 1e6);
        }
        int punti = 0;
        for (int i = 0; i < 2; ++i)
            for (double v : g.dati(i).valori) punti += std::isnan(v) ? 0 : 1;
        std::printf("%3d h: first drawing %.1f ms; drawing median %.1f ms (min %.1f), CPU time median %.1f ms; "
                    "painting the window median %.1f ms; %d points drawn, %lld boxes\n",
                    int(ore), first, median(draws), *std::min_element(draws.begin(), draws.end()), median(cpu),
                    median(paints), punti, qint64(messages->shown().size()));
    }
    return 0;
}
