// A database that refuses the ticks' writes for a while: locked by another program, read-only,
// full, or a disk that fails its writes. No period is lost: afterwards every tag's rows, the
// PeriodoTot rows and the running totals agree with what was sampled, period by period, and the
// outage was reported once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "Connection.h"
#include "DataStore.h"
#include "EngineState.h"
#include "EngineWorld.h"
#include "MessageService.h"
#include "Recordset.h"
#include "StoreBatch.h"
#include "Tag.h"

namespace {

// Two tags on items whose values change every period and a virtual tag V = A + 2 B, on a 10 s
// period sampled every 5 s, besides any others given. The values of a period are set just after the
// boundary that starts it, so both of its samples read them and its average is exactly them.
class Plant {
public:
    explicit Plant(const QDateTime& start, const std::vector<TagRow>& others = {}) : w(start) {
        a = w.addTagRow({.nome = "A", .item = "Impianto.Portate.Acqua", .max = 1000, .smax = 1000});
        b = w.addTagRow({.nome = "B", .item = "Impianto.Portate.Gas", .max = 1000, .smax = 1000});
        v = w.addTagRow({.nome = "V", .virtuale = true});
        w.addParametro(v, a, 1, 1);
        w.addParametro(v, b, 2, 2);
        for (const TagRow& row : others) w.addTagRow(row);
        w.loadTags();
        setValues(nextBoundary(start));
        w.start(Periodo);
    }

    static constexpr int Periodo = 10;

    static double valueA(const QDateTime& end) { return 10 + double(index(end) % 97); }
    static double valueB(const QDateTime& end) { return 100 + 3.0 * double(index(end) % 89); }

    // Runs the clock to t, giving every period its own values.
    void runTo(const QDateTime& t) {
        while (w.clock.now() < t) {
            const QDateTime change = nextBoundary(w.clock.now().addMSecs(-500)).addMSecs(500);
            if (change > t) {
                w.clock->advanceTo(t);
                break;
            }
            w.clock->advanceTo(change);
            setValues(change.addMSecs(-500).addSecs(Periodo));
        }
    }

    // Every period ending from first to last, but those dropped, is stored once, with its own values,
    // by every tag and by PeriodoTot, and counted once in the running totals; nothing else is stored.
    void expectEveryPeriod(const QDateTime& first, const QDateTime& last,
                           const std::set<QDateTime>& dropped = {}) {
        // What is stored of a period is whole: PeriodoTot's row, every tag's, and its share of every
        // running total, a virtual tag's the weighted sum of its parameters'.
        const std::vector<QDateTime> stored = w.periodRows();
        double sumA = 0, sumB = 0;
        for (const QDateTime& e : stored) {
            sumA += valueA(e) * Periodo;
            sumB += valueB(e) * Periodo;
        }
        for (const auto& [table, value] : {std::pair{"A", &valueA}, std::pair{"B", &valueB}}) {
            SCOPED_TRACE(table);
            const std::vector<MeasurementRow> rows = w.rows(QString::fromLatin1(table));
            std::vector<QDateTime> dates;
            for (const MeasurementRow& r : rows) dates.push_back(r.data);
            EXPECT_EQ(dates, stored) << "the tag's rows against PeriodoTot's";
            for (const MeasurementRow& r : rows)
                EXPECT_DOUBLE_EQ(r.valore, value(r.data)) << r.data.toString().toStdString();
        }
        const TotalsRow ta = *w.totals(a), tb = *w.totals(b), tv = *w.totals(v);
        EXPECT_DOUBLE_EQ(ta.totalizzazione, sumA);
        EXPECT_DOUBLE_EQ(tb.totalizzazione, sumB);
        EXPECT_DOUBLE_EQ(tv.totalizzazione, ta.totalizzazione + 2 * tb.totalizzazione);
        for (const TotalsRow* t : {&ta, &tb, &tv})
            EXPECT_EQ(t->tempoTotale, qint64(stored.size()) * Periodo)
                << "the running totals against PeriodoTot";
        // Stored once each, in order: every period but those dropped.
        std::vector<QDateTime> ends;
        for (QDateTime e = first; e <= last; e = e.addSecs(Periodo))
            if (!dropped.contains(e)) ends.push_back(e);
        EXPECT_EQ(stored, ends);
    }

