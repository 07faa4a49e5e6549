// A configuration written before dates were stored as instants (tests/engine/fixtures/formato0):
// opened by this build it is upgraded in place, its running totals are what they were, and the
// totals rebuilt from its rows count the repeated autumn hour once.

#include <gtest/gtest.h>

#include "DataStore.h"
#include "EngineWorld.h"
#include "Recordset.h"
#include "Tag.h"
#include "modPagine.h"
#include "modTotalizza.h"

namespace {

struct Expected {
    const char* nome;
    qint32 id;
    double totalizzazione;
    qint64 tempoTotale, tempoFL, tempoFRSup;
};
const Expected kTags[] = {
    {"Portata", 1, 114700, 10470, 0, 240},
    {"Pressione", 2, 43800, 10470, 180, 0},
    {"Bilancio", 3, 185600, 10470, 180, 240},
};

TEST(StoredFormatUpgrade, ATodaysConfigurationKeepsItsTotalsAndCountsTheAutumnHourOnce) {
    EngineWorld w(at("2025-10-26 04:00:00"), QStringLiteral(VANTREL_SOURCE_DIR "/tests/engine/fixtures/formato0"));
    w.loadTags();

    // Rows: 349 periods of 30 real seconds, each instant once, the same in the tag and PeriodoTot.
    const std::vector<QDateTime> periods = w.periodRows();
    const std::vector<MeasurementRow> portata = w.rows("Portata");
    ASSERT_EQ(periods.size(), 349u);
    ASSERT_EQ(portata.size(), periods.size());
    for (size_t i = 1; i < periods.size(); ++i) {
        EXPECT_EQ(periods[i - 1].secsTo(periods[i]), 30) << i;
        EXPECT_EQ(portata[i].data, periods[i]);
    }
    EXPECT_EQ(periods.front(), at("2025-10-26 01:31:00"));
    EXPECT_EQ(periods.back(), at("2025-10-26 03:25:00"));

    for (const Expected& e : kTags) {
        SCOPED_TRACE(e.nome);
        const TotalsRow before = *w.totals(e.id);  // as written per period by the older build
        EXPECT_DOUBLE_EQ(before.totalizzazione, e.totalizzazione);
        EXPECT_EQ(before.tempoTotale, e.tempoTotale);
        EXPECT_EQ(before.ultimoAgg.time().minute(), 25);

        Tag& tag = w.tag(e.nome);
        const QVector<double> giorno = Totalizza(tag, at("2025-10-26 00:00:15"), at("2025-10-26 04:00:00"));
        ASSERT_EQ(giorno.size(), 5);
        EXPECT_EQ(giorno[TotaliFinestra::TempoTotale], e.tempoTotale);
        EXPECT_EQ(giorno[TotaliFinestra::TempoFL], e.tempoFL);
        EXPECT_EQ(giorno[TotaliFinestra::TempoFRSup], e.tempoFRSup);

        AggiornaTotalizzazione(tag, at("2025-10-26 04:00:00"));
        const TotalsRow after = *w.totals(e.id);
        EXPECT_EQ(after.tempoTotale, e.tempoTotale);
        EXPECT_EQ(after.tempoFL, e.tempoFL);
        EXPECT_EQ(after.tempoFRSup, e.tempoFRSup);
        EXPECT_DOUBLE_EQ(after.totInizioGiornoCorr, 0);
        EXPECT_DOUBLE_EQ(after.mese1, 0);  // September: the cached month of the fixture
        if (e.id != 3) {
            EXPECT_DOUBLE_EQ(giorno[TotaliFinestra::Totale], e.totalizzazione);
            EXPECT_DOUBLE_EQ(after.totalizzazione, e.totalizzazione);
        }
    }
    // The virtual tag: its per-period total adds 2 x Portata in the periods where Pressione was out
    // of line; rebuilt, such a period counts 0. Everything else agrees.
    const std::vector<MeasurementRow> pressione = w.rows("Pressione");
    double fuoriLinea = 0;
    for (size_t i = 0; i < pressione.size(); ++i)
        if (pressione[i].fl) fuoriLinea += 2 * portata[i].valore * 30;
    EXPECT_GT(fuoriLinea, 0);
    EXPECT_DOUBLE_EQ(w.totals(3)->totalizzazione, 185600 - fuoriLinea);

    // The cached month kept its first-of-month date.
    auto cache = dbDati().OpenQuery(QStringLiteral("SELECT Data FROM TotMensili WHERE Tag = 'Portata' ORDER BY Data"));
    ASSERT_GE(cache->RecordCount(), 1);
    EXPECT_EQ(cache->Field(0).toDateTime(), at("2025-08-01 00:00:00"));
}

}  // namespace
