// Time spent per second delivering DataChange and updating the item list, for one group of
// N active items at 1000 ms on the simulation server. The process clock is virtual: each step
// moves it by one second, which fires the group's update; the wall time of that step (and of
// the repaint of the visible list that follows) is what is measured.
//
//   bench_opc_datachange [items=5000] [seconds=60] [--save]
// --save also times writing the whole tree to a connection file once.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "KtvConnessioni.h"
#include "OpcClientState.h"
#include "OpcServerRegistry.h"
#include "SimulationServer.h"
#include "TimerService.h"
#include "VirtualTimerService.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const bool save = argc > 3 && QByteArray(argv[3]) == "--save";

    auto* clock = new VirtualTimerService(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    installTimerService(std::unique_ptr<TimerService>(clock));
    resetOpcClientState();

    QTreeWidget tv, lvItem, lvErrori;
    lvItem.setColumnCount(7);
    lvItem.resize(1000, 700);
    lvItem.show();
    KtvConnessioni tree;
    tree.Init(&tv, &lvItem, &lvErrori, {});

    // Every readable item of the simulation server, in turn, until the group holds N items.
    QStringList ids;
    for (const QString& id : opcServerRegistry().simulation().itemIDs())
        if (id != QStringLiteral("Speciali.SoloScrittura")) ids << id;
    QTreeWidgetItem* server = tree.AddServer(SimulationServer::ProgID, QString());
    QTreeWidgetItem* group = tree.AddGroup(KtvConnessioni::Key(server), QStringLiteral("Carico"), 0, 0, 1000, QString(), true, 0);
    for (int i = 0; i < items; ++i) tree.AddItem(KtvConnessioni::Key(group), ids.at(i % ids.size()));
    tree.Avvia(server);
    app.processEvents();

    // Warm-up: the first update reports every item.
    QElapsedTimer t;
    t.start();
    clock->advanceBy(1000);
    app.processEvents();
    const double firstMs = t.nsecsElapsed() / 1e6;

    std::vector<double> ms;
    for (int s = 0; s < seconds; ++s) {
        t.restart();
        clock->advanceBy(1000);
        app.processEvents();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("items %d, update rate 1000 ms, %d simulated seconds\n", items, seconds);
    std::printf("first update (all items): %.2f ms\n", firstMs);
    std::printf("per second: mean %.2f ms, median %.2f ms, max %.2f ms\n", sum / ms.size(), ms[ms.size() / 2], ms.back());

    if (save) {
        QTemporaryDir dir;
        t.restart();
        tree.SalvaSuFile(dir.filePath(QStringLiteral("bench.qcf")));
        std::printf("saving the connection file: %.0f ms\n", t.nsecsElapsed() / 1e6);
    }
    tree.EliminaTutto();
    return 0;
}