    EngineWorld w;
    qint32 a = 0, b = 0, v = 0;

private:
    static qint64 index(const QDateTime& end) { return end.toSecsSinceEpoch() / Periodo; }
    static QDateTime nextBoundary(const QDateTime& t) {
        const qint64 s = t.toSecsSinceEpoch();
        return QDateTime::fromSecsSinceEpoch((s / Periodo + 1) * Periodo);
    }
    void setValues(const QDateTime& end) {
        w.set("Impianto.Portate.Acqua", valueA(end));
        w.set("Impianto.Portate.Gas", valueB(end));
    }
};

QString file(Plant& p, const char* name) { return p.w.folder() + QLatin1Char('/') + QLatin1String(name); }

// A refusal of one kind, switched on and off.
struct Refusal {
    const char* name;
    // What the refusal is met by: Dati.mdb (rows), Configurazione.mdb (totals) or both.
    bool dati, configurazione;
    std::function<void(Plant&)> on, off;
};

// Another program in the middle of a write transaction on the file.
Refusal lock(const char* name, const char* dbFile, bool dati) {
    auto other = std::make_shared<Connection>();
    return {name, dati, !dati,
            [other, dbFile](Plant& p) {
                other->setFile(file(p, dbFile));
                other->Execute(QStringLiteral("BEGIN IMMEDIATE"));
            },
            [other](Plant&) {
                other->Execute(QStringLiteral("COMMIT"));
                other->Close();
            }};
}

Connection& connectionOf(bool dati) { return dati ? dbDati().connection() : DE().Configurazione(); }

// The database refuses every change (as a read-only file does, also for the superuser).
Refusal readOnly(const char* name, bool dati) {
    return {name, dati, !dati,
            [dati](Plant&) { connectionOf(dati).Execute(QStringLiteral("PRAGMA query_only = 1")); },
            [dati](Plant&) { connectionOf(dati).Execute(QStringLiteral("PRAGMA query_only = 0")); }};
}

// The measurement database cannot grow by a single page: a row that needs one is refused.
Refusal full() {
    return {
        "DatiFull", true, false,
        [](Plant&) {
            Connection& c = dbDati().connection();
            Recordset rs;
            rs.setSource(c, SourceKind::Sql, QStringLiteral("PRAGMA page_count"), LockType::ReadOnly);
            rs.Open();
            c.Execute(QStringLiteral("PRAGMA max_page_count = %1").arg(rs.Field(0).toLongLong()));
        },
        [](Plant&) { dbDati().connection().Execute(QStringLiteral("PRAGMA max_page_count = 1073741823")); }};
}

// A disk that refuses every write that would make a file longer (the process's file-size limit set
// to 0): both logs start empty, so the commit of either database fails with a disk error.
Refusal diskRefusingWrites() {
    auto saved = std::make_shared<rlimit>();
    return {"DiskRefusesWrites", true, true,
            [saved](Plant&) {
                for (Connection* c : {&dbDati().connection(), &DE().Configurazione()})
                    c->Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                ::signal(SIGXFSZ, SIG_IGN);
                ::getrlimit(RLIMIT_FSIZE, saved.get());
                rlimit none = *saved;
                none.rlim_cur = 0;
                ::setrlimit(RLIMIT_FSIZE, &none);
            },
            [saved](Plant&) {
                ::setrlimit(RLIMIT_FSIZE, saved.get());
                ::signal(SIGXFSZ, SIG_DFL);
            }};
}

class StoreOutage : public ::testing::TestWithParam<Refusal> {};

// Half a minute of refused writes in the middle of a run: the three periods under the refusal
// wait in memory and are written, in order, when it ends.
TEST_P(StoreOutage, NoPeriodIsLostAndRowsAndTotalsAgree) {
    const Refusal& r = GetParam();
    Plant p(at("2027-01-10 10:00:00"));
    p.runTo(at("2027-01-10 10:01:00.500"));
    r.on(p);
    if (std::string(r.name) == "DatiFull") {
        // Refused from the first row that needs a new page of the file on.
        for (int i = 0; i < 400 && storeBatch().waitingDati() == 0; ++i)
            p.runTo(p.w.clock.now().addSecs(Plant::Periodo));
        ASSERT_GT(storeBatch().waitingDati(), 0);
    }
    p.runTo(p.w.clock.now().addSecs(35));
    // Under the refusal the writes wait; the ticks went on.
    if (r.dati) {
        EXPECT_GE(storeBatch().waitingDati(), 3 * 3) << "rows of A and B and PeriodoTot's, per period";
    }
    if (r.configurazione) {
        EXPECT_GE(storeBatch().waitingConfigurazione(), 3 * 3) << "totals of A, B and V";
    }
    EXPECT_TRUE(p.w.tag("A").Enable());
    r.off(p);
    // Three more periods; V totals the last one 5 s after its end.
    const QDateTime last =
        QDateTime::fromSecsSinceEpoch(p.w.clock.now().addSecs(30).toSecsSinceEpoch() / 10 * 10);
    p.runTo(last.addMSecs(5500));
    EXPECT_EQ(storeBatch().waitingDati(), 0);
    EXPECT_EQ(storeBatch().waitingConfigurazione(), 0);
    p.expectEveryPeriod(at("2027-01-10 10:00:20"), last);

    // One message for the outage, in Italian, the database's own text on a line of its own.
    const QList<ScriptedMessageService::Shown>& shown = p.w.messages->shown();
    ASSERT_EQ(shown.size(), 1) << p.w.messages->texts().join(QStringLiteral(" | ")).toStdString();
    const QStringList lines = shown[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << shown[0].text.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("I dati dei periodi non possono essere scritti in ")))
        << lines[0].toStdString();
    // The file that refused first is named.
    EXPECT_TRUE((r.dati && lines[0].contains(QStringLiteral("Dati.mdb"))) ||
                (r.configurazione && lines[0].contains(QStringLiteral("Configurazione.mdb"))))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Dettaglio tecnico: "))) << lines[1].toStdString();
    EXPECT_EQ(shown[0].style, MsgBox::Exclamation);
}

