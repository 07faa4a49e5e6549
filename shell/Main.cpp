#include "Main.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

#include "DatabasePassword.h"
#include "MessageService.h"
#include "SettingsValue.h"
#include "ShellState.h"
#include "StopSignals.h"
#include "TimerService.h"
#include "frmMain.h"
#include "frmSplashCliente.h"

int impostaPasswordDatabase(const QString& programSettingsFile, QTextStream& input, QTextStream& output) {
    output << "Password del database di configurazione: " << Qt::flush;
    const QString password = input.readLine();
    if (password.isEmpty()) {
        output << "\nNessuna password letta: nulla è cambiato.\n" << Qt::flush;
        return 1;
    }
    if (!DatabasePassword::set(programSettingsFile, password)) {
        output << "\nImpossibile scrivere " << programSettingsFile << ".\n" << Qt::flush;
        return 1;
    }
    output << "\nPassword impostata.\n" << Qt::flush;
    return 0;
}

QTranslator* caricaTraduzioniQt() {
    // Qt's own texts (the buttons of the boxes, the file and print dialogs) in the program's language.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

QLocale localeProgramma(const QLocale& sistema) {
    if (sistema.language() == QLocale::C) return QLocale(QLocale::Italian, QLocale::Italy);
    return sistema;
}

void impostaLocaleProgramma() { QLocale::setDefault(localeProgramma(QLocale::system())); }

int Main(const QStringList& arguments) {
    ShellState& s = shellState();
    if (arguments.contains(QStringLiteral("--imposta-password-database"))) {
        // The password is typed without echo on a terminal.
        termios saved{};
        const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
        if (terminal) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        QTextStream in(stdin);
        QTextStream out(stdout);
        const int result = impostaPasswordDatabase(s.programSettingsFile(), in, out);
        if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        return result;
    }

    impostaLocaleProgramma();
    caricaTraduzioniQt();
    // A termination signal or the end of the session leaves the program as File > Esci does, with
    // nobody to answer: every event loop ends at once (a box or dialog open at that moment included,
    // and any one opened afterwards returns at once), then the main window unloads below.
    StopSignals stopSignals;
    bool stopRequested = false;
    const auto requestStop = [&stopRequested] {
        if (stopRequested) return;
        stopRequested = true;
        QCoreApplication::exit(0);
    };
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &stopSignals, requestStop);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &stopSignals, requestStop);
    // 1., 2.
    s.IntervalloGrafico = 6;
    s.oGuida.setFile(QDir(s.programFolder).filePath(nomeProgramma() + QStringLiteral(".html")));
    // 3. customer splash
    Ini program;
    program.setFile(s.programSettingsFile());
    program.setSezione(QStringLiteral("Configurazione"));
    int durata = int(readWholeNumber(program, QStringLiteral("DurataSpash"), 5000,
                                     [](qint64 v) { return v >= 0 && v <= 600000; }));
    {
        frmSplashCliente splash;
        splash.VisualizzaSplash(durata);
    }
    if (stopRequested) return 0;  // during the splash: nothing was opened
    // 4. - 6.
    s.ModificheAbilitate = true;
    QPointer<frmMain> main = new frmMain;
    main->setAttribute(Qt::WA_DeleteOnClose);
    s.mainWindow = main;
    QObject::connect(main, &frmMain::unloaded, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    main->Form_Load();
    s.DataGrafico = QDateTime(timerService().localTime().date(), QTime(0, 0));
    const int result = stopRequested ? 0 : QApplication::exec();
    if (stopRequested && main && !main->isUnloaded()) {
        // Nobody is there: what would be a box goes to standard error, a question gets its first
        // answer, and the reports still waiting are dropped.
        discardPendingReports();
        installMessageService(nullptr);
        try {
            main->Unload(frmMain::StopKind::Unattended);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
    return result;
}
