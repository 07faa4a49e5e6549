// Large values from a server through the OPC UA client. The scripted UA server of the tests runs in
// a child process (its own buffers stay out of the client's figures) and sends, once the client has
// subscribed, one Publish with:
//   bytestring  a ByteString of 30,000,000 bytes to one item;
//   arrays      300 Boolean arrays of 100,000 elements, one to each of 300 items.
// Prints the client's resident memory just before the Publish is sent and its peak until every
// item has had its update, the time that took, the longest the event loop waited for its turn
// meanwhile (the longest gap between the ticks of a 10 ms timer), what the items got, whether the
// connection was lost (an item turned Not Connected) and the server state three seconds later.
// The call timeout is the program's own (5 s).
//
//   bench_uavalues [bytestring|arrays]   (each in a process of its own when none is named)

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "OPCGroup.h"
#include "OPCItem.h"
#include "OPCServer.h"
#include "OpcServerRegistry.h"
#include "UaConnection.h"
#include "UaPeer.h"

namespace {

struct Scenario {
    const char* name;
    int items;
    QByteArray (*value)();
};
const Scenario Scenarios[] = {
    {"bytestring", 1, [] { return ScriptedUaServer::byteStringValue(QByteArray(30'000'000, 'x')); }},
    {"arrays", 300, [] { return ScriptedUaServer::booleanArray(100'000); }},
};

// The scripted server, in the child: it sends its port, then waits for 'p' (build the Publish for
// every monitored item made so far, answer their count) and 'g' (send it).
[[noreturn]] void serve(const Scenario& scenario, int commands, int answers) {
    std::mutex mutex;
    QVector<quint32> handles;
    ScriptedUaServer server([&](ScriptedUaServer&, const ScriptedUaServer::Request& r) {
        if (r.type == ua::Msg::CreateMonitoredItemsRequest) {
            std::lock_guard lock(mutex);
            handles += ScriptedUaServer::clientHandlesOf(r);
        }
        return ScriptedUaServer::Answer::plain();
    });
    const quint16 port = server.port();
    if (::write(answers, &port, sizeof port) != sizeof port) _exit(1);
    QByteArray body;
    char c = 0;
    while (::read(commands, &c, 1) == 1) {
        if (c == 'p') {
            QVector<QPair<quint32, QByteArray>> changes;
            {
                std::lock_guard lock(mutex);
                for (quint32 h : handles) changes.append({h, scenario.value()});
            }
            body = ScriptedUaServer::publishBody(1, 1, changes);
            const qint32 n = static_cast<qint32>(changes.size());
            changes.clear();
            if (::write(answers, &n, sizeof n) != sizeof n) _exit(1);
        } else if (c == 'g') {
            server.publish(body);
            body.clear();
        }
    }
    _exit(0);  // the client has ended
}

qint64 statusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLongLong();
    return -1;
}

bool spinUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int run(const Scenario& scenario, quint16 port, int commands, int answers) {
    OPCServer s;
    s.Connect(QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port));
    int failures = 0;
    QObject::connect(&s, &OPCServer::itemFailure,
                     [&](const QString&, qint32, const QString&) { ++failures; });
    auto g = s.OPCGroups().Add(QStringLiteral("Bench"));
    QStringList ids;
    for (int i = 1; i <= scenario.items; ++i) ids << QStringLiteral("ns=1;s=Grande%1").arg(i);
    g->OPCItems().prepareAdd(ids);
    for (int i = 0; i < ids.size(); ++i) g->OPCItems().AddItem(ids.at(i), i + 1);
    QHash<qint32, qint32> quality;  // by client handle, the first update after the Publish
    QHash<qint32, qint32> elements;
    bool lost = false;  // an item out of line at any time: the connection was lost
    QObject::connect(g.get(), &OPCGroup::DataChange,
                     [&](qint32, qint32 n, const OneBasedArray<qint32>& h, const OneBasedArray<OpcVariant>& v,
                         const OneBasedArray<qint32>& q, const OneBasedArray<QDateTime>&) {
                         for (qint32 i = 1; i <= n; ++i) {
                             lost = lost || q[i] == 8;
                             if (quality.contains(h[i])) continue;
                             quality[h[i]] = q[i];
                             elements[h[i]] = v[i].isArray() ? v[i].UBound() - v[i].LBound() + 1 : 0;
                         }
                     });
    spinUntil([] { return false; }, 1000);  // the monitored items made, a Publish waiting
    const char prepare = 'p';
    qint32 handles = 0;
    if (::write(commands, &prepare, 1) != 1 || ::read(answers, &handles, sizeof handles) != sizeof handles ||
        handles != scenario.items) {
        std::fprintf(stderr, "the server has %d monitored items of %d\n", handles, scenario.items);
        return 1;
    }

    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");  // the peak starts again from here
    clear.close();
    const qint64 baseKiB = statusKiB("VmRSS:");
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ticks.start(10);
    sinceTick.start();
    QElapsedTimer wall;
    wall.start();
    const char go = 'g';
    if (::write(commands, &go, 1) != 1) return 1;
    const bool all = spinUntil([&] { return quality.size() == scenario.items; }, 300000);
    const qint64 took = wall.elapsed();
    const qint64 peakKiB = statusKiB("VmHWM:");
    ticks.stop();
    int good = 0, bad = 0, notConnected = 0;
    qint64 kept = 0;
    for (auto it = quality.cbegin(); it != quality.cend(); ++it) {
        good += it.value() == 192;
        bad += it.value() == 0;
        notConnected += it.value() == 8;
        kept += elements.value(it.key());
    }
    spinUntil([] { return false; }, 3000);
    std::printf(
        "%s: %d items %s in %lld ms; resident memory %.1f MiB before, peak %.1f MiB (%.1f MiB over); "
        "longest wait of the event loop %lld ms; items good %d (%lld elements kept), bad %d, "
        "not connected %d; error rows %d; connection lost %s; server state 3 s later %d\n",
        scenario.name, scenario.items, all ? "all updated" : "NOT all updated", static_cast<long long>(took),
        baseKiB / 1024.0, peakKiB / 1024.0, (peakKiB - baseKiB) / 1024.0, static_cast<long long>(longestGap),
        good, static_cast<long long>(kept), bad, notConnected, failures, lost ? "yes" : "no",
        s.ServerState());
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : nullptr;
    if (!name) {
        QCoreApplication app(argc, argv);
        int status = 0;
        for (const Scenario& s : Scenarios)
            status |= QProcess::execute(QCoreApplication::applicationFilePath(), {QLatin1String(s.name)});
        return status;
    }
    const Scenario* scenario = nullptr;
    for (const Scenario& s : Scenarios)
        if (std::strcmp(s.name, name) == 0) scenario = &s;
    if (!scenario) {
        std::fprintf(stderr, "bench_uavalues [bytestring|arrays]\n");
        return 2;
    }
    // The server's process is made before the client's threads.
    int toServer[2], fromServer[2];
    if (::pipe(toServer) != 0 || ::pipe(fromServer) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::close(toServer[1]);
        ::close(fromServer[0]);
        serve(*scenario, toServer[0], fromServer[1]);
    }
    ::close(toServer[0]);
    ::close(fromServer[1]);
    quint16 port = 0;
    if (::read(fromServer[0], &port, sizeof port) != sizeof port) return 1;
    QCoreApplication app(argc, argv);
    const int status = run(*scenario, port, toServer[1], fromServer[0]);
    ::close(toServer[1]);
    return status;
}
