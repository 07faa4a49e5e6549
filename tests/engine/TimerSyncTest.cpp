#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <memory>
#include <ostream>
#include <vector>

#include "AppError.h"
#include "EngineTestSupport.h"
#include "MessageService.h"
#include "QtTimerService.h"
#include "ScriptedMessageService.h"
#include "TestSupport.h"
#include "TimerSync.h"

namespace {

struct Tick {
    QDateTime clock;  // when the handler ran
    bool campionare;
    bool eseguiMedia;
    QDateTime tempo;
};

// Records every tick of a TimerSync; optionally spends time in the handler.
struct TickLog {
    std::vector<Tick> ticks;
    std::function<qint64(const Tick&)> spendMs;  // time the handler takes at a tick

    void attach(TimerSync& t) {
        QObject::connect(&t, &TimerSync::Timer, [this](bool c, bool e, const QDateTime& tempo) {
            ticks.push_back({timerService().localTime(), c, e, tempo});
            if (spendMs) {
                if (const qint64 ms = spendMs(ticks.back()))
                    static_cast<VirtualTimerService&>(timerService()).spend(ms);
            }
        });
    }
    const Tick* at(const QDateTime& tempo) const {
        for (const Tick& t : ticks)
            if (t.tempo == tempo) return &t;
        return nullptr;
    }
    std::vector<QDateTime> closing() const {
        std::vector<QDateTime> out;
        for (const Tick& t : ticks)
            if (t.eseguiMedia) out.push_back(t.tempo);
        return out;
    }
};

struct Sync {
    TimerSync timer;
    TickLog log;
    Sync(qint32 interval, qint32 periodo) {
        timer.setInterval(interval);
        timer.setPeriodoMedia(periodo);
        log.attach(timer);
    }
};

}  // namespace

TEST(TimerSync, StartsWithOneSecondAndThirtySecondPeriodDisabled) {
    VirtualClock clock(at("2027-01-10 10:00:00"));
    TimerSync t;
    EXPECT_EQ(t.Interval(), 1);
    EXPECT_EQ(t.PeriodoMedia(), 30);
    EXPECT_FALSE(t.Enabled());
    clock->advanceBy(10000);
    EXPECT_EQ(clock->activeTimers(), 0);
}

TEST(TimerSync, FirstBoundaryOnlyArmsThenPeriodsCloseOnTheirLastSample) {
    VirtualClock clock(at("2027-01-10 10:20:07.300"));
    Sync s(5, 30);
    s.timer.setEnabled(true);
    EXPECT_FALSE(s.timer.Armato());
    EXPECT_EQ(s.timer.ProssimoTempo(), at("2027-01-10 10:20:15"));
    clock->advanceTo(at("2027-01-10 10:21:00.500"));

    struct Expected {
        const char* tempo;
        bool campionare, eseguiMedia;
    };
    const Expected expected[] = {
        {"2027-01-10 10:20:15", false, false}, {"2027-01-10 10:20:20", false, false},
        {"2027-01-10 10:20:25", false, false}, {"2027-01-10 10:20:30", false, false},
        {"2027-01-10 10:20:35", true, false},  {"2027-01-10 10:20:40", true, false},
        {"2027-01-10 10:20:45", true, false},  {"2027-01-10 10:20:50", true, false},
        {"2027-01-10 10:20:55", true, false},  {"2027-01-10 10:21:00", true, true},
    };
    ASSERT_EQ(s.log.ticks.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].tempo);
        const Tick& t = s.log.ticks[i];
        EXPECT_EQ(t.tempo, at(expected[i].tempo));
        EXPECT_EQ(t.clock, t.tempo.addMSecs(20));
        EXPECT_EQ(t.campionare, expected[i].campionare);
        EXPECT_EQ(t.eseguiMedia, expected[i].eseguiMedia);
    }
    EXPECT_TRUE(s.timer.Armato());
}

