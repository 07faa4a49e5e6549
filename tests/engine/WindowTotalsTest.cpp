// The database side of the window totals: the join on identical Data, the window ends, the
// weighting by TTot and the rules of the virtual-tag combination, checked against a computation
// done by hand in the test.

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <map>

#include "../platform/db/TemplateDatabases.h"
#include "AppError.h"
#include "DbError.h"
#include "TestSupport.h"
#include "WindowTotals.h"
#include "modTabelleDati.h"

namespace {

struct Row {
    double valore = 0;
    bool fl = false, frInf = false, frSup = false;
};

class WindowTotalsTest : public ::testing::Test {
protected:
    WindowTotalsTest() : store_(folder_) { CreaTabellaPeriodoTot(); }

    void periodo(const QDateTime& d, int ttot = 30) {
        dbDati().Execute(QStringLiteral("INSERT INTO PeriodoTot (Data, TTot) VALUES (?, ?)"), {d, ttot});
    }
    void riga(const QString& table, const QDateTime& d, const Row& r) {
        if (!dbDati().TableExists(table)) CreaTabellaDati(table);
        dbDati().Execute(QStringLiteral("INSERT INTO \"%1\" (Data, Valore, Min, Max, FL, FRInf, FRSup) "
                                        "VALUES (?, ?, 0, 0, ?, ?, ?)")
                             .arg(table),
                         {d, r.valore, r.fl ? -1 : 0, r.frInf ? -1 : 0, r.frSup ? -1 : 0});
    }
    WindowResult plain(const QString& table, const char* da, const char* a) {
        return windowTotals(dbDati(), {{table, 1.0}}, WindowCombination::Plain, at(da), at(a));
    }
    WindowResult weighted(const QVector<WindowSource>& sources, const char* da, const char* a) {
        return windowTotals(dbDati(), sources, WindowCombination::Weighted, at(da), at(a));
    }

