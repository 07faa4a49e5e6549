#pragma once
// The engine's process-wide state: the period recorder and the tag collection, both created on
// first use. Tests start from a fresh state with resetEngineState().

#include <memory>

class PeriodoTot;
class Tags;

PeriodoTot& oPeriodoTot();
Tags& oTags();
// Whether a storage failure of the ticks has been shown and not yet followed by a write that
// worked (one box for the whole engine, not one per tag and period).
bool& erroreArchivioSegnalato();
// Drops the recorder and the tags (disabling them) and starts anew on next use.
void resetEngineState();