namespace {
struct ArmCase {
    const char* name;
    const char* enabledAt;
    qint32 interval;
    const char* firstTick;
};
void PrintTo(const ArmCase& c, std::ostream* os) { *os << c.name; }

const ArmCase kArmCases[] = {
    {"FiveSecondsMidInterval", "2027-01-10 10:20:07.300", 5, "2027-01-10 10:20:15.020"},
    {"FiveSecondsOnAMultiple", "2027-01-10 10:20:10.000", 5, "2027-01-10 10:20:20.020"},
    {"OneSecondJustBeforeTheMinute", "2027-01-10 10:20:59.999", 1, "2027-01-10 10:21:01.020"},
    {"SixtySeconds", "2027-01-10 10:20:07.000", 60, "2027-01-10 10:22:00.020"},
    {"SevenSecondsCountFromTheMinute", "2027-01-10 10:20:50.000", 7, "2027-01-10 10:21:03.020"},
    {"ZeroCountsAsOne", "2027-01-10 10:20:07.300", 0, "2027-01-10 10:20:09.020"},
    {"NegativeCountsAsOne", "2027-01-10 10:20:07.300", -5, "2027-01-10 10:20:09.020"},
    {"AcrossMidnight", "2027-01-10 23:59:58.500", 5, "2027-01-11 00:00:05.020"},
};

class TimerSyncArming : public testing::TestWithParam<ArmCase> {};
}  // namespace

