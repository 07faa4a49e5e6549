#pragma once
// Measurement tables of Dati.mdb, one per non-virtual tag, named as the tag, on the process-wide
// dbDati. Columns, in order: Data (end of the period), Valore, Min, Max, FL, FRInf, FRSup
// (yes/no, shown "On"/"Off"). Also the layout of table PeriodoTot (Data, TTot).

#include <QString>
#include <memory>

#include "Recordset.h"

class Connection;

// Opens the table for appending, creating it first when it does not exist. On any other failure
// shows the error box naming the table and returns null.
std::unique_ptr<Recordset> ApriTabellaDati(const QString& NomeTabella);
// What loading a tag does with its table (ApriTabellaDati and closing it again): nothing when
// dbDati's list of tables has it (the list is read once, not for every tag), otherwise it is created;
// a failure shows the box of ApriTabellaDati naming the table. The statement that appends the
// table's rows is prepared beforehand, so that the first period after opening does not prepare one
// for every tag at once.
void ensureMeasurementTable(const QString& NomeTabella);
// The statement that appends a period's row to the table (Data, Valore, Min, Max, FL, FRInf, FRSup).
// Throws AppError(DbError::InvalidName) for a name that is not a table name (quotedTableName).
QString measurementRowInsert(const QString& NomeTabella);
// Creates the table. Failures (an existing table, a bad name, a locked file) reach the caller.
void CreaTabellaDati(const QString& NomeTabella);
// The same on a given connection to Dati.mdb.
void CreaTabellaDati(Connection& c, const QString& NomeTabella);
// Moves every row of the old table into a new table of the same layout and drops the old one;
// the tag's cached months (TotMensili) move to the new name with it. All or nothing: on a failure
// the old table and the months stay as they were and the error reaches the caller.
void RinominaTabellaDati(const QString& VecchioNome, const QString& NuovoNome);
// Drops the table; every failure (a table that does not exist, for one) is ignored.
void EliminaTabellaDati(const QString& NomeTabella);

// Creates table PeriodoTot (Data, TTot) in dbDati. Failures reach the caller.
void CreaTabellaPeriodoTot();
void CreaTabellaPeriodoTot(Connection& c);