    TemplateFolder folder_;
    ScopedDataStore store_;
};

void expectResult(const WindowResult& r, double totale, double fl, double frInf, double frSup, double tempo) {
    EXPECT_DOUBLE_EQ(r[TotaliFinestra::Totale], totale);
    EXPECT_DOUBLE_EQ(r[TotaliFinestra::TempoFL], fl);
    EXPECT_DOUBLE_EQ(r[TotaliFinestra::TempoFRInf], frInf);
    EXPECT_DOUBLE_EQ(r[TotaliFinestra::TempoFRSup], frSup);
    EXPECT_DOUBLE_EQ(r[TotaliFinestra::TempoTotale], tempo);
}

TEST_F(WindowTotalsTest, CountsOnlyPeriodsWithBothRowsInsideTheWindowBothEndsIncluded) {
    // 10:00:00 lies before the window, 10:02:30 after it; 10:00:30 and 10:02:00 are its ends.
    for (const char* d : {"2025-03-10 10:00:00", "2025-03-10 10:00:30", "2025-03-10 10:01:00",
                          "2025-03-10 10:02:00", "2025-03-10 10:02:30"})
        periodo(at(d));
    periodo(at("2025-03-10 10:01:30"), 10);  // a shorter period weighs less
    for (const char* d : {"2025-03-10 10:00:00", "2025-03-10 10:00:30", "2025-03-10 10:01:30",
                          "2025-03-10 10:02:00", "2025-03-10 10:02:30"})
        riga("A", at(d), {2.0});
    riga("A", at("2025-03-10 10:01:45"), {100.0});  // recorder off: no PeriodoTot row
    // 10:01:00 has a PeriodoTot row but no row of A: not counted.

    expectResult(plain("A", "2025-03-10 10:00:30", "2025-03-10 10:02:00"), 2.0 * (30 + 10 + 30), 0, 0, 0, 70);
}

TEST_F(WindowTotalsTest, FlagTimesAndEmptyWindows) {
    periodo(at("2025-03-10 10:00:30"));
    periodo(at("2025-03-10 10:01:00"));
    periodo(at("2025-03-10 10:01:30"));
    periodo(at("2025-03-10 10:02:00"));
    riga("A", at("2025-03-10 10:00:30"), {0.0, true});
    riga("A", at("2025-03-10 10:01:00"), {3.0, false, true});
    riga("A", at("2025-03-10 10:01:30"), {4.0, false, false, true});
    riga("A", at("2025-03-10 10:02:00"), {5.0});
    expectResult(plain("A", "2025-03-10 10:00:00", "2025-03-10 11:00:00"), 30.0 * 12, 30, 30, 30, 120);

    // No period in the window, periods without rows of the tag, and a window whose end lies
    // before its start: five zeros each.
    expectResult(plain("A", "2025-03-11 00:00:15", "2025-03-12 00:00:00"), 0, 0, 0, 0, 0);
    periodo(at("2025-03-11 08:00:00"));
    expectResult(plain("A", "2025-03-11 00:00:15", "2025-03-12 00:00:00"), 0, 0, 0, 0, 0);
    expectResult(plain("A", "2025-03-10 10:02:00", "2025-03-10 10:00:30"), 0, 0, 0, 0, 0);
}

TEST_F(WindowTotalsTest, VirtualCombinationKeepsTheFlagRulesOfTheChain) {
    struct Case {
        const char* name;
        Row a, b;
        double valore;  // of the period, before the weighting by TTot
        bool fl, frInf, frSup;
    };
    // Coefficients: A 2, B -1.
    const Case cases[] = {
        {"both good", {5.0}, {3.0}, 7.0, false, false, false},
        {"A out of line, B above range", {0.0, true}, {3.0, false, false, true}, 0.0, true, false, false},
        {"A below range, B above range",
         {5.0, false, true},
         {3.0, false, false, true},
         7.0,
         false,
         false,
         true},
        {"A below range", {5.0, false, true}, {3.0}, 7.0, false, true, false},
        {"B out of line", {5.0}, {0.0, true}, 0.0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbDati().Execute(QStringLiteral("DELETE FROM PeriodoTot"));
        for (const char* t : {"A", "B"})
            if (dbDati().TableExists(QString::fromLatin1(t)))
                dbDati().Execute(QStringLiteral("DELETE FROM %1").arg(t));
        periodo(at("2025-03-10 10:00:30"));
        riga("A", at("2025-03-10 10:00:30"), c.a);
        riga("B", at("2025-03-10 10:00:30"), c.b);
        expectResult(weighted({{"A", 2.0}, {"B", -1.0}}, "2025-03-10 10:00:00", "2025-03-10 10:01:00"),
                     30 * c.valore, c.fl ? 30 : 0, c.frInf ? 30 : 0, c.frSup ? 30 : 0, 30);
    }
}

TEST_F(WindowTotalsTest, VirtualTagWithOneParameterKeepsItsFlagsAndNeedsEveryParameterRow) {
    periodo(at("2025-03-10 10:00:30"));
    periodo(at("2025-03-10 10:01:00"));
    riga("A", at("2025-03-10 10:00:30"), {4.0, false, true});
    riga("A", at("2025-03-10 10:01:00"), {1.0});
    riga("B", at("2025-03-10 10:00:30"), {1.0});  // B has no row for 10:01:00

    // One parameter: flags as they are, values times the coefficient.
    expectResult(weighted({{"A", 0.5}}, "2025-03-10 10:00:00", "2025-03-10 10:01:00"), 30 * (2.0 + 0.5), 0,
                 30, 0, 60);
    // Two parameters: only the period where both have a row counts.
    expectResult(weighted({{"A", 1.0}, {"B", 1.0}}, "2025-03-10 10:00:00", "2025-03-10 10:01:00"), 30 * 5.0,
                 0, 30, 0, 30);
    // No parameters: five zeros, without touching the database.
    expectResult(weighted({}, "2025-03-10 10:00:00", "2025-03-10 10:01:00"), 0, 0, 0, 0, 0);
}

// Random periods, rows and flags over two days against a computation by hand, for a tag of its
// own and for virtual tags of one to four parameters.
TEST_F(WindowTotalsTest, AgreesWithTheJoinComputedByHand) {
    QRandomGenerator rnd(20250310);
    const QStringList tables{"P1", "P2", "P3", "P4"};
    const QDateTime start = at("2025-03-31 12:00:00");
    std::map<QDateTime, int> periodi;
    std::map<QString, std::map<QDateTime, Row>> righe;
    dbDati().Execute(QStringLiteral("BEGIN"));
    for (int i = 1; i <= 2 * 2880; ++i) {
        const QDateTime d = start.addSecs(30 * i);
        if (rnd.bounded(20) != 0) {
            const int ttot = rnd.bounded(10) == 0 ? 60 : 30;
            periodi[d] = ttot;
            periodo(d, ttot);
        }
        for (const QString& t : tables) {
            if (rnd.bounded(25) == 0) continue;
            Row r;
            const int kind = rnd.bounded(12);
            r.fl = kind == 0;
            r.frSup = kind == 1;
            r.frInf = kind == 2;
            r.valore = r.fl ? 0.0 : rnd.bounded(1000) / 8.0;
            righe[t][d] = r;
            riga(t, d, r);
        }
    }
    dbDati().Execute(QStringLiteral("COMMIT"));

    auto byHand = [&](const QVector<WindowSource>& sources, bool isVirtual, const QDateTime& da,
                      const QDateTime& a) {
        WindowResult r{};
        for (const auto& [d, ttot] : periodi) {
            if (d < da || d > a) continue;
            double v = 0;
            bool fl = false, frInf = false, frSup = false, all = true;
            for (const WindowSource& s : sources) {
                auto it = righe[s.table].find(d);
                if (it == righe[s.table].end()) {
                    all = false;
                    break;
                }
                v = isVirtual ? s.coefficient * it->second.valore + v : it->second.valore;
                fl |= it->second.fl;
                frInf |= it->second.frInf;
                frSup |= it->second.frSup;
            }
            if (!all) continue;
            if (isVirtual && sources.size() >= 2) {
                if (fl) v = 0, frInf = frSup = false;
                if (frSup) frInf = false;
            }
            r[TotaliFinestra::Totale] += ttot * v;
            r[TotaliFinestra::TempoFL] += fl ? ttot : 0;
            r[TotaliFinestra::TempoFRInf] += frInf ? ttot : 0;
            r[TotaliFinestra::TempoFRSup] += frSup ? ttot : 0;
            r[TotaliFinestra::TempoTotale] += ttot;
        }
        return r;
    };

    const QVector<WindowSource> all{{"P1", 1.5}, {"P2", -2.0}, {"P3", 0.25}, {"P4", 3.0}};
    const std::pair<QDateTime, QDateTime> windows[] = {
        {at("2025-04-01 00:00:15"), at("2025-04-02 00:00:00")},  // a day
        {at("2025-03-01 00:00:15"), at("2025-04-01 00:00:00")},  // March, ends at midnight
        {at("2025-03-31 18:07:30"), at("2025-04-01 06:00:00")},  // across the month end
    };
    for (const auto& [da, a] : windows) {
        SCOPED_TRACE(da.toString(Qt::ISODate).toStdString());
        const WindowResult own = windowTotals(dbDati(), {{"P2", 1.0}}, WindowCombination::Plain, da, a);
        const WindowResult expectedOwn = byHand({{"P2", 1.0}}, false, da, a);
        for (int i = 0; i < TotaliFinestra::Count; ++i)
            EXPECT_NEAR(own[i], expectedOwn[i], 1e-6) << "value " << i;
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            const QVector<WindowSource> sources = all.mid(0, n);
            const WindowResult got = windowTotals(dbDati(), sources, WindowCombination::Weighted, da, a);
            const WindowResult expected = byHand(sources, true, da, a);
            for (int i = 0; i < TotaliFinestra::Count; ++i)
                EXPECT_NEAR(got[i], expected[i], 1e-6) << "value " << i;
        }
    }
}

TEST_F(WindowTotalsTest, BadTablesFailWithTheDatabaseErrorAndChangeNothing) {
    periodo(at("2025-03-10 10:00:30"));
    // A table name that is not a tag name never reaches the database.
    try {
        plain("A\" ; DROP TABLE PeriodoTot; --", "2025-03-10 10:00:00", "2025-03-10 11:00:00");
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number(), DbError::InvalidName);
    }
    EXPECT_TRUE(dbDati().TableExists(QStringLiteral("PeriodoTot")));
    // A tag without its measurement table.
    try {
        plain("Manca", "2025-03-10 10:00:00", "2025-03-10 11:00:00");
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.Number(), DbError::MissingTable);
    }
    EXPECT_FALSE(dbDati().TableExists(QStringLiteral("Manca")));
}

}  // namespace