INSTANTIATE_TEST_SUITE_P(Refusals, StoreOutage,
                         ::testing::Values(lock("DatiLocked", "Dati.mdb", true),
                                           lock("ConfigurazioneLocked", "Configurazione.mdb", false),
                                           readOnly("DatiReadOnly", true),
                                           readOnly("ConfigurazioneReadOnly", false), full(),
                                           diskRefusingWrites()),
                         [](const auto& info) { return std::string(info.param.name); });

// Configurazione.mdb locked across midnight at the end of January: the totals of the periods
// under the lock are applied late, in order, each with the day and month roll-over at its own
// time, and end exactly as in a run without the lock.
TEST(StoreOutageTotals, TheRollOverOfTotalsAppliedLateIsTheSameAsOnTime) {
    const QDateTime start = at("2027-01-31 23:58:00");
    const QDateTime lockFrom = at("2027-01-31 23:59:40.500"), lockTo = at("2027-02-01 00:00:40.500");
    const QDateTime end = at("2027-02-01 00:01:45.500");
    std::vector<TotalsRow> onTime;
    {
        Plant p(start);
        p.runTo(end);
        for (qint32 id : {p.a, p.b, p.v}) onTime.push_back(*p.w.totals(id));
    }
    Plant p(start);
    Connection other;
    p.runTo(lockFrom);
    other.setFile(file(p, "Configurazione.mdb"));
    other.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    p.runTo(lockTo);
    EXPECT_GE(storeBatch().waitingConfigurazione(), 6 * 3);
    other.Execute(QStringLiteral("COMMIT"));
    p.runTo(end);
    EXPECT_EQ(storeBatch().waitingConfigurazione(), 0);

    const qint32 ids[] = {p.a, p.b, p.v};
    for (size_t i = 0; i < std::size(ids); ++i) {
        SCOPED_TRACE(i);
        const TotalsRow late = *p.w.totals(ids[i]);
        expectSameTotals(onTime[i], late);
        EXPECT_EQ(late.ultimoAgg, onTime[i].ultimoAgg);
    }
    // January ends with the period of midnight; February starts after it.
    double january = 0, february = 0;
    for (QDateTime e = at("2027-01-31 23:58:20"); e <= at("2027-02-01 00:01:40");
         e = e.addSecs(Plant::Periodo))
        (e <= at("2027-02-01 00:00:00") ? january : february) += Plant::valueA(e) * Plant::Periodo;
    const TotalsRow a = *p.w.totals(p.a);
    EXPECT_DOUBLE_EQ(a.mese1, january);
    EXPECT_DOUBLE_EQ(a.totalizzazione, february);
    EXPECT_DOUBLE_EQ(a.giornoPrec, january) << "31 January, the plant's only day before";
    EXPECT_EQ(p.w.messages->shown().size(), 1);
}

