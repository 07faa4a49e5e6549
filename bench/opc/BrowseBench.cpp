// The OPC configurator on a large address space: 10,000 items in 200 branches of 50.
//   1. loading the browse tree (expanding the root of the "Browsing" tab);
//   2. "Aggiungi tutte le Tag": every item added under the current group and started; then those
//      connections saved to a file and opened again ("Apri": every item added and started), then all
//      stopped and started again from the root ("Stop", "Start"), then the group deleted ("Elimina");
//   3. the item list of the configurator, shown on its "Item" tab, refreshed once a second with
//      N running items whose values all change (virtual clock, one second per step). After a
//      "Nuovo" (the connections of step 2 not kept), the N items are added under one group as one
//      run of additions, the way the browser's commands add them, and started.
//
//   bench_opc_browse [items-for-the-refresh=5000] [seconds=30]

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "KOPCBrowse.h"
#include "OPCBrowser.h"
#include "KtvConnessioni.h"
#include "OpcClientState.h"
#include "OpcServerBackend.h"
#include "OpcServerRegistry.h"
#include "ScriptedMessageService.h"
#include "ShellState.h"
#include "SimulationServer.h"
#include "TimerService.h"
#include "VirtualTimerService.h"
#include "frmOPC.h"

namespace {

constexpr int Branches = 200;
constexpr int PerBranch = 50;

// Branches "Area001".."Area200", each with leaves "T01".."T50". The leaves' item IDs are the
// simulation server's own, taken in turn, so that every item added from this space can be started
// on the server the configurator is connected to.
class LargeSpace final : public OpcServerBackend {
public:
    explicit LargeSpace(QStringList serverIDs) : ids_(std::move(serverIDs)) {
        for (int b = 1; b <= Branches; ++b) {
            const QString branch = QStringLiteral("Area%1").arg(b, 3, 10, QLatin1Char('0'));
            branches_ << branch;
            QStringList leaves;
            for (int l = 1; l <= PerBranch; ++l) leaves << QStringLiteral("T%1").arg(l, 2, 10, QLatin1Char('0'));
            leaves_.insert(branch, leaves);
        }
    }
    QString vendorInfo() const override { return QStringLiteral("bench"); }
    qint16 majorVersion() const override { return 1; }
    qint16 minorVersion() const override { return 0; }
    qint16 buildNumber() const override { return 1; }
    QDateTime startTime() const override { return QDateTime(); }
    qint32 serverState() const override { return 1; }
    qint32 bandwidth() const override { return 0; }
    bool findItem(const QString&, OpcItemDefinition*) override { return false; }
    OpcReading read(const QString&) override { return {}; }
    qint32 write(const QString&, const OpcVariant&) override { return 0; }
    qint32 organization() override { return 1; }
    QStringList branches(const QStringList& position) override { return position.isEmpty() ? branches_ : QStringList(); }
    QStringList leaves(const QStringList& position) override {
        return position.size() == 1 ? leaves_.value(position[0]) : QStringList();
    }
    QString itemIDOf(const QStringList& position, const QString& name) override {
        if (position.isEmpty()) return branches_.contains(name) ? name : QString();
        if (position.size() != 1) return QString();
        const int index = (position[0].mid(4).toInt() - 1) * PerBranch + name.mid(1).toInt() - 1;
        return ids_.at(index % ids_.size());
    }
    std::unique_ptr<OpcSubscription> subscribe(OpcSubscriptionSink*, qint32) override { return nullptr; }

private:
    QStringList ids_;
    QStringList branches_;
    QHash<QString, QStringList> leaves_;
};

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int refreshItems = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;

