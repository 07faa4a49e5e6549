// Timing of the data layer on copies of the template databases.
//   bench_db [tables=1000] [boundaries=20] [rows=10000]
// 1. One period boundary: one row appended to each measurement table, each in its own
//    open-append-close, as the tags do (ApriTabellaDati, AddNew, Update, Close).
// 2. A recordset of table Tag with many rows: opened, walked to the end, every row read by name.
// 3. The per-period update of the running totals of every tag, each tag opening rsSommaTotalizz,
//    finding its row, writing it and closing the recordset.

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "AppError.h"
#include "DataStore.h"
#include "modADODB.h"
#include "modTabelleDati.h"

namespace {

// Minimum, median and maximum of one figure's timings, in milliseconds.
struct Stats {
    double min, median, max;
};

// Sorts a copy of ms. The median is the upper middle value, so 20 boundaries take sorted element
// 10. ms must hold at least one value, because front and back are read.
Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back()};
}

// Installs a store that has only dbDati and makes `tables` measurement tables. Each boundary is
// then timed as appending one row to every table, with each table opened and closed for its own
// row.
void boundaryBench(const QString& folder, int tables, int boundaries) {
    auto store = std::make_unique<DataStore>();
    store->dbDati = std::make_unique<Database>();
    store->dbDati->Open(folder + "/Dati.mdb");
    installDataStore(std::move(store));

    QStringList names;
    // Names are zero-padded to four digits, so 1000 tables run from TAG_0000 to TAG_0999.
    for (int i = 0; i < tables; ++i) names << QStringLiteral("TAG_%1").arg(i, 4, 10, QLatin1Char('0'));
    for (const QString& n : names) CreaTabellaDati(n);

    QDateTime t(QDate(2025, 3, 1), QTime(10, 0, 0));
    std::vector<double> ms;
    for (int b = 0; b < boundaries; ++b) {
        // Each boundary is 30 s after the last, starting at 10:00:30, so every table's Data values
        // grow row by row.
        t = t.addSecs(30);
        QElapsedTimer timer;
        timer.start();
        for (const QString& n : names) {
            auto rs = ApriTabellaDati(n);
            rs->AddNew();
            rs->setField(QStringLiteral("Data"), t);
            rs->setField(QStringLiteral("Valore"), 12.5 + b);
            rs->setField(QStringLiteral("Min"), 10.0);
            rs->setField(QStringLiteral("Max"), 15.0);
            rs->setField(QStringLiteral("FL"), false);
            rs->setField(QStringLiteral("FRInf"), false);
            rs->setField(QStringLiteral("FRSup"), false);
            rs->Update();
            rs->Close();
        }
        // nsecsElapsed / 1e6 gives fractional milliseconds: 12,345,678 ns is printed as 12.3 ms.
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    // BENCH_VERBOSE prints every boundary, which shows a slow first boundary that the min, median
    // and max can hide.
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        for (double m : ms) std::printf("  boundary %.1f ms\n", m);
    const Stats s = stats(ms);
    std::printf(
        "period boundary, %d tables, open-append-close each: min %.1f ms, median %.1f ms, max %.1f ms "
        "(%d boundaries)\n",
        tables, s.min, s.median, s.max, boundaries);
    // Removes the store so that totalsBench can install its own, which has only DE.
    installDataStore(nullptr);
}

// Fills Tag with `rows` rows in one transaction. Then it ten times opens a table recordset on Tag
// and reads every column listed below from every row, timing the open and the walk separately.
void recordsetBench(const QString& folder, int rows) {
    Connection conn;
    conn.setFile(folder + "/Configurazione.mdb");
    conn.Open();
    // BEGIN and COMMIT put all `rows` INSERTs into a single transaction.
    conn.Execute(QStringLiteral("BEGIN"));
    for (int i = 0; i < rows; ++i)
        conn.Execute(
            QStringLiteral("INSERT INTO Tag (Nome, Descrizione, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, "
                           "Virtuale, SQR, StrItemOPC, Min, Max, SMin, SMax, TCamp) "
                           "VALUES (?, ?, 1, 1, 1, 1.0, 0, 0, ?, 0, 100, 0, 100, 5)"),
            {QStringLiteral("T%1").arg(i), QStringLiteral("Tag numero %1").arg(i),
             QStringLiteral("Simulatore.Canale1.Tag%1").arg(i)});
    conn.Execute(QStringLiteral("COMMIT"));

    const char* columns[] = {"ID_Tag", "Nome",       "Descrizione", "ID_Categoria", "FattoreUdM", "Virtuale",
                             "SQR",    "StrItemOPC", "Min",         "Max",          "TCamp"};
    std::vector<double> open, walk;
    // The sum of the lengths of every value read is printed at the end, so the reads have a result
    // in the output.
    double checksum = 0;
    for (int round = 0; round < 10; ++round) {
        Recordset rs(QStringLiteral("rsTag"));
        rs.setSource(conn, SourceKind::Table, QStringLiteral("Tag"), LockType::Optimistic);
        QElapsedTimer timer;
        timer.start();
        rs.Open();
        open.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        const int count = rs.RecordCount();
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
            for (const char* c : columns) checksum += rs.Field(QLatin1String(c)).toString().size();
        walk.push_back(timer.nsecsElapsed() / 1e6);
        // Prints a line in any round where RecordCount differs from the rows inserted, for example
        // when Tag already held rows before the inserts.
        if (count != rows) std::printf("unexpected row count %d\n", count);
    }
    const Stats o = stats(open), w = stats(walk);
    std::printf(
        "recordset of %d rows: open median %.1f ms (min %.1f, max %.1f); walk reading %zu columns by name "
        "median %.1f ms (min %.1f, max %.1f) [%g]\n",
        rows, o.median, o.min, o.max, std::size(columns), w.median, w.min, w.max, checksum);
}

// Gives Totalizzazioni one row per ID_Tag from 1 to tags. Then, for each 30-second boundary, it
// updates every tag's row through the shared rsSommaTotalizz, opening and closing it once per tag.
void totalsBench(const QString& folder, int tags, int boundaries) {
    auto store = std::make_unique<DataStore>();
    store->DE = std::make_unique<DataEnvironment>();
    store->DE->Configurazione().setFile(folder + "/Configurazione.mdb");
    installDataStore(std::move(store));
    DataEnvironment& de = DE();
    // The DELETE empties the rows left by the previous call, since main runs this twice on the
    // same file with different tag counts.
    de.Configurazione().Execute(QStringLiteral("DELETE FROM Totalizzazioni"));
    de.Configurazione().Execute(QStringLiteral("BEGIN"));
    for (int i = 1; i <= tags; ++i)
        de.Configurazione().Execute(QStringLiteral("INSERT INTO Totalizzazioni (ID_Tag) VALUES (?)"), {i});
    de.Configurazione().Execute(QStringLiteral("COMMIT"));

    QDateTime t(QDate(2025, 3, 1), QTime(10, 0, 0));
    std::vector<double> ms;
    for (int b = 0; b < boundaries; ++b) {
        t = t.addSecs(30);
        QElapsedTimer timer;
        timer.start();
        for (int id = 1; id <= tags; ++id) {
            // The same Recordset object serves every tag. ApriRs and ChiudiRs bracket each tag's
            // find and update.
            Recordset& rs = de.rsSommaTotalizz();
            ApriRs(rs);
            // A tag whose row is not found skips the update but still pays for the open and the
            // close.
            if (RecordPresente(rs, id)) {
                // Each boundary adds 30 × 12.5 = 375 to Totalizzazione and 30 to TempoTotale, so 5
                // boundaries add 1875 and 150.
                rs.setField(QStringLiteral("Totalizzazione"),
                            rs.Field(QStringLiteral("Totalizzazione")).toDouble() + 30 * 12.5);
                rs.setField(QStringLiteral("TempoTotale"),
                            rs.Field(QStringLiteral("TempoTotale")).toInt() + 30);
                rs.setField(QStringLiteral("UltimoAgg"), t);
                rs.Update();
            }
            ChiudiRs(rs);
        }
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    const Stats s = stats(ms);
    std::printf(
        "running totals, %d tags, open-find-update-close each: min %.1f ms, median %.1f ms, max %.1f ms "
        "(%d boundaries)\n",
        tags, s.min, s.median, s.max, boundaries);
    installDataStore(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The defaults apply only when an argument is missing. A non-numeric argument makes atoi
    // return 0.
    const int tables = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int boundaries = argc > 2 ? std::atoi(argv[2]) : 20;
    const int rows = argc > 3 ? std::atoi(argv[3]) : 10000;
    QTemporaryDir dir;
    for (const char* name : {"Configurazione.mdb", "Dati.mdb"})
        if (!QFile::copy(QStringLiteral(VANTREL_BIN_DIR "/") + name, dir.filePath(name))) {
            std::fprintf(stderr, "template %s missing: build the project first\n", name);
            return 1;
        }
    try {
        boundaryBench(dir.path(), tables, boundaries);
        recordsetBench(dir.path(), rows);
        // The totals run twice, once with 100 tags and once with `tables` tags, 5 boundaries each,
        // on the Configurazione.mdb that recordsetBench has just filled.
        for (int tags : {100, tables}) totalsBench(dir.path(), tags, 5);
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
