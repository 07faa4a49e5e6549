#include <gtest/gtest.h>

#include <QTimeZone>
#include <map>

#include "EngineWorld.h"
#include "Tag.h"

// The engine across the two yearly clock changes of Europe/Rome. Ticks follow real time, so every
// period lasts 30 real seconds; the rows are read back as local wall-clock times.
TEST(DaylightSaving, SpringSkipsAnHourOfWallClockWithoutLosingAPeriod) {
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Rome"));
    EngineWorld w(at("2027-03-28 01:50:00"));  // 02:00 CET becomes 03:00 CEST
    w.set("Impianto.Portate.Acqua", 10);
    const qint32 id = w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua"});
    w.loadTags();
    w.start(30);
    w.clock->advanceBy(20 * 60 * 1000 + 500);  // until 03:10:00.5 CEST

    const std::vector<MeasurementRow> rows = w.rows("Acqua");
    const std::vector<QDateTime> periods = w.periodRows();
    ASSERT_EQ(rows.size(), 39u);  // 01:51:00 .. 01:59:30 and 03:00:00 .. 03:10:00
    ASSERT_EQ(periods.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].data, periods[i]);
        EXPECT_DOUBLE_EQ(rows[i].valore, 10);
        if (i > 0) {
            EXPECT_EQ(rows[i - 1].data.secsTo(rows[i].data), 30);
        }
    }
    EXPECT_EQ(rows[17].data.toString("hh:mm:ss"), "01:59:30");
    EXPECT_EQ(rows[18].data.toString("hh:mm:ss"), "03:00:00");
    const auto tot = *w.totals(id);
    EXPECT_EQ(tot.tempoTotale, 39 * 30);
    EXPECT_DOUBLE_EQ(tot.totalizzazione, 39 * 30 * 10.0);
}

TEST(DaylightSaving, AutumnRepeatsAnHourOfWallClockTimesInTheRows) {
    EngineWorld w(at("2027-10-31 01:55:00"));  // 03:00 CEST becomes 02:00 CET
    w.set("Impianto.Portate.Acqua", 10);
    const qint32 id = w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua"});
    w.loadTags();
    w.start(30);
    w.clock->advanceBy(70 * 60 * 1000 + 500);  // until 02:05:00.5 CET

    const std::vector<MeasurementRow> rows = w.rows("Acqua");
    ASSERT_EQ(rows.size(), 139u);  // 01:56:00 .. 02:59:30 CEST, 02:00:00 .. 02:05:00 CET
    std::map<QString, int> seen;
    for (const MeasurementRow& r : rows) ++seen[r.data.toString("hh:mm:ss")];
    int twice = 0;
    for (const auto& [text, n] : seen) twice += n == 2;
    EXPECT_EQ(twice, 11);  // 02:00:00 .. 02:05:00 read twice, in the table and in PeriodoTot
    EXPECT_EQ(seen["02:05:00"], 2);
    EXPECT_EQ(seen["02:05:30"], 1);
    EXPECT_EQ(w.periodRows().size(), rows.size());
    // The running totals count every real period once.
    const auto tot = *w.totals(id);
    EXPECT_EQ(tot.tempoTotale, 139 * 30);
    EXPECT_DOUBLE_EQ(tot.totalizzazione, 139 * 30 * 10.0);
    EXPECT_EQ(tot.ultimoAgg.toString("hh:mm:ss"), "02:05:00");
    EXPECT_TRUE(w.messages->shown().isEmpty());
}
