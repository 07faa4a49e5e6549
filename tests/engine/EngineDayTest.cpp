/*
 * Tests of the sampling engine run inside an EngineWorld on a simulated clock. Each test sets item
 * values on the simulation server, adds tag rows and, where needed, stored totals, calls loadTags,
 * then start(30) or setEnable. It then advances the clock and checks the stored rows of each tag,
 * the PeriodoTot rows and the Totalizzazioni row against figures worked out by hand. Tag rows and
 * stored totals are written before loadTags, and the tags are loaded before they are started or
 * enabled, as in every test here.
 */
#include <gtest/gtest.h>

#include "Connection.h"
#include "DataStore.h"
#include "EngineState.h"
#include "EngineWorld.h"
#include "FunzioniCompensazione.h"
#include "KOPCServer.h"
#include "OPCGroup.h"
#include "OPCGroups.h"
#include "OPCItems.h"
#include "OPCServer.h"
#include "PeriodoTot.h"
#include "Recordset.h"
#include "SimulationServer.h"
#include "StoreBatch.h"
#include "Tag.h"
#include "Tags.h"

namespace {
// Multiplies GasN's raw 500 in the expected rows and monthly totals; it has to equal what
// GasCondizioniRif yields with P at 4 and T at 20, as set below.
constexpr double kGasFactor = 4.610139386709588;  // 4 bar g, 20 degC to 0 degC, 1.01325 bar abs
}

