// Servers that take only so many operations in one call (a small controller's takes about 100):
// every request that carries a list of nodes or monitored items is cut to the server's limits,
// whether the server publishes them or only refuses a request as too large.

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "OPCGroup.h"
#include "OPCItem.h"
#include "OPCServer.h"
#include "OpcServerRegistry.h"
#include "TestSupport.h"
#include "UaBinary.h"
#include "UaConnection.h"
#include "UaMapping.h"
#include "UaOperationLimits.h"
#include "UaPeer.h"

namespace {

using Answer = ScriptedUaServer::Answer;
using Request = ScriptedUaServer::Request;
using Items = std::vector<std::shared_ptr<OPCItem>>;

class UaFewOperationsPerCall : public ::testing::Test {
protected:
    void SetUp() override {
        resetOpcServerRegistry();
        opcServerRegistry().setCallTimeout(3000);
    }
    void TearDown() override { resetOpcServerRegistry(); }

    // Rows of the error list.
    void listFailures(OPCServer& s) {
        QObject::connect(&s, &OPCServer::itemFailure, [this](const QString& id, qint32, const QString& text) {
            failures_ << id + u' ' + text;
        });
    }
    QStringList failures_;
};

// Adds the items as a connection file does: the server is asked about all of them together, then
// each is added in the same turn of the event loop.
Items addAsAFileDoes(OPCGroup& g, const QStringList& ids, qint32 firstHandle) {
    Items items;
    g.OPCItems().prepareAdd(ids);
    for (qsizetype i = 0; i < ids.size(); ++i)
        items.push_back(g.OPCItems().AddItem(ids.at(i), firstHandle + qint32(i)));
    return items;
}

bool allHaveQuality(const Items& items, qint32 quality) {
    for (const auto& item : items)
        if (!item || item->Quality() != quality) return false;
    return true;
}

// Every item good, item i with value(i).
bool allMeasure(const Items& items, const std::function<double(qsizetype i)>& value) {
    for (qsizetype i = 0; i < qsizetype(items.size()); ++i)
        if (items[i]->Quality() != 192 || items[i]->Value() != OpcVariant::r8(value(i))) return false;
    return true;
}

qsizetype countGood(const Items& items) {
    qsizetype n = 0;
    for (const auto& item : items) n += item && item->Quality() == 192;
    return n;
}

// What one request may carry, from what the server publishes and what it was seen to refuse: 0, a
// bad or missing value and a value that is no number are no limit; a refusal halves the size that
// was tried, never below one operation and never above a limit already known.
TEST(UaOperationLimits, ARequestCarriesTheLeastOfTheServersLimitWhatItRefusedAndTheClientsCap) {
    const auto value = [](ua::BuiltIn type, std::variant<qint64, quint64, QString> v, quint32 status = 0) {
        ua::DataValue d;
        d.hasValue = true;
        d.status = status;
        d.value.type = type;
        std::visit([&](auto x) { d.value.values << x; }, v);
        return d;
    };
    UaOperationLimits unlimited;
    const qsizetype ownRead = unlimited.most(UaOperation::Read);
    const qsizetype ownItems = unlimited.most(UaOperation::MonitoredItems);
    EXPECT_GT(ownItems, 100);

    UaOperationLimits limits;
    limits.take({value(ua::BuiltIn::UInt32, quint64(100)),                              // Read
                 value(ua::BuiltIn::UInt32, quint64(0)),                                // Browse
                 value(ua::BuiltIn::UInt32, quint64(7), ua::Status::BadNodeIdUnknown),  // Write
                 value(ua::BuiltIn::String, QStringLiteral("molti"))});                 // Call
    // (MonitoredItems missing)
    EXPECT_EQ(limits.most(UaOperation::Read), 100);
    EXPECT_EQ(limits.most(UaOperation::Browse), unlimited.most(UaOperation::Browse));
    EXPECT_EQ(limits.most(UaOperation::Write), unlimited.most(UaOperation::Write));
    EXPECT_EQ(limits.most(UaOperation::MethodCall), unlimited.most(UaOperation::MethodCall));
    EXPECT_EQ(limits.most(UaOperation::MonitoredItems), ownItems);

    struct Case {
        UaOperation op;
        qsizetype tried;
        qsizetype most;
    };
    const Case refusals[] = {
        {UaOperation::MonitoredItems, 300, 150}, {UaOperation::MonitoredItems, 150, 75},
        {UaOperation::MonitoredItems, 300, 75},  // a late refusal of a larger request
        {UaOperation::MonitoredItems, 1, 1},     {UaOperation::Read, 1000, 100},
    };
    for (const Case& c : refusals) {
        limits.tooMany(c.op, c.tried);
        EXPECT_EQ(limits.most(c.op), c.most) << c.tried;
    }
    limits.take({});  // a new session: nothing learnt holds
    EXPECT_EQ(limits.most(UaOperation::Read), ownRead);
    EXPECT_EQ(limits.most(UaOperation::MonitoredItems), ownItems);
}

// --- Against the node-opcua peer, set up as a small controller's server ---

// The peer takes at most 100 operations per call (nodes per Read and Browse, monitored items per
// call) and publishes those limits; it has 300 Double variables that never change. Each of 300
// items is measured, with no row in the error list: added as a connection file adds them, added a
// few at a time, after a network cut (the items' values are read again) and after the server
// restarted (every group is made anew on it).
TEST_F(UaFewOperationsPerCall, AServerThatTakesAHundredOperationsPerCallMeasuresEveryItem) {
    REQUIRE_PEER();
    constexpr int Count = 300;
    const QStringList options{QStringLiteral("--operation-limit"), QStringLiteral("100"),
                              QStringLiteral("--still"), QString::number(Count)};
    UaPeer peer;
    ASSERT_TRUE(peer.start(0, options));
    TcpRelay relay(peer.port());
    QStringList ids;
    for (int i = 1; i <= Count; ++i)
        ids << QStringLiteral("ns=1;s=Fissi.V%1").arg(i, 5, 10, QLatin1Char('0'));
    // Fissi.V00001 holds 0.5, V00002 1.0, ...
    const auto measured = [](const Items& items) {
        return allMeasure(items, [](qsizetype i) { return (i + 1) / 2.0; });
    };

    OPCServer s;
    listFailures(s);
    s.Connect(relay.url());
    auto fileGroup = s.OPCGroups().Add(QStringLiteral("File"));
    const Items fromFile = addAsAFileDoes(*fileGroup, ids, 1);
    auto fewGroup = s.OPCGroups().Add(QStringLiteral("PocoAllaVolta"));
    Items fewAtATime;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        fewAtATime.push_back(fewGroup->OPCItems().AddItem(ids.at(i), 1000 + qint32(i)));
        ASSERT_TRUE(fewAtATime.back()) << i;
        if (i % 50 == 49) spinUntil([] { return false; }, 100);  // the event loop turns between
    }
    for (const auto& item : fromFile) ASSERT_TRUE(item);
    EXPECT_TRUE(spinUntil([&] { return measured(fromFile) && measured(fewAtATime); }, 20000))
        << countGood(fromFile) << " and " << countGood(fewAtATime) << " of " << Count << " good";