namespace {

// The merge of the ordered ranges against the same sums as one joined statement, on random rows:
// gaps in PeriodoTot and in each table, every flag combination, Null values, odd TTot, random
// windows. Times are unique (as stored instants are), so the two must agree.
TEST_F(WindowTotalsTest, MergeGivesTheJoinedStatementsResultsOnRandomRows) {
    QRandomGenerator rng(20251026);
    const QDateTime start(QDate(2025, 10, 25), QTime(22, 0, 0));
    const int n = 1500;  // 30-second periods across the autumn night
    const QStringList tables{"A", "B", "C"};
    for (const QString& t : tables) CreaTabellaDati(t);
    dbDati().Execute("BEGIN");
    for (int i = 1; i <= n; ++i) {
        const QDateTime d = start.addSecs(30 * i);
        if (rng.bounded(10) != 0) periodo(d, rng.bounded(8) == 0 ? 60 : 30);
        for (const QString& t : tables) {
            if (rng.bounded(12) == 0) continue;  // the tag has no row for this period
            const int f = int(rng.bounded(6));
            const QVariant valore = rng.bounded(40) == 0 ? QVariant() : QVariant(rng.bounded(200.0) - 50.0);
            dbDati().Execute(QStringLiteral("INSERT INTO \"%1\" (Data, Valore, Min, Max, FL, FRInf, FRSup) "
                                            "VALUES (?, ?, 0, 0, ?, ?, ?)")
                                 .arg(t),
                             {d, valore, f == 1 ? -1 : 0, f == 2 || f == 4 ? -1 : 0, f == 3 || f == 4 ? -1 : 0});
        }
    }
    dbDati().Execute("COMMIT");
    ensureDataIndex(dbDati(), "PeriodoTot");
    for (const QString& t : tables) ensureDataIndex(dbDati(), t);

    const struct {
        const char* name;
        QVector<WindowSource> sources;
        WindowCombination combination;
    } cases[] = {
        {"plain", {{"A", 1.0}}, WindowCombination::Plain},
        {"one parameter", {{"B", -2.5}}, WindowCombination::Weighted},
        {"two parameters", {{"A", 2.0}, {"B", -1.0}}, WindowCombination::Weighted},
        {"three parameters", {{"A", 0.5}, {"B", 1.5}, {"C", -3.0}}, WindowCombination::Weighted},
        {"one table twice", {{"C", 1.0}, {"A", 4.0}, {"C", 0.25}}, WindowCombination::Weighted},
    };
    for (int w = 0; w < 40; ++w) {
        const QDateTime da = start.addSecs(qint64(rng.bounded(n)) * 30 + (w % 3 == 0 ? 15 : 0));
        const QDateTime a = da.addSecs(qint64(rng.bounded(n / 2)) * 30);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " " << da.toString(Qt::ISODate).toStdString() << " .. "
                                            << a.toString(Qt::ISODate).toStdString());
            const WindowResult merged = windowTotals(dbDati(), c.sources, c.combination, da, a);
            const WindowResult joined = windowTotalsByStatement(dbDati(), c.sources, c.combination, da, a);
            for (int i = 0; i < TotaliFinestra::Count; ++i)
                EXPECT_NEAR(merged[i], joined[i], 1e-9 * std::max(1.0, std::abs(joined[i]))) << i;
        }
    }
}

}  // namespace