// A day of sampling, across midnight, the end of the month and of the year.
TEST(EngineDay, RowsAndTotalsOfADayMatchTheHandComputedValues) {
    // The run starts at midnight of the last day of the year, so the next midnight ends the day,
    // the month and the year together.
    EngineWorld w(at("2027-12-31 00:00:00"));
    w.set("Impianto.Portate.Acqua", 120);
    w.set("Impianto.Portate.Vapore", 25);
    w.set("Impianto.Portate.Gas", 500);
    w.set("Impianto.Pressioni.Linea1", 4);
    w.set("Impianto.Temperature.Mandata", 20);
    // With max and smax at 200, both 120 and 60 stay in range, so no Acqua period gets a range
    // flag.
    const qint32 acqua =
        w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua", .max = 200, .smax = 200});
    // The expected rows below give 50 for this raw 25, and the monthly check uses 1500 per period,
    // which is 30 s x 50.
    const qint32 vapore =
        w.addTagRow({.nome = "Vapore", .item = "Impianto.Portate.Vapore", .radice = true, .tCamp = 1});
    const qint32 p = w.addTagRow({.nome = "P", .item = "Impianto.Pressioni.Linea1", .max = 10, .smax = 10});
    const qint32 t = w.addTagRow({.nome = "T",
                                  .item = "Impianto.Temperature.Mandata",
                                  .min = -50,
                                  .max = 150,
                                  .smin = -50,
                                  .smax = 150});
    // P and T are passed in that order as the compensation tags of GasN.
    const qint32 gas = w.addTagRow({.nome = "GasN",
                                    .item = "Impianto.Portate.Gas",
                                    .max = 1000,
                                    .smax = 1000,
                                    .funzioneK = FunzioniCompensazione::GasCondizioniRif,
                                    .tagComp = {p, t}});
    // The expected values for Somma, 220 per second before noon and 160 after, equal Acqua plus
    // twice Vapore's 50.
    const qint32 somma = w.addTagRow({.nome = "Somma", .virtuale = true});
    w.addParametro(somma, acqua, 1, 1);
    w.addParametro(somma, vapore, 2, 2);
    // Acqua's totals from the day before: the day rolls over when it is enabled.
    w.writeTotals(acqua, {.ultimoAgg = at("2027-12-30 23:59:30"),
                          .valore = 1,
                          .totalizzazione = 5000,
                          .totInizioGiornoCorr = 4000,
                          .giornoPrec = 7,
                          .mese1 = 1000,
                          .mese2 = 500,
                          .tempoTotale = 100,
                          .tempoFL = 10,
                          .tempoFRInf = 0,
                          .tempoFRSup = 0});
    w.loadTags();
    w.start(30);

    auto acquaTot = w.totals(acqua);
    ASSERT_TRUE(acquaTot);
    // Enabling stamps the enable instant as the last update, not the stored 23:59:30.
    EXPECT_EQ(acquaTot->ultimoAgg, at("2027-12-31 00:00:00"));
    // The day rolls over on enabling: 1000 is the stored 5000 minus the day start of 4000, and the
    // new day starts from 5000.
    EXPECT_DOUBLE_EQ(acquaTot->giornoPrec, 1000);
    EXPECT_DOUBLE_EQ(acquaTot->totInizioGiornoCorr, 5000);

    // Acqua halves at noon; the group reads it at 12:00:01, so the period of 12:00:30 is the first at 60.
    w.clock->advanceTo(at("2027-12-31 12:00:00.500"));
    w.set("Impianto.Portate.Acqua", 60);
    w.clock->advanceTo(at("2027-12-31 23:59:59"));

    // 1439 periods at 120 and 1439 at 60, each adding 30 s x value.
    acquaTot = w.totals(acqua);
    // The morning has 1439 periods, 00:01:00 to 12:00:00, at 120 x 30 = 3600 each. The afternoon
    // has 1439 more, 12:00:30 to 23:59:30, at 60 x 30 = 1800 each.
    EXPECT_DOUBLE_EQ(acquaTot->totalizzazione, 5000 + 1439 * 3600.0 + 1439 * 1800.0);
    EXPECT_EQ(acquaTot->tempoTotale, 100 + 2878 * 30);
    // No period is out of line, so the stored 10 s stays as it was.
    EXPECT_EQ(acquaTot->tempoFL, 10);
    // At 23:59:59 the last closed period is the one ending at 23:59:30.
    EXPECT_EQ(acquaTot->ultimoAgg, at("2027-12-31 23:59:30"));
    EXPECT_DOUBLE_EQ(acquaTot->valore, 60);

    // Going past 00:00:30 records both the period ending at midnight and the first period of the
    // new year.
    w.clock->advanceTo(at("2028-01-01 00:00:40"));

    std::vector<qint32> ttot;
    const std::vector<QDateTime> periods = w.periodRows(&ttot);
    // 2880 = 1439 + 1439 day periods, plus the ones ending at 00:00:00 and 00:00:30.
    ASSERT_EQ(periods.size(), 2880u);
    EXPECT_EQ(periods.front(), at("2027-12-31 00:01:00"));
    EXPECT_EQ(periods.back(), at("2028-01-01 00:00:30"));
    for (size_t i = 1; i < periods.size(); ++i) ASSERT_EQ(periods[i - 1].secsTo(periods[i]), 30);
    // Each PeriodoTot row stores its own length, which is 30 s here.
    for (qint32 v : ttot) ASSERT_EQ(v, 30);

    struct Expected {
        const char* table;
        double before, after;  // row value up to 12:00:00, and from 12:00:30
    };
    const Expected expected[] = {{"Acqua", 120, 60},
                                 {"Vapore", 50, 50},
                                 {"P", 4, 4},
                                 {"T", 20, 20},
                                 {"GasN", 500 * kGasFactor, 500 * kGasFactor}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.table);
        const std::vector<MeasurementRow> rows = w.rows(e.table);
        ASSERT_EQ(rows.size(), periods.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].data, periods[i]);  // the join key of the window totals
            // The period ending at 12:00:00 still holds 120, and 12:00:30 is the first period at
            // 60.
            const double v = rows[i].data <= at("2027-12-31 12:00:00") ? e.before : e.after;
            ASSERT_NEAR(rows[i].valore, v, 1e-9);
            ASSERT_NEAR(rows[i].min, v, 1e-9);
            ASSERT_NEAR(rows[i].max, v, 1e-9);
            // No period of this day has a flag set.
            ASSERT_FALSE(rows[i].fl || rows[i].frInf || rows[i].frSup);
        }
    }

    // Midnight of the new year: the period ending at 00:00:00 counts for the old day and month.
    acquaTot = w.totals(acqua);
    // December gets 1440 periods at 60, because the period ending at 00:00:00 belongs to the old
    // month.
    const double acquaDicembre = 5000 + 1439 * 3600.0 + 1440 * 1800.0;
    // The previous day is December's total minus the 5000 the day started from at enable.
    EXPECT_DOUBLE_EQ(acquaTot->giornoPrec, acquaDicembre - 5000);
    EXPECT_DOUBLE_EQ(acquaTot->mese1, acquaDicembre);
    // 1000 is the stored Mese1, moved down one month when January began.
    EXPECT_DOUBLE_EQ(acquaTot->mese2, 1000);
    // Totalizzazione restarted from zero at the month boundary, so the new day starts at 0. The
    // period of 00:00:30 then adds 1800.
    EXPECT_DOUBLE_EQ(acquaTot->totInizioGiornoCorr, 0);
    EXPECT_DOUBLE_EQ(acquaTot->totalizzazione, 1800);  // the period of 00:00:30
    EXPECT_EQ(acquaTot->tempoTotale, 30);
    // The month roll-over cleared the stored 10 s out of line.
    EXPECT_EQ(acquaTot->tempoFL, 0);
    EXPECT_EQ(acquaTot->ultimoAgg, at("2028-01-01 00:00:30"));

    struct Month {
        qint32 id;
        double perPeriodBefore, perPeriodAfter;
    };
    // These tags had no stored totals and started at midnight of 31 December. Their whole December
    // is that one day, so giornoPrec equals mese1 and mese2 is 0.
    const Month months[] = {{vapore, 1500, 1500},
                            {gas, 30 * 500 * kGasFactor, 30 * 500 * kGasFactor},
                            {somma, 30 * 220.0, 30 * 160.0}};
    for (const Month& m : months) {
        SCOPED_TRACE(m.id);
        const auto tot = w.totals(m.id);
        ASSERT_TRUE(tot);
        // 1439 periods at the morning rate, plus 1440 at the afternoon rate, the last of these
        // ending at midnight.
        const double dicembre = 1439 * m.perPeriodBefore + 1440 * m.perPeriodAfter;
        EXPECT_NEAR(tot->mese1, dicembre, dicembre * 1e-12);
        EXPECT_NEAR(tot->giornoPrec, dicembre, dicembre * 1e-12);
        EXPECT_DOUBLE_EQ(tot->mese2, 0);
        EXPECT_NEAR(tot->totalizzazione, m.perPeriodAfter, 1e-9);
        EXPECT_EQ(tot->tempoTotale, 30);
    }
    // The virtual tag totalises one tick after the boundary.
    EXPECT_EQ(w.totals(somma)->ultimoAgg, at("2028-01-01 00:00:35"));
    // 160 = 60 for Acqua + 2 x 50 for Vapore, the rate after noon.
    EXPECT_DOUBLE_EQ(w.tag("Somma").ValoreMedia(), 160);
    EXPECT_TRUE(w.messages->shown().isEmpty());
}

