#pragma once
// Local date-times of instants without a call into the system for each one.
//
// Qt makes a local date-time through the C library, which, with TZ unset, looks at /etc/localtime
// on the disk at every conversion to see whether the zone changed. The engine turns the same few
// instants into local date-times thousands of times (every tag's tick of one second, the rows of
// one period), so the local date-time of a whole second is made by Qt once and handed out again
// for up to a minute:
// - every value is one that Qt itself made for that very second (a zone's offset changes only on
//   whole seconds), so the hours the clocks skip or repeat come out exactly as Qt gives them;
// - a second not met in the last minute goes through Qt, and so through the system's zone: a
//   change of the zone or of its rules is followed from the clock's next second on, and a second
//   already met is made again at most a minute after the change;
// - installing another clock (installTimerService) starts afresh.
// Each thread keeps its own values.

#include <QDateTime>

#include "KvUtility.h"

class KVUTIL_EXPORT LocalClock {
public:
    // The local date-time (Qt::LocalTime) of the whole second `secs` since 1970-01-01 00:00 UTC,
    // as QDateTime::fromSecsSinceEpoch gives it.
    static QDateTime ofSecond(qint64 secs);
    // The local date-time of the clock's current second.
    static QDateTime currentSecond();
    // The instant of t in milliseconds since the epoch, as t.toMSecsSinceEpoch() gives it.
    static qint64 toMSecsSinceEpoch(const QDateTime& t);
    // The local wall-clock time of an instant with its milliseconds, carried as that instant's
    // offset from UTC (Qt::OffsetFromUTC): for time stamps that are shown and compared.
    static QDateTime stamp(qint64 msecs);

    // Whole seconds of an instant in milliseconds, rounded down also before 1970.
    static qint64 secondOf(qint64 msecs) { return msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000); }

    // Forgets every value made so far (a clock of its own was installed).
    static void clockReplaced();
};