    {
        SCOPED_TRACE("a network cut");
        relay.setBlocked(true);
        relay.cut();
        ASSERT_TRUE(spinUntil([&] { return allHaveQuality(fromFile, 8) && allHaveQuality(fewAtATime, 8); }));
        spinUntil([] { return false; }, 2000);
        relay.setBlocked(false);
        EXPECT_TRUE(spinUntil([&] { return measured(fromFile) && measured(fewAtATime); }, 30000))
            << countGood(fromFile) << " and " << countGood(fewAtATime) << " of " << Count << " good";
    }
    {
        SCOPED_TRACE("a server restart");
        peer.kill();
        ASSERT_TRUE(
            spinUntil([&] { return allHaveQuality(fromFile, 8) && allHaveQuality(fewAtATime, 8); }, 15000));
        ASSERT_TRUE(peer.start(peer.port(), options));
        EXPECT_TRUE(spinUntil([&] { return measured(fromFile) && measured(fewAtATime); }, 60000))
            << countGood(fromFile) << " and " << countGood(fewAtATime) << " of " << Count << " good";
    }
    EXPECT_TRUE(failures_.isEmpty()) << failures_.size()
                                     << " rows, first: " << failures_.value(0).toStdString();
}

// --- With the scripted server ---

// Operations in a request that carries a list of them; 0 for any other request.
qsizetype operationsIn(const Request& r) {
    ua::UaReader in(r.body);
    switch (r.type) {
        case ua::Msg::ReadRequest:
            in.f64();
            in.u32();
            return in.arrayLength(1);
        case ua::Msg::CreateMonitoredItemsRequest:
        case ua::Msg::ModifyMonitoredItemsRequest:
            in.u32();
            in.u32();
            return in.arrayLength(1);
        case ua::Msg::DeleteMonitoredItemsRequest:
            in.u32();
            return in.arrayLength(1);
        default:
            return 0;
    }
}

