#include "StoreBatch.h"

#include "AppError.h"
#include "Connection.h"
#include "DataStore.h"
#include "DbError.h"
#include "EngineState.h"
#include "MessageService.h"
#include "TimerService.h"
#include "objTimer.h"

StoreBatch::StoreBatch(QObject* parent) : QObject(parent), timer_(new objTimer(this)) {
    timer_->setInterval(TimerService::MinimumPeriodMs);
    connect(timer_, &objTimer::Timer, this, &StoreBatch::endBurst);
}

StoreBatch::~StoreBatch() {
    try {
        commit();
    } catch (...) {
    }
}

namespace {
[[noreturn]] void lockedThisBurst() {
    throw AppError(DbError::Locked, QStringLiteral("Database bloccato da un altro programma."));
}
}  // namespace

Connection& StoreBatch::dati() {
    if (datiLocked_) lockedThisBurst();
    Connection& c = dbDati().connection();
    begin(c, datiOpen_);
    return c;
}

Connection& StoreBatch::configurazione() {
    if (configLocked_) lockedThisBurst();
    Connection& c = DE().Configurazione();
    begin(c, configOpen_);
    return c;
}

void StoreBatch::writeFailed(const Connection& c, const AppError& e) {
    if (e.Number() != DbError::Locked) return;
    if (dataStore().dbDati && &c == &dbDati().connection()) datiLocked_ = true;
    if (dataStore().DE && &c == &DE().Configurazione()) configLocked_ = true;
    timer_->setEnabled(true);  // the burst ends when the loop is free, locked or not
}

void StoreBatch::begin(Connection& c, bool& open) {
    if (open) return;
    try {
        c.Execute(QStringLiteral("BEGIN"));
        open = true;
        // Anyone else who touches this database first gets the burst committed, instead of
        // waiting on it (another connection) or failing on it (a transaction of their own here).
        c.setOpenBatch([this] { commit(); });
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
    c.clearOpenBatch();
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

void StoreBatch::endBurst() {
    datiLocked_ = configLocked_ = false;
    commit();
}

void StoreBatch::commit() {
    // A lock met in this burst is remembered until the burst is over.
    if (!datiLocked_ && !configLocked_) timer_->setEnabled(false);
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
