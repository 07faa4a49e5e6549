/*
 * Holds the engine's recorder, tag collection and write batch in one function-local static. Each
 * is created by its accessor on first call and dropped by resetEngineState, which clears the tags
 * first and sets the error flags back to false.
 */
#include "EngineState.h"

#include "PeriodoTot.h"
#include "StoreBatch.h"
#include "Tags.h"

namespace {

struct EngineState {
    std::unique_ptr<PeriodoTot> periodoTot;
    std::unique_ptr<Tags> tags;
    std::unique_ptr<StoreBatch> batch;
    bool erroreRigheSegnalato = false;
    bool erroreTotaliSegnalato = false;
};

// A function-local static, constructed on the first call of any accessor.
EngineState& state() {
    static EngineState s;
    return s;
}

}  // namespace

PeriodoTot& oPeriodoTot() {
    auto& p = state().periodoTot;
    if (!p) p = std::make_unique<PeriodoTot>();
    return *p;
}

Tags& oTags() {
    auto& t = state().tags;
    if (!t) t = std::make_unique<Tags>();
    return *t;
}

StoreBatch& storeBatch() {
    auto& b = state().batch;
    if (!b) b = std::make_unique<StoreBatch>();
    return *b;
}

bool& erroreRigheSegnalato() { return state().erroreRigheSegnalato; }
bool& erroreTotaliSegnalato() { return state().erroreTotaliSegnalato; }

void resetEngineState() {
    // The tags go first: a virtual tag disabled on its way out still reads the recorder's period.
    if (state().tags) state().tags->Clear();
    state().tags.reset();
    state().periodoTot.reset();
    state().batch.reset();  // commits what is open
    // Cleared so that the next write failure is shown again.
    state().erroreRigheSegnalato = false;
    state().erroreTotaliSegnalato = false;
}
