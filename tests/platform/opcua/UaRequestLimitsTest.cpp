// What one request of the OPC UA client may cost: requests cut to the size the server takes, a
// browse bounded by one deadline, and host names resolved within the call timeout.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "AppError.h"
#include "OPCBrowser.h"
#include "OPCGroup.h"
#include "OPCItem.h"
#include "OPCServer.h"
#include "OpcErrors.h"
#include "OpcServerRegistry.h"
#include "UaBinary.h"
#include "UaConnection.h"
#include "UaMapping.h"
#include "TestSupport.h"
#include "UaPeer.h"

namespace {

using Answer = ScriptedUaServer::Answer;
using Request = ScriptedUaServer::Request;

// A server that accepts messages of at most 8 KiB: an item ID longer than that fails alone, at
// once, and the connection stays; the items of a connection file, prepared together, are read and
// monitored in requests that each fit.
TEST(UaRequestLimits, RequestsFitTheServersMessageLimitAndOneThatCannotFailsAlone) {
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(3000);
    constexpr quint32 Limit = 8192;
    ScriptedUaServer server;
    server.setSendLimits(Limit, 0);
    OPCServer s;
    s.Connect(server.url());
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    QString text;
    const QString huge = QStringLiteral("ns=1;s=") + QString(9000, u'x');
    EXPECT_EQ(errorOf([&] { g->OPCItems().AddItem(huge, 1); }, &text), OpcErrors::E_INVALIDARG);
    EXPECT_TRUE(text.contains(QStringLiteral("dimensione"))) << text.toStdString();
    EXPECT_EQ(s.ServerState(), 1);

    QStringList ids;
    for (int i = 0; i < 250; ++i)
        ids << QStringLiteral("ns=1;s=Impianto.Reparto.Linea.Misura.%1").arg(i, 40, 10, QLatin1Char('0'));
    g->OPCItems().prepareAdd(ids);
    for (int i = 0; i < ids.size(); ++i) ASSERT_TRUE(g->OPCItems().AddItem(ids.at(i), i + 2)) << i;
    const auto handlesMonitored = [&] {
        qsizetype n = 0;
        for (const Request& r : server.requests())
            if (r.type == ua::Msg::CreateMonitoredItemsRequest) n += ScriptedUaServer::clientHandlesOf(r).size();
        return n;
    };
    ASSERT_TRUE(spinUntil([&] { return handlesMonitored() == ids.size(); }));
    int reads = 0, creates = 0;
    for (const Request& r : server.requests()) {
        if (r.type == ua::Msg::ReadRequest) ++reads;
        if (r.type == ua::Msg::CreateMonitoredItemsRequest) ++creates;
        if (r.type == ua::Msg::ReadRequest || r.type == ua::Msg::CreateMonitoredItemsRequest) {
            EXPECT_LE(r.body.size(), qsizetype(Limit));
        }
    }
    EXPECT_GT(creates, 1);
    EXPECT_GT(reads, 2);
    EXPECT_LT(reads, 40);  // in batches, not one read per item
    EXPECT_EQ(s.ServerState(), 1);
    EXPECT_TRUE(s.isConnected());
    resetOpcServerRegistry();
}

// Browse and BrowseNext results of the test's own: one folder, and a continuation point or none.
QByteArray browseBody(bool more, const QStringList& folders) {
    ua::UaWriter w;
    w.arrayLength(1);
    w.u32(0);
    w.byteString(more ? QByteArray("ancora") : QByteArray(), !more);
    w.arrayLength(folders.size());
    int n = 0;
    for (const QString& name : folders) {
        w.nodeId(ua::NodeId::num(35));  // Organizes
        w.boolean(true);
        w.nodeId(ua::NodeId::num(5000 + ++n, 1));
        w.qualifiedName(ua::QualifiedName{1, name});
        w.localizedText(ua::LocalizedText{QString(), name});
        w.u32(1);  // object
        w.nodeId(ua::NodeId::num(61));
    }
    w.arrayLength(-1);
    return w.buffer();
}

// A server that answers every BrowseNext with another continuation point and nothing in it (a
// little late each time): the browse ends by its deadline with what it was given, frees the
// server's continuation point and says so once in the error list; the connection stays.
TEST(UaRequestLimits, ABrowseThatNeverEndsStopsAtItsDeadlineWithWhatItHas) {
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(1000);
    constexpr int GivesUpAfter = 200;
    std::atomic<int> rounds{0};
    std::atomic<bool> released{false};
    ScriptedUaServer server([&](ScriptedUaServer&, const Request& r) {
        if (r.type == ua::Msg::BrowseRequest)
            return Answer::own(ua::Msg::BrowseResponse, browseBody(true, {QStringLiteral("Cartella")}));
        if (r.type != ua::Msg::BrowseNextRequest) return Answer::plain();
        if (!r.body.isEmpty() && r.body.at(0) != 0) {
            released = true;
            return Answer::own(ua::Msg::BrowseNextResponse, browseBody(false, {}));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Answer::own(ua::Msg::BrowseNextResponse, browseBody(++rounds < GivesUpAfter, {}));
    });
    OPCServer s;
    s.Connect(server.url());
    QStringList failures;
    QObject::connect(&s, &OPCServer::itemFailure,
                     [&](const QString& id, qint32, const QString& t) { failures << id + u' ' + t; });
    auto b = s.CreateBrowser();
    b->MoveToRoot();
    b->ShowBranches();
    ASSERT_EQ(b->Count(), 1);
    EXPECT_EQ(b->Item(1), QStringLiteral("Cartella"));
    EXPECT_GT(rounds, 0);
    EXPECT_LT(rounds, GivesUpAfter);
    ASSERT_TRUE(spinUntil([&] { return released.load(); }));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().startsWith(QStringLiteral("i=85 "))) << failures.first().toStdString();
    EXPECT_TRUE(failures.first().contains(QStringLiteral("incompleto"))) << failures.first().toStdString();
    EXPECT_EQ(s.ServerState(), 1);
    resetOpcServerRegistry();
}

// A name server that takes its time: listing a computer's servers and connecting to a server by
// host name both end within the call timeout, while the lookup is still under way.
TEST(UaRequestLimits, AHostNameThatResolvesSlowlyEndsWithinTheCallTimeout) {
    struct Gate {
        std::mutex m;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    ua::UaConnection::setHostResolver([gate](const QString&) {
        std::unique_lock lock(gate->m);
        gate->opened.wait_for(lock, std::chrono::seconds(30), [&] { return gate->open; });
        return QStringLiteral("127.0.0.1");
    });
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(500);
    OPCServer s;
    QString text;
    EXPECT_EQ(errorOf([&] { s.GetOPCServers(QStringLiteral("lento.esempio")); }, &text),
              OpcErrors::RPC_S_SERVER_UNAVAILABLE);
    EXPECT_TRUE(text.contains(QStringLiteral("non si risolve"))) << text.toStdString();
    EXPECT_EQ(errorOf([&] { s.Connect(QStringLiteral("opc.tcp://lento.esempio:4840/")); }, &text),
              OpcErrors::RPC_S_SERVER_UNAVAILABLE);
    EXPECT_TRUE(text.contains(QStringLiteral("non si risolve"))) << text.toStdString();
    {
        std::lock_guard lock(gate->m);
        EXPECT_FALSE(gate->open);  // both ended while the name server was still thinking
        gate->open = true;
    }
    gate->opened.notify_all();
    ua::UaConnection::setHostResolver({});
    resetOpcServerRegistry();
}

}  // namespace
