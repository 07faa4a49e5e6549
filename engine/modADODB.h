#pragma once
// Helpers for the shared recordsets of DE: open and close them safely, find a tag's row, empty a
// table, look up a category name, read a default value.

#include <QString>
#include <QVariant>

#include "Recordset.h"

// Opens the recordset with its own settings unless it is open. Errors: standard error box "ApriRs".
void ApriRs(Recordset& rs);
// Closes the recordset unless it is closed, discarding a pending edit or new row first.
// Errors: standard error box "ChiudiRs".
void ChiudiRs(Recordset& rs);
// With rows: moves to the first row and searches forward for "ID_Tag=" & ID_Tag; true when found
// (the recordset stays on it). Without rows: false, nothing moves. Errors: box "RecordPresente", false.
bool RecordPresente(Recordset& rs, qint32 ID_Tag);
// The same for a tag object (anything with ID_Tag()).
template <typename TagLike>
requires requires(const TagLike& t) { t.ID_Tag(); }
bool RecordPresente(Recordset& rs, const TagLike& tag) { return RecordPresente(rs, qint32(tag.ID_Tag())); }
// Deletes every row of the table on the connection Configurazione of DE. Errors reach the caller.
void SvuotaTabella(const QString& NomeTabella);
// The name of the category with that ID, from rsCategorie (expected open). Errors reach the
// caller; an ID that is not there fails when the missing row is read.
QString NomeCategoria(qint32 ID);
// The first column of the first row; 0 on any failure (an empty recordset among them).
QVariant PrimoValore(Recordset& rs);