// The flags of one period: out of line wins, then above range, then below range.
TEST(EngineDay, PeriodResultsFollowTheSamplesOfThePeriod) {
    struct Case {
        const char* name;
        double samples[6];  // the six samples 10:01:05 .. 10:01:30
        int badSample;      // index of a sample with bad quality, -1 none
        double valore, min, max;
        bool fl, frInf, frSup;
        qint64 tempoFL, tempoFRInf, tempoFRSup;
    };
    // Worked cases. Good: (5 x 10 + 40) / 6 = 15. A bad sample puts the period out of line, sets
    // value, min and max to 0 and adds 30 s to tempoFL only. Above and below: -5 counts as 0 and
    // 150 as 100, giving 140 / 6, and only the above-range flag and time are set. Below only: (10
    // + 0 + 4 x 10) / 6 = 50 / 6.
    const Case cases[] = {
        {"good", {10, 10, 10, 10, 10, 40}, -1, 15, 10, 40, false, false, false, 0, 0, 0},
        {"one bad sample", {10, 10, 10, 10, 10, 40}, 2, 0, 0, 0, true, false, false, 30, 0, 0},
        {"above and below",
         {10, -5, 10, 150, 10, 10},
         -1,
         (10 + 0 + 10 + 100 + 10 + 10) / 6.0,
         0,
         100,
         false,
         false,
         true,
         0,
         0,
         30},
        {"below only", {10, -5, 10, 10, 10, 10}, -1, 50 / 6.0, 0, 10, false, true, false, 0, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh world, so totals and rows from one case never reach the next.
        EngineWorld w(at("2027-01-10 10:00:00"));
        w.set("Tipi.R8", c.samples[0]);
        const qint32 id = w.addTagRow({.nome = "X", .item = "Tipi.R8"});
        w.loadTags();
        w.start(30);
        w.clock->advanceTo(at("2027-01-10 10:01:01"));  // the period of 10:01:00 is the first one
        // Taken after the period of 10:01:00, so the differences below hold only the period ending
        // at 10:01:30.
        const auto before = *w.totals(id);
        for (int i = 0; i < 6; ++i) {
            // Quality 0 marks the bad sample and 192 marks the others.
            w.set("Tipi.R8", c.samples[i], i == c.badSample ? 0 : 192);
            // The last step, to 10:01:31, passes the end of the period, so its row is written.
            w.clock->advanceTo(at("2027-01-10 10:01:01").addSecs(5 * (i + 1)));
        }
        const std::vector<MeasurementRow> rows = w.rows("X");
        // There are two rows: the first period of 10:01:00, and 10:01:30 built from the six
        // samples.
        ASSERT_EQ(rows.size(), 2u);
        const MeasurementRow& r = rows[1];
        EXPECT_EQ(r.data, at("2027-01-10 10:01:30"));
        EXPECT_NEAR(r.valore, c.valore, 1e-12);
        EXPECT_DOUBLE_EQ(r.min, c.min);
        EXPECT_DOUBLE_EQ(r.max, c.max);
        EXPECT_EQ(r.fl, c.fl);
        EXPECT_EQ(r.frInf, c.frInf);
        EXPECT_EQ(r.frSup, c.frSup);
        Tag& tag = w.tag("X");
        // The tag's own accumulator also holds 30 s x the period mean.
        EXPECT_NEAR(tag.Totalizzatore(), 30 * c.valore, 1e-9);
        const auto after = *w.totals(id);
        EXPECT_NEAR(after.totalizzazione - before.totalizzazione, 30 * c.valore, 1e-9);
        EXPECT_EQ(after.tempoTotale - before.tempoTotale, 30);
        EXPECT_EQ(after.tempoFL - before.tempoFL, c.tempoFL);
        EXPECT_EQ(after.tempoFRInf - before.tempoFRInf, c.tempoFRInf);
        EXPECT_EQ(after.tempoFRSup - before.tempoFRSup, c.tempoFRSup);
    }
}

TEST(EngineDay, ServerShutdownInAPeriodRecordsItOutOfLineUntilTheItemIsBack) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.set("Impianto.Portate.Acqua", 50);
    const qint32 id = w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua"});
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:01:12"));
    // The shutdown arrives at 10:01:12, inside the period ending at 10:01:30. That period and
    // 10:02:00 end up out of line with value 0.
    w.sim().sendShutdown(QStringLiteral("Arresto"));
    w.server()->S()->Disconnect();
    w.clock->advanceTo(at("2027-01-10 10:02:02"));
    // Back: connected again with the group and item made anew.
    w.server()->S()->Connect(SimulationServer::ProgID);
    // A new group and item are made after the reconnect. Only from then on does the item give
    // values again, starting with the period of 10:02:30.
    auto g = w.server()->S()->OPCGroups().Add(QStringLiteral("G1"));
    g->OPCItems().AddItem(QStringLiteral("Impianto.Portate.Acqua"), 1);
    w.clock->advanceTo(at("2027-01-10 10:03:01"));

    const std::vector<MeasurementRow> rows = w.rows("Acqua");
    ASSERT_EQ(rows.size(), 5u);
    const bool fuoriLinea[] = {false, true, true, false, false};  // 10:01:00 .. 10:03:00
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].data, at("2027-01-10 10:01:00").addSecs(30 * static_cast<int>(i)));
        EXPECT_EQ(rows[i].fl, fuoriLinea[i]);
        EXPECT_DOUBLE_EQ(rows[i].valore, fuoriLinea[i] ? 0 : 50);
    }
    const auto tot = *w.totals(id);
    // Five periods make 150 s; two of them out of line make 60 s. The sum counts only the three
    // in-line periods at 50.
    EXPECT_EQ(tot.tempoTotale, 150);
    EXPECT_EQ(tot.tempoFL, 60);
    EXPECT_DOUBLE_EQ(tot.totalizzazione, 3 * 30 * 50.0);
    // PeriodoTot has a row for every period, the two out-of-line ones included.
    EXPECT_EQ(w.periodRows().size(), 5u);  // the recorder ran all along
    EXPECT_TRUE(w.messages->shown().isEmpty());
}

