// The program's timer service on the real event loop: many timers re-aimed from their own handlers,
// handlers that yield or run a nested event loop, and timers stopped or re-aimed from other handlers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "QtTimerService.h"
#include "TestSupport.h"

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

// The event loop held up, as by a busy handler: the timers due meanwhile come in one pass after it.
void holdTheLoop(qint64 ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

// Timers of one kind, numbered from 0 in the order they are started.
class Timers {
public:
    virtual ~Timers() = default;
    virtual void start(qint32 periodMs, std::function<void()> onTick) = 0;
    // The next tick one whole period from now.
    virtual void reAim(int timer, qint32 periodMs) = 0;
};

class ServiceTimers final : public Timers {
public:
    ~ServiceTimers() override {
        for (const quint32 id : ids_) handlers().erase(id);
    }
    void start(qint32 periodMs, std::function<void()> onTick) override {
        const quint32 id = service_.setTimer(0, periodMs, &dispatch);
        ASSERT_NE(id, 0u);
        ids_.push_back(id);
        handlers()[id] = [onTick = std::move(onTick)](quint32) { onTick(); };
    }
    void reAim(int timer, qint32 periodMs) override {
        EXPECT_NE(service_.setTimer(ids_[size_t(timer)], periodMs, &dispatch), 0u);
    }

private:
    QtTimerService service_;
    std::vector<quint32> ids_;
};

// The event loop's own timers: what the service stands for.
class PlainTimers final : public Timers {
public:
    void start(qint32 periodMs, std::function<void()> onTick) override {
        auto t = std::make_unique<QTimer>();
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t.get(), &QTimer::timeout, std::move(onTick));
        t->start(periodMs);
        timers_.push_back(std::move(t));
    }
    void reAim(int timer, qint32 periodMs) override { timers_[size_t(timer)]->start(periodMs); }

private:
    std::vector<std::unique_ptr<QTimer>> timers_;
};

struct TimerKind {
    const char* name;
    std::unique_ptr<Timers> (*make)();
};

void PrintTo(const TimerKind& k, std::ostream* os) { *os << k.name; }

class LikeQTimer : public ::testing::TestWithParam<TimerKind> {};

std::string listed(const std::vector<qint64>& ms) {
    std::string out;
    for (const qint64 m : ms) out += (out.empty() ? "" : ", ") + std::to_string(m);
    return out + " ms";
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

// Two timers due in one pass, the first one's handler running a nested event loop (a message box, a
// modal dialog): the second one ticks inside it, its overdue tick at once and the next ones on
// time, and the pass does not tick it again when the loop returns. No tick comes before its time,
// and none twice for one time.
TEST_P(LikeQTimer, ANestedLoopTicksTheOtherTimersOnTimeAndThePassDoesNotTickThemAgain) {
    // Long enough that the overdue tick, due again at twice the period, is told from a late one on a
    // loaded machine.
    constexpr qint32 period = 800;
    const std::unique_ptr<Timers> timers = GetParam().make();
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> ticks;  // of the second timer
    int firstTicks = 0, ticksInside = 0;
    bool inside = false;
    QEventLoop nested;
    timers->start(period, [&] {
        if (++firstTicks > 1) return;
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &nested, &QEventLoop::quit);
        giveUp.start(15000);
        inside = true;
        nested.exec();
        inside = false;
    });
    timers->start(period, [&] {
        ticks.push_back(clock.elapsed());
        if (inside && ++ticksInside == 3) nested.quit();
    });
    holdTheLoop(period + 50);
    spinUntil([&] { return ticks.size() >= 5; }, 20000);

    ASSERT_GE(ticks.size(), 5u) << listed(ticks);
    EXPECT_EQ(ticksInside, 3) << listed(ticks);
    EXPECT_LT(ticks[0], 2 * period) << "its overdue tick comes inside the nested loop: " << listed(ticks);
    for (size_t k = 0; k < ticks.size(); ++k) {
        EXPECT_GE(ticks[k], qint64(k + 1) * period) << "tick " << k + 1 << " early: " << listed(ticks);
        if (k > 0) {
            EXPECT_GE(ticks[k] - ticks[k - 1], period / 4) << "tick " << k + 1 << ": " << listed(ticks);
        }
    }
}

// A timer re-aimed by another timer's handler in the pass where both are due waits its new period
// from then on: the pass does not tick it.
TEST_P(LikeQTimer, ATimerReAimedByAnotherHandlerInTheSamePassWaitsItsNewPeriod) {
    constexpr qint32 period = 100, reAimed = 400;
    const std::unique_ptr<Timers> timers = GetParam().make();
    Timers& t = *timers;
    QElapsedTimer clock;
    clock.start();
    qint64 reAimedAt = -1;
    std::vector<qint64> ticks;  // of the timer re-aimed
    t.start(period, [&] {
        if (reAimedAt >= 0) return;
        reAimedAt = clock.elapsed();
        t.reAim(1, reAimed);
    });
    t.start(period, [&] { ticks.push_back(clock.elapsed()); });
    holdTheLoop(period + period / 2);
    spinUntil([&] { return !ticks.empty(); }, 10000);

    ASSERT_GE(reAimedAt, 0);
    ASSERT_FALSE(ticks.empty());
    EXPECT_GE(ticks[0], reAimedAt + reAimed)
        << "re-aimed at " << reAimedAt << " ms, ticked at " << listed(ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LikeQTimer,
    ::testing::Values(TimerKind{"QtTimerService", [] { return std::unique_ptr<Timers>(new ServiceTimers); }},
                      TimerKind{"QTimer", [] { return std::unique_ptr<Timers>(new PlainTimers); }}),
    [](const auto& info) { return std::string(info.param.name); });
