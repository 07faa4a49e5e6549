// The OPC UA client against the node-opcua peer on 127.0.0.1 (tests/opcua-peer, started here with
// a folder of N variables that all change every second):
//   1. connect and browse the folder; the item IDs of all its leaves (GetItemID of each);
//   2. on a new connection, M items added to a group by item ID: as a connection file adds them
//      (asked of the server together first) and one by one; wall and CPU time of the client;
//   3. M items monitored at 1000 ms: the client's CPU time per second of data changes (process CPU
//      time, which also counts the event loop and the socket; the loop sleeps until something
//      comes, no timer of the benchmark wakes it);
//   4. the peer killed and started again on the same port: the time from its restart (ready to
//      take connections) to the first good value, beside the reconnect's back-off step;
//   5. M items on a new connection to the peer as it is and to a second peer that takes at most
//      100 operations per call (as a small controller's server does): the time to add them as a
//      connection file does, and the time until every item has had a good value from its
//      subscription (at 100 ms), each the median of three runs; the ratio of the two servers' times.
//
//   bench_opcua [browse-items=10000] [monitored=5000] [seconds=20]

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "OPCBrowser.h"
#include "OPCGroup.h"
#include "OPCItem.h"
#include "OPCServer.h"
#include "OpcServerRegistry.h"
#include "UaBackend.h"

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
// Runs the event loop for `ms` with nothing of its own waking it.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString idOf(int i) { return QStringLiteral("ns=1;s=Bench.V%1").arg(i, 5, 10, QLatin1Char('0')); }

class Peer {
public:
    Peer(quint16 port, int variables, QStringList extra = {})
        : port_(port), variables_(variables), extra_(std::move(extra)) {}
    ~Peer() { kill(); }
    bool start() {
        process_.setWorkingDirectory(QStringLiteral(VANTREL_SOURCE_DIR "/tests/opcua-peer"));
        QStringList args{QStringLiteral("server.js"), QStringLiteral("--port"), QString::number(port_),
                         QStringLiteral("--pki"),
                         QDir(QStringLiteral(VANTREL_BIN_DIR)).absoluteFilePath(QStringLiteral("../opcua-peer-pki")),
                         QStringLiteral("--bench"), QString::number(variables_)};
        process_.start(QStringLiteral("node"), args + extra_);
        QByteArray out;
        QDeadlineTimer ready(180000);
        while (!out.contains("READY")) {
            if (ready.hasExpired() || !process_.waitForStarted(1000) || process_.state() != QProcess::Running)
                return false;
            process_.waitForReadyRead(100);
            out += process_.readAllStandardOutput();
        }
        return true;
    }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1/vantrel").arg(port_); }

private:
    QProcess process_;
    quint16 port_;
    int variables_;
    QStringList extra_;
};

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Receives the readings of a subscription: which items have had a good one.
struct GoodReadings : OpcSubscriptionSink {
    std::unordered_set<qint32> good;
    void itemsChanged(const QVector<OpcItemUpdate>& updates) override {
        for (const OpcItemUpdate& u : updates)
            if (u.reading.quality == 192) good.insert(u.serverHandle);
    }
};

struct Measured {
    qint64 addedMs = -1;     // added as a connection file adds them
    qint64 measuredMs = -1;  // every item with a good value from its subscription (-1: not all)
};

