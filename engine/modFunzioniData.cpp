/*
 * Date helpers that move to midnight of a chosen day, and format second counts as days or hours
 * with two decimals in the current locale, without group separators.
 */
#include "modFunzioniData.h"

#include <QLocale>

namespace {
QDateTime midnight(const QDate& date) { return QDateTime(date, QTime(0, 0)); }

QString twoDecimals(double value) {
    QLocale locale;  // the system's, unless the program set another
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2);
}
}  // namespace

QDateTime InizioMese(const QDateTime& d) { return midnight(QDate(d.date().year(), d.date().month(), 1)); }

QDateTime GiornoPrecedente(const QDateTime& d) { return midnight(d.date().addDays(-1)); }

QDateTime SoloData(const QDateTime& d) { return midnight(d.date()); }

// The month is stepped from the 1st and the day set to 15, which every month has: 31 March gives
// 15 February.
QDateTime MetaMesePrec(const QDateTime& d) {
    const QDate first(d.date().year(), d.date().month(), 1);
    const QDate prev = first.addMonths(-1);
    return midnight(QDate(prev.year(), prev.month(), 15));
}

QDateTime MetaMeseSucc(const QDateTime& d) {
    const QDate first(d.date().year(), d.date().month(), 1);
    const QDate next = first.addMonths(1);
    return midnight(QDate(next.year(), next.month(), 15));
}

qint32 SecondiDaInizioMese(const QDateTime& d) {
    // Example: the 3rd at 01:00:30 gives 2*86400 + 3630 = 176430; milliseconds are dropped.
    const qint64 days = d.date().day() - 1;
    return qint32(days * 86400 + d.time().msecsSinceStartOfDay() / 1000);
}

QString FormatGiorni(qint32 s) { return twoDecimals(s / 86400.0); }

QString FormatOre(qint32& s) {
    // s is taken by reference, so a negative count is also set to 0 in the caller's variable.
    if (s < 0) s = 0;
    return twoDecimals(s / 3600.0);
}
