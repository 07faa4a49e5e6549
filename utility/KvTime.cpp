/*
 * Converts between QDateTime and the SYSTEMTIME record; LocalTime builds the record from the timer
 * service's local time through FromDateTime.
 */
#include "KvTime.h"

#include "TimerService.h"

SYSTEMTIME KvTime::FromDateTime(const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    SYSTEMTIME st;
    st.Anno = static_cast<qint16>(d.year());
    st.Mese = static_cast<qint16>(d.month());
    // Qt numbers Monday 1 to Sunday 7; the modulo turns 7 into 0 and leaves Monday to Saturday as
    // 1 to 6.
    st.GiornoSettimana = static_cast<qint16>(d.dayOfWeek() % 7);  // Sunday 0
    st.Giorno = static_cast<qint16>(d.day());
    st.Ore = static_cast<qint16>(tm.hour());
    st.Minuti = static_cast<qint16>(tm.minute());
    st.Secondi = static_cast<qint16>(tm.second());
    st.Millisecondi = static_cast<qint16>(tm.msec());
    return st;
}

SYSTEMTIME KvTime::LocalTime() { return FromDateTime(timerService().localTime()); }

QDateTime KvTime::SystemTimeToDate(const SYSTEMTIME& st) {
    // Wall-clock composition, as a date-time without milliseconds.
    return QDateTime(QDate(st.Anno, st.Mese, st.Giorno), QTime(st.Ore, st.Minuti, st.Secondi));
}
