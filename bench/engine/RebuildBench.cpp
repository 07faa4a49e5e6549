// The rebuild of a whole plant's running totals (AggiornaTotalizzazioni over every tag), with only
// a few periods per tag, so that what is timed is the work each tag costs besides reading its rows:
// finding its row of Totalizzazioni, its months in the cache, writing the row back. Prints the
// first rebuild (which also makes each table's index on Data and fills the monthly cache) and the
// median of the following ones, in total and per tag.
//
//   bench_rebuild [tags] [rounds]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "DataStore.h"
#include "EnginePlant.h"
#include "EngineState.h"
#include "Tag.h"
#include "Tags.h"
#include "modPagine.h"
#include "modTabelleDati.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int tagCount = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QDateTime adesso(QDate(2027, 1, 20), QTime(12, 0, 0));

    QTemporaryDir dir;
    bench::installStore(dir, true);
    Database& db = dbDati();

    // Ten periods before Adesso, in PeriodoTot and in every tag's table.
    db.Execute(QStringLiteral("BEGIN"));
    CreaTabellaPeriodoTot();
    for (int i = 9; i >= 0; --i)
        db.Execute(QStringLiteral("INSERT INTO PeriodoTot (Data, TTot) VALUES (?, 30)"), {adesso.addSecs(-30 * i)});
    DE().Configurazione().Execute(QStringLiteral("BEGIN"));
    for (int i = 1; i <= tagCount; ++i) {
        const QString nome = QStringLiteral("T%1").arg(i);
        CreaTabellaDati(nome);
        db.Execute(QStringLiteral("INSERT INTO \"%1\" (Data, Valore, Min, Max, FL, FRInf, FRSup) "
                                  "SELECT Data, 10, 10, 10, 0, 0, 0 FROM PeriodoTot")
                       .arg(nome));
        auto tag = std::make_shared<Tag>();
        tag->setID_Tag(i);
        tag->setNome(nome);
        tag->setFattoreUdM(1);
        oTags().Add(tag);
        DE().Configurazione().Execute(
            QStringLiteral("INSERT INTO Totalizzazioni (ID_Tag, UltimoAgg) VALUES (?, ?)"), {i, adesso});
    }
    DE().Configurazione().Execute(QStringLiteral("COMMIT"));
    db.Execute(QStringLiteral("COMMIT"));

    QVector<Tag*> tags;
    for (const auto& e : oTags()) tags << e.tag.get();
    auto rebuild = [&] {
        QElapsedTimer t;
        t.start();
        AggiornaTotalizzazioni(tags, adesso);
        return t.nsecsElapsed() / 1e6;
    };
    const double first = rebuild();
    std::vector<double> next;
    for (int r = 0; r < rounds; ++r) next.push_back(rebuild());
    std::sort(next.begin(), next.end());
    const double median = next[next.size() / 2];
    std::printf("tags: %d, 10 periods each\n", tagCount);
    std::printf("first rebuild (makes the indexes on Data, fills the monthly cache): %.0f ms, %.1f ms per 1000 tags\n",
                first, first * 1000 / tagCount);
    std::printf("next rebuilds, median of %d: %.0f ms, %.1f ms per 1000 tags\n", rounds, median,
                median * 1000 / tagCount);

    oTags().Clear();
    resetEngineState();
    DE().Close();
    installDataStore(nullptr);
    return 0;
}
