#include "LocalClock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <limits>

#include "TimerService.h"

namespace {

// How long a value made by Qt is handed out again, in real time.
constexpr qint64 ReuseMs = 60 * 1000;
constexpr int Slots = 64;  // a power of two: the recent seconds, each in its own place
constexpr qint64 EpochJulianDay = 2440588;

std::atomic<quint64> generation{0};

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Entry {
    qint64 secs = std::numeric_limits<qint64>::min();
    qint64 wall = 0;  // the wall clock's reading, in seconds counted as if it were UTC
    qint64 madeAt = 0;
    quint64 generation = 0;
    QDateTime local;
};

struct Memo {
    std::array<Entry, Slots> bySecond;
    std::array<int, Slots> byWall;  // the place in bySecond of a wall-clock reading, or -1
    Memo() { byWall.fill(-1); }
};

Memo& memo() {
    thread_local Memo m;
    return m;
}

int slotOf(qint64 v) { return int(v & (Slots - 1)); }

qint64 wallSeconds(const QDateTime& local) {
    return (local.date().toJulianDay() - EpochJulianDay) * 86400 + local.time().msecsSinceStartOfDay() / 1000;
}

bool fresh(const Entry& e, qint64 now) {
    return e.generation == generation.load(std::memory_order_relaxed) && now >= e.madeAt && now - e.madeAt < ReuseMs;
}

const Entry& entryOf(qint64 secs) {
    Memo& m = memo();
    const qint64 now = steadyMs();
    Entry& e = m.bySecond[size_t(slotOf(secs))];
    if (e.secs == secs && fresh(e, now)) return e;
    e.secs = secs;
    e.local = QDateTime::fromSecsSinceEpoch(secs);
    e.wall = e.local.isValid() ? wallSeconds(e.local) : std::numeric_limits<qint64>::min();
    e.madeAt = now;
    e.generation = generation.load(std::memory_order_relaxed);
    if (e.local.isValid()) m.byWall[size_t(slotOf(e.wall))] = slotOf(secs);
    return e;
}

}  // namespace

QDateTime LocalClock::ofSecond(qint64 secs) { return entryOf(secs).local; }

QDateTime LocalClock::currentSecond() { return ofSecond(secondOf(timerService().currentMSecsSinceEpoch())); }

qint64 LocalClock::toMSecsSinceEpoch(const QDateTime& t) {
    if (t.timeSpec() != Qt::LocalTime || !t.isValid()) return t.toMSecsSinceEpoch();
    const qint64 wall = wallSeconds(t);
    const Memo& m = memo();
    const int i = m.byWall[size_t(slotOf(wall))];
    if (i >= 0) {
        const Entry& e = m.bySecond[size_t(i)];
        // The same reading on the same side of a change of the clocks is the same instant.
        if (e.wall == wall && fresh(e, steadyMs()) && e.local.isDaylightTime() == t.isDaylightTime())
            return e.secs * 1000 + t.time().msec();
    }
    return t.toMSecsSinceEpoch();
}

QDateTime LocalClock::stamp(qint64 msecs) {
    const Entry& e = entryOf(secondOf(msecs));
    if (!e.local.isValid()) return QDateTime::fromMSecsSinceEpoch(msecs);
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, int(e.wall - e.secs));
}

void LocalClock::clockReplaced() { generation.fetch_add(1, std::memory_order_relaxed); }