// Closing the configuration while writes wait. The file accepts them again just before: the
// closing writes them, without waiting for the next try. It still refuses: the closing says which
// periods could not be written and ends all the same.
TEST(StoreOutageAtClose, TheClosingTriesOnceMoreThenSaysWhatWasNotWritten) {
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released before closing" : "still locked at closing");
        Plant p(at("2027-01-10 10:00:00"));
        Connection other;
        p.runTo(at("2027-01-10 10:01:00.500"));
        other.setFile(file(p, "Dati.mdb"));
        other.Execute(QStringLiteral("BEGIN IMMEDIATE"));
        p.runTo(at("2027-01-10 10:01:37.500"));
        ASSERT_EQ(storeBatch().waitingDati(), 3 * 3);
        if (released) other.Execute(QStringLiteral("COMMIT"));

        // The closing of a configuration: the recorder, the tags, then the databases.
        dbDati().connection().setBusyTimeout(50);
        p.w.stop();
        dataStore().DE->Close();
        dataStore().dbDati->Close();
        EXPECT_EQ(storeBatch().waitingDati(), 0);
        p.w.clock->advanceBy(100);  // the reports are shown once the closing has returned
        if (!released) other.Execute(QStringLiteral("COMMIT"));
        dbDati().Open(file(p, "Dati.mdb"));

        const QStringList texts = p.w.messages->texts();
        if (released) {
            ASSERT_EQ(texts.size(), 1) << texts.join(QStringLiteral(" | ")).toStdString();
            p.expectEveryPeriod(at("2027-01-10 10:00:20"), at("2027-01-10 10:01:30"));
        } else {
            ASSERT_EQ(texts.size(), 2) << texts.join(QStringLiteral(" | ")).toStdString();
            const QStringList lines = texts[1].split(QLatin1Char('\n'));
            ASSERT_EQ(lines.size(), 2);
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Alla chiusura i dati di 3 periodi (dal ")))
                << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains(QStringLiteral("10:01:10")) &&
                        lines[0].contains(QStringLiteral("10:01:30")));
            EXPECT_TRUE(lines[0].contains(QStringLiteral("Dati.mdb")));
            EXPECT_TRUE(lines[0].contains(QStringLiteral("bloccato da un altro programma")));
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Dettaglio tecnico: ")));
            // What was written before the lock stays; the totals, held with the rows and written as
            // Configurazione.mdb closes, count every period.
            EXPECT_EQ(p.w.rows(QStringLiteral("A")).size(), 5u);
            EXPECT_EQ(p.w.periodRows().size(), 5u);
            EXPECT_EQ(p.w.totals(p.a)->tempoTotale, 8 * Plant::Periodo);
        }
    }
}

// A wait longer than the memory kept for it, under schedules of refusals: one file or both, in
// either order, released in either order, one outage after another. The bound counts the writes of
// both files together, and what goes goes in whole periods: afterwards what is stored is what would
// be stored had the dropped periods never been sampled (every tag's row and PeriodoTot's, and every
// tag's share of the running totals, a virtual tag's included, or none of them; V totals its period
// 5 s after it), and each outage ends with one message giving the count and the range dropped.

// A time of the plant's day.
QDateTime on(const char* time) { return at((std::string("2027-01-10 ") + time).c_str()); }

// A refusal from one time to another.
struct Spell {
    Refusal refusal;
    const char *from, *to;
};

Spell dati(const char* from, const char* to) { return {lock("DatiLocked", "Dati.mdb", true), from, to}; }
Spell configurazione(const char* from, const char* to) {
    return {lock("ConfigurazioneLocked", "Configurazione.mdb", false), from, to};
}

// Both files, at their COMMIT.
Spell disk(const char* from, const char* to) { return {diskRefusingWrites(), from, to}; }

