#pragma once
// The program's start-up. Returns the exit code once the main window has unloaded.
#include <QStringList>
#include <QTextStream>

// Start-up: splash, main window and its configuration, then the event loop. With the argument
// "--imposta-password-database" it instead sets the configuration database password (read from
// standard input) and returns.
int Main(const QStringList& arguments);
class QTranslator;
// Installs Qt's Italian translations (qtbase_it) and returns them; nullptr when not installed.
QTranslator* caricaTraduzioniQt();

// The command-line setting of the configuration database password: reads one line from input and
// stores its hash in the program settings file. An empty line changes nothing. Returns the exit code.
int impostaPasswordDatabase(const QString& programSettingsFile, QTextStream& input, QTextStream& output);
