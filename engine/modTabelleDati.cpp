#include "modTabelleDati.h"

#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"
#include "MessageService.h"
#include "SqlNames.h"

namespace {
// The columns of a measurement table and of table PeriodoTot, in their order.
QString colonneMisura() {
    return QStringLiteral(
        "Data DATETIME, Valore DOUBLE, Min DOUBLE, Max DOUBLE, FL ONOFF, FRInf ONOFF, FRSup ONOFF");
}
QString colonnePeriodoTot() { return QStringLiteral("Data DATETIME, TTot INTEGER"); }
}  // namespace

std::unique_ptr<Recordset> ApriTabellaDati(const QString& NomeTabella) {
    try {
        try {
            return dbDati().OpenTable(NomeTabella);
        } catch (const AppError& e) {
            if (e.Number() != DbError::ObjectNotFound) throw;
        }
        CreaTabellaDati(NomeTabella);
        return dbDati().OpenTable(NomeTabella);
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("ApriTabellaDati(") + NomeTabella + QLatin1Char(')'), e);
        return nullptr;
    }
}

void ensureMeasurementTable(const QString& NomeTabella) {
    bool presente = false;
    try {
        presente = dbDati().TableExists(NomeTabella);
    } catch (const AppError&) {
        // The table list could not be read: opening the table meets the same failure and shows it.
        if (std::unique_ptr<Recordset> table = ApriTabellaDati(NomeTabella)) table->Close();
        return;
    }
    if (!presente) {
        // Made without opening it (an open would leave a statement of its own behind for every tag).
        try {
            CreaTabellaDati(NomeTabella);
        } catch (const AppError& e) {
            showStandardError(QStringLiteral("ApriTabellaDati(") + NomeTabella + QLatin1Char(')'), e);
        }
        return;  // a change of the schema makes the statements prepared before it be prepared again
    }
    try {
        dbDati().connection().Prepare(measurementRowInsert(NomeTabella));
    } catch (const AppError&) {
        // Met again, and shown, when the first row is written.
    }
}

QString measurementRowInsert(const QString& NomeTabella) {
    // Quoted: a valid tag name may be a keyword of SQL ("Order") or start with a digit ("2A").
    return QStringLiteral("INSERT INTO ") + quotedTableName(NomeTabella) +
           QStringLiteral(" (Data, Valore, Min, Max, FL, FRInf, FRSup) VALUES (?, ?, ?, ?, ?, ?, ?)");
}

void CreaTabellaDati(const QString& NomeTabella) { dbDati().CreateTable(NomeTabella, colonneMisura()); }

void CreaTabellaDati(Connection& c, const QString& NomeTabella) {
    c.Execute(QStringLiteral("CREATE TABLE ") + quotedTableName(NomeTabella) + QStringLiteral(" (") +
              colonneMisura() + QLatin1Char(')'));
}

void RinominaTabellaDati(const QString& VecchioNome, const QString& NuovoNome) {
    const QString from = quotedTableName(VecchioNome);
    const QString to = quotedTableName(NuovoNome);
    Database& db = dbDati();
    db.Execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        if (VecchioNome.compare(NuovoNome, Qt::CaseInsensitive) == 0) {
            // Table names ignore case: a change of case alone is a rename in place.
            if (VecchioNome != NuovoNome) {
                db.Execute(QStringLiteral("ALTER TABLE ") + from +
                           QStringLiteral(" RENAME TO \"vantrel_rename_tmp\""));
                db.Execute(QStringLiteral("ALTER TABLE \"vantrel_rename_tmp\" RENAME TO ") + to);
            }
        } else {
            CreaTabellaDati(NuovoNome);
            db.Execute(QStringLiteral("INSERT INTO ") + to + QStringLiteral(" SELECT ") + from +
                       QStringLiteral(".* FROM ") + from);
            db.Execute(QStringLiteral("DROP TABLE ") + from);
            // Cached months under the new name belong to no tag (no tag and no table has it).
            db.Execute(QStringLiteral("DELETE FROM TotMensili WHERE Tag = ?"), {NuovoNome});
        }
        // The monthly cache is keyed by the tag's name: its months go with the table.
        db.Execute(QStringLiteral("UPDATE TotMensili SET Tag = ? WHERE Tag = ?"), {NuovoNome, VecchioNome});
        db.Execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            db.Execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

void EliminaTabellaDati(const QString& NomeTabella) {
    try {
        dbDati().Execute(QStringLiteral("DROP TABLE ") + quotedTableName(NomeTabella));
    } catch (...) {
    }
}

void CreaTabellaPeriodoTot() { dbDati().CreateTable(QStringLiteral("PeriodoTot"), colonnePeriodoTot()); }

void CreaTabellaPeriodoTot(Connection& c) {
    c.Execute(QStringLiteral("CREATE TABLE \"PeriodoTot\" (") + colonnePeriodoTot() + QLatin1Char(')'));
}
