// Rebuild of the running totals from the stored periods, the monthly cache, the report tables and
// the removal of a tag's totals, on a temporary configuration with hand-written period rows.

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <functional>

#include "AppError.h"
#include "DataStore.h"
#include "EngineState.h"
#include "EngineWorld.h"
#include "Tag.h"
#include "Tags.h"
#include "modPagine.h"
#include "modTabelleDati.h"
#include "modTotalizza.h"

namespace {

// A read-only query on Dati.mdb.
std::unique_ptr<Recordset> queryDati(const QString& sql, const QVariantList& parameters = {}) {
    auto rs = std::make_unique<Recordset>();
    rs->setSource(dbDati().connection(), SourceKind::Sql, sql, LockType::ReadOnly);
    rs->setParameters(parameters);
    rs->Open();
    return rs;
}

QString twoDecimals(double v) {
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', 2);
}

struct Period {
    const char* data;
    double valore;
    bool fl = false, frInf = false, frSup = false;
    int ttot = 30;
    bool recorded = true;  // has a PeriodoTot row
};

// Adesso is 2025-04-10 12:00:00. Tags A and B of their own, V = 2 A - B, and Vuoto, a virtual
// tag without parameters.
struct Pagine {
    Pagine() : w(at("2025-04-10 12:00:00")) {
        idA = w.addTagRow({.nome = "A", .item = "Random.Real8"});
        idB = w.addTagRow({.nome = "B", .item = "Random.Real8"});
        idV = w.addTagRow({.nome = "V", .virtuale = true});
        w.addTagRow({.nome = "Vuoto", .virtuale = true});
        w.addParametro(idV, idA, 2.0, 1);
        w.addParametro(idV, idB, -1.0, 2);
        w.loadTags();
        CreaTabellaPeriodoTot();
    }

    void store(const QString& table, std::initializer_list<Period> periods) {
        for (const Period& p : periods) {
            if (p.recorded && !recorded_.contains(QString::fromLatin1(p.data))) {
                dbDati().Execute(QStringLiteral("INSERT INTO PeriodoTot (Data, TTot) VALUES (?, ?)"),
                                 {at(p.data), p.ttot});
                recorded_ << QString::fromLatin1(p.data);
            }
            dbDati().Execute(QStringLiteral("INSERT INTO %1 (Data, Valore, Min, Max, FL, FRInf, FRSup) "
                                            "VALUES (?, ?, 0, 0, ?, ?, ?)")
                                 .arg(table),
                             {at(p.data), p.valore, p.fl ? -1 : 0, p.frInf ? -1 : 0, p.frSup ? -1 : 0});
        }
    }

    // The data of A: comments give the window each row falls in (Adesso 2025-04-10 12:00:00).
    void storeA() {
        store("A", {
                       {"2025-02-10 10:00:00", 1},  // February
                       {"2025-03-01 00:00:00", 2},  // February: its last period ends at midnight
                       {"2025-03-15 08:00:00", 4},  // March
                       {"2025-04-01 00:00:00", 8},  // March
                       {"2025-04-01 00:00:10", 100, false, false, false, 10},          // no window at all
                       {"2025-04-09 12:00:00", 16},                                    // previous day
                       {"2025-04-10 00:00:00", 32},                                    // previous day
                       {"2025-04-10 08:00:00", 64, false, false, true},                // today, above range
                       {"2025-04-10 09:00:00", 1000, false, false, false, 30, false},  // recorder off
                       {"2025-04-10 11:59:30", 0, true},                               // today, out of line
                       {"2025-04-10 12:00:00", 128},                                   // today, at Adesso
                   });
    }

    TotalsRow junk() const { return {at("2025-04-10 11:00:00"), 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}; }
    int cachedMonths(const QString& tag) {
        auto rs = queryDati(QStringLiteral("SELECT count(*) FROM TotMensili WHERE Tag = ?"), {tag});
        return rs->Field(0).toInt();
    }