TEST_P(TimerSyncArming, FirstTickIsTheSecondMultipleOfIntervalAfterNow) {
    const ArmCase& c = GetParam();
    VirtualClock clock(at(c.enabledAt));
    Sync s(c.interval, 3600);
    s.timer.setEnabled(true);
    clock->advanceTo(at(c.firstTick).addMSecs(-1));
    EXPECT_TRUE(s.log.ticks.empty());
    clock->advanceTo(at(c.firstTick));
    ASSERT_EQ(s.log.ticks.size(), 1u);
    EXPECT_EQ(s.log.ticks[0].tempo, at(c.firstTick).addMSecs(-20));
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerSyncArming, testing::ValuesIn(kArmCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimerSync, BoundariesLieOnMultiplesOfThePeriodWithinTheHour) {
    struct Case {
        qint32 interval, periodo;
        std::vector<const char*> closes;
    };
    const Case cases[] = {
        {5, 30, {"2027-01-10 10:01:00", "2027-01-10 10:01:30", "2027-01-10 10:02:00"}},
        {60,
         900,
         {"2027-01-10 10:30:00", "2027-01-10 10:45:00", "2027-01-10 11:00:00", "2027-01-10 11:15:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.periodo);
        VirtualClock clock(at("2027-01-10 10:00:03"));
        Sync s(c.interval, c.periodo);
        s.timer.setEnabled(true);
        clock->advanceTo(at(c.closes.back()).addSecs(1));
        std::vector<QDateTime> expected;
        for (const char* t : c.closes) expected.push_back(at(t));
        EXPECT_EQ(s.log.closing(), expected);
    }
}

TEST(TimerSync, SlowHandlerKeepsTicksOnTheirWholeSeconds) {
    VirtualClock clock(at("2027-01-10 10:00:00"));
    Sync s(5, 30);
    s.log.spendMs = [](const Tick&) { return 2500; };
    s.timer.setEnabled(true);
    clock->advanceTo(at("2027-01-10 10:05:00.500"));
    ASSERT_EQ(s.log.ticks.size(), 59u);  // 10:00:10 .. 10:05:00
    for (const Tick& t : s.log.ticks) {
        EXPECT_EQ(t.clock, t.tempo.addMSecs(20));
        EXPECT_EQ(t.tempo.time().second() % 5, 0);
    }
    EXPECT_EQ(s.log.closing().size(), 9u);  // 10:01:00 .. 10:05:00, none dropped
}

TEST(TimerSync, TickDelayedByABusyLoopNeverComesBeforeItsSecond) {
    // Another timer of the same seconds runs first and takes half a second every time, so every
    // tick of this one runs 520 ms after its second and asks for the same delay again. The timer
    // must still be re-aimed from now: left alone it would come half a second early.
    VirtualClock clock(at("2027-01-10 10:00:00"));
    Sync neighbour(5, 30);
    neighbour.log.spendMs = [](const Tick&) { return 500; };
    neighbour.timer.setEnabled(true);
    Sync s(5, 30);
    s.timer.setEnabled(true);
    clock->advanceTo(at("2027-01-10 10:02:00.900"));
    ASSERT_EQ(s.log.ticks.size(), 23u);
    for (const Tick& t : s.log.ticks) {
        SCOPED_TRACE(t.tempo.toString().toStdString());
        EXPECT_EQ(t.clock, t.tempo.addMSecs(520));
    }
    EXPECT_EQ(s.log.closing().size(), 3u);
}

TEST(TimerSync, TickAWholeIntervalLateDropsThePeriodAndCatchesUp) {
    VirtualClock clock(at("2027-01-10 10:00:00"));
    Sync s(5, 30);
    // The handler of 10:01:10 takes 11 s: the tick of 10:01:15 is handled 6 s late.
    s.log.spendMs = [](const Tick& t) { return t.tempo == at("2027-01-10 10:01:10") ? 11000 : 0; };
    s.timer.setEnabled(true);
    clock->advanceTo(at("2027-01-10 10:02:30.500"));

    // Every scheduled time comes once, in order, also those that were missed.
    for (size_t i = 1; i < s.log.ticks.size(); ++i)
        EXPECT_EQ(s.log.ticks[i - 1].tempo.secsTo(s.log.ticks[i].tempo), 5);
    const Tick* late = s.log.at(at("2027-01-10 10:01:15"));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->clock, at("2027-01-10 10:01:21.020"));
    EXPECT_FALSE(late->campionare);
    // Nothing is sampled until the boundary of 10:01:30 arms again; 10:02:00 closes a full period.
    for (const char* t : {"2027-01-10 10:01:20", "2027-01-10 10:01:25", "2027-01-10 10:01:30"}) {
        SCOPED_TRACE(t);
        ASSERT_NE(s.log.at(at(t)), nullptr);
        EXPECT_FALSE(s.log.at(at(t))->campionare);
    }
    EXPECT_TRUE(s.log.at(at("2027-01-10 10:01:35"))->campionare);
    EXPECT_EQ(s.log.at(at("2027-01-10 10:01:35"))->clock, at("2027-01-10 10:01:35.020"));
    const std::vector<QDateTime> expected{at("2027-01-10 10:01:00"), at("2027-01-10 10:02:00"),
                                          at("2027-01-10 10:02:30")};
    EXPECT_EQ(s.log.closing(), expected);
}

// A handler that runs the event loop for 65 s (a long job that yields, a dialog): the ticks that
// come meanwhile are held and delivered in order once it returns, never inside it. Those delivered a
// whole Interval after their time cannot be sampled any more, nor can the rest of their periods;
// the boundaries still come with EseguiMedia (the period recorder writes their rows).
TEST(TimerSync, TicksHeldUnderABusyHandlerAreNotSampledLate) {
    VirtualClock clock(at("2027-01-10 10:00:00"));
    Sync s(5, 30);
    int depth = 0, deepest = 0;
    QObject::connect(&s.timer, &TimerSync::Timer, [&](bool, bool, const QDateTime& tempo) {
        deepest = std::max(deepest, ++depth);
        if (tempo == at("2027-01-10 10:01:10")) clock->advanceBy(65000);
        --depth;
    });
    s.timer.setEnabled(true);
    clock->advanceTo(at("2027-01-10 10:03:10"));

    EXPECT_EQ(deepest, 1);
    for (size_t i = 1; i < s.log.ticks.size(); ++i)
        EXPECT_EQ(s.log.ticks[i - 1].tempo.secsTo(s.log.ticks[i].tempo), 5);
    struct Expected {
        const char* tempo;
        const char* clock;
        bool campionare, eseguiMedia;
    };
    const Expected expected[] = {
        {"10:01:10", "10:01:10.020", true, false},   // the busy one
        {"10:01:15", "10:02:15.020", false, false},  // held for a minute
        {"10:01:30", "10:02:15.020", false, true},
        {"10:01:35", "10:02:15.020", false, false},
        {"10:02:00", "10:02:15.020", false, true},
        {"10:02:10", "10:02:15.020", false, false},
        {"10:02:15", "10:02:15.020", false, false},  // in time, but its period lost samples
        {"10:02:20", "10:02:20.020", false, false},
        {"10:02:30", "10:02:30.020", false, true},
        {"10:02:35", "10:02:35.020", true, false},   // a whole period again
        {"10:03:00", "10:03:00.020", true, true},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.tempo);
        const Tick* t = s.log.at(at((std::string("2027-01-10 ") + e.tempo).c_str()));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->clock, at((std::string("2027-01-10 ") + e.clock).c_str()));
        EXPECT_EQ(t->campionare, e.campionare);
        EXPECT_EQ(t->eseguiMedia, e.eseguiMedia);
    }
}

