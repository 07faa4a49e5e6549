#pragma once
// Process-wide state of the program shell: the open configuration file, the settings object on it,
// the edit lock, the chart defaults and the help object. One instance, reached through
// shellState(); tests replace it with a fresh one through resetShellState().
#include <QDateTime>
#include <QString>

#include "HtmlHelp.h"
#include "Ini.h"

class frmMain;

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
