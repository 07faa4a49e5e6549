#pragma once
// The writes of a closed period, kept as plain data: a tag's row in its measurement table, the
// recorder's row of table PeriodoTot (both in Dati.mdb), a period added to a tag's running totals
// and a tag's running totals brought to the time it is enabled (both in Configurazione.mdb).
// Applied on time or, while their database refuses writes, later and in order (StoreBatch.h): each
// applies the day and month roll-over at its own time, so a late write stores what a timely one
// would have.

#include <QDateTime>
#include <QHash>
#include <QString>

class Connection;

struct PeriodWrite {
    enum class Kind : quint8 {
        Row,         // a tag's row: Data t, Valore, Min, Max, FL, FRInf, FRSup into `tabella`
        PeriodRow,   // the recorder's row: Data t, TTot `intervallo`
        Totals,      // the period (Totalizzatore `valore`, length `intervallo`, flags) added at time t;
                     // Valore of the running totals becomes `valoreK`
        InitTotals,  // the running totals rolled over to time t (a row of zeros when missing)
    };
    Kind kind = Kind::Row;
    bool fl = false, frInf = false, frSup = false;
    qint32 idTag = 0;
    qint32 intervallo = 0;
    QDateTime t;
    // The end of the period the write belongs to (a virtual tag totals its period at t = end + 5 s).
    QDateTime periodo;
    double valore = 0, min = 0, max = 0, valoreK = 0;
    QString tabella;

    bool inDati() const { return kind == Kind::Row || kind == Kind::PeriodRow; }
};

// UltimoAgg as the ticks last wrote it, per tag: a totals update on the same day then only adds.
using UltimoAggScritto = QHash<qint32, QDateTime>;

// Applies w on c, the connection to its database. A missing measurement table (or PeriodoTot) is
// created when createTables is set. Failures are the database's AppError.
void applyPeriodWrite(Connection& c, const PeriodWrite& w, UltimoAggScritto& ultimoAgg, bool createTables);
