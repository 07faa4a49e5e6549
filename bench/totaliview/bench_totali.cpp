// A display page of 500 tags: filling RisultatiPagina, opening frmTotali on it, one refresh of its
// value column, and rptTotali of those rows rendered to PDF.
//   build/bin/bench_totali [tags] [rounds]
// Prints one line per figure (medians). The clock is virtual, so no tick runs while a figure is taken.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

#include "BenchPlant.h"
#include "Connection.h"
#include "VirtualTimerService.h"
#include "frmMain.h"
#include "frmTotali.h"
#include "modReport.h"
#include "rptTotali.h"

namespace {

// Page 1 holding every one of `tags` tags.
void addPage(Connection& c, int tags) {
    c.Execute("INSERT INTO PagineVisualizzazione (ID_Pagina, Nome) VALUES (1, 'Stabilimento')");
    for (int i = 1; i <= tags; ++i) {
        c.Execute("INSERT INTO Tag (ID_Tag, Nome, Descrizione, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, SQR, "
                  "StrItemOPC, Min, Max, SMin, SMax, TCamp) VALUES (?, ?, ?, 1, 1, 1, 3600, 0, 0, ?, 0, 100, 0, 100, 5)",
                  {i, QString("Misura%1").arg(i, 4, 10, QChar('0')), QString("Misura numero %1 del reparto").arg(i),
                   bench::itemOpc(i)});
        c.Execute("INSERT INTO TagPagine (ID_Pagina, ID_Tag, Ordine) VALUES (1, ?, ?)", {i, i});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tags = argc > 1 ? std::atoi(argv[1]) : 500;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    bench::Environment env;
    VirtualTimerService* clock = env.clock;
    const QString file = bench::makePlant(env.dir.path(), [&](Connection& c) { addPage(c, tags); });
    env.resetState();

    frmMain main;
    main.setLoginPrompt([] { return true; });
    if (!env.open(main, file)) return 1;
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
        rptTotali().printToPdf(env.dir.filePath("rptTotali.pdf"));
        pdfs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("tags on the page: %d, rounds: %d\n", tags, rounds);
    std::printf("CompilaRisultatiPagina, median: %.1f ms\n", bench::median(fills));
    std::printf("page node selected (fill + frmTotali made and shown), median: %.1f ms\n", bench::median(opens));
    std::printf("AggiornaValori (value column refresh), median of %zu: %.2f ms\n", refreshes.size(), bench::median(refreshes));
    std::printf("rptTotali to PDF (%d pages), median: %.1f ms\n",
                rptTotali().pageCount(QSizeF(16838 - 2 * Report::MarginLeftRight, 11906 - 2 * Report::MarginTopBottom)),
                bench::median(pdfs));
    env.printMessages();
    main.ChiudiConfigurazione();
    return 0;
}