    EngineWorld w;
    qint32 idA = 0, idB = 0, idV = 0;
    QStringList recorded_;
};

class PagineTest : public ::testing::Test, public Pagine {};

TEST_F(PagineTest, RebuildFillsEveryColumnFromTheWindows) {
    storeA();
    w.writeTotals(idA, junk());
    const QDateTime adesso = at("2025-04-10 12:00:00");
    AggiornaTotalizzazione(w.tag("A"), adesso);

    const TotalsRow r = *w.totals(idA);
    EXPECT_EQ(r.ultimoAgg, adesso);
    EXPECT_DOUBLE_EQ(r.mese2, 30 * (1 + 2));
    EXPECT_DOUBLE_EQ(r.mese1, 30 * (4 + 8));
    EXPECT_DOUBLE_EQ(r.giornoPrec, 30 * (16 + 32));
    EXPECT_DOUBLE_EQ(r.totalizzazione, 30 * (16 + 32 + 64 + 0 + 128));
    EXPECT_DOUBLE_EQ(r.totInizioGiornoCorr, 30 * (16 + 32));
    EXPECT_EQ(r.tempoTotale, 150);
    EXPECT_EQ(r.tempoFL, 30);
    EXPECT_EQ(r.tempoFRSup, 30);
    EXPECT_EQ(r.tempoFRInf, 0);
    EXPECT_DOUBLE_EQ(r.valore, w.tag("A").Valore_K());
    EXPECT_EQ(cachedMonths("A"), 2);
    EXPECT_FALSE(DE().rsTotalizzazioni().isOpen());
    EXPECT_TRUE(w.messages->shown().isEmpty());
}

TEST_F(PagineTest, RebuildAtTheFirstSecondsOfAMonthGivesEmptyWindows) {
    storeA();
    w.writeTotals(idA, junk());
    AggiornaTotalizzazione(w.tag("A"), at("2025-04-01 00:00:10"));
    const TotalsRow r = *w.totals(idA);
    EXPECT_DOUBLE_EQ(r.totalizzazione, 0);
    EXPECT_DOUBLE_EQ(r.totInizioGiornoCorr, 0);
    EXPECT_EQ(r.tempoTotale, 0);
    EXPECT_DOUBLE_EQ(r.giornoPrec, 30 * 8);  // 31 March, with its period ending at midnight
    EXPECT_DOUBLE_EQ(r.mese1, 30 * (4 + 8));
    EXPECT_DOUBLE_EQ(r.mese2, 30 * (1 + 2));
}

// The windows yield to pending events: a period closed meanwhile is counted when its rows are in
// before the window is read, and a per-period update of the row meanwhile is replaced by the
// rebuilt row, which is written once at the end.
TEST_F(PagineTest, WorkDoneDuringTheYieldsEndsInTheRebuiltRow) {
    storeA();
    w.writeTotals(idA, junk());
    bool first = true;
    w.clock->setDoEventsHook([&] {
        if (!first) return;
        first = false;
        store("A", {{"2025-04-10 11:00:00", 1}});
        DE().Configurazione().Execute(
            QStringLiteral(
                "UPDATE Totalizzazioni SET Totalizzazione = 12345, TempoFL = 777 WHERE ID_Tag = ?"),
            {idA});
    });
    AggiornaTotalizzazione(w.tag("A"), at("2025-04-10 12:00:00"));
    const TotalsRow r = *w.totals(idA);
    EXPECT_DOUBLE_EQ(r.totalizzazione, 30 * (16 + 32 + 64 + 0 + 128 + 1));
    EXPECT_EQ(r.tempoFL, 30);
    EXPECT_EQ(r.tempoTotale, 180);
}

TEST_F(PagineTest, ATagWithoutARowGetsNoneAndReadsAsZeros) {
    storeA();
    AggiornaTotalizzazione(w.tag("A"), at("2025-04-10 12:00:00"));
    EXPECT_FALSE(w.totals(idA).has_value());
    EXPECT_EQ(LeggiTotalizzazione(w.tag("A")), QVector<double>(9, 0.0));
}

TEST_F(PagineTest, LeggiTotalizzazioneGivesColumnsTwoToTenInOrder) {
    w.writeTotals(idA, {at("2025-04-10 11:00:00"), 99, 5, 4, 3, 2, 1, 6, 7, 8, 9});
    // Mese2, Mese1, GiornoPrec, TotInizioGiornoCorr, Totalizzazione, TempoTotale, TempoFL, TempoFRInf,
    // TempoFRSup
    EXPECT_EQ(LeggiTotalizzazione(w.tag("A")), (QVector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(DE().rsLeggiTotalizz().isOpen());
}

TEST_F(PagineTest, MonthsOfATagOfItsOwnAreCachedOnceAndNeverRefreshed) {
    storeA();
    const QVector<double> marzo = TotaleMese(w.tag("A"), at("2025-03-15 00:00:00"));
    ASSERT_EQ(marzo.size(), 5);
    EXPECT_DOUBLE_EQ(marzo[0], 30 * (4 + 8));
    EXPECT_DOUBLE_EQ(marzo[TotaliFinestra::TempoTotale], 60);
    {
        auto rs = queryDati(
            QStringLiteral("SELECT Data, Totalizzazione, TempoTotale FROM TotMensili WHERE Tag = 'A'"));
        ASSERT_EQ(rs->RecordCount(), 1);
        EXPECT_EQ(rs->Field(0).toDateTime(), at("2025-03-01 00:00:00"));
        EXPECT_EQ(rs->Field(2).toInt(), 60);
    }

    // A period stored later in March does not change the cached month.
    store("A", {{"2025-03-20 10:00:00", 1000}});
    EXPECT_DOUBLE_EQ(TotaleMese(w.tag("A"), at("2025-03-31 23:00:00"))[0], 30 * (4 + 8));
    EXPECT_EQ(cachedMonths("A"), 1);

    // Renamed, the tag takes its cached months along: nothing is left under the old name for a
    // later tag of that name to find.
    w.tag("A").setNome(QStringLiteral("A2"));
    RinominaTabellaDati(QStringLiteral("A"), QStringLiteral("A2"));
    EXPECT_EQ(cachedMonths("A"), 0);
    EXPECT_DOUBLE_EQ(TotaleMese(w.tag("A2"), at("2025-03-15 00:00:00"))[0], 30 * (4 + 8));
    EXPECT_EQ(cachedMonths("A2"), 1);
    EXPECT_FALSE(DE().rsTotMensili().isOpen());
    EXPECT_FALSE(DE().rsqryTotMensili().isOpen());
}

TEST_F(PagineTest, AVirtualTagRecomputesItsMonthsAndCachesNothing) {
    store("A", {{"2025-03-15 08:00:00", 5}, {"2025-03-15 08:00:30", 1, true}});
    store("B", {{"2025-03-15 08:00:00", 3}, {"2025-03-15 08:00:30", 2, false, false, true}});
    Tag& v = w.tag("V");
    EXPECT_DOUBLE_EQ(TotaleMese(v, at("2025-03-15 00:00:00"))[0], 30 * 7);
    store("A", {{"2025-03-16 08:00:00", 1}});
    store("B", {{"2025-03-16 08:00:00", 1}});
    const QVector<double> m = TotaleMese(v, at("2025-03-15 00:00:00"));
    EXPECT_DOUBLE_EQ(m[0], 30 * (7 + 1));
    EXPECT_DOUBLE_EQ(m[TotaliFinestra::TempoFL], 30);  // out of line wins over B's above range
    EXPECT_DOUBLE_EQ(m[TotaliFinestra::TempoFRSup], 0);
    EXPECT_EQ(cachedMonths("V"), 0);

    w.writeTotals(idV, junk());
    AggiornaTotalizzazione(v, at("2025-04-10 12:00:00"));
    EXPECT_DOUBLE_EQ(w.totals(idV)->mese1, 30 * 8);
    EXPECT_EQ(cachedMonths("V"), 0);
}

TEST_F(PagineTest, TotalizzaYieldsAndAVirtualTagWithoutParametersGivesZeros) {
    store("A", {{"2025-04-10 08:00:00", 2}});
    int yields = 0;
    w.clock->setDoEventsHook([&] { ++yields; });
    EXPECT_EQ(Totalizza(w.tag("A"), at("2025-04-10 00:00:15"), at("2025-04-10 12:00:00")),
              (QVector<double>{60, 0, 0, 0, 30}));
    EXPECT_GE(yields, 2);
    ASSERT_EQ(w.tag("Vuoto").KeyTagVirtuali().size(), 1);
    EXPECT_EQ(Totalizza(w.tag("Vuoto"), at("2025-04-01 00:00:15"), at("2025-04-10 12:00:00")),
              QVector<double>(5, 0.0));
    EXPECT_TRUE(w.messages->shown().isEmpty());
}

// Bad input: each case breaks the store in one way; the rebuild fails to its caller with the
// Totalizza box shown where a window failed, the row keeps its values and nothing stays open.
TEST(PagineBadInputTest, FailsToTheCallerAndKeepsTheRow) {
    struct Case {
        const char* name;
        std::function<void(Pagine&)> breakIt;
        const char* tag;
        bool totalizzaBox;  // the failure is inside a window computation
    };
    const Case cases[] = {
        {"measurement table missing", [](Pagine&) { EliminaTabellaDati(QStringLiteral("A")); }, "A", true},
        {"parameter tag not loaded", [](Pagine& t) { oTags().Remove(QStringLiteral("K%1").arg(t.idB)); }, "V",
         true},
        {"dbDati not open", [](Pagine&) { dataStore().dbDati.reset(); }, "A", true},
        {"Dati.mdb missing",
         [](Pagine& t) {
             dataStore().dbDati.reset();
             DE().Close();
             QFile::remove(t.w.folder() + QStringLiteral("/Dati.mdb"));
         },
         "A", false},
        {"Dati.mdb not a database",
         [](Pagine& t) {
             dataStore().dbDati.reset();
             DE().Close();
             QFile f(t.w.folder() + QStringLiteral("/Dati.mdb"));
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write("not a database, just text\r\n");
         },
         "A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pagine t;
        t.storeA();
        t.store("B", {{"2025-04-10 08:00:00", 1}});
        t.w.writeTotals(t.idA, t.junk());
        t.w.writeTotals(t.idV, t.junk());
        c.breakIt(t);
        Tag& tag = t.w.tag(QString::fromLatin1(c.tag));
        try {
            AggiornaTotalizzazione(tag, at("2025-04-10 12:00:00"));
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            if (c.totalizzaBox) {
                EXPECT_EQ(e.Number(), AppError::SubscriptOutOfRange);
            }
        }
        if (c.totalizzaBox) {
            ASSERT_FALSE(t.w.messages->shown().isEmpty());
            EXPECT_TRUE(t.w.messages->shown().first().text.startsWith(
                QStringLiteral("Errore nella Procedura Totalizza")));
        }
        EXPECT_DOUBLE_EQ(t.w.totals(tag.ID_Tag())->totalizzazione, 9);
        EXPECT_FALSE(DE().rsTotalizzazioni().isOpen());
        EXPECT_FALSE(DE().rsqryTotMensili().isOpen());
    }
}

// Page 1 holds A (FattoreUdM 1000), V, B in this order.
class ReportTest : public PagineTest {
protected:
    ReportTest() {
        DE().Configurazione().Execute(
            QStringLiteral("INSERT INTO PagineVisualizzazione (Nome) VALUES ('P1')"));
        auto rs = dbConfig("SELECT ID_Pagina FROM PagineVisualizzazione WHERE Nome = 'P1'");
        pagina = rs->Field(0).toInt();
        qint16 ordine = 0;
        for (qint32 id : {idA, idV, idB})
            DE().Configurazione().Execute(
                QStringLiteral("INSERT INTO TagPagine (ID_Pagina, ID_Tag, Ordine) VALUES (?, ?, ?)"),
                {pagina, id, ++ordine});
        w.tag("A").setFattoreUdM(1000);
        // Mese2, Mese1, GiornoPrec, TotInizioGiornoCorr, Totalizzazione, TempoTotale, TempoFL, TempoFRInf,
        // TempoFRSup Shown: A 14.4 this month, 10.8 yesterday, 7.2 and 3.6 in the months before; V 1.5
        // and 1.0.
        w.writeTotals(idA, {at("2025-04-10 11:00:00"), 0, 51.84e6, 0, 38.88e6, 25.92e6, 12.96e6, 36000, 3600,
                            1800, 900});
        w.writeTotals(idV, {at("2025-04-10 11:00:00"), 0, 5400, 0, 0, 3600, 0, 7200, 0, 0, 0});
    }
    std::unique_ptr<Recordset> dbConfig(const char* sql) {
        auto rs = std::make_unique<Recordset>();
        rs->setSource(DE().Configurazione(), SourceKind::Sql, QString::fromLatin1(sql), LockType::ReadOnly);
        rs->Open();
        return rs;
    }
    std::vector<QStringList> table(const char* name) {
        auto rs =
            dbConfig(qPrintable(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(name))));
        std::vector<QStringList> out;
        for (; !rs->Eof(); rs->MoveNext()) {
            QStringList row;
            for (int i = 0; i < rs->FieldCount(); ++i) row << rs->Field(i).toString();
            out.push_back(row);
        }
        return out;
    }
    qint32 pagina = 0;
};

TEST_F(ReportTest, PageTableShowsTotalsPerHourInTheUnitAndTheTimesInHours) {
    const QDateTime adesso = at("2025-04-10 12:00:00");  // 9.5 days = 228 h into the month
    CompilaRisultatiPagina(pagina, adesso);
    const auto rows = table("RisultatiPagina");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], QStringLiteral("A"));
    EXPECT_EQ(rows[0][3], twoDecimals(w.tag("A").Valore_K()));
    EXPECT_EQ(rows[0][5], twoDecimals(14.4));
    EXPECT_EQ(rows[0][6], twoDecimals(8.25));  // in line and in range: 36000 - 3600 - 1800 - 900 s
    EXPECT_EQ(rows[0][7], twoDecimals(219));   // out of line 1 h, not recorded 228 h - 10 h
    EXPECT_EQ(rows[0][8], twoDecimals(0.5));
    EXPECT_EQ(rows[0][9], twoDecimals(0.25));
    EXPECT_EQ(rows[1][0], QStringLiteral("V"));
    EXPECT_EQ(rows[1][5], twoDecimals(1.5));
    // B has no Totalizzazioni row: zeros, and every hour of the month counts as not recorded.
    EXPECT_EQ(rows[2][0], QStringLiteral("B"));
    EXPECT_EQ(rows[2][5], twoDecimals(0));
    EXPECT_EQ(rows[2][6], twoDecimals(0));
    EXPECT_EQ(rows[2][7], twoDecimals(228));
    EXPECT_FALSE(DE().rsRisultatiPagina().isOpen());
    EXPECT_FALSE(DE().rsNomeTagPagina().isOpen());
}

TEST_F(ReportTest, MonthlyTableShowsTheTwoPreviousMonthsAndTheDay) {
    CompilaRisultatiMensili(pagina, at("2025-04-10 12:00:00"));
    const auto rows = table("RisultatiMensili");
    ASSERT_EQ(rows.size(), 3u);
    const QStringList a = rows[0];
    EXPECT_EQ(a[0], QStringLiteral("A"));
    EXPECT_EQ(a[3], twoDecimals(3.6));   // Mese2
    EXPECT_EQ(a[4], twoDecimals(7.2));   // Mese1
    EXPECT_EQ(a[5], twoDecimals(10.8));  // GiornoPrec
    EXPECT_EQ(a[6], twoDecimals(14.4));  // Totalizzazione
    EXPECT_EQ(rows[1][4], twoDecimals(1.0));
    EXPECT_EQ(rows[1][7], twoDecimals(2.0));
}

TEST_F(ReportTest, FillingStopsSilentlyAtATagItCannotShowKeepingTheRowsBefore) {
    struct Case {
        const char* name;
        std::function<void(ReportTest&)> breakIt;
    };
    const Case cases[] = {
        {"FattoreUdM 0", [](ReportTest& t) { t.w.tag("V").setFattoreUdM(0); }},
        {"tag not loaded", [](ReportTest& t) { oTags().Remove(QStringLiteral("K%1").arg(t.idV)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt(*this);
        CompilaRisultatiPagina(pagina, at("2025-04-10 12:00:00"));
        CompilaRisultatiMensili(pagina, at("2025-04-10 12:00:00"));
        EXPECT_EQ(table("RisultatiPagina").size(), 1u);
        EXPECT_EQ(table("RisultatiMensili").size(), 1u);
        EXPECT_TRUE(w.messages->shown().isEmpty());
        EXPECT_FALSE(DE().rsRisultatiPagina().isOpen());
        EXPECT_FALSE(DE().rsRisultatiMensili().isOpen());
        // The next filling empties the table first.
        resetEngineState();
        w.loadTags();
        w.tag("A").setFattoreUdM(1000);
        CompilaRisultatiPagina(pagina, at("2025-04-10 12:00:00"));
        EXPECT_EQ(table("RisultatiPagina").size(), 3u);
    }
}

TEST_F(ReportTest, RemovingATagDropsItsRowAndItsCachedMonthsOnly) {
    storeA();
    store("B", {{"2025-03-15 08:00:00", 1}});
    TotaleMese(w.tag("A"), at("2025-03-15 00:00:00"));
    TotaleMese(w.tag("A"), at("2025-02-15 00:00:00"));
    TotaleMese(w.tag("B"), at("2025-03-15 00:00:00"));
    w.writeTotals(idB, junk());
    EliminaTagDaTotalizzazione(w.tag("A"));
    EXPECT_FALSE(w.totals(idA).has_value());
    EXPECT_TRUE(w.totals(idV).has_value());
    EXPECT_TRUE(w.totals(idB).has_value());
    EXPECT_EQ(cachedMonths("A"), 0);
    EXPECT_EQ(cachedMonths("B"), 1);
    EXPECT_TRUE(w.messages->shown().isEmpty());

    // Without an open configuration: the standard box, no crash.
    Tag& b = w.tag("B");
    auto saved = installDataStore(nullptr);
    EliminaTagDaTotalizzazione(b);
    installDataStore(std::move(saved));
    ASSERT_EQ(w.messages->shown().size(), 1);
    EXPECT_TRUE(w.messages->shown().first().text.startsWith(
        QStringLiteral("Errore nella Procedura EliminaTagDaTotalizzazione")));
}

}  // namespace