// Enabling brings the running totals up to the current day and month.
TEST(EngineDay, EnablingRollsTheTotalsOverTheTimeNotRunning) {
    struct Case {
        const char* name;
        const char* ultimoAgg;
        const char* enabledAt;
        double giornoPrec, totInizioGiornoCorr, mese1, mese2, totalizzazione;
        qint64 tempoTotale;
    };
    // The stored row: Totalizzazione 900, TotInizioGiornoCorr 600, GiornoPrec 11, Mese1 300,
    // Mese2 200, TempoTotale 3000.
    const Case cases[] = {
        {"same day", "2027-03-10 08:00:00", "2027-03-10 09:00:00", 11, 600, 300, 200, 900, 3000},
        {"yesterday", "2027-03-09 23:00:00", "2027-03-10 09:00:00", 300, 900, 300, 200, 900, 3000},
        {"three days earlier", "2027-03-07 10:00:00", "2027-03-10 09:00:00", 0, 900, 300, 200, 900, 3000},
        {"last month", "2027-02-20 10:00:00", "2027-03-10 09:00:00", 0, 0, 900, 300, 0, 0},
        {"last day of last month", "2027-02-28 23:00:00", "2027-03-01 08:00:00", 300, 0, 900, 300, 0, 0},
        {"two months earlier", "2027-01-15 10:00:00", "2027-03-10 09:00:00", 0, 0, 0, 900, 0, 0},
        {"two months across the year", "2026-11-30 10:00:00", "2027-01-05 09:00:00", 0, 0, 0, 900, 0, 0},
        {"long ago", "2026-06-01 10:00:00", "2027-03-10 09:00:00", 0, 0, 0, 0, 0, 0},
    };
    // The cases, against the stored row. Yesterday: day 9 totalised 900 - 600 = 300, which becomes
    // giornoPrec, and the day starts from 900. Three days earlier, yesterday had nothing, so
    // giornoPrec is 0. Last month: Mese1 takes 900, Mese2 takes 300, and the month's total and
    // times restart from 0. Two months earlier, 900 lands in Mese2. Long ago, nothing is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineWorld w(at(c.enabledAt));
        const qint32 id = w.addTagRow({.nome = "X", .item = "Tipi.R8"});
        w.writeTotals(id, {.ultimoAgg = at(c.ultimoAgg),
                           .valore = 5,
                           .totalizzazione = 900,
                           .totInizioGiornoCorr = 600,
                           .giornoPrec = 11,
                           .mese1 = 300,
                           .mese2 = 200,
                           .tempoTotale = 3000,
                           .tempoFL = 60,
                           .tempoFRInf = 30,
                           .tempoFRSup = 90});
        w.loadTags();
        // start is not called here, so the period interval is set by hand and setEnable alone does
        // the roll-over.
        oPeriodoTot().Intervallo = 30;
        w.tag("X").setEnable(true);
        const auto r = *w.totals(id);
        EXPECT_EQ(r.ultimoAgg, at(c.enabledAt));
        EXPECT_DOUBLE_EQ(r.giornoPrec, c.giornoPrec);
        EXPECT_DOUBLE_EQ(r.totInizioGiornoCorr, c.totInizioGiornoCorr);
        EXPECT_DOUBLE_EQ(r.mese1, c.mese1);
        EXPECT_DOUBLE_EQ(r.mese2, c.mese2);
        EXPECT_DOUBLE_EQ(r.totalizzazione, c.totalizzazione);
        EXPECT_EQ(r.tempoTotale, c.tempoTotale);
        // The flag times are kept exactly when the total time is, that is, when the month has not
        // changed.
        const bool kept = c.tempoTotale != 0;
        EXPECT_EQ(r.tempoFL, kept ? 60 : 0);
        EXPECT_EQ(r.tempoFRInf, kept ? 30 : 0);
        EXPECT_EQ(r.tempoFRSup, kept ? 90 : 0);
        // The last value is carried over unchanged in every case.
        EXPECT_DOUBLE_EQ(r.valore, 5);
    }
}