// A failure escaping the handler ends at the tick: it is reported once the tick has returned, and
// the ticks go on.
TEST(TimerSync, AFailureOfTheHandlerIsReportedAfterTheTickAndTheTicksGoOn) {
    VirtualClock clock(at("2027-01-10 10:00:00"));
    ScopedScriptedMessages boxes;
    TimerSync t;
    t.setInterval(5);
    std::vector<QDateTime> tempi;
    t.setTickHandler([&](bool, bool, const QDateTime& tempo) {
        tempi.push_back(tempo);
        if (tempo == at("2027-01-10 10:00:15")) throw AppError(3051, QStringLiteral("Disco pieno"));
    });
    t.setEnabled(true);
    clock->advanceTo(at("2027-01-10 10:00:15.020"));
    EXPECT_TRUE(boxes->shown().isEmpty());
    clock->advanceTo(at("2027-01-10 10:01:00.020"));
    EXPECT_EQ(boxes->texts(), QStringList{standardErrorText(QStringLiteral("tmr_Timer"), 3051,
                                                            QStringLiteral("Disco pieno"))});
    ASSERT_EQ(tempi.size(), 11u);
    EXPECT_EQ(tempi.back(), at("2027-01-10 10:01:00"));
}

// An Interval of weeks: more than a timer can wait in one go (2^31 ms, about 24.8 days).
TEST(TimerSync, IntervalsLongerThanATimerCanWaitTickOnTheirSeconds) {
    VirtualClock clock(at("2027-01-10 10:20:07.300"));
    Sync s(2'000'000, 2'000'000);
    s.timer.setEnabled(true);
    clock->advanceTo(at("2027-02-25 17:26:40.019"));
    EXPECT_TRUE(s.log.ticks.empty());
    clock->advanceTo(at("2027-03-20 21:00:00.020"));
    ASSERT_EQ(s.log.ticks.size(), 2u);
    EXPECT_EQ(s.log.ticks[0].clock, at("2027-02-25 17:26:40.020"));
    EXPECT_EQ(s.log.ticks[1].clock, at("2027-03-20 21:00:00.020"));
    EXPECT_EQ(s.log.ticks[1].tempo, at("2027-03-20 21:00:00"));
}

TEST(TimerSync, EnablingARunningTimerReArmsAndDisablingStops) {
    VirtualClock clock(at("2027-01-10 10:00:00"));
    Sync s(5, 30);
    s.timer.setEnabled(true);
    clock->advanceTo(at("2027-01-10 10:00:47.500"));
    EXPECT_TRUE(s.timer.Armato());
    s.timer.setEnabled(true);
    EXPECT_FALSE(s.timer.Armato());
    clock->advanceTo(at("2027-01-10 10:01:31"));
    // 10:01:00 only arms again; the period in progress at the re-arming is never closed.
    EXPECT_EQ(s.log.closing(), std::vector<QDateTime>{at("2027-01-10 10:01:30")});

    s.timer.setEnabled(false);
    const size_t count = s.log.ticks.size();
    EXPECT_TRUE(s.timer.Armato());
    clock->advanceTo(at("2027-01-10 10:05:00"));
    EXPECT_EQ(s.log.ticks.size(), count);
    EXPECT_EQ(clock->activeTimers(), 0);
}