    auto* clock = new VirtualTimerService(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    installTimerService(std::unique_ptr<TimerService>(clock));
    QTemporaryDir dir;
    resetShellState(dir.path());
    resetOpcClientState();
    QStringList ids;
    for (const QString& id : opcServerRegistry().simulation().itemIDs())
        if (id != QStringLiteral("Speciali.SoloScrittura")) ids << id;
    auto space = std::make_shared<LargeSpace>(ids);

    frmOPC window;
    window.Form_Load();
    window.OPCBrowse()->setBrowserFactory([&](OPCServer&) { return std::make_unique<OPCBrowser>(space); });
    window.resize(1100, 750);
    window.show();
    app.processEvents();

    // 1. the browse tree
    window.NetBrowse_ConnettiOPCServer(SimulationServer::ProgID, QString());
    auto* browse = window.findChild<QTreeWidget*>(QStringLiteral("tvBrowsing"));
    window.findChild<QTabWidget*>(QStringLiteral("ctlTab"))->setCurrentIndex(1);
    app.processEvents();
    QElapsedTimer t;
    t.start();
    browse->topLevelItem(0)->setExpanded(true);
    app.processEvents();
    const double loadMs = ms(t);
    int leaves = 0;
    for (int i = 0; i < browse->topLevelItem(0)->childCount(); ++i) leaves += browse->topLevelItem(0)->child(i)->childCount();
    std::printf("address space: %d branches, %d items\n", browse->topLevelItem(0)->childCount(), leaves);
    std::printf("loading the browse tree: %.0f ms\n", loadMs);

    // 2. every item under the current group, started
    t.restart();
    window.mnuBrowsingAggiungiTutto_Click();
    app.processEvents();
    const double addMs = ms(t);
    auto* tv = window.findChild<QTreeWidget*>(QStringLiteral("tvOPCConnessi"));
    std::printf("\"Aggiungi tutte le Tag\": %d items added and started in %.0f ms\n",
                tv->topLevelItem(0)->child(0)->child(0)->childCount(), addMs);

    ScopedScriptedMessages messages;  // a box would otherwise wait for a user
    const QString file = dir.filePath(QStringLiteral("bench.Qcf"));
    window.tvConnessioni()->SalvaSuFile(file);
    window.setFileDialog([&](bool, const QString&, const QString&) { return file; });
    opcClientState().ConnessioniModificate = false;
    t.restart();
    window.mnuFileApri_Click();
    app.processEvents();
    std::printf("\"Apri\" of those connections: %d items added and started in %.0f ms\n",
                tv->topLevelItem(0)->child(0)->child(0)->childCount(), ms(t));
    tv->setCurrentItem(tv->topLevelItem(0));
    t.restart();
    window.mnuSessioneStop_Click();
    app.processEvents();
    const double stopMs = ms(t);
    t.restart();
    window.mnuSessioneStart_Click();
    app.processEvents();
    std::printf("\"Stop\" of those connections: %.0f ms; \"Start\": %.0f ms\n", stopMs, ms(t));
    tv->setCurrentItem(tv->topLevelItem(0)->child(0)->child(0));
    t.restart();
    window.mnuModificaElimina_Click();
    app.processEvents();
    std::printf("\"Elimina\" of their group: %.0f ms\n", ms(t));

    // 3. the item list with N running items, shown
    opcClientState().ConnessioniModificate = false;  // nothing to save (automatic save is on)
    t.restart();
    window.mnuFileNuovo_Click();
    app.processEvents();
    std::printf("\"Nuovo\" after that: %.0f ms\n", ms(t));
    window.NetBrowse_ConnettiOPCServer(SimulationServer::ProgID, QString());
    KtvConnessioni* conn = window.tvConnessioni();
    const QString group = conn->KeyGruppo();
    t.restart();
    {
        KtvConnessioni::AggiunteInBlocco run(conn);
        for (int i = 0; i < refreshItems; ++i) conn->Avvia(conn->AddItem(group, ids.at(i % ids.size())));
    }
    window.findChild<QTabWidget*>(QStringLiteral("ctlTab"))->setCurrentIndex(2);
    app.processEvents();
    std::printf("%d items added and started, \"Item\" tab shown: %.0f ms\n", refreshItems, ms(t));
    clock->advanceBy(1000);  // the first update reports every item
    app.processEvents();
    std::vector<double> steps;
    for (int s = 0; s < seconds; ++s) {
        t.restart();
        clock->advanceBy(1000);
        app.processEvents();
        steps.push_back(ms(t));
    }
    std::sort(steps.begin(), steps.end());
    double sum = 0;
    for (double v : steps) sum += v;
    std::printf("item list, %d running items, window shown: per second mean %.1f ms, median %.1f ms, max %.1f ms\n",
                refreshItems, sum / steps.size(), steps[steps.size() / 2], steps.back());
    if (!messages->shown().isEmpty()) std::printf("message boxes shown: %lld\n", static_cast<long long>(messages->shown().size()));
    opcClientState().ConnessioniModificate = false;
    window.Unload({});
    return 0;
}
