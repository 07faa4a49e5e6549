#pragma once
// Calendar helpers on local wall-clock dates (whole seconds) and seconds shown as hours or days.
// Month arithmetic follows the calendar: month 0 is December of the year before.

#include <QDateTime>
#include <QString>

QDateTime InizioMese(const QDateTime& d);        // first day of d's month, 00:00:00
QDateTime GiornoPrecedente(const QDateTime& d);  // the day before d, 00:00:00
QDateTime SoloData(const QDateTime& d);          // d's day, 00:00:00
QDateTime MetaMesePrec(const QDateTime& d);      // the 15th of the month before d's, 00:00:00
QDateTime MetaMeseSucc(const QDateTime& d);      // the 15th of the month after d's, 00:00:00
// Whole seconds of wall-clock time from InizioMese(d) to d (a day counts 86400 seconds).
qint32 SecondiDaInizioMese(const QDateTime& d);

// s / 86400 with two decimals and the locale's decimal separator.
QString FormatGiorni(qint32 s);
// s / 3600 with two decimals; a negative s is set to 0 first, in the caller's variable too.
QString FormatOre(qint32& s);