quint32 responseTypeOf(quint32 requestType) { return requestType + 3; }

// A server that publishes no limit (it does not know the OperationLimits variables) but answers
// BadTooManyOperations to any request of more than 100 operations: it is asked in halves, the size
// that worked is kept for the rest of the session, and no item is refused for a status of the
// whole request. Every item is measured: added as a connection file adds them, after a network
// cut on the same session (no request refused any more), and after the server restarted.
TEST_F(UaFewOperationsPerCall, AServerThatPublishesNoLimitIsAskedInHalvesAndTheSizeThatWorkedIsKept) {
    constexpr int Count = 300;
    constexpr qsizetype Most = 100;
    std::mutex m;
    std::map<int, int> refusedOn;  // requests refused as too many, by connection
    std::atomic<int> biggest{0};   // the most operations of a request the server took
    std::atomic<bool> restarted{false};
    ScriptedUaServer server([&](ScriptedUaServer& self, const Request& r) {
        // A restarted server no longer knows the session.
        if (restarted && r.type == ua::Msg::ActivateSessionRequest && r.token == ScriptedUaServer::tokenOf(1))
            return Answer::own(ua::Msg::ActivateSessionResponse, {}, ua::Status::BadSessionIdInvalid);
        const qsizetype n = operationsIn(r);
        if (n > Most) {
            std::lock_guard lock(m);
            ++refusedOn[r.connection];
            return Answer::own(responseTypeOf(r.type), {}, ua::Status::BadTooManyOperations);
        }
        if (n > biggest) biggest = int(n);
        if (r.type == ua::Msg::CreateMonitoredItemsRequest) {
            ua::UaReader in(r.body);
            const quint32 subscription = in.u32();
            QVector<QPair<quint32, QByteArray>> changes;
            const double value = r.connection == 1 ? 2.5 : 3.5;
            for (quint32 h : ScriptedUaServer::clientHandlesOf(r))
                changes.append({h, ScriptedUaServer::doubleValue(value)});
            static std::atomic<quint32> sequence{0};
            self.publish(ScriptedUaServer::publishBody(subscription, ++sequence, changes));
        }
        return Answer::plain();
    });
    const auto refused = [&](int connection) {
        std::lock_guard lock(m);
        return refusedOn[connection];
    };
    QStringList ids;
    for (int i = 1; i <= Count; ++i) ids << QStringLiteral("ns=1;s=Misura.%1").arg(i);
    const auto measured = [](const Items& items, double value) {
        return allMeasure(items, [value](qsizetype) { return value; });
    };

    OPCServer s;
    listFailures(s);
    s.Connect(server.url());
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    const Items items = addAsAFileDoes(*g, ids, 1);
    for (const auto& item : items) ASSERT_TRUE(item);
    EXPECT_TRUE(spinUntil([&] { return measured(items, 2.5); }, 15000)) << countGood(items) << " good";
    EXPECT_GT(refused(1), 0);
    EXPECT_LE(refused(1), 8);

    // The session taken over: the items are read (the plain server reads 1.5), in requests the size
    // learnt, none refused.
    server.dropConnection();
    ASSERT_TRUE(spinUntil([&] { return allHaveQuality(items, 8); }));
    EXPECT_TRUE(spinUntil([&] { return measured(items, 1.5); }, 15000)) << countGood(items) << " good";
    EXPECT_EQ(refused(2), 0);

    // A restarted server: the group is made anew on a new session, which learns the size again.
    restarted = true;
    server.restart();
    EXPECT_TRUE(spinUntil([&] { return measured(items, 3.5); }, 15000)) << countGood(items) << " good";
    EXPECT_GE(biggest, int(Most / 2));  // not cut to single operations
    EXPECT_TRUE(failures_.isEmpty()) << failures_.size()
                                     << " rows, first: " << failures_.value(0).toStdString();
}

}  // namespace
