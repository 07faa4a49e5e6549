#include <gtest/gtest.h>

#include <QTimeZone>
#include <ctime>

#include "EngineWorld.h"
#include "Tag.h"

namespace {

// The system's time zone changed while the program runs: TZ of the process, until the end of the
// scope.
class ZoneChange {
public:
    explicit ZoneChange(const char* zone) : previous_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneChange() {
        if (had_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneChange(const ZoneChange&) = delete;
    ZoneChange& operator=(const ZoneChange&) = delete;

private:
    QByteArray previous_;
    bool had_;
};

qint64 utcMs(const QDate& d, const QTime& t) { return QDateTime(d, t, Qt::UTC).toMSecsSinceEpoch(); }

}  // namespace

// Half-hour periods, Rome (UTC+1) to Kathmandu (UTC+5:45) at 10:05 UTC: the periods end on the
// wall clock's half hours, so the next boundary comes at 16:00 in Kathmandu (10:15 UTC) instead of
// 11:30 in Rome, and its tick and its stored rows carry the new wall-clock time.
TEST(TimeZoneChange, TheNextTickAndTheNextStoredTimeFollowTheNewZone) {
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Rome"));
    EngineWorld w(at("2027-01-11 10:00:00"));
    w.set("Impianto.Portate.Acqua", 10);
    const qint32 id = w.addTagRow({.nome = "Acqua", .item = "Impianto.Portate.Acqua"});
    w.loadTags();
    w.start(1800);
    w.clock->advanceTo(at("2027-01-11 11:05:00"));  // 10:30 arms, 11:00 closes the first period
    ASSERT_EQ(w.rows("Acqua").size(), 1u);

    const QDate day(2027, 1, 11);
    {
        ZoneChange zone("Asia/Kathmandu");
        w.clock->advanceBy(20 * 60 * 1000 + 500);  // until 10:25:00.5 UTC, 16:10 in Kathmandu

        const Tag& tag = w.tag("Acqua");
        EXPECT_EQ(tag.PeriodoChiuso().toMSecsSinceEpoch(), utcMs(day, QTime(10, 15)));
        EXPECT_EQ(tag.PeriodoChiuso().toString("hh:mm:ss"), "16:00:00");

        const std::vector<MeasurementRow> rows = w.rows("Acqua");
        const std::vector<QDateTime> periods = w.periodRows();
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_EQ(periods.size(), 2u);
        EXPECT_EQ(rows[1].data.toMSecsSinceEpoch(), utcMs(day, QTime(10, 15)));
        EXPECT_EQ(rows[1].data.toString("hh:mm:ss"), "16:00:00");
        EXPECT_EQ(periods[1].toMSecsSinceEpoch(), utcMs(day, QTime(10, 15)));
        EXPECT_EQ(w.totals(id)->ultimoAgg.toString("hh:mm:ss"), "16:00:00");
    }
}
