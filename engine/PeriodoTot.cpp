#include "PeriodoTot.h"

#include <optional>

#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"
#include "EngineState.h"
#include "MessageService.h"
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
        // A row that cannot be written (no table, a locked or full database) is skipped: the period
        // counts as not recorded. The tick and the clock events go on; the failure is shown once
        // until a row is written again.
        try {
            // The table could not be opened at Enable (its failure was shown then): try again.
            if (!rsPeriodoTot_) rsPeriodoTot_ = openTable();
            rsPeriodoTot_->AddNew();
            rsPeriodoTot_->setField(QStringLiteral("Data"), Tempo);
            rsPeriodoTot_->setField(QStringLiteral("TTot"), Intervallo);
            rsPeriodoTot_->Update();
            erroreSegnalato_ = false;
        } catch (const AppError& e) {
            if (rsPeriodoTot_) {
                try {
                    rsPeriodoTot_->CancelUpdate();
                } catch (const AppError&) {
                }
            }
            if (!erroreSegnalato_) {
                erroreSegnalato_ = true;
                fallito = e;  // shown once this tick's work is done
            }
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
