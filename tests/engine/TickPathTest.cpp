// The tick path under the conditions a running plant meets: a box left open while the clock goes
// on, one broken tag among working ones, awkward table names, late parameter ticks, odd sampling
// intervals, and other users of the databases in the middle of a burst of writes.
#include <gtest/gtest.h>

#include "AppError.h"
#include "Connection.h"
#include "DataStore.h"
#include "EngineState.h"
#include "EngineWorld.h"
#include "PeriodoTot.h"
#include "Recordset.h"
#include "StoreBatch.h"
#include "Tag.h"
#include "Tags.h"
#include "modTabelleDati.h"

namespace {

std::vector<double> values(EngineWorld& w, const QString& table) {
    std::vector<double> out;
    for (const MeasurementRow& r : w.rows(table)) out.push_back(r.valore);
    return out;
}

std::vector<QDateTime> dates(EngineWorld& w, const QString& table) {
    std::vector<QDateTime> out;
    for (const MeasurementRow& r : w.rows(table)) out.push_back(r.data);
    return out;
}

}  // namespace

// Configurazione.mdb locked at the boundary of 10:01:30, the box about it left open for 65 s while
// the clock runs under it and the item's value moves (100, then 75). The box waits for no tick: both
// tags on the item, the one whose tick met the failure as well, store the values the item had.
TEST(TickPath, ABoxLeftOpenAboutATickFailureNeitherStopsNorFreezesSampling) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    const QString item = QStringLiteral("Impianto.Portate.Acqua");
    w.set(item, 50);
    const qint32 id = w.addTagRow({.nome = "Acqua", .item = item});
    w.addTagRow({.nome = "Acqua2", .item = item});
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:01:10"));

    DE().Configurazione().setBusyTimeout(0);
    Connection other;
    other.setFile(w.folder() + QStringLiteral("/Configurazione.mdb"));
    other.setBusyTimeout(0);
    other.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
    int opened = 0;
    w.messages->setWhileOpen([&] {
        ++opened;
        other.Execute(QStringLiteral("COMMIT"));
        w.set(item, 100);
        w.clock->advanceTo(at("2027-01-10 10:02:02"));
        w.set(item, 75);
        w.clock->advanceTo(at("2027-01-10 10:02:35"));
    });
    w.clock->advanceTo(at("2027-01-10 10:03:10"));

    EXPECT_EQ(opened, 1);
    for (const char* nome : {"Acqua", "Acqua2"}) {
        SCOPED_TRACE(nome);
        EXPECT_EQ(values(w, nome), (std::vector<double>{50, 50, 100, 75, 75}));
        EXPECT_EQ(dates(w, nome),
                  (std::vector<QDateTime>{at("2027-01-10 10:01:00"), at("2027-01-10 10:01:30"),
                                          at("2027-01-10 10:02:00"), at("2027-01-10 10:02:30"),
                                          at("2027-01-10 10:03:00")}));
    }
    // Every period, also the one whose totals met the lock (they waited for it).
    const TotalsRow t = *w.totals(id);
    EXPECT_EQ(t.tempoTotale, 5 * 30);
    EXPECT_DOUBLE_EQ(t.totalizzazione, 30 * (50.0 + 50 + 100 + 75 + 75));
}

// The system clock put forward by an hour: the recorder and every tag, whatever its sampling time,
// resume with the same period, so that no period counts as off line for a tag alone.
TEST(TickPath, AfterTheClockJumpsForwardTagsAndRecorderResumeTogether) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.set("Impianto.Portate.Acqua", 50);
    w.addTagRow({.nome = "Uno", .item = "Impianto.Portate.Acqua", .tCamp = 1});
    w.addTagRow({.nome = "Cinque", .item = "Impianto.Portate.Acqua", .tCamp = 5});
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:02:10"));
    w.clock->setLocalTime(at("2027-01-10 11:02:10"));
    w.clock->advanceTo(at("2027-01-10 11:04:10"));

    const std::vector<QDateTime> periods{at("2027-01-10 10:01:00"), at("2027-01-10 10:01:30"),
                                         at("2027-01-10 10:02:00"), at("2027-01-10 11:03:00"),
                                         at("2027-01-10 11:03:30"), at("2027-01-10 11:04:00")};
    EXPECT_EQ(w.periodRows(), periods);
    for (const char* nome : {"Uno", "Cinque"}) {
        SCOPED_TRACE(nome);
        EXPECT_EQ(dates(w, nome), periods);
    }
}

