#pragma once
// The current local time as a record, and the record as a date-time.

#include <QDateTime>

#include "KvUtility.h"

class KVUTIL_EXPORT KvTime {
public:
    static SYSTEMTIME LocalTime();
    // The record's date and time to the whole second (weekday and milliseconds ignored).
    static QDateTime SystemTimeToDate(const SYSTEMTIME& st);
    // The record of a date-time.
    static SYSTEMTIME FromDateTime(const QDateTime& t);
};