TEST(EngineDay, EnablingATagWithoutTotalsCreatesItsRow) {
    EngineWorld w(at("2027-03-10 09:00:00.600"));
    const qint32 id = w.addTagRow({.nome = "X", .item = "Tipi.R8"});
    w.loadTags();
    // There is no totals row until the tag is first enabled.
    EXPECT_FALSE(w.totals(id));
    w.start(30);
    const auto r = w.totals(id);
    ASSERT_TRUE(r);
    // The row carries 09:00:00, not the .600 instant at which the engine started.
    EXPECT_EQ(r->ultimoAgg, at("2027-03-10 09:00:00"));
    EXPECT_DOUBLE_EQ(
        r->totalizzazione + r->mese1 + r->mese2 + r->giornoPrec + r->totInizioGiornoCorr + r->valore, 0);
    EXPECT_EQ(r->tempoTotale + r->tempoFL + r->tempoFRInf + r->tempoFRSup, 0);
}

// Dati.mdb locked by another program for a while, then Configurazione.mdb: the ticks go on, the
// refused writes wait in memory and are written once the lock is gone, so no period is lost. Each
// outage is reported once, not once per tag and period.
TEST(EngineDay, AStoreThatFailsForAWhileLosesNoPeriod) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.set("Impianto.Portate.Acqua", 50);
    const qint32 id = w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua"});
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:01:10"));  // 10:01:00 written

    // A second connection with no busy wait holds the write lock on Dati.mdb from BEGIN IMMEDIATE
    // until COMMIT.
    Connection other;
    other.setFile(w.folder() + QStringLiteral("/Dati.mdb"));
    other.setBusyTimeout(0);
    other.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    // The burst of 10:01:30 meets the lock: its writes to Dati.mdb wait in memory, and its totals
    // with them.
    w.clock->advanceTo(at("2027-01-10 10:01:30.500"));
    // Each blocked period leaves two rows waiting in Dati.mdb and one totals update in
    // Configurazione.mdb.
    EXPECT_EQ(storeBatch().waitingDati(), 2);  // the tag's row and PeriodoTot's
    EXPECT_EQ(storeBatch().waitingConfigurazione(), 1);
    w.clock->advanceTo(at("2027-01-10 10:02:10"));  // 10:02:00 waits too
    EXPECT_EQ(storeBatch().waitingDati(), 4);
    EXPECT_EQ(storeBatch().waitingConfigurazione(), 2);
    other.Execute(QStringLiteral("COMMIT"));
    // The waiting rows go first, in period order, then the row of 10:02:30.
    w.clock->advanceTo(at("2027-01-10 10:02:40"));  // the waiting rows, then 10:02:30
    EXPECT_EQ(storeBatch().waitingDati(), 0);
    EXPECT_EQ(storeBatch().waitingConfigurazione(), 0);

    Connection config;
    config.setFile(w.folder() + QStringLiteral("/Configurazione.mdb"));
    config.setBusyTimeout(0);
    // An exclusive lock on Configurazione.mdb blocks only the totals, so the rows in Dati.mdb keep
    // being written.
    config.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
    w.clock->advanceTo(at("2027-01-10 10:03:10"));  // 10:03:00: row written, totals wait
    EXPECT_EQ(storeBatch().waitingConfigurazione(), 1);
    config.Execute(QStringLiteral("COMMIT"));
    w.clock->advanceTo(at("2027-01-10 10:03:40"));

    std::vector<QDateTime> dates;
    for (const MeasurementRow& r : w.rows("Acqua")) dates.push_back(r.data);
    const std::vector<QDateTime> expected{at("2027-01-10 10:01:00"), at("2027-01-10 10:01:30"),
                                          at("2027-01-10 10:02:00"), at("2027-01-10 10:02:30"),
                                          at("2027-01-10 10:03:00"), at("2027-01-10 10:03:30")};
    // All six periods are there in order, with none lost and none doubled.
    EXPECT_EQ(dates, expected);
    EXPECT_EQ(w.periodRows(), expected);
    const auto tot = *w.totals(id);
    EXPECT_EQ(tot.tempoTotale, 6 * 30);
    EXPECT_DOUBLE_EQ(tot.totalizzazione, 6 * 30 * 50.0);
    EXPECT_EQ(tot.ultimoAgg, at("2027-01-10 10:03:30"));
    // Neither failure disabled the tag or the period recorder.
    EXPECT_TRUE(w.tag("Acqua").Enable());
    EXPECT_TRUE(oPeriodoTot().Enable());
    // There are two messages, one for each outage; on failure the texts are printed.
    EXPECT_EQ(w.messages->shown().size(), 2u)
        << w.messages->texts().join(QStringLiteral(" | ")).toStdString();
}

