#pragma once
// The engine's process-wide state: the period recorder and the tag collection, both created on
// first use. Tests start from a fresh state with resetEngineState().

#include <memory>

class PeriodoTot;
class Tags;

PeriodoTot& oPeriodoTot();
Tags& oTags();
// Drops the recorder and the tags (disabling them) and starts anew on next use.
void resetEngineState();
