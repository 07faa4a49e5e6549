/*
 * Runs the unattended report actions of the schedule table once a minute. EseguiSchedule reads the
 * rows of qrySchedule whose hour, minute and frequency match the local clock into a list, closes
 * the recordset, then hands each row to esegui with the same moment. esegui first fills the page
 * or monthly report table and then prints it or writes it as a CSV file named after the page and
 * moment. Shared ShellState flags stop a run that overlaps a busy one and a second run in the same
 * minute. Errors are gathered and shown in one box afterwards.
 */
#include "modSchedule.h"

#include <QStringList>
#include <vector>

#include "AppError.h"
#include "DataStore.h"
#include "MessageService.h"
#include "Recordset.h"
#include "ShellState.h"
#include "TimerService.h"
#include "modADODB.h"
#include "modReport.h"
#include "rptTotali.h"

namespace {

// What one due row needs once the recordset is closed: the action, the page to fill the table for,
// and the page name used in the report and the file name.
struct Programmato {
    qint32 ID_Azione;
    qint32 ID_Pagina;
    QString Nome;
};

// The table has to be filled before each output, because the print and export functions read the
// current RisultatiPagina or RisultatiMensili rows. Printed reports use the prefix "Pagina " or
// "Report " and ".pdf", and exports use the same prefixes with ".csv". An unknown ID_Azione does
// nothing.
void esegui(const Programmato& s, const QDateTime& D) {
    switch (s.ID_Azione) {
        case int(AzioneSchedule::StampaReport):
            CompilaReportPagina(s.ID_Pagina, D);
            PreparaReportPagina(s.Nome, D);
            StampaSenzaDialogo(rptTotali(), NomeFileConfigurazione(QStringLiteral("Pagina "), s.Nome, D, QStringLiteral(".pdf")));
            break;
        case int(AzioneSchedule::StampaReportMensile):
            CompilaReportMensile(s.ID_Pagina, D);
            StampaReportMensile(s.Nome, D);
            StampaSenzaDialogo(rptTotaliM(), NomeFileConfigurazione(QStringLiteral("Report "), s.Nome, D, QStringLiteral(".pdf")));
            break;
        case int(AzioneSchedule::EsportaPagina):
            CompilaReportPagina(s.ID_Pagina, D);
            EsportaPaginaCSV(D, s.Nome, NomeFileConfigurazione(QStringLiteral("Pagina "), s.Nome, D, QStringLiteral(".csv")));
            break;
        case int(AzioneSchedule::EsportaMensile):
            CompilaReportMensile(s.ID_Pagina, D);
            EsportaReportMensileCSV(D, s.Nome,
                                    NomeFileConfigurazione(QStringLiteral("Report "), s.Nome, D, QStringLiteral(".csv")));
            break;
        default:
            break;
    }
}

// A null field or a field that does not convert to a number never matches, so a row with an empty
// Ora or Minuto is never due.
bool uguale(const QVariant& campo, int valore) {
    if (campo.isNull()) return false;
    bool ok = false;
    const int v = campo.toInt(&ok);
    return ok && v == valore;
}

}  // namespace

// Lunedi..Domenica are 2..8 while QDate::dayOfWeek gives Monday 1 to Sunday 7, hence f - 1; for
// example f = 4 matches a Wednesday (3). FineMese is the day whose next day is the 1st, for
// example the 31st of January but the 30th of April.
bool VerificaFrequenza(const QDateTime& D, const QVariant& ID_Frequenza) {
    if (ID_Frequenza.isNull()) return false;
    bool ok = false;
    const int f = ID_Frequenza.toInt(&ok);
    if (!ok) return false;
    const QDate d = D.date();
    if (f == int(FrequenzaSchedule::Giornaliera)) return true;
    if (f >= int(FrequenzaSchedule::Lunedi) && f <= int(FrequenzaSchedule::Domenica)) return d.dayOfWeek() == f - 1;
    if (f == int(FrequenzaSchedule::PrimoDelMese)) return d.day() == 1;
    if (f == int(FrequenzaSchedule::MetaMese)) return d.day() == 15;
    if (f == int(FrequenzaSchedule::FineMese)) return d.addDays(1).day() == 1;
    return false;
}

bool VerificaFrequenza(const QDateTime& D, const Recordset& rs) {
    return VerificaFrequenza(D, rs.Field(QStringLiteral("ID_Frequenza")));
}

void EseguiSchedule() {
    const QDateTime D = timerService().localTime();
    // Only the first five seconds of a minute can run, so a late timer event cannot start the
    // minute's actions.
    if (D.time().second() >= 5) return;
    // A Schedule event that comes while the executor is still busy is skipped.
    bool& inEsecuzione = shellState().scheduleInEsecuzione;
    // This returns before the minute is recorded, so a later event in the same five seconds can
    // still run the minute.
    if (inEsecuzione || !dataStore().DE) return;
    // At most one run in a minute: Schedule events held while the recorder's handler was busy come
    // in one burst, and the minute they reach runs once.
    const qint64 minuto = D.toMSecsSinceEpoch() / 60000;
    if (minuto == shellState().lastScheduleMinute) return;
    // The minute is marked before any action runs, so a minute whose actions fail is not tried
    // again by a later event in the same minute.
    shellState().lastScheduleMinute = minuto;
    inEsecuzione = true;
    QStringList errori;
    std::vector<Programmato> dovuti;
    try {
        Recordset& rs = DE().rsqrySchedule();
        ApriRs(rs);
        try {
            if (rs.isOpen() && rs.RecordCount() > 0) {
                const int n = rs.RecordCount();
                rs.MoveFirst();
                // The loop is bounded by both the count read first and Eof, so it stops at
                // whichever comes first.
                for (int i = 0; i < n && !rs.Eof(); ++i, rs.MoveNext()) {
                    if (uguale(rs.Field(QStringLiteral("Ora")), D.time().hour()) &&
                        uguale(rs.Field(QStringLiteral("Minuto")), D.time().minute()) && VerificaFrequenza(D, rs))
                        dovuti.push_back({rs.Field(QStringLiteral("ID_Azione")).toInt(),
                                          rs.Field(QStringLiteral("ID_Pagina")).toInt(),
                                          rs.Field(QStringLiteral("Nome")).toString()});
                }
            }
        } catch (...) {
            // The recordset is closed on any exception before it is passed on to the AppError
            // handler below.
            ChiudiRs(rs);
            throw;
        }
        // All due rows are collected and the recordset is closed before any action runs, so no
        // action works while qrySchedule is open.
        ChiudiRs(rs);
    } catch (const AppError& e) {
        errori << standardErrorText(QStringLiteral("EseguiSchedule"), e.Number(), e.Description());
    }
    // All due schedules of the minute, in query order, with the same moment.
    for (const Programmato& s : dovuti) {
        try {
            esegui(s, D);
        } catch (const AppError& e) {
            errori << standardErrorText(QStringLiteral("EseguiSchedule"), e.Number(), e.Description());
        } catch (const std::exception& e) {
            errori << standardErrorText(QStringLiteral("EseguiSchedule"), 0, QString::fromLocal8Bit(e.what()));
        }
    }
    // Shown after the recorder's tick has returned: the next minutes run while the box is open.
    if (!errori.isEmpty()) reportLater(errori.join(QStringLiteral("\r\n\r\n")), MsgBox::Critical, programTitle());
    // The flag is cleared only here, after every action and the queued report.
    inEsecuzione = false;
}
