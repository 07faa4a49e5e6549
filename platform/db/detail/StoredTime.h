#pragma once
// Private to the data layer: the one place where a date of the program (a local QDateTime) and a
// stored date (whole seconds since the epoch, UTC) are turned into each other, and where the
// local wall-clock text of the older format is read.

#include <QDateTime>
#include <QString>
#include <QVector>

namespace dbdetail {

// The stored value of a date: whole seconds since 1970-01-01 00:00:00 UTC (milliseconds dropped).
qint64 storedSeconds(const QDateTime& t);
// A calendar date is its local midnight.
qint64 storedSeconds(const QDate& d);
// A stored value as the program's local date and time.
QDateTime localDateTime(qint64 seconds);

// The instants at which the local wall clock shows d t, earliest first: one on most days, two in
// the hour the clocks go back, none in the hour they skip (then the instant Qt gives for the
// skipped time, so that no value is lost).
QVector<qint64> instantsOfLocalTime(const QDate& d, const QTime& t);

// A date and time written as local text by the older format ("yyyy-MM-dd HH:mm:ss" or a bare
// "yyyy-MM-dd"); false when the text is not one.
bool parseLocalText(const QString& text, QDate& d, QTime& t);

}  // namespace dbdetail
