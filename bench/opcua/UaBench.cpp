// The OPC UA client against the node-opcua peer on 127.0.0.1 (tests/opcua-peer, started here with
// a folder of N variables that all change every second):
//   1. connect, browse the folder and add every variable to one group, until each has its first
//      value: wall time;
//   2. M of them monitored at 1000 ms: the client's CPU time per second of data changes (process
//      CPU time, which also counts the event loop and the socket).
//
//   bench_opcua [browse-items=10000] [monitored=5000] [seconds=20]

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "OPCBrowser.h"
#include "OPCGroup.h"
#include "OPCItem.h"
#include "OPCServer.h"
#include "OpcServerRegistry.h"

namespace {
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}
// Runs the event loop, sleeping while nothing happens, until `done` or `ms` pass.
bool spinUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer d(ms);
    QTimer wake;  // wakes the loop to look at `done` and the deadline
    wake.start(20);
    while (!done()) {
        if (d.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
void spin(int ms) { spinUntil([] { return false; }, ms); }
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int browseItems = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int monitored = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 20;

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess peer;
    peer.setWorkingDirectory(QStringLiteral(VANTREL_SOURCE_DIR "/tests/opcua-peer"));
    peer.start(QStringLiteral("node"),
               {QStringLiteral("server.js"), QStringLiteral("--port"), QString::number(port), QStringLiteral("--pki"),
                QDir(QStringLiteral(VANTREL_BIN_DIR)).absoluteFilePath(QStringLiteral("../opcua-peer-pki")),
                QStringLiteral("--bench"), QString::number(std::max(browseItems, monitored))});
    QByteArray out;
    QDeadlineTimer ready(180000);
    while (!out.contains("READY")) {
        if (ready.hasExpired() || !peer.waitForStarted(1000)) {
            std::fprintf(stderr, "the peer did not start (run scripts/install-deps)\n");
            return 1;
        }
        peer.waitForReadyRead(500);
        out += peer.readAllStandardOutput();
    }
    const QString url = QStringLiteral("opc.tcp://127.0.0.1:%1/vantrel").arg(port);
    opcServerRegistry().setCallTimeout(30000);

    // 1. Connect, browse, add.
    {
        QElapsedTimer wall;
        wall.start();
        OPCServer s;
        s.Connect(url);
        const qint64 connected = wall.elapsed();
        auto b = s.CreateBrowser();
        b->MoveToRoot();
        b->ShowBranches();
        b->MoveDown(QStringLiteral("Bench"));
        b->ShowLeafs();
        QStringList ids;
        for (qint32 i = 1; i <= b->Count() && ids.size() < browseItems; ++i) ids << b->GetItemID(b->Item(i));
        const qint64 browsed = wall.elapsed();
        auto g = s.OPCGroups().Add(QStringLiteral("Bench"));
        QSet<qint32> heard;
        QObject::connect(g.get(), &OPCGroup::DataChange,
                         [&](qint32, qint32 n, const OneBasedArray<qint32>& h, const OneBasedArray<OpcVariant>&,
                             const OneBasedArray<qint32>&, const OneBasedArray<QDateTime>&) {
                             for (qint32 i = 1; i <= n; ++i) heard.insert(h[i]);
                         });
        for (qsizetype i = 0; i < ids.size(); ++i) g->OPCItems().AddItem(ids.at(i), static_cast<qint32>(i + 1));
        const qint64 added = wall.elapsed();
        const bool all = spinUntil([&] { return heard.size() == ids.size(); }, 60000);
        std::printf("connect %lld ms, browse %lld items %lld ms, add %lld ms, first values of all %s at %lld ms\n",
                    static_cast<long long>(connected), static_cast<long long>(ids.size()),
                    static_cast<long long>(browsed - connected), static_cast<long long>(added - browsed),
                    all ? "arrived" : "NOT arrived", static_cast<long long>(wall.elapsed()));
    }

    // 2. Steady data changes.
    {
        OPCServer s;
        s.Connect(url);
        auto g = s.OPCGroups().Add(QStringLiteral("Bench"));
        g->setUpdateRate(1000);
        qint64 values = 0;
        QObject::connect(g.get(), &OPCGroup::DataChange,
                         [&](qint32, qint32 n, const OneBasedArray<qint32>&, const OneBasedArray<OpcVariant>&,
                             const OneBasedArray<qint32>&, const OneBasedArray<QDateTime>&) { values += n; });
        for (int i = 1; i <= monitored; ++i)
            g->OPCItems().AddItem(QStringLiteral("ns=1;s=Bench.V%1").arg(i, 5, 10, QLatin1Char('0')), i);
        spin(3000);  // first values and a steady state
        values = 0;
        const double cpu0 = cpuMs();
        QElapsedTimer wall;
        wall.start();
        spin(seconds * 1000);
        const double cpu = cpuMs() - cpu0;
        const double secs = wall.elapsed() / 1000.0;
        std::printf("%d items at 1000 ms: %.0f values/s, client CPU %.1f ms per second\n", monitored, values / secs,
                    cpu / secs);
    }
    peer.terminate();
    peer.waitForFinished(5000);
    return 0;
}