// What one outage dropped: the ends of its periods, and parts of its message that name the files.
struct Dropped {
    std::vector<const char*> periods;
    std::vector<const char*> named;
};

struct Schedule {
    const char* name;
    qsizetype limit;
    std::vector<Spell> spells;
    std::vector<Dropped> outages;  // every outage of the schedule drops
};

void PrintTo(const Schedule& c, std::ostream* os) { *os << c.name; }

class StoreOutageBound : public ::testing::TestWithParam<Schedule> {};

TEST_P(StoreOutageBound, PastTheBoundEveryPeriodIsStoredWholeOrNotAtAll) {
    const Schedule& c = GetParam();
    Plant p(at("2027-01-10 10:00:00"));
    storeBatch().setWaitingLimit(c.limit);
    std::vector<std::pair<QDateTime, std::function<void(Plant&)>>> switches;
    for (const Spell& s : c.spells) {
        switches.emplace_back(on(s.from), s.refusal.on);
        switches.emplace_back(on(s.to), s.refusal.off);
    }
    std::stable_sort(switches.begin(), switches.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [time, turn] : switches) {
        p.runTo(time);
        turn(p);
    }
    // Two more periods after the last release.
    const QDateTime last =
        QDateTime::fromSecsSinceEpoch((switches.back().first.toSecsSinceEpoch() + 20) / 10 * 10);
    p.runTo(last.addMSecs(5500));
    EXPECT_EQ(storeBatch().waitingDati(), 0);
    EXPECT_EQ(storeBatch().waitingConfigurazione(), 0);

    std::set<QDateTime> dropped;
    for (const Dropped& d : c.outages)
        for (const char* e : d.periods) dropped.insert(on(e));
    p.expectEveryPeriod(at("2027-01-10 10:00:20"), last, dropped);

    // Each outage: its refusal, then what it dropped.
    const QStringList texts = p.w.messages->texts();
    ASSERT_EQ(texts.size(), 2 * qsizetype(c.outages.size()))
        << texts.join(QStringLiteral(" | ")).toStdString();
    for (size_t i = 0; i < c.outages.size(); ++i) {
        const QString& text = texts[qsizetype(2 * i + 1)];
        const Dropped& d = c.outages[i];
        const QString count = d.periods.size() == 1
                                  ? QStringLiteral("i dati di 1 periodo (")
                                  : QStringLiteral("i dati di %1 periodi (dal ").arg(d.periods.size());
        EXPECT_TRUE(text.contains(count) && text.contains(QStringLiteral("scartati"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(d.periods.front()).left(8)) &&
                    text.contains(QString::fromLatin1(d.periods.back()).left(8)))
            << text.toStdString();
        for (const char* part : d.named)
            EXPECT_TRUE(text.contains(QString::fromLatin1(part))) << text.toStdString();
    }
}

// The files named by the message.
const std::vector<const char*> kDati{"Dati.mdb ha rifiutato"};
const std::vector<const char*> kConfigurazione{"Configurazione.mdb ha rifiutato"};
const std::vector<const char*> kBoth{"Dati.mdb e ", "Configurazione.mdb hanno rifiutato"};

const Schedule kSchedules[] = {
    // A period is its rows (A, B, PeriodoTot) and its totals (A, B, V): two fit in 13 writes. The
    // totals of the periods whose rows wait are held back with them.
    {"DatiAlone",
     13,
     {dati("10:01:00.500", "10:02:00.500")},
     {{{"10:01:10", "10:01:20", "10:01:30", "10:01:40"}, kDati}}},
    // V's totals of 10:01:00 are refused, written after its parameters' were stored: they are kept.
    {"ConfigurazioneAlone",
     9,
     {configurazione("10:01:00.500", "10:02:00.500")},
     {{{"10:01:10", "10:01:20", "10:01:30", "10:01:40", "10:01:50"}, kConfigurazione}}},
    {"DatiThenBoth",
     9,
     {dati("10:01:00.500", "10:02:00.500"), configurazione("10:01:30.500", "10:02:00.500")},
     {{{"10:01:10", "10:01:20", "10:01:30", "10:01:40", "10:01:50"}, kDati}}},
    {"ConfigurazioneThenBoth",
     9,
     {configurazione("10:01:00.500", "10:02:00.500"), dati("10:01:30.500", "10:02:00.500")},
     {{{"10:01:10", "10:01:20", "10:01:30", "10:01:40", "10:01:50"}, kConfigurazione}}},
    {"BothFiles",
     13,
     {dati("10:01:00.500", "10:02:00.500"), configurazione("10:01:00.500", "10:02:00.500")},
     {{{"10:01:10", "10:01:20", "10:01:30", "10:01:40"}, kConfigurazione}}},
    {"BothDatiReleasedFirst",
     9,
     {dati("10:01:00.500", "10:01:30.500"), configurazione("10:01:00.500", "10:02:00.500")},
     {{{"10:01:10", "10:01:20", "10:01:30", "10:01:40", "10:01:50"}, kConfigurazione}}},
    // Configurazione.mdb, released first, writes its totals of 10:01:30 while Dati.mdb still refuses
    // its rows: that period is kept, and the next ones go in its place.
    {"BothConfigurazioneReleasedFirst",
     9,
     {dati("10:01:00.500", "10:02:00.500"), configurazione("10:01:00.500", "10:01:30.500")},
     {{{"10:01:10", "10:01:20", "10:01:40", "10:01:50"}, kBoth}}},
    // Both files refuse at their COMMIT, from the first write of 10:01:10 on: that period, written
    // and then refused, has nothing stored and goes first.
    {"BothFilesAtCommit",
     13,
     {disk("10:01:05.500", "10:02:00.500")},
     {{{"10:01:10", "10:01:20", "10:01:30", "10:01:40"}, kDati}}},
    {"OneOutageAfterAnother",
     9,
     {dati("10:01:00.500", "10:01:40.500"), configurazione("10:01:50.500", "10:02:30.500")},
     {{{"10:01:10", "10:01:20", "10:01:30"}, kDati},
      {{"10:02:00", "10:02:10", "10:02:20"}, kConfigurazione}}},
};

INSTANTIATE_TEST_SUITE_P(Schedules, StoreOutageBound, ::testing::ValuesIn(kSchedules),
                         [](const auto& info) { return std::string(info.param.name); });

// V totals its period 5 s after the others. A period dropped whole stays dropped for that late write
// also when the outage that dropped it is over and another has begun before it: here the running
// totals of a tag C, enabled again, are refused in between.
TEST(StoreOutageLateWrite, OfAPeriodDroppedInTheOutageBeforeIsDroppedToo) {
    Plant p(at("2027-01-10 10:00:00"), {{.nome = "C", .item = "Impianto.Portate.Vapore"}});
    p.w.tag("C").setEnable(false);
    storeBatch().setWaitingLimit(1);
    Connection other;
    other.setFile(file(p, "Configurazione.mdb"));
    p.runTo(at("2027-01-10 10:01:00.500"));
    other.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    p.runTo(at("2027-01-10 10:01:10.500"));  // V's totals of 10:01:00 wait; 10:01:10 is dropped
    other.Execute(QStringLiteral("COMMIT"));
    p.runTo(at("2027-01-10 10:01:12"));
    ASSERT_EQ(storeBatch().waitingConfigurazione(), 0) << "written back: the outage is over";

    storeBatch().setWaitingLimit(100);
    other.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    p.w.tag("C").setEnable(true);  // its running totals brought to now: refused
    ASSERT_EQ(storeBatch().waitingConfigurazione(), 1);
    p.runTo(at("2027-01-10 10:01:16"));  // V totals 10:01:10
    other.Execute(QStringLiteral("COMMIT"));
    p.runTo(at("2027-01-10 10:01:35.500"));
    EXPECT_EQ(storeBatch().waitingDati(), 0);
    EXPECT_EQ(storeBatch().waitingConfigurazione(), 0);
    p.expectEveryPeriod(at("2027-01-10 10:00:20"), at("2027-01-10 10:01:30"), {at("2027-01-10 10:01:10")});

    const QStringList texts = p.w.messages->texts();
    ASSERT_EQ(texts.size(), 3) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("i dati di 1 periodo (")) &&
                texts[1].contains(QStringLiteral("10:01:10")))
        << texts[1].toStdString();
}

}  // namespace
