#pragma once
// Process-wide state of the program shell: the open configuration file, the settings object on it,
// the edit lock, the chart defaults and the help object. One instance, reached through
// shellState(); tests replace it with a fresh one through resetShellState().
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

#include "HtmlHelp.h"
#include "Ini.h"
#include "Report.h"

class frmMain;
class QPrinter;

// What a report table of Configurazione.mdb holds: the page and moment it was last filled for
// (ID_Pagina -1: not known).
struct ContenutoRisultati {
    qint32 ID_Pagina = -1;
    QDateTime Adesso;
};

// The dialogs and the printer of the report output; tests replace them.
struct ServiziReport {
    // The save dialog "Salva Report su File" with the proposed name; empty when cancelled.
    std::function<QString(const QString& proposta)> fileDaSalvare;
    // The print dialog on the printer; true when the user confirmed.
    std::function<bool(QPrinter& printer)> dialogoStampa;
    // The default printer for unattended prints; null when the machine has none.
    std::function<std::unique_ptr<QPrinter>()> stampantePredefinita;
    // A line for the status bar of the main window.
    std::function<void(const QString& testo)> messaggioStato;
};

struct ShellState {
    // Full path of the open (or last chosen) configuration file.
    QString FileConfigurazione;
    // The configuration file; every window sets its section before reading or writing.
    Ini oIniConfigurazione;
    // Configuration editing unlocked.
    bool ModificheAbilitate = true;
    qint16 IntervalloGrafico = 6;
    QDateTime DataGrafico;
    // The program's current printer, chosen in frmPrinterSetUp: a printer's name (empty: the
    // system's default printer), or, when FileStampaPdf is set, printing to that PDF file.
    QString StampanteCorrente;
    QString FileStampaPdf;
    HtmlHelp oGuida;
    frmMain* mainWindow = nullptr;

    // The printed reports, made on first use (modReport.h), and the contents of the report tables.
    std::unique_ptr<Report> rptTotali;
    std::unique_ptr<Report> rptTotaliM;
    ContenutoRisultati risultatiPagina;
    ContenutoRisultati risultatiMensili;
    ServiziReport serviziReport;
    bool scheduleInEsecuzione = false;
    // The minute of the schedule executor's last run, in minutes since the epoch (-1: none yet).
    qint64 lastScheduleMinute = -1;

    // Folder of the executable, the templates and the help file. Tests point it elsewhere.
    QString programFolder;
    // The program settings file: the program's own name with ".ini", in the program folder.
    QString programSettingsFile() const;
    // The configuration folder: FileConfigurazione up to and including its last separator.
    QString configurationFolder() const;
};

ShellState& shellState();
// Replaces the state by a fresh one whose program folder is the given folder (or the executable's).
void resetShellState(const QString& programFolder = QString());

// Program title as the windows show it.
inline QString nomeProgramma() { return QStringLiteral("Vantrel"); }
