// Rebuilding the running totals while the engine runs, and many tags at once on worker threads.

#include <gtest/gtest.h>

#include "AppError.h"
#include "DataStore.h"
#include "EngineWorld.h"
#include "Tag.h"
#include "EngineState.h"
#include "Tags.h"
#include "modPagine.h"

namespace {

// The same row, written at the same time.
void expectSameRow(const TotalsRow& a, const TotalsRow& b) {
    EXPECT_EQ(a.ultimoAgg, b.ultimoAgg);
    expectSameTotals(a, b);
}

// A period that the tag closes while the rebuild yields is kept in the rebuilt row (it used to be
// overwritten by the row computed as of the rebuild's start).
TEST(Rebuild, KeepsAPeriodTheTagAddsDuringItsYields) {
    EngineWorld w(at("2025-11-05 10:00:00"));
    w.set("Impianto.Portate.Acqua", 10);
    const qint32 id = w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua"});
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2025-11-05 10:05:28"));  // two seconds before a period ends

    // The first yield of the rebuild lets ten seconds of ticks run: the period of 10:05:30 closes.
    bool dentro = false;
    w.clock->setDoEventsHook([&] {
        if (dentro) return;
        dentro = true;
        w.clock->advanceBy(10 * 1000);
    });
    AggiornaTotalizzazione(w.tag("Acqua"), w.clock.now());
    w.clock->setDoEventsHook({});

    const size_t periodi = w.rows("Acqua").size();
    ASSERT_EQ(periodi, 10u);  // 10:01:00 .. 10:05:30
    TotalsRow t = *w.totals(id);
    EXPECT_EQ(t.ultimoAgg, at("2025-11-05 10:05:30"));
    EXPECT_EQ(t.tempoTotale, qint64(periodi) * 30);
    EXPECT_DOUBLE_EQ(t.totalizzazione, periodi * 30 * 10.0);

    // The per-period updates go on from the rebuilt row.
    w.clock->advanceTo(at("2025-11-05 10:07:05"));
    t = *w.totals(id);
    EXPECT_EQ(t.tempoTotale, 13 * 30);
    EXPECT_DOUBLE_EQ(t.totalizzazione, 13 * 30 * 10.0);
}

// The rows rebuilt with the windows read on worker threads are those of the rebuild tag by tag,
// and for the plain tags those of the per-period updates: across a midnight and the autumn night.
TEST(Rebuild, ManyTagsReadInParallelGiveTheSerialRebuild) {
    EngineWorld w(at("2025-10-25 23:30:00"));
    w.set("Impianto.Portate.Acqua", 10);
    w.set("Impianto.Portate.Vapore", 4);
    w.set("Impianto.Portate.Gas", 7);
    const qint32 a = w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua", .max = 50, .smax = 50});
    const qint32 b = w.addTagRow({.nome = "Vapore", .item = "Impianto.Portate.Vapore"});
    const qint32 c = w.addTagRow({.nome = "Gas", .item = "Impianto.Portate.Gas"});
    const qint32 v = w.addTagRow({.nome = "Somma", .virtuale = true});
    w.addParametro(v, a, 2.0, 1);
    w.addParametro(v, b, -1.0, 2);
    w.addParametro(v, c, 0.5, 3);
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2025-10-26 01:40:00"));
    w.set("Impianto.Portate.Acqua", 60);  // above range
    w.clock->advanceTo(at("2025-10-26 02:20:00"));
    w.set("Impianto.Portate.Acqua", 12);
    w.set("Impianto.Portate.Vapore", 4, 0);  // out of line
    w.clock->advanceTo(at("2025-10-26 02:30:00"));
    w.set("Impianto.Portate.Vapore", 5);
    w.clock->advanceTo(at("2025-10-26 04:00:02"));
    w.stop();
    const QDateTime adesso = at("2025-10-26 04:00:02");
    const qint32 ids[] = {a, b, c, v};
    std::map<qint32, TotalsRow> perPeriodo;
    for (qint32 id : ids) perPeriodo[id] = *w.totals(id);

    QVector<Tag*> tags;
    for (const auto& e : oTags()) tags << e.tag.get();
    int fatti = 0;
    AggiornaTotalizzazioni(tags, adesso, [&](int n, Tag&, const AppError* errore) {
        EXPECT_EQ(errore, nullptr);
        fatti = n;
        return true;
    });
    EXPECT_EQ(fatti, 4);
    std::map<qint32, TotalsRow> parallelo;
    for (qint32 id : ids) parallelo[id] = *w.totals(id);

    // Again, tag by tag, from the per-period rows and an empty monthly cache.
    dbDati().Execute("DELETE FROM TotMensili");
    for (qint32 id : ids) w.writeTotals(id, perPeriodo[id]);
    for (Tag* t : tags) AggiornaTotalizzazione(*t, adesso);
    for (qint32 id : ids) {
        SCOPED_TRACE(id);
        expectSameRow(parallelo[id], *w.totals(id));
        EXPECT_EQ(parallelo[id].ultimoAgg, adesso);
        if (id != v) {  // the virtual tag's out-of-line periods differ by design
            TotalsRow atteso = perPeriodo[id];
            atteso.ultimoAgg = adesso;
            expectSameRow(parallelo[id], atteso);
        }
    }
    EXPECT_GT(parallelo[a].tempoFRSup, 0);
    EXPECT_GT(parallelo[b].tempoFL, 0);
    EXPECT_GT(parallelo[a].giornoPrec, 0);
}

}  // namespace