// One tag whose table refuses its rows, beside one that works: the broken tag is reported once,
// not once per period because the other tag's writes keep working.
TEST(TickPath, AFailingTagAmongWorkingOnesIsReportedOnce) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.set("Impianto.Portate.Acqua", 50);
    w.set("Impianto.Portate.Gas", 20);
    w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua"});
    w.addTagRow({.nome = "Rotto", .item = "Impianto.Portate.Gas"});
    w.loadTags();
    // A view in place of the table: appending to it fails with an error of its own.
    dbDati().connection().Execute(QStringLiteral("DROP TABLE Rotto"));
    dbDati().connection().Execute(QStringLiteral("CREATE VIEW Rotto AS SELECT * FROM Acqua"));
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:05:10"));

    EXPECT_EQ(w.rows("Acqua").size(), 9u);
    const QStringList shown = w.messages->texts();
    ASSERT_EQ(shown.size(), 1) << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(shown.first().contains(QStringLiteral("ApriTabellaDati(Rotto)")));
}

// Valid tag names that are keywords of SQL or start with a digit, and sampling intervals of 0 or
// below (the clock ticks every second): every period is stored with the true value and counted in
// the running totals with the same weight.
TEST(TickPath, OddNamesAndIntervalsStoreTheTrueValues) {
    struct Case {
        const char* nome;
        qint32 tCamp;
    };
    const Case cases[] = {{"Order", 5}, {"Group", 5}, {"Values", 1}, {"2A", 5}, {"Zero", 0}, {"Meno", -3}};
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.set("Impianto.Portate.Acqua", 50);
    std::vector<qint32> ids;
    for (const Case& c : cases)
        ids.push_back(w.addTagRow({.nome = c.nome, .item = "Impianto.Portate.Acqua", .tCamp = c.tCamp}));
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:02:10"));

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].nome);
        EXPECT_EQ(values(w, cases[i].nome), (std::vector<double>{50, 50, 50}));
        const TotalsRow t = *w.totals(ids[i]);
        EXPECT_EQ(t.tempoTotale, 3 * 30);
        EXPECT_DOUBLE_EQ(t.totalizzazione, 3 * 30 * 50.0);
    }
    EXPECT_TRUE(w.messages->texts().isEmpty()) << w.messages->texts().join(QStringLiteral(" | ")).toStdString();
}

// A parameter whose tick came so late that it dropped the period of 10:01:30 still holds the
// results of 10:01:00: the virtual tag counts 10:01:30 as a period it has no result for, exactly as
// the parameter itself does, instead of adding 10:01:00 a second time.
TEST(TickPath, AVirtualTagDoesNotAddAParametersStalePeriod) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.set("Impianto.Portate.Acqua", 50);
    const qint32 a = w.addTagRow({.nome = "A", .item = "Impianto.Portate.Acqua", .tCamp = 1});
    const qint32 v = w.addTagRow({.nome = "V", .virtuale = true});
    w.addParametro(v, a, 1, 1);
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:01:29.500"));
    // The loop is busy for 2.5 s: A's ticks are overdue and it drops the period in progress, and
    // the boundary of 10:01:30 among the ticks it missed does not arm it again; V, ticking every
    // 5 s, is still in time.
    w.clock->spend(2500);
    w.clock->advanceTo(at("2027-01-10 10:03:10"));

    const TotalsRow ta = *w.totals(a);
    const TotalsRow tv = *w.totals(v);
    EXPECT_DOUBLE_EQ(tv.totalizzazione, ta.totalizzazione);
    EXPECT_DOUBLE_EQ(ta.totalizzazione, 3 * 30 * 50.0) << "10:01:30 and 10:02:00 dropped by A";
    EXPECT_EQ(tv.tempoTotale, ta.tempoTotale);
}

