#pragma once
// The engine's process-wide state: the period recorder and the tag collection, both created on
// first use. Tests start from a fresh state with resetEngineState().

#include <memory>

class PeriodoTot;
class StoreBatch;
class Tags;

PeriodoTot& oPeriodoTot();
Tags& oTags();
// The transaction of the current burst of tick writes.
StoreBatch& storeBatch();
// Whether a failure of the ticks to write the measurement rows (Dati.mdb) or the running totals
// (Configurazione.mdb) has been shown and not yet followed by a write that worked: one box for the
// whole engine, not one per tag and period.
bool& erroreRigheSegnalato();
bool& erroreTotaliSegnalato();
// Drops the recorder and the tags (disabling them) and starts anew on next use.
void resetEngineState();
