// Timing of the totals over a window. Data: one year of 30-second periods (1,051,200 rows) in
// PeriodoTot and in the measurement tables, made in the database itself so the set-up takes
// seconds. Prints one line per measure: the median of the repeats, in milliseconds. Exits with 1
// when the ways of a window give different results.
//
//   bench_totals [folder] [--repeat N] [--tags N]     (--tags 0: the window timings only)
//
// folder (default: a temporary folder) receives the databases and the temporary files of the old
// way. First one window is timed three ways; then the running totals of N tags (200 by
// default) with the monthly cache cold, then warm.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "DataStore.h"
#include "Database.h"
#include "EngineState.h"
#include "LiteralTotals.h"
#include "RowCursor.h"
#include "Tag.h"
#include "Tags.h"
#include "TimerService.h"
#include "WindowTotals.h"
#include "modPagine.h"
#include "modTabelleDati.h"

namespace {

const QDateTime kStart(QDate(2024, 12, 20), QTime(12, 0, 0));  // the first period ends 30 s later
const QDateTime kAdesso(QDate(2025, 12, 20), QTime(12, 0, 0));
constexpr int kYearRows = 365 * 2880;

// Appends `rows` periods of 30 s ending at kStart + 30 s, kStart + 60 s, ... (stored instants, so
// the daylight-saving days have their 23 and 25 hours of periods).
void makePeriodoTot(Database& db, int rows) {
    CreaTabellaPeriodoTot();
    db.Execute(
        QStringLiteral("INSERT INTO PeriodoTot (Data, TTot) "
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "SELECT ?2 + 30 * i, 30 FROM n"),
        {rows, kStart});
}

// A measurement table with a row for every period, a value that moves with the row and a few
// flagged periods; `seed` varies the pattern between tags.
void makeTag(Database& db, const QString& name, int seed, const QDateTime& from = {}) {
    CreaTabellaDati(name);
    const QString where = from.isValid() ? QStringLiteral(" WHERE Data >= ?2") : QString();
    db.Execute(QStringLiteral("INSERT INTO \"%1\" (Data, Valore, Min, Max, FL, FRInf, FRSup) "
                              "SELECT Data, CASE WHEN (rowid + ?1) % 97 = 0 THEN 0.0 ELSE 10.0 + ((rowid * "
                              "?1) % 50) / 4.0 END, "
                              "0, 0, CASE WHEN (rowid + ?1) % 97 = 0 THEN -1 ELSE 0 END, "
                              "CASE WHEN (rowid + ?1) % 89 = 0 THEN -1 ELSE 0 END, "
                              "CASE WHEN (rowid + ?1) % 83 = 0 THEN -1 ELSE 0 END FROM PeriodoTot%2")
                   .arg(name, where),
               from.isValid() ? QVariantList{seed, from} : QVariantList{seed});
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeMs(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

struct Window {
    const char* name;
    QVector<WindowSource> sources;
    bool isVirtual;
    QDateTime da, a;
};

bool sameResult(const WindowResult& x, const WindowResult& y) {
    for (int i = 0; i < TotaliFinestra::Count; ++i)
        if (std::abs(x[i] - y[i]) > 1e-9 * std::max(1.0, std::abs(x[i]))) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    auto option = [&](const char* name, int fallback, int least) {
        const int i = args.indexOf(QString::fromLatin1(name));
        if (i < 0 || i + 1 >= args.size()) return fallback;
        const int value = std::max(least, args[i + 1].toInt());
        args.remove(i, 2);
        return value;
    };
    const int repeat = option("--repeat", 7, 1);
    const int tagCount = option("--tags", 200, 0);  // 0: the window timings only
    QTemporaryDir tmp;
    const QString folder = args.isEmpty() ? tmp.path() : args.first();
    QDir().mkpath(folder);
    const QString dati = folder + QStringLiteral("/Dati.mdb");
    const QString configurazione = folder + QStringLiteral("/Configurazione.mdb");
    for (const QString& f : {dati, configurazione}) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(f + QLatin1String(suffix));
        if (!QFile::copy(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QFileInfo(f).fileName(),
                         f)) {
            std::fprintf(stderr, "template %s not found beside the program\n",
                         qPrintable(QFileInfo(f).fileName()));
            return 1;
        }
    }

    auto store = std::make_unique<DataStore>();
    store->DE = std::make_unique<DataEnvironment>();
    store->DE->Configurazione().setFile(configurazione);
    store->DE->Dati().setFile(dati);
    store->dbDati = std::make_unique<Database>();
    store->dbDati->Open(dati);
    installDataStore(std::move(store));
    Database& db = dbDati();

    std::printf("data: %d periods of 30 s from %s, tags Misura, P1..P4\n", kYearRows,
                qPrintable(kStart.toString(Qt::ISODate)));
    const double genMs = timeMs([&] {
        db.Execute(QStringLiteral("BEGIN"));
        makePeriodoTot(db, kYearRows);
        makeTag(db, QStringLiteral("Misura"), 0);
        for (int k = 1; k <= 4; ++k) makeTag(db, QStringLiteral("P%1").arg(k), k * 7);
        db.Execute(QStringLiteral("COMMIT"));
    });
    std::printf("generation: %.0f ms\n\n", genMs);

    const QDateTime monthFrom(QDate(2025, 11, 1), QTime(0, 0, 15)), monthTo(QDate(2025, 12, 1), QTime(0, 0));
    const QDateTime dayFrom(QDate(2025, 12, 19), QTime(0, 0, 15)), dayTo(QDate(2025, 12, 20), QTime(0, 0));
    const std::vector<Window> windows{
        {"month window", {{"Misura", 1.0}}, false, monthFrom, monthTo},
        {"day window", {{"Misura", 1.0}}, false, dayFrom, dayTo},
        {"virtual tag of 4 parameters, month",
         {{"P1", 1.5}, {"P2", -1.0}, {"P3", 0.5}, {"P4", 2.0}},
         true,
         monthFrom,
         monthTo},
    };

    // An empty database for the temporary files of the old way.
    const QString empty = folder + QStringLiteral("/Vuoto.db");
    QFile::remove(empty);
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/Dati.mdb"), empty);
    {
        Database e;
        e.Open(empty);
        e.Execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
        e.Execute(QStringLiteral("DROP TABLE TotMensili"));
    }
    // (a) reads a copy of the data as the tables are kept (no index); (b) adds its index on Data.
    // The file is copied while no connection of ours has it open: the last one to close writes the
    // log into it and waits for a checkpoint under way on the checkpoints' thread, which would
    // otherwise still be writing the file while it is copied.
    db.Close();
    DE().Dati().Close();
    const QString datiSenzaIndice = folder + QStringLiteral("/DatiSenzaIndice.mdb");
    QFile::remove(datiSenzaIndice);
    if (QFile::exists(dati + QStringLiteral("-wal")) || !QFile::copy(dati, datiSenzaIndice)) {
        std::fprintf(stderr, "%s could not be copied whole\n", qPrintable(dati));
        return 1;
    }
    db.Open(dati);
    LiteralTotals literal(datiSenzaIndice, empty);
    LiteralTotals literalIndexed(dati, empty);

    const double indexMs = timeMs([&] {
        for (const char* t : {"PeriodoTot", "Misura", "P1", "P2", "P3", "P4"})
            ensureDataIndex(db, QString::fromLatin1(t));
    });
    std::printf("index on Data, made once for the 6 tables: %.0f ms\n\n", indexMs);

    auto runOurs = [&](const Window& w) {
        timerService().doEvents();
        const WindowResult r = windowTotals(
            db, w.sources, w.isVirtual ? WindowCombination::Weighted : WindowCombination::Plain, w.da, w.a);
        timerService().doEvents();
        return r;
    };

    // The least any reading of the window can cost: its ranges stepped through, columns read, no
    // work done with them.
    auto stepRanges = [&](const Window& w) {
        qint64 n = 0;
        RowCursor p(db.connection(),
                    QStringLiteral("SELECT Data, TTot FROM PeriodoTot WHERE Data BETWEEN ?1 AND ?2 ORDER BY Data"),
                    {w.da, w.a});
        while (p.next()) n += p.instant(0) + p.integer(1);
        for (const WindowSource& s : w.sources) {
            RowCursor c(db.connection(),
                        QStringLiteral("SELECT Data, Valore, FL, FRInf, FRSup FROM \"%1\" WHERE Data BETWEEN ?1 "
                                       "AND ?2 ORDER BY Data")
                            .arg(s.table),
                        {w.da, w.a});
            while (c.next()) n += c.instant(0) + qint64(c.real(1)) + c.integer(2) + c.integer(3) + c.integer(4);
        }
        return n;
    };

    std::printf("%-38s %12s %13s %9s %19s %17s\n", "window", "(a) old, ms", "(b) new, ms", "a / b",
                "(a) on indexed, ms", "ranges read, ms");
    int differ = 0;
    for (const Window& w : windows) {
        // Interleaved, so that a change of load on the machine hits both alike.
        std::vector<double> ta, tb, ti, ts;
        WindowResult ra{}, rb{}, ri{};
        qint64 sink = 0;
        for (int i = 0; i < repeat; ++i) {
            ta.push_back(timeMs([&] { ra = literal.compute(w.sources, w.isVirtual, w.da, w.a); }));
            tb.push_back(timeMs([&] { rb = runOurs(w); }));
            ti.push_back(timeMs([&] { ri = literalIndexed.compute(w.sources, w.isVirtual, w.da, w.a); }));
            ts.push_back(timeMs([&] { sink += stepRanges(w); }));
        }
        const double a = median(ta), b = median(tb);
        const bool same = sameResult(ra, rb) && sameResult(ri, rb);
        if (!same) ++differ;
        std::printf("%-38s %12.1f %13.2f %8.1fx %19.1f %17.2f%s\n", w.name, a, b, a / b, median(ti),
                    median(ts), same ? "" : "   RESULTS DIFFER");
        if (sink == 42) std::printf(" ");  // keeps the reads
    }
    std::printf("\n(repeats: %d, median; results of (a) and (b) compared on every window)\n\n", repeat);

    if (differ > 0) std::fprintf(stderr, "check failed: the results of %d windows differ\n", differ);
    if (tagCount == 0) {
        installDataStore(nullptr);
        return differ > 0 ? 1 : 0;
    }

    // The rebuild: AggiornaTotalizzazione for many tags at Adesso = 2025-12-20 12:00:00. Each tag has
    // the rows its windows read (from 1 October, the month before the previous one: about 232,000
    // rows); a year of history changes nothing of the cost (the same rebuild of Misura, which has
    // the whole year, is timed for comparison).
    const QDateTime from(QDate(2025, 10, 1), QTime(0, 0, 30));
    std::printf("rebuild of the running totals: %d tags, rows from %s to %s\n", tagCount,
                qPrintable(from.toString(Qt::ISODate)), qPrintable(kAdesso.toString(Qt::ISODate)));
    QStringList names;
    for (int i = 1; i <= tagCount; ++i) names << QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0'));
    const double gen2Ms = timeMs([&] {
        db.Execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < tagCount; ++i) makeTag(db, names[i], i + 11, from);
        db.Execute(QStringLiteral("COMMIT"));
    });
    const double index2Ms = timeMs([&] {
        for (const QString& n : names) ensureDataIndex(db, n);
    });
    std::printf("generation: %.0f ms; index on Data for the %d tables: %.0f ms\n", gen2Ms, tagCount,
                index2Ms);

    for (int i = 0; i <= tagCount; ++i) {
        auto tag = std::make_shared<Tag>();
        tag->setID_Tag(i + 1);
        tag->setNome(i < tagCount ? names[i] : QStringLiteral("Misura"));
        tag->setFattoreUdM(1);
        oTags().Add(tag);
        DE().Configurazione().Execute(
            QStringLiteral("INSERT INTO Totalizzazioni (ID_Tag, UltimoAgg) VALUES (?, ?)"), {i + 1, kAdesso});
    }
    auto rebuildAll = [&] {
        for (int i = 1; i <= tagCount; ++i)
            AggiornaTotalizzazione(*oTags().find(QStringLiteral("K%1").arg(i)), kAdesso);
    };
    auto clearCache = [&] { db.Execute(QStringLiteral("DELETE FROM TotMensili")); };

    QVector<Tag*> tags;
    for (int i = 1; i <= tagCount; ++i) tags << oTags().find(QStringLiteral("K%1").arg(i));
    auto rebuildParallel = [&] { AggiornaTotalizzazioni(tags, kAdesso); };

    clearCache();
    const double cold = timeMs(rebuildAll);
    const double warm = timeMs(rebuildAll);
    std::printf("AggiornaTotalizzazione tag by tag, %d tags: cache cold %.0f ms, warm %.0f ms\n", tagCount, cold,
                warm);
    clearCache();
    const double coldP = timeMs(rebuildParallel);
    const double warmP = timeMs(rebuildParallel);
    std::printf("AggiornaTotalizzazioni (%d reader threads), %d tags: cache cold %.0f ms, warm %.0f ms\n",
                std::max(1, QThread::idealThreadCount()), tagCount, coldP, warmP);

    Tag& misura = *oTags().find(QStringLiteral("K%1").arg(tagCount + 1));
    Tag& primo = *oTags().find(QStringLiteral("K1"));
    std::vector<double> tm, tp;
    for (int i = 0; i < repeat; ++i) {
        clearCache();
        tm.push_back(timeMs([&] { AggiornaTotalizzazione(misura, kAdesso); }));
        tp.push_back(timeMs([&] { AggiornaTotalizzazione(primo, kAdesso); }));
    }
    std::printf("one tag, cache cold: a year of rows %.1f ms, from 1 October %.1f ms\n", median(tm),
                median(tp));
    oTags().Clear();
    resetEngineState();
    DE().Close();
    installDataStore(nullptr);
    return differ > 0 ? 1 : 0;
}
