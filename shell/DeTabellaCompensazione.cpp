/*
 * Finds or adds rows of table Compensazione by ID_Compensazione and saves a function name on the
 * current row.
 */
#include "DeTabellaCompensazione.h"

#include "DataStore.h"
#include "modADODB.h"

Recordset& DeTabellaCompensazione::rs() { return DE().rsCompensazione(); }

void DeTabellaCompensazione::apri() { ApriRs(rs()); }

void DeTabellaCompensazione::chiudi() { ChiudiRs(rs()); }

bool DeTabellaCompensazione::trova(int id) {
    Recordset& r = rs();
    // An empty table returns false without moving; otherwise the search starts at the first row
    // and ends at Eof when no row matches.
    if (r.RecordCount() == 0) return false;
    r.MoveFirst();
    r.Find(QStringLiteral("ID_Compensazione=%1").arg(id));
    return !r.Eof();
}

void DeTabellaCompensazione::aggiungi(int id) {
    Recordset& r = rs();
    r.AddNew();
    r.setField(QStringLiteral("ID_Compensazione"), id);
}

void DeTabellaCompensazione::salvaNome(const QString& nome) {
    Recordset& r = rs();
    r.setField(QStringLiteral("Nomefunzione"), nome);
    try {
        r.Update();
    } catch (...) {
        r.CancelUpdate();
        throw;
    }
}
