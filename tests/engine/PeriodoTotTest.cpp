#include <gtest/gtest.h>

#include "Connection.h"
#include "DataStore.h"
#include "EngineState.h"
#include "EngineWorld.h"
#include "PeriodoTot.h"
#include "StoreBatch.h"

namespace {

// The recorder's events in the order they come, with the clock of each.
struct EventLog {
    std::vector<std::pair<QString, QDateTime>> events;
    void attach(PeriodoTot& p) {
        QObject::connect(&p, &PeriodoTot::Totalizzo, [this] { add("Totalizzo"); });
        QObject::connect(&p, &PeriodoTot::Aggiornamento, [this] { add("Aggiornamento"); });
        QObject::connect(&p, &PeriodoTot::Schedule, [this] { add("Schedule"); });
    }
    void add(const char* name) { events.emplace_back(QString::fromLatin1(name), timerService().localTime()); }
    std::vector<QDateTime> of(const char* name) const {
        std::vector<QDateTime> out;
        for (const auto& [n, t] : events)
            if (n == QLatin1String(name)) out.push_back(t.addMSecs(-20));
        return out;
    }
};

}  // namespace

TEST(PeriodoTot, NewDatabaseGetsTheTableAndTheFirstCompletePeriodIsRecorded) {
    struct Case {
        qint32 intervallo;
        std::vector<const char*> rows;
        const char* firstTotalizzo;
    };
    const Case cases[] = {
        {30, {"2027-01-10 10:21:00", "2027-01-10 10:21:30", "2027-01-10 10:22:00"}, "2027-01-10 10:21:05"},
        {60, {"2027-01-10 10:22:00"}, "2027-01-10 10:22:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intervallo);
        EngineWorld w(at("2027-01-10 10:20:07"));
        EXPECT_FALSE(dbDati().TableExists(QStringLiteral("PeriodoTot")));
        EventLog log;
        log.attach(oPeriodoTot());
        oPeriodoTot().Intervallo = c.intervallo;
        oPeriodoTot().setEnable(true);
        EXPECT_TRUE(dbDati().TableExists(QStringLiteral("PeriodoTot")));
        w.clock->advanceTo(at("2027-01-10 10:22:10"));

        std::vector<qint32> ttot;
        std::vector<QDateTime> expected;
        for (const char* r : c.rows) expected.push_back(at(r));
        EXPECT_EQ(w.periodRows(&ttot), expected);
        for (qint32 v : ttot) EXPECT_EQ(v, c.intervallo);
        ASSERT_FALSE(log.of("Totalizzo").empty());
        EXPECT_EQ(log.of("Totalizzo").front(), at(c.firstTotalizzo));
        EXPECT_EQ(log.of("Totalizzo").size(), c.rows.size());
        // Schedule once a minute, also before the first period was armed.
        EXPECT_EQ(log.of("Schedule"),
                  (std::vector<QDateTime>{at("2027-01-10 10:21:00"), at("2027-01-10 10:22:00")}));
        // Aggiornamento on every 5-second tick from 10:20:15 to 10:22:05.
        EXPECT_EQ(log.of("Aggiornamento").size(), 23u);
    }
}

TEST(PeriodoTot, EventsOfOneTickComeInOrderAndTotalizzoOnceAfterEachPeriod) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    EventLog log;
    log.attach(oPeriodoTot());
    // The handler of Totalizzo takes 6 s and yields to the loop: the nested tick does not raise it again.
    QObject::connect(&oPeriodoTot(), &PeriodoTot::Totalizzo, [&] {
        if (log.of("Totalizzo").size() == 1) {
            w.clock->spend(6000);
            timerService().doEvents();
        }
    });
    oPeriodoTot().Intervallo = 30;
    oPeriodoTot().setEnable(true);
    w.clock->advanceTo(at("2027-01-10 10:02:10"));

    // At 10:01:00 (a boundary at second 0): the row, Schedule, then Aggiornamento; at 10:01:05
    // Totalizzo then Aggiornamento.
    std::vector<QString> at0100, at0105;
    for (const auto& [n, t] : log.events) {
        if (t == at("2027-01-10 10:01:00.020")) at0100.push_back(n);
        if (t == at("2027-01-10 10:01:05.020")) at0105.push_back(n);
    }
    EXPECT_EQ(at0100, (std::vector<QString>{"Schedule", "Aggiornamento"}));
    EXPECT_EQ(at0105, (std::vector<QString>{"Totalizzo"}));  // its Aggiornamento came after the nested ticks
    EXPECT_EQ(log.of("Totalizzo").size(), 3u);               // 10:01:05, 10:01:35, 10:02:05
}

TEST(PeriodoTot, ChangingTheIntervalWhileRunningChangesTheStoredLengthOnly) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    oPeriodoTot().Intervallo = 30;
    oPeriodoTot().setEnable(true);
    w.clock->advanceTo(at("2027-01-10 10:01:10"));
    oPeriodoTot().Intervallo = 60;
    w.clock->advanceTo(at("2027-01-10 10:02:10"));
    std::vector<qint32> ttot;
    const auto rows = w.periodRows(&ttot);
    EXPECT_EQ(rows, (std::vector<QDateTime>{at("2027-01-10 10:01:00"), at("2027-01-10 10:01:30"),
                                            at("2027-01-10 10:02:00")}));
    EXPECT_EQ(ttot, (std::vector<qint32>{30, 60, 60}));
    // Enabling again re-arms: the period in progress gets no row.
    oPeriodoTot().setEnable(true);
    w.clock->advanceTo(at("2027-01-10 10:04:10"));
    EXPECT_EQ(w.periodRows().back(), at("2027-01-10 10:04:00"));
    EXPECT_EQ(w.periodRows().size(), 4u);
    oPeriodoTot().setEnable(false);
    EXPECT_FALSE(oPeriodoTot().Enable());
}

// The table cannot be made at Enable (another program holds Dati.mdb): the failure is shown, the
// rows of the periods under the lock wait in memory and are written, with the table, once it is gone.
TEST(PeriodoTot, ATableThatCannotBeOpenedIsShownAndItsRowsWait) {
    EngineWorld w(at("2027-01-10 10:00:00"));
    dbDati().connection().setBusyTimeout(0);
    Connection other;
    other.setFile(w.folder() + QStringLiteral("/Dati.mdb"));
    other.setBusyTimeout(0);
    other.Execute(QStringLiteral("BEGIN IMMEDIATE"));  // PeriodoTot cannot be created now
    oPeriodoTot().Intervallo = 30;
    oPeriodoTot().setEnable(true);
    ASSERT_EQ(w.messages->shown().size(), 1);
    EXPECT_TRUE(
        w.messages->shown()[0].text.startsWith(QStringLiteral("Errore nella Procedura ApriTabellaTot")));
    w.clock->advanceTo(at("2027-01-10 10:01:10"));
    EXPECT_EQ(storeBatch().waitingDati(), 1);
    ASSERT_EQ(w.messages->shown().size(), 2);  // the outage, once
    EXPECT_TRUE(
        w.messages->shown()[1].text.contains(QStringLiteral("restano in memoria"), Qt::CaseInsensitive));
    other.Execute(QStringLiteral("COMMIT"));
    w.clock->advanceTo(at("2027-01-10 10:02:10"));
    EXPECT_EQ(w.periodRows(), (std::vector<QDateTime>{at("2027-01-10 10:01:00"), at("2027-01-10 10:01:30"),
                                                      at("2027-01-10 10:02:00")}));
    EXPECT_EQ(w.messages->shown().size(), 2);
    EXPECT_TRUE(oPeriodoTot().Enable());
}
