// A display page of 500 tags: filling RisultatiPagina, opening frmTotali on it, one refresh of its
// value column, and rptTotali of those rows rendered to PDF.
//   build/bin/bench_totali [tags] [rounds]
// Prints one line per figure (medians). The clock is virtual, so no tick runs while a figure is taken.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Connection.h"
#include "EngineState.h"
#include "OpcClientState.h"
#include "ScriptedMessageService.h"
#include "ShellState.h"
#include "TimerService.h"
#include "VirtualTimerService.h"
#include "frmMain.h"
#include "frmTotali.h"
#include "modReport.h"
#include "rptTotali.h"

namespace {

const char* Items[] = {"Impianto.Portate.Vapore",   "Impianto.Portate.Acqua",       "Impianto.Portate.Gas",
                       "Impianto.Pressioni.Linea1", "Impianto.Temperature.Mandata", "Impianto.Energia.PotenzaAttiva",
                       "Speciali.FuoriScala",       "Segnali.Seno"};

// A configuration whose page 1 holds every one of `tags` tags.
QString makePlant(const QString& folder, int tags) {
    QFile::copy(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("Configurazione.mdb"), folder + "/Configurazione.mdb");
    Connection c;
    c.setFile(folder + "/Configurazione.mdb");
    c.Open();
    c.Execute("BEGIN");
    c.Execute("INSERT INTO PagineVisualizzazione (ID_Pagina, Nome) VALUES (1, 'Stabilimento')");
    for (int i = 1; i <= tags; ++i) {
        c.Execute("INSERT INTO Tag (ID_Tag, Nome, Descrizione, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, SQR, "
                  "StrItemOPC, Min, Max, SMin, SMax, TCamp) VALUES (?, ?, ?, 1, 1, 1, 3600, 0, 0, ?, 0, 100, 0, 100, 5)",
                  {i, QString("Misura%1").arg(i, 4, 10, QChar('0')), QString("Misura numero %1 del reparto").arg(i),
                   QString("Vantrel.Simulatore.1\\Gruppo1\\%1").arg(Items[i % 8])});
        c.Execute("INSERT INTO TagPagine (ID_Pagina, ID_Tag, Ordine) VALUES (1, ?, ?)", {i, i});
    }
    c.Execute("COMMIT");
    c.Close();
    QFile qcf(folder + "/Plant.Qcf");
    qcf.open(QIODevice::WriteOnly);
    QByteArray text = "[Generale]\r\nNumero Server=1\r\n[Server 1]\r\nProgID=Vantrel.Simulatore.1\r\nComputer=\r\nStato=1\r\n"
                      "Numero Gruppi=1\r\n[Server 1 Gruppo 1]\r\nName=Gruppo1\r\nStato=1\r\nDeadBand=0\r\nTimeBias=0\r\n"
                      "UpdateRate=500\r\nNumero Item=8\r\nDefaultAccessPath=\r\nDefaultIsActive=1\r\nDefaultRequestedDataType=0\r\n";
    for (int k = 0; k < 8; ++k) text += QString("[Server 1 Gruppo 1 Item %1]\r\nItemID=%2\r\nStato=1\r\n").arg(k + 1).arg(Items[k]).toUtf8();
    qcf.write(text);
    return folder + "/Plant.QVD";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tags = argc > 1 ? std::atoi(argv[1]) : 500;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    auto* clock = new VirtualTimerService(QDateTime::currentDateTime());
    installTimerService(std::unique_ptr<TimerService>(clock));
    ScopedScriptedMessages messages;
    QTemporaryDir dir;
    const QString file = makePlant(dir.path(), tags);
    resetShellState(QStringLiteral(VANTREL_BIN_DIR));
    resetEngineState();
    resetOpcClientState();

    frmMain main;
    main.setLoginPrompt([] { return true; });
    shellState().FileConfigurazione = file;
    if (!main.ApriConfigurazione()) {
        std::fprintf(stderr, "opening failed: %s\n", qPrintable(messages->texts().join(" | ")));
        return 1;
    }
    // A minute of sampling, so that the tags have values and states.
    clock->advanceTo(clock->localTime().addSecs(60));

    std::vector<double> fills, opens, refreshes, pdfs;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        CompilaReportPagina(1, clock->localTime());
        fills.push_back(t.nsecsElapsed() / 1e6);

        main.SelezionaNodo("Tag", false);  // another view first, so that the page view is made anew
        t.restart();
        main.SelezionaNodo("Pag1", false);  // fills the table, makes frmTotali and shows it
        opens.push_back(t.nsecsElapsed() / 1e6);

        auto* view = qobject_cast<frmTotali*>(main.frmCorrente());
        if (!view || view->model()->rowCount() != tags) {
            std::fprintf(stderr, "the page view shows %d rows\n", view ? view->model()->rowCount() : -1);
            return 1;
        }
        for (int k = 0; k < 20; ++k) {
            t.restart();
            view->AggiornaValori(clock->localTime());
            refreshes.push_back(t.nsecsElapsed() / 1e6);
        }

        t.restart();
        PreparaReportPagina("Stabilimento", clock->localTime());
        rptTotali().printToPdf(dir.filePath("rptTotali.pdf"));
        pdfs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("tags on the page: %d, rounds: %d\n", tags, rounds);
    std::printf("CompilaRisultatiPagina, median: %.1f ms\n", median(fills));
    std::printf("page node selected (fill + frmTotali made and shown), median: %.1f ms\n", median(opens));
    std::printf("AggiornaValori (value column refresh), median of %zu: %.2f ms\n", refreshes.size(), median(refreshes));
    std::printf("rptTotali to PDF (%d pages), median: %.1f ms\n",
                rptTotali().pageCount(QSizeF(16838 - 2 * Report::MarginLeftRight, 11906 - 2 * Report::MarginTopBottom)),
                median(pdfs));
    if (!messages->shown().isEmpty()) std::printf("messages: %s\n", qPrintable(messages->texts().join(" | ")));
    main.ChiudiConfigurazione();
    return 0;
}