// The writes of a burst of ticks share a transaction: another program sees them as soon as the
// burst is over, and nothing stays pending when the engine stops.
TEST(EngineDay, RowsOfABurstAreCommittedOnceTheLoopIsFree) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.set("Impianto.Portate.Acqua", 50);
    const qint32 id = w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua"});
    w.addTagRow({.nome = "Gas", .item = "Impianto.Portate.Gas"});
    w.loadTags();
    w.start(30);
    // Each call opens its own connection, so it sees only what the engine has committed.
    auto count = [&](const QString& file, const QString& sql) {
        Connection other;
        other.setFile(w.folder() + file);
        Recordset rs;
        rs.setSource(other, SourceKind::Sql, sql, LockType::ReadOnly);
        rs.Open();
        return rs.Field(0).toInt();
    };
    // Half a second after 10:01:00, the first period is already committed in both files.
    w.clock->advanceTo(at("2027-01-10 10:01:00.500"));
    EXPECT_EQ(count("/Dati.mdb", "SELECT COUNT(*) FROM Acqua"), 1);
    EXPECT_EQ(count("/Dati.mdb", "SELECT COUNT(*) FROM Gas"), 1);
    EXPECT_EQ(count("/Dati.mdb", "SELECT COUNT(*) FROM PeriodoTot"), 1);
    EXPECT_EQ(count("/Configurazione.mdb",
                    QStringLiteral("SELECT TempoTotale FROM Totalizzazioni WHERE ID_Tag = %1").arg(id)),
              30);
    // Stopping commits at once, without waiting for the loop.
    w.clock->advanceTo(at("2027-01-10 10:01:30.020"));
    // Stopping just after 10:01:30 commits that burst at once: a second Acqua row, and TempoTotale
    // at 60.
    w.stop();
    EXPECT_EQ(count("/Dati.mdb", "SELECT COUNT(*) FROM Acqua"), 2);
    EXPECT_EQ(count("/Configurazione.mdb",
                    QStringLiteral("SELECT TempoTotale FROM Totalizzazioni WHERE ID_Tag = %1").arg(id)),
              60);
}
