// The program's timer service on the real event loop: many timers re-aimed from their own handlers,
// handlers that yield, and timers stopped from other handlers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <map>
#include <vector>

#include "QtTimerService.h"

namespace {

// What each timer does when it ticks, by id (the service calls a plain function).
std::map<quint32, std::function<void(quint32)>>& handlers() {
    static std::map<quint32, std::function<void(quint32)>> h;
    return h;
}

void dispatch(quint32 id) {
    const auto it = handlers().find(id);
    if (it != handlers().end()) {
        const auto handler = it->second;  // the handler may remove its own entry
        handler(id);
    }
}

void runFor(qint64 ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Fixture : ::testing::Test {
    QtTimerService service;
    ~Fixture() override { handlers().clear(); }
};

using QtTimerServiceTest = Fixture;

}  // namespace

// Every timer of a plant, each re-aimed at its tick as the engine does: all of them keep ticking,
// none before its period has passed.
TEST_F(QtTimerServiceTest, ManyTimersReAimedFromTheirHandlersAllTickAndNoneEarly) {
    constexpr int n = 500;
    constexpr qint64 period = 30;
    QElapsedTimer clock;
    clock.start();
    std::map<quint32, qint64> aimedAt;
    std::map<quint32, int> ticks;
    int early = 0;
    for (int i = 0; i < n; ++i) {
        const qint64 aimed = clock.elapsed();  // before the timer is set: its period counts from then on
        const quint32 id = service.setTimer(0, period, &dispatch);
        ASSERT_NE(id, 0u);
        aimedAt[id] = aimed;
        handlers()[id] = [&](quint32 me) {
            if (clock.elapsed() < aimedAt[me] + period) ++early;
            ++ticks[me];
            aimedAt[me] = clock.elapsed();
            EXPECT_EQ(service.setTimer(me, period, &dispatch), me);
        };
    }
    runFor(600);
    EXPECT_EQ(early, 0);
    ASSERT_EQ(ticks.size(), size_t(n));
    for (const auto& [id, count] : ticks) EXPECT_GE(count, 3) << "timer " << id;
}

// A handler that lets pending events run is not entered again by its own timer meanwhile; the other
// timers go on ticking, and its own ticks come again once it has returned.
TEST_F(QtTimerServiceTest, AHandlerThatYieldsIsNotReEnteredWhileOthersTick) {
    int depth = 0, deepest = 0, slowTicks = 0, otherTicks = 0, otherWhileSlow = 0;
    const quint32 slow = service.setTimer(0, 20, &dispatch);
    const quint32 other = service.setTimer(0, 20, &dispatch);
    handlers()[slow] = [&](quint32) {
        deepest = std::max(deepest, ++depth);
        const int before = otherTicks;
        if (++slowTicks == 1) runFor(200);
        otherWhileSlow += otherTicks - before;
        --depth;
    };
    handlers()[other] = [&](quint32) { ++otherTicks; };
    runFor(400);
    EXPECT_EQ(deepest, 1);
    EXPECT_GE(otherWhileSlow, 3);
    EXPECT_GE(slowTicks, 3);
}

// A timer stopped from another timer's handler, or from its own, ticks no more; ids the service
// does not run are refused.
TEST_F(QtTimerServiceTest, StoppedTimersTickNoMoreAndUnknownIdsAreRefused) {
    std::map<quint32, int> ticks;
    const quint32 a = service.setTimer(0, 15, &dispatch);
    const quint32 b = service.setTimer(0, 15, &dispatch);
    const quint32 self = service.setTimer(0, 15, &dispatch);
    handlers()[a] = [&](quint32 me) {
        ++ticks[me];
        service.killTimer(b);
    };
    handlers()[b] = [&](quint32 me) { ++ticks[me]; };
    handlers()[self] = [&](quint32 me) {
        ++ticks[me];
        EXPECT_TRUE(service.killTimer(me));
    };
    runFor(300);
    EXPECT_GE(ticks[a], 3);
    EXPECT_LE(ticks[b], 1);  // at most the tick of the pass that stopped it, if it came first
    EXPECT_EQ(ticks[self], 1);
    EXPECT_FALSE(service.killTimer(self));
    EXPECT_EQ(service.setTimer(self, 15, &dispatch), 0u);
    EXPECT_TRUE(service.killTimer(a));
}
