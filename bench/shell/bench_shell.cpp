// Opening and closing a configuration of 2,000 tags, and the tag icon refresh of the main tree.
//   build/bin/bench_shell [tags] [rounds]
// Prints one line per figure. The clock is virtual, so no tick runs while a figure is taken.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

#include "BenchPlant.h"
#include "Connection.h"
#include "frmMain.h"

namespace {

// `tags` tags in 20 categories, each reading one of the simulation server's items.
void addTags(Connection& c, int tags) {
    for (int i = 2; i <= 21; ++i) c.Execute("INSERT INTO Categorie (ID_Categoria, Categoria) VALUES (?, ?)", {i, QString("Reparto %1").arg(i, 2, 10, QChar('0'))});
    for (int i = 1; i <= tags; ++i)
        c.Execute("INSERT INTO Tag (ID_Tag, Nome, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, SQR, StrItemOPC, "
                  "Min, Max, SMin, SMax, TCamp) VALUES (?, ?, ?, 1, 1, 1, 0, 0, ?, 0, 100, 0, 100, 5)",
                  {i, QString("Misura%1").arg(i, 4, 10, QChar('0')), 2 + i % 20, bench::itemOpc(i)});
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int tags = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    bench::Environment env;
    const QString file = bench::makePlant(env.dir.path(), [&](Connection& c) { addTags(c, tags); });
    env.resetState();

    frmMain main;
    main.setLoginPrompt([] { return true; });
    std::vector<double> opens, closes, icons;
    double firstOpen = 0;
    for (int r = 0; r <= rounds; ++r) {
        QElapsedTimer t;
        t.start();
        if (!env.open(main, file)) return 1;
        const double open = t.nsecsElapsed() / 1e6;
        if (r == 0)
            firstOpen = open;
        else
            opens.push_back(open);
        for (int k = 0; k < 20; ++k) {
            t.restart();
            main.AggiornaIconeTag();
            icons.push_back(t.nsecsElapsed() / 1e6);
        }
        t.restart();
        main.ChiudiConfigurazione();
        if (r > 0) closes.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("tags: %d, rounds: %d\n", tags, rounds);
    std::printf("open, first (creates %d measurement tables): %.1f ms\n", tags, firstOpen);
    std::printf("open, median: %.1f ms\n", bench::median(opens));
    std::printf("close, median: %.1f ms\n", bench::median(closes));
    std::printf("AggiornaIconeTag, median of %zu: %.2f ms\n", icons.size(), bench::median(icons));
    env.printMessages();
    return 0;
}