// A stop that comes between the ticks of one second: the parameter has closed the period of
// 10:01:30, the virtual tag's own tick of that second has not come. The virtual tag totals that
// period as well before anything stops.
TEST(TickPath, AStopBetweenTheTicksOfABoundaryLosesNoVirtualPeriod) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.set("Impianto.Portate.Acqua", 50);
    const qint32 a = w.addTagRow({.nome = "A", .item = "Impianto.Portate.Acqua"});
    const qint32 v = w.addTagRow({.nome = "V", .virtuale = true});
    w.addParametro(v, a, 2, 1);
    w.loadTags();
    // Timers due together fire in the order they were started: A, the recorder, V. The stop comes
    // from the recorder's tick.
    oPeriodoTot().Intervallo = 30;
    w.tag("A").setEnable(true);
    oPeriodoTot().setEnable(true);
    w.tag("V").setEnable(true);
    bool stopped = false;
    QObject::connect(&oPeriodoTot(), &PeriodoTot::Aggiornamento, [&] {
        if (stopped || w.clock.now() < at("2027-01-10 10:01:30")) return;
        stopped = true;
        EXPECT_EQ(w.tag("A").PeriodoChiuso(), at("2027-01-10 10:01:30"));
        oPeriodoTot().setEnable(false);
        for (const auto& e : oTags()) e.tag->totalPendingPeriod();
        for (const auto& e : oTags()) e.tag->setEnable(false);
    });
    w.clock->advanceTo(at("2027-01-10 10:02:10"));

    ASSERT_TRUE(stopped);
    EXPECT_EQ(w.totals(a)->tempoTotale, 60);
    EXPECT_EQ(w.totals(v)->tempoTotale, 60);
    EXPECT_DOUBLE_EQ(w.totals(v)->totalizzazione, 2 * w.totals(a)->totalizzazione);
}

// Other users of the databases while a burst of tick writes is still open (the 10 ms before the
// loop is free): a statement on another connection to the same file, and a transaction of its own
// on the same connection, find the burst committed instead of waiting on it or failing on it.
TEST(TickPath, OtherUsersDuringABurstFindItCommitted) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    w.set("Impianto.Portate.Acqua", 50);
    w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua"});
    w.addTagRow({.nome = "Gas", .item = "Impianto.Portate.Gas"});
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:01:00.025"));  // the burst of 10:01:00 is open

    Connection other;
    other.setFile(w.folder() + QStringLiteral("/Dati.mdb"));
    other.setBusyTimeout(0);
    EXPECT_NO_THROW(other.Execute(QStringLiteral("CREATE TABLE Altro (x INTEGER)")));
    Recordset rs;
    rs.setSource(other, SourceKind::Sql, QStringLiteral("SELECT COUNT(*) FROM Acqua"), LockType::ReadOnly);
    rs.Open();
    EXPECT_EQ(rs.Field(0).toInt(), 1);
    rs.Close();

    w.clock->advanceTo(at("2027-01-10 10:01:30.025"));  // the next burst is open
    EXPECT_NO_THROW(RinominaTabellaDati(QStringLiteral("Gas"), QStringLiteral("Metano")));
    EXPECT_EQ(w.rows("Metano").size(), 2u);

    w.clock->advanceTo(at("2027-01-10 10:02:10"));
    EXPECT_EQ(w.rows("Acqua").size(), 3u);
    EXPECT_TRUE(w.messages->texts().isEmpty()) << w.messages->texts().join(QStringLiteral(" | ")).toStdString();
}

// An item of type date reads as its day number, not as out of line.
TEST(TickPath, ADateItemReadsAsItsDayNumber) {
    EngineWorld w(at("2027-01-10 12:00:00"));
    w.addTagRow({.nome = "Quando", .item = "Segnali.Data", .max = 100000, .smax = 100000});
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 12:00:10"));
    const Tag& t = w.tag("Quando");
    EXPECT_FALSE(t.FL());
    EXPECT_NEAR(t.ValoreOPC(), 46397.5, 1.0 / 86400 * 15);  // 10 January 2027, noon
}
