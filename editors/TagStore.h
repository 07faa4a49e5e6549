#pragma once
// The parts of a tag outside the configuration database, and the deletion of a tag in all its
// forms. A tag's measurement table in Dati.mdb is named after the tag.
#include <QString>

// The table of Dati.mdb that a tag of this name would use (table names ignore case), by its stored
// name; empty when there is none. Such a name is not free: the table is PeriodoTot, TotMensili,
// or the measurement table of a deleted tag that was kept with its rows.
QString tabellaDatiEsistente(const QString& nome);
// True when that table of Dati.mdb has the columns of a measurement table.
bool tabellaDiMisura(const QString& tabella);
// Creates the measurement table when it does not exist; true when it was created here.
// Failures reach the caller.
bool assicuraTabellaDati(const QString& nome);
// Moves the measurement table and the cached months to the new name (all or nothing); a missing
// old table gives an empty new one. Failures reach the caller.
void rinominaTabellaDati(const QString& vecchio, const QString& nuovo);

// Deletes the tag with that key ("K" & ID_Tag): its row of table Tag (its parameter rows and page
// rows go with it), its running totals and cached months, its sampling, its tree node and its
// object. All or nothing: a refusal (the tag is another tag's compensation tag or a virtual tag's
// parameter) or a failure throws with every part kept as it was and the tag sampling as before.
// The measurement table is not touched.
void eliminaTag(const QString& key);
