#include <gtest/gtest.h>

#include <QTimeZone>

#include "LocalClock.h"
#include "TestSupport.h"

namespace {

qint64 utcSeconds(const char* text) {
    QDateTime t = QDateTime::fromString(QLatin1String(text), "yyyy-MM-dd hh:mm:ss");
    t.setTimeZone(QTimeZone::utc());
    return t.toSecsSinceEpoch();
}

}  // namespace

// The values handed out are Qt's own, also on both sides of the clock changes and in the hour that
// autumn repeats, and they turn back into the instant they were made from.
TEST(LocalClock, GivesWhatQtGivesAroundTheClockChanges) {
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Rome"));
    VirtualClock clock(at("2027-06-01 12:00:00"));
    struct Case {
        const char* instant;  // UTC
        const char* local;
    };
    const Case cases[] = {
        {"2027-01-11 09:00:00", "2027-01-11 10:00:00"},
        {"2027-03-28 00:59:59", "2027-03-28 01:59:59"},  // the last second of winter time
        {"2027-03-28 01:00:00", "2027-03-28 03:00:00"},  // 02:00 is skipped
        {"2027-10-31 00:30:00", "2027-10-31 02:30:00"},  // 02:30 summer time
        {"2027-10-31 01:30:00", "2027-10-31 02:30:00"},  // 02:30 again, winter time
        {"1969-12-31 23:59:59", "1970-01-01 00:59:59"},
    };
    for (int round = 0; round < 2; ++round) {  // made by Qt, then handed out again
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.instant << " round " << round);
            const qint64 s = utcSeconds(c.instant);
            const QDateTime qt = QDateTime::fromSecsSinceEpoch(s);
            const QDateTime mine = LocalClock::ofSecond(s);
            EXPECT_EQ(mine.timeSpec(), Qt::LocalTime);
            EXPECT_EQ(mine.toString("yyyy-MM-dd hh:mm:ss"), QLatin1String(c.local));
            EXPECT_EQ(mine.isDaylightTime(), qt.isDaylightTime());
            EXPECT_EQ(mine.offsetFromUtc(), qt.offsetFromUtc());
            EXPECT_EQ(LocalClock::toMSecsSinceEpoch(mine), s * 1000);
            EXPECT_EQ(LocalClock::toMSecsSinceEpoch(QDateTime::fromMSecsSinceEpoch(s * 1000 + 250)), s * 1000 + 250);

            const QDateTime stamp = LocalClock::stamp(s * 1000 + 250);
            EXPECT_EQ(stamp.toMSecsSinceEpoch(), s * 1000 + 250);
            EXPECT_EQ(stamp.toString("yyyy-MM-dd hh:mm:ss.zzz"), QLatin1String(c.local) + QLatin1String(".250"));
        }
    }
    const qint64 s = utcSeconds("2027-01-11 09:00:00");
    EXPECT_EQ(LocalClock::toMSecsSinceEpoch(QDateTime::fromSecsSinceEpoch(s, Qt::UTC)), s * 1000);
    EXPECT_EQ(LocalClock::toMSecsSinceEpoch(QDateTime()), QDateTime().toMSecsSinceEpoch());
}
