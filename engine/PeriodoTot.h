#pragma once
// Records the totalisation periods the system was running for: one row (Data, TTot) of table
// PeriodoTot in Dati.mdb per complete period, and the main window's clock events. Ticks every 5
// seconds on its own TimerSync. The process's recorder is oPeriodoTot() (EngineState.h).

#include <QDateTime>
#include <QObject>
#include <memory>

class Recordset;
class TimerSync;

class PeriodoTot : public QObject {
    Q_OBJECT
public:
    explicit PeriodoTot(QObject* parent = nullptr);
    ~PeriodoTot() override;

    // The totalisation period in seconds; copied to the tick by Enable = true, stored as TTot.
    qint32 Intervallo = 0;

    bool Enable() const;
    // true: opens (creating when missing) table PeriodoTot and arms the tick anew; false: closes
    // the table and stops.
    void setEnable(bool on);

    TimerSync& timer() { return *tmr_; }

signals:
    // The tick after a tick that closed a period, after its row was written.
    void Totalizzo();
    // Every tick, last.
    void Aggiornamento();
    // The tick at second 0 of every minute.
    void Schedule();

private:
    void tmr_Timer(bool Campionare, bool EseguiMedia, const QDateTime& Tempo);
    // Opens the table, creating it when missing; failures reach the caller.
    std::unique_ptr<Recordset> openTable();
    // The same, showing a failure and giving null.
    std::unique_ptr<Recordset> ApriTabellaTot();
    void CreaTabellaTot();

    TimerSync* tmr_;
    std::unique_ptr<Recordset> rsPeriodoTot_;
    bool mediaPrecedente_ = false;
    bool erroreSegnalato_ = false;  // a row failed and was reported; silent until one is written
};