TEST(TimerSync, NewIntervalIsUsedFromTheNextTickWithoutReArming) {
    VirtualClock clock(at("2027-01-10 10:00:00"));
    Sync s(5, 30);
    s.timer.setEnabled(true);
    clock->advanceTo(at("2027-01-10 10:00:45.500"));
    s.timer.setInterval(10);
    clock->advanceTo(at("2027-01-10 10:01:31"));
    std::vector<QDateTime> tempi;
    for (const Tick& t : s.log.ticks)
        if (t.tempo > at("2027-01-10 10:00:45")) tempi.push_back(t.tempo);
    // The tick of 10:00:50 was aimed before the change; from it on the spacing is 10 s.
    const std::vector<QDateTime> expected{at("2027-01-10 10:00:50"), at("2027-01-10 10:01:00"),
                                          at("2027-01-10 10:01:10"), at("2027-01-10 10:01:20"),
                                          at("2027-01-10 10:01:30")};
    EXPECT_EQ(tempi, expected);
    EXPECT_TRUE(s.timer.Armato());
    EXPECT_EQ(s.log.closing().back(), at("2027-01-10 10:01:30"));
}

TEST(TimerSync, ZeroPeriodTicksWithoutEverSampling) {
    VirtualClock clock(at("2027-01-10 10:00:00"));
    Sync s(5, 0);
    s.timer.setEnabled(true);
    clock->advanceTo(at("2027-01-10 10:10:00"));
    EXPECT_FALSE(s.log.ticks.empty());
    for (const Tick& t : s.log.ticks) EXPECT_FALSE(t.campionare || t.eseguiMedia);
}

