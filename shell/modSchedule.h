#pragma once
// The schedule executor: at every minute's Schedule event of oPeriodoTot, the rows of qrySchedule
// due now print or export the report of their page unattended.
#include <QDateTime>
#include <QVariant>

class Recordset;

// Values of ID_Azione and ID_Frequenza.
enum class AzioneSchedule { StampaReport = 1, StampaReportMensile = 2, EsportaPagina = 3, EsportaMensile = 4 };
enum class FrequenzaSchedule {
    Giornaliera = 1,
    Lunedi = 2,  // 2 to 8: Monday to Sunday
    Domenica = 8,
    PrimoDelMese = 9,
    MetaMese = 10,
    FineMese = 11,
};

// True when the date D qualifies for the frequency (the value of ID_Frequenza; anything else never).
bool VerificaFrequenza(const QDateTime& D, const QVariant& ID_Frequenza);
// The same for the current row of qrySchedule.
bool VerificaFrequenza(const QDateTime& D, const Recordset& rs);

// Runs the schedules due now (the local clock); at second 5 or later of the minute, or in a minute
// that has run already, none. Errors of one schedule do not stop the others; they are reported in
// one box once the event being handled has returned.
void EseguiSchedule();
