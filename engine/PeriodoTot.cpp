#include "PeriodoTot.h"

#include <optional>

#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"
#include "EngineState.h"
#include "MessageService.h"
#include "PeriodWrite.h"
#include "Recordset.h"
#include "StoreBatch.h"
#include "TimerSync.h"
#include "modTabelleDati.h"

PeriodoTot::PeriodoTot(QObject* parent) : QObject(parent), tmr_(new TimerSync(this)) {
    tmr_->setEnabled(false);
    connect(tmr_, &TimerSync::Timer, this, &PeriodoTot::tmr_Timer);
}

PeriodoTot::~PeriodoTot() = default;

bool PeriodoTot::Enable() const { return tmr_->Enabled(); }

void PeriodoTot::setEnable(bool on) {
    if (on) {
        tmr_->setInterval(5);
        tmr_->setPeriodoMedia(Intervallo);
        rsPeriodoTot_ = ApriTabellaTot();
        erroreSegnalato_ = !rsPeriodoTot_;  // already shown by ApriTabellaTot
        tmr_->setEnabled(true);
    } else {
        storeBatch().commit();  // before the configuration's databases may close
        if (rsPeriodoTot_) {
            rsPeriodoTot_->Close();
            rsPeriodoTot_.reset();
        }
        tmr_->setEnabled(false);
    }
}

std::unique_ptr<Recordset> PeriodoTot::openTable() {
    try {
        return dbDati().OpenTable(QStringLiteral("PeriodoTot"));
    } catch (const AppError& e) {
        if (e.Number() != DbError::ObjectNotFound) throw;
    }
    CreaTabellaTot();
    return dbDati().OpenTable(QStringLiteral("PeriodoTot"));
}

std::unique_ptr<Recordset> PeriodoTot::ApriTabellaTot() {
    try {
        return openTable();
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("ApriTabellaTot"), e);
        return nullptr;
    }
}

void PeriodoTot::CreaTabellaTot() { CreaTabellaPeriodoTot(); }

void PeriodoTot::tmr_Timer(bool /*Campionare*/, bool EseguiMedia, const QDateTime& Tempo) {
    std::optional<AppError> fallito;
    if (EseguiMedia) {
        // A database that refuses writes keeps the row waiting in memory (StoreBatch). Any other
        // failure skips the row: the period counts as not recorded. The tick and the clock events go
        // on; such a failure is shown once until a row is written again.
        PeriodWrite w;
        w.kind = PeriodWrite::Kind::PeriodRow;
        w.t = w.periodo = Tempo;
        w.intervallo = Intervallo;
        if (const std::optional<AppError> e = storeBatch().write(w)) {
            if (!erroreSegnalato_) {
                erroreSegnalato_ = true;
                fallito = e;  // shown once this tick's work is done
            }
        } else {
            erroreSegnalato_ = false;
        }
    }
    // The handlers of the events below may write to the databases themselves.
    storeBatch().commit();
    if (Tempo.time().second() == 0) emit Schedule();
    if (mediaPrecedente_) {
        mediaPrecedente_ = EseguiMedia;
        emit Totalizzo();
    }
    emit Aggiornamento();
    mediaPrecedente_ = EseguiMedia;
    if (fallito) showStandardErrorLater(QStringLiteral("PeriodoTot"), *fallito);
}