TEST(TimerSync, DaylightSavingChangesKeepTicksEvenlySpacedInRealTime) {
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Rome"));
    struct Case {
        const char* start;
        const char* before;  // last tick before the change
        const char* after;   // the tick 5 s later, in the new local time
    };
    // Spring: 02:00 CET becomes 03:00 CEST. Autumn: 03:00 CEST becomes 02:00 CET.
    const Case cases[] = {
        {"2027-03-28 01:50:00", "2027-03-28 01:59:55", "2027-03-28 03:00:00"},
        {"2027-10-31 02:50:00", "2027-10-31 02:59:55", "2027-10-31 02:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        VirtualClock clock(at(c.start));
        Sync s(5, 30);
        s.timer.setEnabled(true);
        clock->advanceBy(30 * 60 * 1000);
        for (size_t i = 1; i < s.log.ticks.size(); ++i) {
            EXPECT_EQ(s.log.ticks[i - 1].tempo.secsTo(s.log.ticks[i].tempo), 5);
            if (s.log.ticks[i].tempo > at(c.start).addSecs(30)) {
                EXPECT_TRUE(s.log.ticks[i].campionare);
            }
        }
        auto before = std::find_if(s.log.ticks.begin(), s.log.ticks.end(), [&](const Tick& t) {
            return t.tempo.toString("yyyy-MM-dd hh:mm:ss") == QString(c.before);
        });
        ASSERT_NE(before, s.log.ticks.end());
        ASSERT_NE(before + 1, s.log.ticks.end());
        EXPECT_EQ((before + 1)->tempo.toString("yyyy-MM-dd hh:mm:ss"), QString(c.after));
        // The hour changes by whole hours, so boundaries stay on :00 and :30 and every period
        // closes after six samples of real time.
        EXPECT_TRUE((before + 1)->eseguiMedia);
        EXPECT_EQ(s.log.closing().size(), 58u);  // 30 minutes of real time, the first period only arms
    }
}

namespace {

// The program's own timer service on the real event loop and wall clock, for the life of the object.
class RealTimers {
public:
    RealTimers() : previous_(installTimerService(std::make_unique<QtTimerService>())) {}
    ~RealTimers() {
        discardPendingReports();
        installTimerService(std::move(previous_));
    }
    RealTimers(const RealTimers&) = delete;
    RealTimers& operator=(const RealTimers&) = delete;

private:
    std::unique_ptr<TimerService> previous_;
};

struct RealTick {
    qint64 atMs;  // when the handler ran
    bool campionare, eseguiMedia, underTheBox;
    QDateTime tempo;
};

}  // namespace

// On the real event loop: a tick raises a report and keeps the loop busy until just past the next
// tick's time, so that the box and the next tick come in one pass (the box first, its timer being
// the older). The box runs a nested event loop for three ticks. Every tick comes once, on its own
// second and never before it, late by no more than the busy moment; every tick after arming samples
// and every period closes.
TEST(TimerSyncOnTheEventLoop, ABoxOpenedInTheSamePassAsATickNeitherDelaysNorAdvancesAnyTick) {
    RealTimers realTimers;
    ScopedScriptedMessages boxes;
    TimerSync timer;
    timer.setInterval(1);
    timer.setPeriodoMedia(2);
    std::vector<RealTick> ticks;
    bool boxOpen = false;
    qint64 boxFrom = -1;  // the second of the tick in the box's pass
    boxes->setWhileOpen([&] {
        boxOpen = true;
        const size_t before = ticks.size();
        spinUntil([&] { return ticks.size() >= before + 3; }, 15000);
        boxOpen = false;
    });
    timer.setTickHandler([&](bool campionare, bool eseguiMedia, const QDateTime& tempo) {
        ticks.push_back({timerService().currentMSecsSinceEpoch(), campionare, eseguiMedia, boxOpen, tempo});
        if (!campionare || boxFrom >= 0) return;
        reportLater(QStringLiteral("Disco pieno"));
        boxFrom = tempo.toMSecsSinceEpoch() + 1000;
        while (timerService().currentMSecsSinceEpoch() < boxFrom + 60) QThread::msleep(10);
    });
    timer.setEnabled(true);
    spinUntil(
        [&] {
            return boxFrom >= 0 && !ticks.empty() && ticks.back().tempo.toMSecsSinceEpoch() >= boxFrom + 5000;
        },
        20000);

    ASSERT_EQ(boxes->texts(), QStringList{QStringLiteral("Disco pieno")});
    ASSERT_GE(boxFrom, 0);
    std::string all;
    for (const RealTick& t : ticks)
        all += t.tempo.toString(QStringLiteral("hh:mm:ss")).toStdString() + " at +" +
               std::to_string(t.atMs - t.tempo.toMSecsSinceEpoch()) + " ms" + (t.campionare ? " C" : "") +
               (t.eseguiMedia ? " M" : "") + (t.underTheBox ? " box" : "") + "; ";
    SCOPED_TRACE(all);
    int underTheBox = 0;
    bool armed = false;
    for (size_t i = 0; i < ticks.size(); ++i) {
        const RealTick& t = ticks[i];
        const qint64 tempo = t.tempo.toMSecsSinceEpoch();
        if (i > 0) {
            EXPECT_EQ(ticks[i - 1].tempo.msecsTo(t.tempo), 1000) << "one tick per second, in order";
        }
        EXPECT_GE(t.atMs, tempo) << "never before its second";
        // Late by the busy moment at most, on a loaded machine; a second late is the box's doing.
        EXPECT_LT(t.atMs, tempo + 800);
        if (t.underTheBox) ++underTheBox;
        if (armed) {
            EXPECT_TRUE(t.campionare);
            EXPECT_EQ(t.eseguiMedia, t.tempo.time().second() % 2 == 0) << "every period closes";
        }
        armed = armed || t.tempo.time().second() % 2 == 0;
        if (tempo == boxFrom) {
            EXPECT_TRUE(t.underTheBox) << "the tick of the box's pass comes under the box";
        }
    }
    EXPECT_GE(underTheBox, 3);
}
