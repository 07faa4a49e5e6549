#include "detail/StoredTime.h"

#include <QTimeZone>
#include <algorithm>

#include "LocalClock.h"

namespace dbdetail {

qint64 storedSeconds(const QDateTime& t) {
    // Whole seconds, rounding down also before 1970.
    return LocalClock::secondOf(LocalClock::toMSecsSinceEpoch(t));
}

qint64 storedSeconds(const QDate& d) { return storedSeconds(QDateTime(d, QTime(0, 0))); }

QDateTime localDateTime(qint64 seconds) { return LocalClock::ofSecond(seconds); }

QVector<qint64> instantsOfLocalTime(const QDate& d, const QTime& t) {
    // The wall-clock reading as if it were UTC; an instant that shows it locally lies one local
    // offset away. The offsets in force around it (two days either side covers any transition)
    // are the only candidates.
    const qint64 naive = QDateTime(d, t, Qt::UTC).toSecsSinceEpoch();
    QVector<qint64> found;
    for (const qint64 probe : {naive - 2 * 86400, naive, naive + 2 * 86400}) {
        const qint64 candidate = naive - QDateTime::fromSecsSinceEpoch(probe, Qt::LocalTime).offsetFromUtc();
        const QDateTime shown = localDateTime(candidate);
        if (shown.date() == d && shown.time() == t && !found.contains(candidate)) found << candidate;
    }
    std::sort(found.begin(), found.end());
    if (found.isEmpty()) found << storedSeconds(QDateTime(d, t));
    return found;
}

bool parseLocalText(const QString& text, QDate& d, QTime& t) {
    d = QDate::fromString(text.left(10), Qt::ISODate);
    t = text.size() > 10 ? QTime::fromString(text.mid(11, 8), Qt::ISODate) : QTime(0, 0);
    return d.isValid() && t.isValid() && (text.size() == 10 || text.size() >= 19);
}

}  // namespace dbdetail
