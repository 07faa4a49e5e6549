/*
 * These tests check objTimer, the registry-backed periodic timer, and TimerSincronizzato, which
 * ticks on whole multiples of its interval, along with KvTime's date conversion. Each test builds
 * a VirtualClock and moves it only with advanceBy, advanceTo or spend, so every tick time is
 * exact. Handlers record both the time each tick reports and the service clock when it fires.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <memory>
#include <ostream>
#include <vector>

#include "KvTime.h"
#include "TestSupport.h"
#include "TimerSincronizzato.h"
#include "objTimer.h"

namespace {

// Records the service clock at each Timer signal of the attached timer; the lambda captures this,
// so the log must stay in place while the timer can tick.
struct TickLog {
    std::vector<QDateTime> at;  // the clock at each tick
    void attach(objTimer& t) {
        QObject::connect(&t, &objTimer::Timer, [this] { at.push_back(timerService().localTime()); });
    }
};

}  // namespace

// At a 1000 ms period, 3500 ms gives ticks at 1, 2 and 3 s and none in the last half second;
// disabling takes the id out of ElencoTimer, and no ticks follow.
TEST(objTimer, TicksAtItsPeriodAndStopsWhenDisabled) {
    VirtualClock clock(at("2025-01-10 10:00:00"));
    objTimer t;
    TickLog log;
    log.attach(t);
    t.setInterval(1000);
    t.setEnabled(true);
    EXPECT_TRUE(t.Enabled());
    EXPECT_EQ(ElencoTimer::Find(t.timerId()), &t);
    clock->advanceBy(3500);
    ASSERT_EQ(log.at.size(), 3u);
    EXPECT_EQ(log.at[2], at("2025-01-10 10:00:03"));
    // The id is read while the timer is still enabled, so the registry lookup below tests the id
    // it really had.
    const quint32 id = t.timerId();
    t.setEnabled(false);
    EXPECT_EQ(ElencoTimer::Find(id), nullptr);
    clock->advanceBy(5000);
    EXPECT_EQ(log.at.size(), 3u);
}

// Setting the same interval and enabled state again at 600 ms must not restart the count: the tick
// still comes at 1 s, 400 ms later, not at 1.6 s, and the id is unchanged.
TEST(objTimer, SettingTheCurrentValueDoesNotRestart) {
    VirtualClock clock(at("2025-01-10 10:00:00"));
    objTimer t;
    TickLog log;
    log.attach(t);
    t.setInterval(1000);
    t.setEnabled(true);
    const quint32 id = t.timerId();
    clock->advanceBy(600);
    t.setInterval(1000);
    t.setEnabled(true);
    clock->advanceBy(400);
    ASSERT_EQ(log.at.size(), 1u);
    EXPECT_EQ(log.at[0], at("2025-01-10 10:00:01"));
    EXPECT_EQ(t.timerId(), id);
}

// A new interval set at 600 ms counts from that moment: the next tick is at 0.6 + 2 = 2.6 s, so by
// 3.6 s exactly one tick has come, and the id and enabled state survive.
TEST(objTimer, ChangingTheIntervalKeepsTheIdAndCountsFromTheChange) {
    VirtualClock clock(at("2025-01-10 10:00:00"));
    objTimer t;
    TickLog log;
    log.attach(t);
    t.setInterval(1000);
    t.setEnabled(true);
    const quint32 id = t.timerId();
    clock->advanceBy(600);
    t.setInterval(2000);
    EXPECT_EQ(t.timerId(), id);
    EXPECT_TRUE(t.Enabled());
    clock->advanceBy(3000);
    ASSERT_EQ(log.at.size(), 1u);
    EXPECT_EQ(log.at[0], at("2025-01-10 10:00:02.600"));
}

// Over 6 s the 1 s timer ticks 6 times and the 3 s timer twice; once a is disabled, 3 more seconds
// give b its third tick and a none.
TEST(objTimer, TwoTimersHaveTheirOwnIdsAndTicks) {
    VirtualClock clock(at("2025-01-10 10:00:00"));
    objTimer a, b;
    TickLog la, lb;
    la.attach(a);
    lb.attach(b);
    a.setInterval(1000);
    b.setInterval(3000);
    a.setEnabled(true);
    b.setEnabled(true);
    EXPECT_NE(a.timerId(), b.timerId());
    clock->advanceBy(6000);
    EXPECT_EQ(la.at.size(), 6u);
    EXPECT_EQ(lb.at.size(), 2u);
    a.setEnabled(false);
    clock->advanceBy(3000);
    EXPECT_EQ(la.at.size(), 6u);
    EXPECT_EQ(lb.at.size(), 3u);
}

// One refused timer leaves the object disabled with id 0, and the next setEnabled(true) asks the
// service again and succeeds.
TEST(objTimer, RefusedTimerStaysDisabled) {
    VirtualClock clock(at("2025-01-10 10:00:00"));
    objTimer t;
    clock->refuseNextTimer();
    t.setEnabled(true);
    EXPECT_FALSE(t.Enabled());
    EXPECT_EQ(t.timerId(), 0u);
    t.setEnabled(true);  // the service accepts the next one
    EXPECT_TRUE(t.Enabled());
}

// Leaving scope must undo both registrations: the registry count and the service's active timers
// return to their earlier values.
TEST(objTimer, DestroyingAnEnabledTimerStopsItAndLeavesTheRegistry) {
    VirtualClock clock(at("2025-01-10 10:00:00"));
    const int before = ElencoTimer::Count();
    quint32 id = 0;
    {
        objTimer t;
        t.setEnabled(true);
        id = t.timerId();
        EXPECT_EQ(ElencoTimer::Count(), before + 1);
        EXPECT_EQ(clock->activeTimers(), 1);
    }
    EXPECT_EQ(ElencoTimer::Count(), before);
    EXPECT_EQ(clock->activeTimers(), 0);
    // TimerProc for the id that was just freed and for an id never issued must both return
    // quietly; the test fails only if they crash.
    ElencoTimer::TimerProc(id);  // a tick already on its way is dropped
    ElencoTimer::TimerProc(987654);
}

// One alignment case: the clock's start, the interval in seconds, and the expected first tick
// times.
struct AlignCase {
    const char* name;
    const char* start;
    qint32 interval;
    std::vector<const char*> ticks;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class TimerSincronizzatoAlign : public testing::TestWithParam<AlignCase> {};

TEST_P(TimerSincronizzatoAlign, TicksOnWholeMultiplesOfTheClock) {
    const AlignCase& c = GetParam();
    VirtualClock clock(at(c.start));
    TimerSincronizzato t;
    std::vector<QDateTime> tempi, clocks;
    QObject::connect(&t, &TimerSincronizzato::Timer, [&](const QDateTime& tempo) {
        tempi.push_back(tempo);
        clocks.push_back(timerService().localTime());
    });
    t.setInterval(c.interval);
    t.setEnabled(true);
    // Runs for one interval per expected tick plus 2 s. For "Five" that is 15 + 2 s from
    // 10:20:07.300, reaching 10:20:24.300, which covers 10, 15 and 20.
    clock->advanceBy(qint64(c.interval) * 1000 * qint64(c.ticks.size()) + 2000);
    ASSERT_GE(tempi.size(), c.ticks.size());
    for (size_t i = 0; i < c.ticks.size(); ++i) {
        EXPECT_EQ(tempi[i], at(c.ticks[i])) << "tick " << i;
        EXPECT_EQ(clocks[i], at(c.ticks[i])) << "tick " << i;
    }
}

// Covers a start between multiples, a start exactly on one (the first tick is then the next
// multiple, not an immediate one), minute grids, midnight, and an interval longer than one wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerSincronizzatoAlign,
    testing::Values(
        AlignCase{"Five", "2025-01-10 10:20:07.300", 5,
                  {"2025-01-10 10:20:10", "2025-01-10 10:20:15", "2025-01-10 10:20:20"}},
        AlignCase{"ExactlyOnMultiple", "2025-01-10 10:20:10", 5, {"2025-01-10 10:20:15", "2025-01-10 10:20:20"}},
        AlignCase{"Minute", "2025-01-10 10:20:07.300", 60, {"2025-01-10 10:21:00", "2025-01-10 10:22:00"}},
        AlignCase{"TwoMinutes", "2025-01-10 10:21:07", 120, {"2025-01-10 10:22:00", "2025-01-10 10:24:00"}},
        AlignCase{"FiveMinutes", "2025-01-10 10:21:07", 300, {"2025-01-10 10:25:00", "2025-01-10 10:30:00"}},
        AlignCase{"AcrossMidnight", "2025-01-10 23:59:58.500", 1,
                  {"2025-01-10 23:59:59", "2025-01-11 00:00:00", "2025-01-11 00:00:01"}},
        // More than a timer can wait in one go (2^31 ms, about 24.8 days).
        AlignCase{"LongerThanATimerCanWait", "2025-01-10 10:21:07", 3'000'000,
                  {"2025-02-14 03:20:00", "2025-03-20 20:40:00"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each handler uses 1.5 s, yet ticks stay at 10:20:10 + 5i and the clock matches the reported
// time, so handler delay never adds up. From 10:20:10 to 10:21:00 there are 11 grid points.
TEST(TimerSincronizzato, SlowHandlersDoNotShiftTheTicks) {
    VirtualClock clock(at("2025-01-10 10:20:07.300"));
    TimerSincronizzato t;
    std::vector<QDateTime> tempi, clocks;
    QObject::connect(&t, &TimerSincronizzato::Timer, [&](const QDateTime& tempo) {
        tempi.push_back(tempo);
        clocks.push_back(timerService().localTime());
        clock->spend(1500);
    });
    t.setInterval(5);
    t.setEnabled(true);
    clock->advanceTo(at("2025-01-10 10:21:00.500"));
    ASSERT_EQ(tempi.size(), 11u);
    for (size_t i = 0; i < tempi.size(); ++i) {
        EXPECT_EQ(tempi[i], at("2025-01-10 10:20:10").addSecs(5 * qint64(i)));
        EXPECT_EQ(clocks[i], tempi[i]);
    }
}

// The first handler blocks from 10:20:10 to 10:20:22. The grid points 10:20:15 and 10:20:20 passed
// during it are still reported, with their own times, and ticking goes on through 10:20:40.
TEST(TimerSincronizzato, TickMoreThanAnIntervalLateKeepsTicking) {
    VirtualClock clock(at("2025-01-10 10:20:07"));
    TimerSincronizzato t;
    std::vector<QDateTime> tempi;
    QObject::connect(&t, &TimerSincronizzato::Timer, [&](const QDateTime& tempo) {
        if (tempi.empty()) clock->spend(12000);  // the first handler blocks for 12 s
        tempi.push_back(tempo);
    });
    t.setInterval(5);
    t.setEnabled(true);
    clock->advanceTo(at("2025-01-10 10:20:40.500"));
    std::vector<QDateTime> expected;
    for (int i = 0; i < 7; ++i) expected.push_back(at("2025-01-10 10:20:10").addSecs(5 * i));
    EXPECT_EQ(tempi, expected);
}

// Before enabling, no time remains. At 10:20:07.300 with 5 s, the next multiple is 10:20:10, so
// 2700 ms remain, then 1700 after 1 s.
TEST(TimerSincronizzato, TempoRimanenteAndIntervalChange) {
    VirtualClock clock(at("2025-01-10 10:20:07.300"));
    TimerSincronizzato t;
    EXPECT_EQ(t.TempoRimanente(), 0);
    t.setInterval(5);
    t.setEnabled(true);
    EXPECT_EQ(t.TempoRimanente(), 2700);
    clock->advanceBy(1000);
    EXPECT_EQ(t.TempoRimanente(), 1700);
    // A new interval on a running timer aligns again at once.
    t.setInterval(60);
    EXPECT_TRUE(t.Enabled());
    EXPECT_EQ(t.ProssimoTempo(), at("2025-01-10 10:21:00"));
    t.setEnabled(false);
    EXPECT_EQ(t.TempoRimanente(), 0);
}

// A handler that sets a new Interval aligns the timer to it, and the ticks stay there.
TEST(TimerSincronizzato, AnIntervalChangedByTheHandlerKeepsTheTicksOnTheNewGrid) {
    // The first tick, at 10:20:10, switches to 60 s; the following ticks fall on whole minutes,
    // 10:21, 10:22 and 10:23, before the clock stops at 10:23:30.
    VirtualClock clock(at("2025-01-10 10:20:07.300"));
    TimerSincronizzato t;
    std::vector<QDateTime> tempi, clocks;
    QObject::connect(&t, &TimerSincronizzato::Timer, [&](const QDateTime& tempo) {
        tempi.push_back(tempo);
        clocks.push_back(timerService().localTime());
        if (tempi.size() == 1) t.setInterval(60);
    });
    t.setInterval(5);
    t.setEnabled(true);
    clock->advanceTo(at("2025-01-10 10:23:30"));
    const std::vector<QDateTime> expected{at("2025-01-10 10:20:10"), at("2025-01-10 10:21:00"),
                                          at("2025-01-10 10:22:00"), at("2025-01-10 10:23:00")};
    EXPECT_EQ(tempi, expected);
    EXPECT_EQ(clocks, expected);
}

// A zero or negative interval must not throw or stall: within 3 s at least one tick has to arrive.
TEST(TimerSincronizzato, ZeroOrNegativeIntervalDoesNotFail) {
    VirtualClock clock(at("2025-01-10 10:20:07.300"));
    for (qint32 interval : {0, -5}) {
        TimerSincronizzato t;
        int ticks = 0;
        QObject::connect(&t, &TimerSincronizzato::Timer, [&](const QDateTime&) { ++ticks; });
        t.setInterval(interval);
        t.setEnabled(true);
        clock->advanceBy(3000);
        EXPECT_GT(ticks, 0);
    }
}

TEST(KvTime, SystemTimeToDateDropsMillisecondsAndWeekday) {
    // The fields are year, month, weekday, day, hour, minute, second and millisecond, as the date
    // and the checks below show; the conversion ignores the weekday (2) and the 999 ms.
    SYSTEMTIME st{2005, 3, 2, 1, 10, 20, 7, 999};
    EXPECT_EQ(KvTime::SystemTimeToDate(st), at("2005-03-01 10:20:07"));
    VirtualClock clock(at("2024-02-29 23:59:59.250"));
    const SYSTEMTIME now = KvTime::LocalTime();
    EXPECT_EQ(now.Anno, 2024);
    EXPECT_EQ(now.Mese, 2);
    EXPECT_EQ(now.Giorno, 29);
    EXPECT_EQ(now.GiornoSettimana, 4);  // Thursday, Sunday = 0
    EXPECT_EQ(now.Millisecondi, 250);
}

TEST(TimerSincronizzato, KeepsTicksThroughTheRepeatedAutumnHour) {
    // Europe/Rome: 2025-10-26 03:00 summer time goes back to 02:00 winter time.
    if (QTimeZone::systemTimeZoneId() != "Europe/Rome") GTEST_SKIP() << "needs TZ=Europe/Rome";
    // Starting 10 s before the clocks go back, 60 s brings 12 ticks 5 real seconds apart, each
    // matching the clock, and the last one carries the winter offset of 3600 s.
    VirtualClock clock(at("2025-10-26 02:59:50"));  // summer time, the first 02:59:50
    TimerSincronizzato t;
    std::vector<QDateTime> tempi, clocks;
    QObject::connect(&t, &TimerSincronizzato::Timer, [&](const QDateTime& tempo) {
        tempi.push_back(tempo);
        clocks.push_back(timerService().localTime());
    });
    t.setInterval(5);
    t.setEnabled(true);
    clock->advanceBy(60'000);
    ASSERT_EQ(tempi.size(), 12u);  // one tick every 5 real seconds, none held back for an hour
    for (size_t i = 0; i < tempi.size(); ++i) {
        EXPECT_EQ(clocks[i], tempi[i]);
        if (i > 0) {
            EXPECT_EQ(tempi[i - 1].secsTo(tempi[i]), 5);
        }
    }
    EXPECT_EQ(tempi.back().offsetFromUtc(), 3600);  // now in winter time
}

// With a tick handler set, the 3 ticks go to it and none to the signal; clearing it with an empty
// function sends the next tick to the signal again.
TEST(objTimer, ATickHandlerTakesTheTicksInPlaceOfTheSignal) {
    VirtualClock clock(at("2025-01-10 10:00:00"));
    objTimer t;
    TickLog signalled;
    signalled.attach(t);
    int handled = 0;
    t.setTickHandler([&] { ++handled; });
    t.setInterval(1000);
    t.setEnabled(true);
    clock->advanceBy(3000);
    EXPECT_EQ(handled, 3);
    EXPECT_TRUE(signalled.at.empty());
    t.setTickHandler({});
    clock->advanceBy(1000);
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(signalled.at.size(), 1u);
}