Measured addAndMeasure(const QString& url, int count) {
    Measured m;
    QStringList ids;
    for (int i = 1; i <= count; ++i) ids << idOf(i);
    {
        OPCServer s;
        s.Connect(url);
        auto g = s.OPCGroups().Add(QStringLiteral("Bench"));
        QElapsedTimer wall;
        wall.start();
        g->OPCItems().prepareAdd(ids);
        for (int i = 0; i < ids.size(); ++i) g->OPCItems().AddItem(ids.at(i), i + 1);
        m.addedMs = wall.elapsed();
    }
    // The monitored items on their own: no reading of the items' first values comes in between.
    const std::shared_ptr<UaBackend> backend = UaBackend::open(url, QString(), 0, 30000);
    GoodReadings sink;
    QElapsedTimer wall;
    wall.start();
    std::unique_ptr<OpcSubscription> group = backend->subscribe(&sink, 100);
    for (int i = 0; i < ids.size(); ++i) group->addItem(i + 1, ids.at(i));
    if (spinUntil([&] { return sink.good.size() == size_t(count); }, 120000)) m.measuredMs = wall.elapsed();
    group.reset();
    backend->close();
    return m;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int browseItems = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int monitored = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 20;

    const quint16 port = freePort();
    Peer peer(port, std::max(browseItems, monitored));
    if (!peer.start()) {
        std::fprintf(stderr, "the peer did not start (run scripts/install-deps)\n");
        return 1;
    }
    const QString url = peer.url();
    opcServerRegistry().setCallTimeout(30000);

    // 1. Connect, browse, item IDs.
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
        const qint64 browsed = wall.elapsed();
        QElapsedTimer idsTime;
        idsTime.start();
        QStringList ids;
        for (qint32 i = 1; i <= b->Count() && ids.size() < browseItems; ++i) ids << b->GetItemID(b->Item(i));
        const double idsMs = idsTime.nsecsElapsed() / 1e6;
        std::printf("connect %lld ms, browse of %lld leaves %lld ms, their item IDs %.1f ms\n",
                    static_cast<long long>(connected), static_cast<long long>(ids.size()),
                    static_cast<long long>(browsed - connected), idsMs);
    }

    // 2. Items added by item ID on a new connection.
    for (const bool together : {true, false}) {
        OPCServer s;
        s.Connect(url);
        auto g = s.OPCGroups().Add(QStringLiteral("Bench"));
        QStringList ids;
        for (int i = 1; i <= monitored; ++i) ids << idOf(i);
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = cpuMs();
        if (together) g->OPCItems().prepareAdd(ids);
        int added = 0;
        for (int i = 0; i < ids.size(); ++i) added += g->OPCItems().AddItem(ids.at(i), i + 1) != nullptr;
        const double cpu = cpuMs() - cpu0;
        std::printf("%d of %d items added by item ID %s: %lld ms (client CPU %.0f ms)\n", added, monitored,
                    together ? "asked together, as a connection file adds them" : "one by one",
                    static_cast<long long>(wall.elapsed()), cpu);
    }

    // 3. Steady data changes, then 4. the peer restarted.
    {
        OPCServer s;
        s.Connect(url);
        auto g = s.OPCGroups().Add(QStringLiteral("Bench"));
        g->setUpdateRate(1000);
        qint64 values = 0;
        QObject::connect(g.get(), &OPCGroup::DataChange,
                         [&](qint32, qint32 n, const OneBasedArray<qint32>&, const OneBasedArray<OpcVariant>&,
                             const OneBasedArray<qint32>&, const OneBasedArray<QDateTime>&) { values += n; });
        QStringList ids;
        for (int i = 1; i <= monitored; ++i) ids << idOf(i);
        g->OPCItems().prepareAdd(ids);
        for (int i = 1; i <= monitored; ++i) g->OPCItems().AddItem(ids.at(i - 1), i);
        runFor(3000);  // first values and a steady state
        values = 0;
        const double cpu0 = cpuMs();
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        const double cpu = cpuMs() - cpu0;
        const double secs = wall.elapsed() / 1000.0;
        std::printf("%d items at 1000 ms: %.0f values/s, client CPU %.1f ms per second\n", monitored, values / secs,
                    cpu / secs);

        auto first = g->OPCItems().Item(idOf(1));
        QElapsedTimer since;
        peer.kill();
        since.start();
        spinUntil([&] { return first->Quality() != 192; }, 30000);
        const qint64 bad = since.elapsed();
        if (!peer.start()) {
            std::fprintf(stderr, "the peer did not start again\n");
            return 1;
        }
        const qint64 ready = since.elapsed();
        const bool good = spinUntil([&] { return first->Quality() == 192; }, 120000);
        const qint64 back = since.elapsed();
        // Attempts after the loss: 1 s, then each step twice the last (a refused attempt ends at once).
        qint64 attempt = 0, step = UaBackend::FirstRetryMs;
        while (attempt + step < ready) {
            attempt += step;
            step = std::min<qint64>(step * 2, UaBackend::LongestRetryMs);
        }
        std::printf("peer killed: items bad after %lld ms; peer ready again at %lld ms; first good value %s"
                    "at %lld ms, %lld ms after the restart (back-off step then %lld ms)\n",
                    static_cast<long long>(bad), static_cast<long long>(ready), good ? "" : "NOT ",
                    static_cast<long long>(back), static_cast<long long>(back - ready),
                    static_cast<long long>(step));
    }

    // 5. A server that takes few operations per call, beside one without a limit.
    Peer limited(freePort(), monitored, {QStringLiteral("--operation-limit"), QStringLiteral("100")});
    if (!limited.start()) {
        std::fprintf(stderr, "the peer with operation limits did not start\n");
        return 1;
    }
    // Each server three times, alternately: the median of each figure (the peers' own pace varies).
    const auto median = [](std::vector<Measured> runs) {
        Measured m;
        const auto mid = [&](auto field) {
            std::vector<qint64> v;
            for (const Measured& r : runs) v.push_back(r.*field);
            std::sort(v.begin(), v.end());
            return std::find(v.begin(), v.end(), -1) != v.end() ? qint64(-1) : v[v.size() / 2];
        };
        m.addedMs = mid(&Measured::addedMs);
        m.measuredMs = mid(&Measured::measuredMs);
        return m;
    };
    std::vector<Measured> plainRuns, fewRuns;
    for (int round = 0; round < 3; ++round) {
        plainRuns.push_back(addAndMeasure(url, monitored));
        fewRuns.push_back(addAndMeasure(limited.url(), monitored));
    }
    const Measured plain = median(plainRuns);
    const Measured few = median(fewRuns);
    for (const auto& [name, m] : {std::pair{"no limit", plain}, std::pair{"100 operations per call", few}})
        std::printf("%d items, server with %s (median of 3): added as a connection file adds them in %lld ms; "
                    "every item measured %s%lld ms after they were added\n",
                    monitored, name, static_cast<long long>(m.addedMs), m.measuredMs < 0 ? "NOT (waited) " : "",
                    static_cast<long long>(m.measuredMs < 0 ? 120000 : m.measuredMs));
    if (plain.measuredMs > 0 && few.measuredMs > 0)
        std::printf("ratio, 100 operations per call to no limit: added %.2f, measured %.2f\n",
                    double(few.addedMs) / std::max<qint64>(plain.addedMs, 1),
                    double(few.measuredMs) / std::max<qint64>(plain.measuredMs, 1));
    limited.kill();
    peer.kill();
    // Every item must be measured on both servers.
    return plain.measuredMs >= 0 && few.measuredMs >= 0 ? 0 : 1;
}
