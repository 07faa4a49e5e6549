#pragma once
// The program's start-up. Returns the exit code once the main window has unloaded.
#include <QLocale>
#include <QStringList>
#include <QTextStream>

// Start-up: splash, main window and its configuration, then the event loop. With the argument
// "--imposta-password-database" it instead sets the configuration database password (read from
// standard input) and returns.
int Main(const QStringList& arguments);
class QTranslator;
// Installs Qt's Italian translations (qtbase_it) and returns them; nullptr when not installed.
QTranslator* caricaTraduzioniQt();

// The locale that numbers and dates follow: the system's, or Italian when the system names none
// (C or POSIX, a new machine's default), since the program speaks Italian.
QLocale localeProgramma(const QLocale& sistema);
// Makes localeProgramma(QLocale::system()) the default of every QLocale the program makes.
void impostaLocaleProgramma();

// The command-line setting of the configuration database password: reads one line from input and
// stores its hash in the program settings file. An empty line changes nothing. Returns the exit code.
int impostaPasswordDatabase(const QString& programSettingsFile, QTextStream& input, QTextStream& output);
