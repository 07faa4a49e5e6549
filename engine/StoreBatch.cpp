#include "StoreBatch.h"

#include "AppError.h"
#include "Connection.h"
#include "DataStore.h"
#include "EngineState.h"
#include "MessageService.h"
#include "TimerService.h"
#include "objTimer.h"

StoreBatch::StoreBatch(QObject* parent) : QObject(parent), timer_(new objTimer(this)) {
    timer_->setInterval(TimerService::MinimumPeriodMs);
    connect(timer_, &objTimer::Timer, this, &StoreBatch::commit);
}

StoreBatch::~StoreBatch() {
    try {
        commit();
    } catch (...) {
    }
}

Connection& StoreBatch::dati() {
    Connection& c = dbDati().connection();
    begin(c, datiOpen_);
    return c;
}

Connection& StoreBatch::configurazione() {
    Connection& c = DE().Configurazione();
    begin(c, configOpen_);
    return c;
}

void StoreBatch::begin(Connection& c, bool& open) {
    if (open) return;
    try {
        c.Execute(QStringLiteral("BEGIN"));
        open = true;
    } catch (const AppError&) {
        // A transaction of someone else's is open (or the database cannot be reached): the writes
        // go on without a batch of their own and fail or succeed one by one.
        return;
    }
    timer_->setEnabled(true);
}

void StoreBatch::finish(Connection& c, bool& open, bool& reported, const QString& procedure) {
    if (!open) return;
    open = false;
    try {
        c.Execute(QStringLiteral("COMMIT"));
    } catch (const AppError& e) {
        try {
            c.Execute(QStringLiteral("ROLLBACK"));
        } catch (const AppError&) {
        }
        if (!reported) {
            reported = true;
            showStandardError(procedure, e);
        }
    }
}

void StoreBatch::commit() {
    timer_->setEnabled(false);
    // The store may have been closed meanwhile (a configuration closing): nothing is left open then.
    if (datiOpen_) {
        if (dataStore().dbDati)
            finish(dbDati().connection(), datiOpen_, erroreRigheSegnalato(),
                   QStringLiteral("ApriTabellaDati"));
        datiOpen_ = false;
    }
    if (configOpen_) {
        if (dataStore().DE)
            finish(DE().Configurazione(), configOpen_, erroreTotaliSegnalato(),
                   QStringLiteral("TotalizzaPeriodo"));
        configOpen_ = false;
    }
}
