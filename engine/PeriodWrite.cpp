/*
 * Applies one PeriodWrite to an open connection according to its kind. Measurement rows and period
 * rows are single INSERTs that, when allowed, create a missing table and try once more. Totals are
 * kept per tag in Totalizzazioni: a same-day update adds to the row in place, guarded by the
 * UltimoAgg the ticks last wrote. Any other update reads the row, adds the period, rolls it over
 * to the new day or month and writes it back by key. The UltimoAggScritto map is updated after
 * each totals write.
 */
#include "PeriodWrite.h"

#include <optional>

#include "AppError.h"
#include "Connection.h"
#include "DbError.h"
#include "Recordset.h"
#include "modTabelleDati.h"

namespace {

void scriviRiga(Connection& c, const PeriodWrite& w, bool createTables) {
    const QString sql = measurementRowInsert(w.tabella);  // refuses a name that is not a table name
    // Flags are stored as -1 for true and 0 for false.
    const QVariantList values{w.t, w.valore, w.min, w.max, w.fl ? -1 : 0, w.frInf ? -1 : 0, w.frSup ? -1 : 0};
    try {
        c.Execute(sql, values);
    } catch (const AppError& e) {
        // Only a missing table is recovered, and only once: a failure of the repeated INSERT
        // reaches the caller.
        if (!createTables || !DbError::missingTable(e.Number())) throw;
        // Dropped or never made: made now, as on opening.
        CreaTabellaDati(c, w.tabella);
        c.Execute(sql, values);
    }
}

void scriviPeriodo(Connection& c, const PeriodWrite& w, bool createTables) {
    const QString sql = QStringLiteral("INSERT INTO PeriodoTot (Data, TTot) VALUES (?, ?)");
    try {
        c.Execute(sql, {w.t, w.intervallo});
    } catch (const AppError& e) {
        if (!createTables || !DbError::missingTable(e.Number())) throw;
        CreaTabellaPeriodoTot(c);
        c.Execute(sql, {w.t, w.intervallo});
    }
}

// --- running totals --------------------------------------------------------------------------
//
// The tag's row of Totalizzazioni is read and written by its key, one row per update: neither the
// recomputation's recordset nor the report's shares anything with it, and an update costs the same
// however many tags the table holds.

QDate inizioMese(const QDate& d) { return QDate(d.year(), d.month(), 1); }

struct RigaTotali {
    QDateTime ultimoAgg;
    double valore = 0, totalizzazione = 0, totInizioGiornoCorr = 0, giornoPrec = 0, mese1 = 0, mese2 = 0;
    qint64 tempoTotale = 0, tempoFL = 0, tempoFRInf = 0, tempoFRSup = 0;
};

const QString kColonneTotali = QStringLiteral(
    "UltimoAgg, Valore, Totalizzazione, TotInizioGiornoCorr, GiornoPrec, Mese1, Mese2, TempoTotale, TempoFL, "
    "TempoFRInf, TempoFRSup");

// The tag's row, or nothing when it has none.
std::optional<RigaTotali> leggiTotali(Connection& c, qint32 id) {
    Recordset rs;
    rs.setSource(
        c, SourceKind::Sql,
        QStringLiteral("SELECT ") + kColonneTotali + QStringLiteral(" FROM Totalizzazioni WHERE ID_Tag = ?"),
        LockType::ReadOnly);
    rs.setParameters({id});
    rs.Open();
    if (rs.Eof()) return std::nullopt;
    RigaTotali r;
    // Fields are taken by position in the order of kColonneTotali; a Null column converts to 0 or
    // to an invalid date.
    r.ultimoAgg = rs.Field(0).toDateTime();
    r.valore = rs.Field(1).toDouble();
    r.totalizzazione = rs.Field(2).toDouble();
    r.totInizioGiornoCorr = rs.Field(3).toDouble();
    r.giornoPrec = rs.Field(4).toDouble();
    r.mese1 = rs.Field(5).toDouble();
    r.mese2 = rs.Field(6).toDouble();
    r.tempoTotale = rs.Field(7).toLongLong();
    r.tempoFL = rs.Field(8).toLongLong();
    r.tempoFRInf = rs.Field(9).toLongLong();
    r.tempoFRSup = rs.Field(10).toLongLong();
    return r;
}

void scriviTotali(Connection& c, qint32 id, const RigaTotali& r, bool nuova) {
    // One list serves both statements: its first eleven values follow kColonneTotali and ID_Tag
    // comes last, matching the INSERT's column list and the UPDATE's WHERE.
    const QVariantList values{r.ultimoAgg,  r.valore,     r.totalizzazione, r.totInizioGiornoCorr,
                              r.giornoPrec, r.mese1,      r.mese2,          r.tempoTotale,
                              r.tempoFL,    r.tempoFRInf, r.tempoFRSup,     id};
    if (nuova) {
        c.Execute(QStringLiteral("INSERT INTO Totalizzazioni (") + kColonneTotali +
                      QStringLiteral(", ID_Tag) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  values);
    } else {
        c.Execute(
            QStringLiteral("UPDATE Totalizzazioni SET UltimoAgg = ?, Valore = ?, Totalizzazione = ?, "
                           "TotInizioGiornoCorr = ?, GiornoPrec = ?, Mese1 = ?, Mese2 = ?, TempoTotale = ?, "
                           "TempoFL = ?, TempoFRInf = ?, TempoFRSup = ? WHERE ID_Tag = ?"),
            values);
    }
}

// The day and month roll-over of the row at time t.
void rollOver(RigaTotali& r, const QDateTime& t) {
    const QDate du = r.ultimoAgg.date();
    const QDate dt = t.date();
    // An invalid UltimoAgg, as in a row of zeros, counts as a new month.
    const bool nuovoMese = !du.isValid() || inizioMese(du) != inizioMese(dt);
    if (du != dt) {
        // Example: the last update was on the 3rd with Totalizzazione 120 and TotInizioGiornoCorr
        // 100, and t is on the 4th. GiornoPrec becomes 20 and the day starts at 120.
        if (du.isValid() && du.addDays(1) == dt) {
            r.giornoPrec = r.totalizzazione - r.totInizioGiornoCorr;
            r.totInizioGiornoCorr = r.totalizzazione;
        } else {  // whole days without updates
            r.totInizioGiornoCorr = r.totalizzazione;
            r.giornoPrec = 0;
        }
        // Totalizzazione is reset below on a new month, so the day starts from 0.
        if (nuovoMese) r.totInizioGiornoCorr = 0;
    }
    if (nuovoMese) {
        const QDate mesePrec = inizioMese(dt).addMonths(-1);
        const QDate dueMesiPrima = inizioMese(dt).addMonths(-2);
        // With t in April and the last update in March, Mese1 takes March's total and Mese2 takes
        // the old Mese1. With the last update in February, Mese2 takes February's total and Mese1
        // becomes 0. Further back, both become 0.
        if (du.isValid() && inizioMese(du) == mesePrec) {
            r.mese2 = r.mese1;
            r.mese1 = r.totalizzazione;
        } else if (du.isValid() && inizioMese(du) == dueMesiPrima) {
            r.mese2 = r.totalizzazione;
            r.mese1 = 0;
        } else {
            r.mese2 = 0;
            r.mese1 = 0;
        }
        r.totalizzazione = 0;
        r.tempoTotale = r.tempoFL = r.tempoFRInf = r.tempoFRSup = 0;
    }
}

void aggiungiPeriodo(Connection& c, const PeriodWrite& w, UltimoAggScritto& ultimoAgg) {
    const qint64 I = w.intervallo;
    const QDateTime& t = w.t;
    // Same day as the last update the ticks wrote: no roll-over, so the row is only added to. The
    // update applies only while the row still carries that time; a row changed meanwhile by anyone
    // else (the recomputation, an editor, a write rolled back) is read and rolled over in full.
    const QDateTime scritto = ultimoAgg.value(w.idTag);
    // The fast path needs a time on the same date that is not earlier than the cached one.
    if (scritto.isValid() && scritto.date() == t.date() && scritto <= t) {
        // Only one time counter grows per period, checked in order FL, FRSup, FRInf; with frSup
        // and frInf both set, only TempoFRSup gets the interval. The UltimoAgg condition makes the
        // update touch no row when the row was changed meanwhile.
        const int changed = c.Execute(
            QStringLiteral(
                "UPDATE Totalizzazioni SET Valore = ?, Totalizzazione = Totalizzazione + ?, "
                "TempoTotale = TempoTotale + ?, TempoFL = TempoFL + ?, TempoFRSup = TempoFRSup + ?, "
                "TempoFRInf = TempoFRInf + ?, UltimoAgg = ? WHERE ID_Tag = ? AND UltimoAgg = ?"),
            {w.valoreK, w.valore, I, w.fl ? I : 0, !w.fl && w.frSup ? I : 0,
             !w.fl && !w.frSup && w.frInf ? I : 0, t, w.idTag, scritto});
        if (changed == 1) {
            ultimoAgg.insert(w.idTag, t);
            return;
        }
    }
    // Dropped before the full read, so that a failure below leaves no cached time behind.
    ultimoAgg.remove(w.idTag);
    std::optional<RigaTotali> riga = leggiTotali(c, w.idTag);
    const bool nuova = !riga;
    if (nuova) {
        RigaTotali r;
        r.ultimoAgg = t;
        r.valore = w.valoreK;
        r.totalizzazione = w.valore;
        r.tempoTotale = I;
        r.tempoFL = w.fl ? I : 0;
        r.tempoFRSup = w.frSup ? I : 0;
        r.tempoFRInf = w.frInf ? I : 0;
        riga = r;
    } else {
        RigaTotali& r = *riga;
        r.valore = w.valoreK;
        // The period is added before the roll-over, which still sees the previous UltimoAgg. On
        // the first update of a new day or month, the period's value therefore counts toward the
        // day or month being closed.
        r.totalizzazione += w.valore;
        r.tempoTotale += I;
        if (w.fl)
            r.tempoFL += I;
        else if (w.frSup)
            r.tempoFRSup += I;
        else if (w.frInf)
            r.tempoFRInf += I;
        rollOver(r, t);
        r.ultimoAgg = t;
    }
    scriviTotali(c, w.idTag, *riga, nuova);
    ultimoAgg.insert(w.idTag, t);
}

void inizializzaTotali(Connection& c, const PeriodWrite& w, UltimoAggScritto& ultimoAgg) {
    ultimoAgg.remove(w.idTag);
    std::optional<RigaTotali> riga = leggiTotali(c, w.idTag);
    const bool nuova = !riga;
    // Nothing is added here: a missing row becomes zeros stamped with t, and an existing one is
    // only rolled over to t.
    if (nuova)
        riga = RigaTotali{};
    else
        rollOver(*riga, w.t);
    riga->ultimoAgg = w.t;
    scriviTotali(c, w.idTag, *riga, nuova);
    ultimoAgg.insert(w.idTag, w.t);
}

}  // namespace

void applyPeriodWrite(Connection& c, const PeriodWrite& w, UltimoAggScritto& ultimoAgg, bool createTables) {
    switch (w.kind) {
        case PeriodWrite::Kind::Row:
            scriviRiga(c, w, createTables);
            break;
        case PeriodWrite::Kind::PeriodRow:
            scriviPeriodo(c, w, createTables);
            break;
        case PeriodWrite::Kind::Totals:
            aggiungiPeriodo(c, w, ultimoAgg);
            break;
        case PeriodWrite::Kind::InitTotals:
            inizializzaTotali(c, w, ultimoAgg);
            break;
    }
}
