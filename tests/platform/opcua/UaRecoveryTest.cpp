// The OPC UA client left alone on a plant: connections that break at awkward moments, what the
// groups ask for while a server cannot hear it, sessions across many outages, and a server that
// comes back with another address space.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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
#include "UaBackend.h"
#include "UaPeer.h"

namespace {

using Answer = ScriptedUaServer::Answer;
using Request = ScriptedUaServer::Request;

// The requests of one type that came on one connection.
QVector<Request> on(const ScriptedUaServer& server, int connection, quint32 type) {
    QVector<Request> found;
    for (const Request& r : server.requests())
        if (r.connection == connection && r.type == type) found << r;
    return found;
}

// The requests of one type that came on the connections after the first.
QVector<Request> afterTheFirst(const ScriptedUaServer& server, quint32 type) {
    QVector<Request> found;
    for (const Request& r : server.requests())
        if (r.connection > 1 && r.type == type) found << r;
    return found;
}

// The recovery tests each make their own server; the registry of connections starts afresh.
class UaRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        resetOpcServerRegistry();
        opcServerRegistry().setCallTimeout(1500);
    }
    void TearDown() override { resetOpcServerRegistry(); }
};

// Connects to the server and adds group "G" (its first subscription) with the item ns=1;s=A under
// client handle 1.
std::shared_ptr<OPCItem> connectWithOneItem(OPCServer& s, const QString& url) {
    s.Connect(url);
    return s.OPCGroups().Add(QStringLiteral("G"))->OPCItems().AddItem(QStringLiteral("ns=1;s=A"), 1);
}

// The item is good with this value.
bool measured(const std::shared_ptr<OPCItem>& item, double value) {
    return item->Quality() == 192 && item->Value() == OpcVariant::r8(value);
}

// A Publish with one value for each client handle of a CreateMonitoredItems request.
void publishFor(ScriptedUaServer& server, const Request& create, double value) {
    ua::UaReader in(create.body);
    const quint32 subscription = in.u32();
    static std::atomic<quint32> sequence{0};
    QVector<QPair<quint32, QByteArray>> changes;
    for (quint32 h : ScriptedUaServer::clientHandlesOf(create)) changes.append({h, ScriptedUaServer::doubleValue(value)});
    server.publish(ScriptedUaServer::publishBody(subscription, ++sequence, changes));
}

void publishValue(ScriptedUaServer& server, quint32 subscription, quint32 handle, double value) {
    static std::atomic<quint32> sequence{100};
    server.publish(
        ScriptedUaServer::publishBody(subscription, ++sequence, {{handle, ScriptedUaServer::doubleValue(value)}}));
}

double intervalOf(const Request& modifySubscription) {
    ua::UaReader in(modifySubscription.body);
    in.u32();
    return in.f64();
}

// A server not up yet when the connection file is loaded: Connect takes it as a lost connection,
// its group and item are kept not connected, and once the server answers they are made on it and
// the item learns its type and rights, which nobody could tell it at load.
TEST_F(UaRecovery, AServerDownAtLoadIsConnectedOnceItAnswersAndItsItemsLearnWhatTheyAre) {
    const quint16 port = freePort();
    const QString url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port);
    OPCServer s;
    opcServerRegistry().prepare(url, QString());
    s.Connect(url);
    opcServerRegistry().dropPrepared();
    EXPECT_TRUE(s.isConnected());
    EXPECT_EQ(s.ServerState(), 6);
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    auto item = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Valore"), 1);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Quality(), 8);
    EXPECT_EQ(item->CanonicalDataType(), VarType::VT_EMPTY);
    ScriptedUaServer server(
        [](ScriptedUaServer& self, const Request& r) {
            if (r.type == ua::Msg::CreateMonitoredItemsRequest) publishFor(self, r, 2.5);
            return Answer::plain();
        },
        port);
    ASSERT_TRUE(spinUntil([&] { return item->Quality() == 192 && s.ServerState() == 1; }, 15000));
    EXPECT_EQ(item->Value(), OpcVariant::r8(2.5));
    EXPECT_TRUE(spinUntil([&] { return item->CanonicalDataType() == VarType::VT_R8; }));
    EXPECT_EQ(item->AccessRights(), 1);
}

// A connection that the server ends right after answering the status read of its opening: it is
// no connection, and the backend connects again until one holds, both when the configuration is
// loaded and when it reconnects after an outage.
TEST_F(UaRecovery, AConnectionThatBreaksBeforeItIsTakenIsMadeAgain) {
    for (const bool atLoad : {true, false}) {
        SCOPED_TRACE(atLoad ? "at load" : "at a reconnect");
        resetOpcServerRegistry();
        opcServerRegistry().setCallTimeout(1500);
        const int breaking = atLoad ? 1 : 2;
        std::mutex m;
        std::set<int> statusRead;  // connections whose first read was answered
        ScriptedUaServer server([&](ScriptedUaServer& self, const Request& r) {
            if (r.type == ua::Msg::CreateMonitoredItemsRequest) publishFor(self, r, 2.5);
            if (r.type != ua::Msg::ReadRequest) return Answer::plain();
            std::lock_guard lock(m);
            const bool first = statusRead.insert(r.connection).second;
            return first && r.connection == breaking ? Answer::plainThenHangup() : Answer::plain();
        });
        OPCServer s;
        if (atLoad) opcServerRegistry().prepare(server.url(), QString());  // as a connection file does
        s.Connect(server.url());
        opcServerRegistry().dropPrepared();
        auto g = s.OPCGroups().Add(QStringLiteral("G"));
        auto item = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Valore"), 1);
        ASSERT_TRUE(item);
        // The value published when its monitored item is made.
        ASSERT_TRUE(spinUntil([&] { return item->Value() == OpcVariant::r8(2.5) && s.ServerState() == 1; }, 15000));
        if (!atLoad) {
            server.dropConnection();
            ASSERT_TRUE(spinUntil([&] { return item->Quality() == 8; }));
            // The connection that breaks may be taken for a moment before its loss is seen.
            ASSERT_TRUE(spinUntil(
                [&] { return s.ServerState() == 1 && server.count(ScriptedUaServer::OpenChannel) >= 3; }, 15000));
            publishValue(server, 1, static_cast<quint32>(item->ServerHandle()), 3.5);
            ASSERT_TRUE(spinUntil([&] { return measured(item, 3.5); }));
        }
        EXPECT_TRUE(s.isConnected());
    }
}

// What the groups asked for while the server could not hear it reaches it when it is back on the
// same session: a group's new rate, a removed item, a deleted group; and the item whose
// CreateMonitoredItems was under way when the server hung up is neither forgotten nor made twice.
// A server that can list a subscription's monitored items is asked; one that cannot, or lists more
// than a value may hold, gets the subscription made again from nothing.
TEST_F(UaRecovery, WhatTheGroupsAskedForDuringAnOutageReachesTheServer) {
    enum Listing { Lists, CannotList, ListsTooMany };
    for (const Listing listing : {Lists, CannotList, ListsTooMany}) {
        SCOPED_TRACE(listing == Lists        ? "the server lists its monitored items"
                     : listing == CannotList ? "the server cannot list them"
                                             : "the server lists more than a value may hold");
        const bool lists = listing == Lists;
        resetOpcServerRegistry();
        opcServerRegistry().setCallTimeout(1500);
        std::atomic<bool> down{false};
        ScriptedUaServer server([&](ScriptedUaServer& self, const Request& r) {
            if (r.type == ScriptedUaServer::Hello && down) return Answer::hangup();
            if (r.type == ua::Msg::CreateMonitoredItemsRequest) {
                if (ScriptedUaServer::clientHandlesOf(r).contains(3u) && r.connection == 1) {
                    down = true;  // made, but the answer is lost with the connection
                    return Answer::hangup();
                }
                publishFor(self, r, 2.5);
            }
            if (r.type == ua::Msg::CallRequest && listing == Lists) {
                const quint32 base = ScriptedUaServer::MonitoredIdBase;
                return Answer::own(ua::Msg::CallResponse,
                                   ScriptedUaServer::monitoredItemsBody({base + 1, base + 3}, {1, 3}));
            }
            if (r.type == ua::Msg::CallRequest && listing == ListsTooMany) {
                QVector<quint32> handles(ua::MaxValueElements + 1, 7);
                return Answer::own(ua::Msg::CallResponse, ScriptedUaServer::monitoredItemsBody(handles, handles));
            }
            return Answer::plain();
        });
        OPCServer s;
        s.Connect(server.url());
        s.OPCGroups().setDefaultGroupUpdateRate(100);
        auto g1 = s.OPCGroups().Add(QStringLiteral("G1"));  // subscription 1
        auto g2 = s.OPCGroups().Add(QStringLiteral("G2"));  // subscription 2
        auto a = g1->OPCItems().AddItem(QStringLiteral("ns=1;s=A"), 1);
        auto b = g2->OPCItems().AddItem(QStringLiteral("ns=1;s=B"), 2);
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(spinUntil([&] { return a->Quality() == 192 && b->Quality() == 192; }));
        auto c = g1->OPCItems().AddItem(QStringLiteral("ns=1;s=C"), 3);
        ASSERT_TRUE(c);
        ASSERT_TRUE(spinUntil([&] { return a->Quality() == 8; }));

        // Meanwhile: a new rate, an item removed, a group deleted.
        g1->setUpdateRate(3000);
        OneBasedArray<qint32> handles(1), errors;
        handles[1] = a->ServerHandle();
        g1->OPCItems().Remove(1, handles, errors);
        s.OPCGroups().Remove(QStringLiteral("G2"));
        down = false;

        ASSERT_TRUE(spinUntil([&] { return s.ServerState() == 1; }, 15000));
        EXPECT_EQ(server.count(ua::Msg::CreateSessionRequest), 1);  // the same session
        ASSERT_TRUE(spinUntil([&] {
            for (const Request& r : on(server, 2, ua::Msg::DeleteSubscriptionsRequest))
                if (ScriptedUaServer::subscriptionIdsOf(r).contains(2u)) return true;
            return false;
        }));
        quint32 subscription = 1;
        if (lists) {
            ASSERT_TRUE(spinUntil([&] { return !on(server, 2, ua::Msg::ModifyMonitoredItemsRequest).isEmpty(); }));
            const auto modify = on(server, 2, ua::Msg::ModifySubscriptionRequest);
            ASSERT_EQ(modify.size(), 1);
            EXPECT_EQ(intervalOf(modify.first()), 3000.0);
            const auto deletes = on(server, 2, ua::Msg::DeleteMonitoredItemsRequest);
            ASSERT_EQ(deletes.size(), 1);
            ua::UaReader in(deletes.first().body);
            EXPECT_EQ(in.u32(), 1u);
            EXPECT_EQ(in.arrayLength(4), 1);
            EXPECT_EQ(in.u32(), ScriptedUaServer::MonitoredIdBase + 1);  // A, removed meanwhile
            EXPECT_TRUE(on(server, 2, ua::Msg::CreateMonitoredItemsRequest).isEmpty());  // C is there
        } else {
            ASSERT_TRUE(spinUntil([&] { return !on(server, 2, ua::Msg::CreateMonitoredItemsRequest).isEmpty(); }));
            const auto creates = on(server, 2, ua::Msg::CreateMonitoredItemsRequest);
            ASSERT_EQ(creates.size(), 1);
            EXPECT_EQ(ScriptedUaServer::clientHandlesOf(creates.first()), QVector<quint32>{3});
            const auto made = on(server, 2, ua::Msg::CreateSubscriptionRequest);
            ASSERT_EQ(made.size(), 1);
            ua::UaReader in(made.first().body);
            EXPECT_EQ(in.f64(), 3000.0);
            bool oldDeleted = false;
            for (const Request& r : on(server, 2, ua::Msg::DeleteSubscriptionsRequest))
                oldDeleted |= ScriptedUaServer::subscriptionIdsOf(r).contains(1u);
            EXPECT_TRUE(oldDeleted);
            subscription = 3;
        }
        publishValue(server, subscription, static_cast<quint32>(c->ServerHandle()), 4.5);
        ASSERT_TRUE(spinUntil([&] { return measured(c, 4.5); }));
        EXPECT_EQ(g1->UpdateRate(), 3000);
    }
}

// A server restarted meanwhile (the session and its subscriptions are gone): the group's
// subscription is being made again on the new session when the group is deleted; what the server
// makes for it is deleted as soon as its answer comes.
TEST_F(UaRecovery, AGroupDeletedWhileItsSubscriptionIsMadeAgainLeavesNothingOnTheServer) {
    opcServerRegistry().setCallTimeout(3000);
    std::atomic<bool> release{false};
    ScriptedUaServer server([&](ScriptedUaServer& self, const Request& r) {
        if (r.connection < 2) return Answer::plain();
        switch (r.type) {
            case ua::Msg::ActivateSessionRequest:
                // The session taken over is unknown; the one made anew is taken.
                return self.count(ua::Msg::CreateSessionRequest) < 2
                           ? Answer::own(ua::Msg::ActivateSessionResponse, {}, ua::Status::BadSessionIdInvalid)
                           : Answer::plain();
            case ua::Msg::TransferSubscriptionsRequest:
                return Answer::own(ua::Msg::TransferSubscriptionsResponse,
                                   ScriptedUaServer::transferBody({ua::Status::BadSubscriptionIdInvalid}));
            case ua::Msg::CreateSubscriptionRequest:
                for (int i = 0; i < 250 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return Answer::plain();
            default:
                return Answer::plain();
        }
    });
    OPCServer s;
    s.Connect(server.url());
    auto g = s.OPCGroups().Add(QStringLiteral("G"));  // subscription 1
    ASSERT_TRUE(g->OPCItems().AddItem(QStringLiteral("ns=1;s=A"), 1));
    ASSERT_TRUE(spinUntil([&] { return server.count(ua::Msg::CreateMonitoredItemsRequest) == 1; }));
    server.dropConnection();
    ASSERT_TRUE(spinUntil([&] { return !on(server, 2, ua::Msg::CreateSubscriptionRequest).isEmpty(); }, 15000));
    EXPECT_EQ(server.count(ua::Msg::CreateSessionRequest), 2);
    g.reset();
    s.OPCGroups().Remove(QStringLiteral("G"));
    release = true;
    EXPECT_TRUE(spinUntil([&] {
        for (const Request& r : on(server, 2, ua::Msg::DeleteSubscriptionsRequest))
            if (ScriptedUaServer::subscriptionIdsOf(r).contains(2u)) return true;
        return false;
    }));
    EXPECT_TRUE(on(server, 2, ua::Msg::CreateMonitoredItemsRequest).isEmpty());
}

// --- Subscriptions that the server lost, or that a reconnect could not bring over ---

// After a take-over the subscription goes on, but a server notifies only changes: an item whose
// value has not changed since before the outage is read, and measures again without waiting for a
// change that may never come.
TEST_F(UaRecovery, AnItemThatDoesNotChangeIsReadWhenTheSessionIsTakenOver) {
    ScriptedUaServer server([](ScriptedUaServer& self, const Request& r) {
        if (r.type == ua::Msg::CreateMonitoredItemsRequest) publishFor(self, r, 2.5);
        return Answer::plain();
    });
    OPCServer s;
    auto item = connectWithOneItem(s, server.url());
    ASSERT_TRUE(item);
    ASSERT_TRUE(spinUntil([&] { return measured(item, 2.5); }));
    server.dropConnection();
    ASSERT_TRUE(spinUntil([&] { return item->Quality() == 8; }));
    // The plain server reads every item of namespace 1 as 1.5.
    ASSERT_TRUE(spinUntil([&] { return measured(item, 1.5); }, 15000));
    EXPECT_EQ(server.count(ua::Msg::CreateSessionRequest), 1);
    EXPECT_EQ(server.count(ua::Msg::CreateSubscriptionRequest), 1);
    EXPECT_EQ(server.count(ua::Msg::CreateMonitoredItemsRequest), 1);
}

// A subscription the server no longer holds is made again, with its items, on the same session:
// found when the session is taken over (the server deleted the subscription while the network was
// down, and says it does not know it), or told by the server while connected (the subscription
// timed out, or a Publish finds no subscription). The item measures again; no connection is
// dropped for it.
TEST_F(UaRecovery, ASubscriptionTheServerNoLongerHoldsIsMadeAgain) {
    enum Way { AtTakeOver, StatusChange, PublishFindsNone };
    for (const Way way : {AtTakeOver, StatusChange, PublishFindsNone}) {
        SCOPED_TRACE(way == AtTakeOver     ? "found when the session is taken over"
                     : way == StatusChange ? "told by a status change"
                                           : "told by a Publish that finds none");
        resetOpcServerRegistry();
        opcServerRegistry().setCallTimeout(1500);
        std::atomic<int> made{0};
        std::atomic<bool> gone{false};
        ScriptedUaServer server([&](ScriptedUaServer& self, const Request& r) {
            if (r.type == ua::Msg::CreateMonitoredItemsRequest) publishFor(self, r, ++made == 1 ? 2.5 : 3.5);
            if (r.type == ua::Msg::ModifySubscriptionRequest && ua::UaReader(r.body).u32() == 1)
                return Answer::own(ua::Msg::ModifySubscriptionResponse, {}, ua::Status::BadSubscriptionIdInvalid);
            if (r.type == ua::Msg::PublishRequest && gone.exchange(false))
                return Answer::own(ua::Msg::PublishResponse, {}, ua::Status::BadNoSubscription);
            return Answer::plain();
        });
        OPCServer s;
        auto item = connectWithOneItem(s, server.url());  // subscription 1
        ASSERT_TRUE(item);
        ASSERT_TRUE(spinUntil([&] { return measured(item, 2.5); }));
        switch (way) {
            case AtTakeOver:
                server.dropConnection();
                ASSERT_TRUE(spinUntil([&] { return item->Quality() == 8; }));
                break;
            case StatusChange:
                server.publish(ScriptedUaServer::statusChangeBody(1, 50, ua::Status::BadTimeout));
                break;
            case PublishFindsNone:
                gone = true;  // the Publish that follows this notification
                publishValue(server, 1, static_cast<quint32>(item->ServerHandle()), 2.75);
                break;
        }
        ASSERT_TRUE(spinUntil([&] { return measured(item, 3.5); }, 15000));
        const int connection = way == AtTakeOver ? 2 : 1;
        EXPECT_EQ(server.count(ScriptedUaServer::OpenChannel), connection);
        EXPECT_EQ(server.count(ua::Msg::CreateSessionRequest), 1);
        EXPECT_EQ(server.count(ua::Msg::CreateSubscriptionRequest), 2);
        const auto creates = on(server, connection, ua::Msg::CreateMonitoredItemsRequest);
        ASSERT_FALSE(creates.isEmpty());
        EXPECT_EQ(ua::UaReader(creates.last().body).u32(), 2u);  // on the subscription made again
        EXPECT_EQ(made, 2);
    }
}

// A subscription should outlive an ordinary outage: it asks to be kept, without Publish requests,
// about as long as the server keeps the session.
TEST_F(UaRecovery, ASubscriptionAsksToOutliveTheSession) {
    ScriptedUaServer server;
    OPCServer s;
    s.Connect(server.url());
    for (const qint32 rate : {100, 1000, 60000}) {
        SCOPED_TRACE(rate);
        s.OPCGroups().setDefaultGroupUpdateRate(rate);
        auto g = s.OPCGroups().Add(QStringLiteral("G%1").arg(rate));
        const auto creates = on(server, 1, ua::Msg::CreateSubscriptionRequest);
        ASSERT_FALSE(creates.isEmpty());
        ua::UaReader in(creates.last().body);
        const double interval = in.f64();
        const quint32 lifetime = in.u32();
        const quint32 keepAlive = in.u32();
        EXPECT_GE(interval * lifetime, 600000.0);  // the session timeout the server granted
        EXPECT_GE(lifetime, 3 * keepAlive);
    }
}

// The server no longer knows the old session, so a new one is made; the connection is lost again
// before the server answers the TransferSubscriptions. The next connection takes the new session
// over, and the transfer still owed is asked again. The server has moved the subscription already
// (it answers that there is nothing to do): it is asked whether it holds it, and the item, whose
// value has not changed, is read.
TEST_F(UaRecovery, ATransferLostWithTheConnectionIsAskedAgainOnTheNextOne) {
    ScriptedUaServer server([](ScriptedUaServer& self, const Request& r) {
        if (r.type == ua::Msg::CreateMonitoredItemsRequest && r.connection == 1) publishFor(self, r, 2.5);
        if (r.connection < 2) return Answer::plain();
        if (r.type == ua::Msg::ActivateSessionRequest && r.token == ScriptedUaServer::tokenOf(1))
            return Answer::own(ua::Msg::ActivateSessionResponse, {}, ua::Status::BadSessionIdInvalid);
        if (r.type == ua::Msg::TransferSubscriptionsRequest)
            return r.connection == 2 ? Answer::hangup()
                                     : Answer::own(ua::Msg::TransferSubscriptionsResponse,
                                                   ScriptedUaServer::transferBody({ua::Status::BadNothingToDo}));
        return Answer::plain();
    });
    OPCServer s;
    auto item = connectWithOneItem(s, server.url());  // subscription 1
    ASSERT_TRUE(item);
    ASSERT_TRUE(spinUntil([&] { return measured(item, 2.5); }));
    server.dropConnection();
    ASSERT_TRUE(spinUntil([&] { return item->Quality() == 8; }));
    // The plain server reads every item of namespace 1 as 1.5.
    ASSERT_TRUE(spinUntil([&] { return measured(item, 1.5); }, 15000));
    EXPECT_EQ(server.count(ua::Msg::CreateSessionRequest), 2);
    const auto transfers = on(server, 3, ua::Msg::TransferSubscriptionsRequest);
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_EQ(ScriptedUaServer::subscriptionIdsOf(transfers.first()), QVector<quint32>{1});
    EXPECT_EQ(server.count(ua::Msg::CreateSubscriptionRequest), 1);
}

// A server that restarted numbers its subscriptions from 1 again. The groups it had, and one added
// while it was down, are each made again once with their own items, and no subscription of the
// restarted server is deleted for an old one of the same number; whether the server's start time
// tells of the restart or not.
TEST_F(UaRecovery, ARestartedServerThatNumbersItsSubscriptionsAgainGetsEachGroupOnce) {
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "the start time tells" : "the start time does not tell");
        resetOpcServerRegistry();
        opcServerRegistry().setCallTimeout(1500);
        std::atomic<bool> down{false};
        ScriptedUaServer server([&](ScriptedUaServer& self, const Request& r) {
            if (r.type == ScriptedUaServer::Hello && down) return Answer::hangup();
            if (r.type == ua::Msg::CreateMonitoredItemsRequest) publishFor(self, r, r.connection == 1 ? 2.5 : 3.5);
            if (r.connection < 2) return Answer::plain();
            if (r.type == ua::Msg::ActivateSessionRequest && r.token == ScriptedUaServer::tokenOf(1))
                return Answer::own(ua::Msg::ActivateSessionResponse, {}, ua::Status::BadSessionIdInvalid);
            if (r.type == ua::Msg::TransferSubscriptionsRequest) {
                const qsizetype n = ScriptedUaServer::subscriptionIdsOf(r).size();
                return Answer::own(ua::Msg::TransferSubscriptionsResponse,
                                   ScriptedUaServer::transferBody(QVector<quint32>(n, ua::Status::BadSubscriptionIdInvalid)));
            }
            return Answer::plain();
        });
        OPCServer s;
        s.Connect(server.url());
        auto g1 = s.OPCGroups().Add(QStringLiteral("G1"));  // subscription 1
        auto a = g1->OPCItems().AddItem(QStringLiteral("ns=1;s=A"), 1);
        auto g2 = s.OPCGroups().Add(QStringLiteral("G2"));  // subscription 2
        auto b = g2->OPCItems().AddItem(QStringLiteral("ns=1;s=B"), 2);
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(spinUntil([&] { return a->Quality() == 192 && b->Quality() == 192; }));
        down = true;
        server.restart(told);
        ASSERT_TRUE(spinUntil([&] { return a->Quality() == 8; }));
        auto g3 = s.OPCGroups().Add(QStringLiteral("G3"));
        auto c = g3->OPCItems().AddItem(QStringLiteral("ns=1;s=C"), 3);
        ASSERT_TRUE(c);
        down = false;
        const auto measured = [](const std::shared_ptr<OPCItem>& i) {
            return i->Quality() == 192 && i->Value() == OpcVariant::r8(3.5);
        };
        ASSERT_TRUE(spinUntil([&] { return measured(a) && measured(b) && measured(c); }, 15000));
        spinUntil([] { return false; }, 300);  // nothing more comes
        // Each item monitored once, each group in a subscription of its own.
        std::map<quint32, quint32> subscriptionOf;  // client handle -> subscription
        for (const Request& r : afterTheFirst(server, ua::Msg::CreateMonitoredItemsRequest))
            for (quint32 h : ScriptedUaServer::clientHandlesOf(r)) {
                EXPECT_FALSE(subscriptionOf.count(h)) << "handle " << h << " monitored twice";
                subscriptionOf[h] = ua::UaReader(r.body).u32();
            }
        ASSERT_EQ(subscriptionOf.size(), 3u);
        EXPECT_EQ((std::set<quint32>{subscriptionOf[1], subscriptionOf[2], subscriptionOf[3]}.size()), 3u);
        EXPECT_EQ(afterTheFirst(server, ua::Msg::CreateSubscriptionRequest).size(), 3);
        EXPECT_TRUE(afterTheFirst(server, ua::Msg::DeleteSubscriptionsRequest).isEmpty());
    }
}

// A server that no longer knows the old session and hangs up on its ActivateSession (instead of
// answering that it does not know it): after two such tries a new session is made, and the item
// measures again.
TEST_F(UaRecovery, ATakeOverTheServerHangsUpOnIsGivenUpForANewSession) {
    ScriptedUaServer server([](ScriptedUaServer& self, const Request& r) {
        if (r.type == ua::Msg::CreateMonitoredItemsRequest) publishFor(self, r, r.connection == 1 ? 2.5 : 3.5);
        if (r.connection > 1 && r.type == ua::Msg::ActivateSessionRequest && r.token == ScriptedUaServer::tokenOf(1))
            return Answer::hangup();
        return Answer::plain();
    });
    OPCServer s;
    auto item = connectWithOneItem(s, server.url());
    ASSERT_TRUE(item);
    ASSERT_TRUE(spinUntil([&] { return measured(item, 2.5); }));
    server.dropConnection();
    ASSERT_TRUE(spinUntil([&] { return item->Quality() == 8; }));
    ASSERT_TRUE(spinUntil([&] { return measured(item, 3.5); }, 20000));
    EXPECT_EQ(server.count(ua::Msg::CreateSessionRequest), 2);
    EXPECT_EQ(afterTheFirst(server, ua::Msg::ActivateSessionRequest).size(), 3);  // two tries, then the new one
}

// A server that takes connections before its address space is loaded refuses an item as unknown at
// first: the item is asked for again, waiting longer each time, until the server has it. The error
// list gets one row for it, not one per try.
TEST_F(UaRecovery, AnItemRefusedAsUnknownWhileTheServerLoadsIsAskedForAgain) {
    std::atomic<int> refused{0};
    ScriptedUaServer server([&](ScriptedUaServer& self, const Request& r) {
        if (r.type != ua::Msg::CreateMonitoredItemsRequest) return Answer::plain();
        if (refused < 2) {
            ++refused;
            return Answer::own(ua::Msg::CreateMonitoredItemsResponse,
                               ScriptedUaServer::refusedItemsBody(r, ua::Status::BadNodeIdUnknown));
        }
        publishFor(self, r, 2.5);
        return Answer::plain();
    });
    OPCServer s;
    s.Connect(server.url());
    QStringList failures;
    QObject::connect(&s, &OPCServer::itemFailure,
                     [&](const QString& id, qint32, const QString& text) { failures << id + u' ' + text; });
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    auto item = g->OPCItems().AddItem(QStringLiteral("ns=1;s=A"), 1);
    ASSERT_TRUE(item);
    ASSERT_TRUE(spinUntil([&] { return item->Quality() == 4; }));
    ASSERT_TRUE(spinUntil([&] { return measured(item, 2.5); }, 15000));
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(server.count(ua::Msg::CreateMonitoredItemsRequest), 3);
    EXPECT_EQ(failures.size(), 1) << failures.join(u'\n').toStdString();
}

// A server that takes each connection and drops it at once is tried less and less often, as one
// that cannot be reached is, not about once a second for ever.
TEST_F(UaRecovery, AServerThatDropsEveryConnectionAtOnceIsTriedLessAndLessOften) {
    std::atomic<bool> dropping{false};
    std::mutex m;
    std::set<int> opened;  // connections whose opening has read the server status
    ScriptedUaServer server([&](ScriptedUaServer&, const Request& r) {
        if (!dropping) return Answer::plain();
        std::lock_guard lock(m);
        if (opened.count(r.connection)) return Answer::hangup();  // the first request after the opening
        if (r.type == ua::Msg::ReadRequest) opened.insert(r.connection);
        return Answer::plain();
    });
    OPCServer s;
    s.Connect(server.url());
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    ASSERT_TRUE(g->OPCItems().AddItem(QStringLiteral("ns=1;s=A"), 1));
    ASSERT_TRUE(spinUntil([&] { return server.count(ua::Msg::PublishRequest) > 0; }));
    dropping = true;
    server.dropConnection();
    spinUntil([] { return false; }, 12000);
    // Tries after 1, 3 and 7 s (and perhaps the one after 15 s under a heavy load).
    EXPECT_LE(server.count(ScriptedUaServer::OpenChannel), 1 + 4);
}

// The server refuses to hand the old session over for a reason other than not knowing it: the old
// session is closed, its subscriptions kept for the new session to take, before a new one is made.
// A server that hangs up on that CloseSession is not asked for the old session again: the next
// connection makes a new one at once.
TEST_F(UaRecovery, ASessionTheServerWillNotHandOverIsClosedBeforeANewOneIsMade) {
    for (const bool closes : {true, false}) {
        SCOPED_TRACE(closes ? "the server closes it" : "the server hangs up on the CloseSession");
        resetOpcServerRegistry();
        opcServerRegistry().setCallTimeout(1500);
        ScriptedUaServer server([&](ScriptedUaServer& self, const Request& r) {
            if (r.type == ua::Msg::CreateMonitoredItemsRequest) publishFor(self, r, r.connection == 1 ? 2.5 : 3.5);
            if (r.connection == 1) return Answer::plain();
            if (r.type == ua::Msg::ActivateSessionRequest && r.token == ScriptedUaServer::tokenOf(1))
                return Answer::own(ua::Msg::ActivateSessionResponse, {}, ua::Status::BadSecurityChecksFailed);
            if (r.type == ua::Msg::CloseSessionRequest && !closes) return Answer::hangup();
            return Answer::plain();
        });
        OPCServer s;
        auto item = connectWithOneItem(s, server.url());
        ASSERT_TRUE(item);
        ASSERT_TRUE(spinUntil([&] { return item->Quality() == 192; }));
        server.dropConnection();
        ASSERT_TRUE(spinUntil([&] { return measured(item, 3.5); }, 15000));
        const auto closings = on(server, 2, ua::Msg::CloseSessionRequest);
        ASSERT_EQ(closings.size(), 1);
        EXPECT_EQ(closings.first().token, ScriptedUaServer::tokenOf(1));
        EXPECT_FALSE(ua::UaReader(closings.first().body).boolean());  // its subscriptions kept
        int askedAgain = 0;
        for (const Request& r : afterTheFirst(server, ua::Msg::ActivateSessionRequest))
            askedAgain += r.token == ScriptedUaServer::tokenOf(1);
        EXPECT_EQ(askedAgain, 1);
        const int made = closes ? 2 : 3;  // the connection the new session is made on
        QVector<quint32> order;
        for (const Request& r : server.requests())
            if (r.connection >= 2 && (r.type == ua::Msg::CloseSessionRequest || r.type == ua::Msg::CreateSessionRequest))
                order << r.type;
        EXPECT_EQ(order, (QVector<quint32>{ua::Msg::CloseSessionRequest, ua::Msg::CreateSessionRequest}));
        EXPECT_EQ(on(server, made, ua::Msg::CreateSessionRequest).size(), 1);
    }
}

// --- Publish faults, and what a group holds while it is not active ---

// A subscription answered as made (or modified) with a keep-alive of one second, whatever it asked:
// a server that stops serving it is found out that soon.
Answer withOneSecondKeepAlive(const Request& r) {
    ua::UaReader in(r.body);
    if (r.type == ua::Msg::ModifySubscriptionRequest) in.u32();
    const double interval = in.f64();
    ua::UaWriter w;
    if (r.type == ua::Msg::CreateSubscriptionRequest) w.u32(1);  // the test makes one subscription
    w.f64(interval);
    w.u32(60);
    w.u32(std::max<quint32>(1, quint32(1000 / interval)));
    return Answer::own(r.type + 3, w.buffer());
}

struct PublishFault {
    const char* name;
    quint32 status;
    bool sessionUnusable;  // the session cannot be used: it is taken over or made anew
};

void PrintTo(const PublishFault& f, std::ostream* os) { *os << f.name; }

class UaPublishFaults : public UaRecovery, public ::testing::WithParamInterface<PublishFault> {};

// The server answers every Publish with a service fault. The client does not ask again at once: a
// few Publish requests a second at most while the fault lasts. Past the subscription's keep-alive
// the server is treated as one that stopped answering: the item is not left good. A fault that says
// the session cannot be used leads to the session taken over or made anew. Once the server answers
// Publish again, values come.
TEST_P(UaPublishFaults, AreNotAskedAgainAtOnceAndTheItemIsNotLeftGood) {
    std::atomic<bool> faulty{false};
    ScriptedUaServer server([&](ScriptedUaServer&, const Request& r) {
        if (r.type == ua::Msg::CreateSubscriptionRequest || r.type == ua::Msg::ModifySubscriptionRequest)
            return withOneSecondKeepAlive(r);
        if (r.type == ua::Msg::PublishRequest && faulty)
            return Answer::own(ua::Msg::PublishResponse, {}, GetParam().status);
        return Answer::plain();
    });
    OPCServer s;
    auto item = connectWithOneItem(s, server.url());
    ASSERT_TRUE(item);
    ASSERT_TRUE(measured(item, 1.5));  // read when it was added
    ASSERT_TRUE(spinUntil([&] { return server.count(ua::Msg::PublishRequest) > 0; }));
    // From now on: the Publish that follows this value, and every one after it.
    const int before = server.count(ua::Msg::PublishRequest);
    faulty = true;
    publishValue(server, 1, static_cast<quint32>(item->ServerHandle()), 2.5);
    ASSERT_TRUE(spinUntil([&] { return measured(item, 2.5); }));
    QElapsedTimer lasting;
    lasting.start();
    EXPECT_TRUE(spinUntil([&] { return item->Quality() != 192; }, 6000));
    spinUntil([&] { return lasting.elapsed() >= 4000; }, 4000);
    const int sent = server.count(ua::Msg::PublishRequest) - before;
    EXPECT_LE(sent, 4 * 4) << sent << " Publish requests in " << lasting.elapsed() << " ms";
    std::printf("%s: %d Publish requests in %lld ms\n", GetParam().name, sent,
                static_cast<long long>(lasting.elapsed()));
    if (GetParam().sessionUnusable) {
        EXPECT_GE(server.count(ScriptedUaServer::OpenChannel), 2);
        EXPECT_FALSE(afterTheFirst(server, ua::Msg::ActivateSessionRequest).isEmpty());
    }
    faulty = false;
    ASSERT_TRUE(spinUntil([&] { return s.ServerState() == 1; }, 15000));
    publishValue(server, 1, static_cast<quint32>(item->ServerHandle()), 3.5);
    EXPECT_TRUE(spinUntil([&] { return measured(item, 3.5); }, 15000));
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, UaPublishFaults,
    ::testing::Values(PublishFault{"BadResourceUnavailable", ua::Status::BadResourceUnavailable, false},
                      PublishFault{"BadInternalError", ua::Status::BadInternalError, false},
                      PublishFault{"BadTimeout", ua::Status::BadTimeout, false},
                      PublishFault{"BadShutdown", ua::Status::BadShutdown, false},
                      PublishFault{"BadSessionNotActivated", ua::Status::BadSessionNotActivated, true}),
    [](const ::testing::TestParamInfo<PublishFault>& info) { return std::string(info.param.name); });

// Receives what a subscription hands over, batch by batch.
struct Batches : OpcSubscriptionSink {
    QVector<QVector<OpcItemUpdate>> received;
    void itemsChanged(const QVector<OpcItemUpdate>& updates) override { received << updates; }
};

// A group connected but not started (as the configurator's "Connetti" leaves it) on a network that
// drops again and again: when it is started, it is handed the latest reading of each item, not one
// per outage.
TEST_F(UaRecovery, AGroupNotStartedHoldsOneReadingPerItemOverManyOutages) {
    constexpr int Count = 20, Outages = 4;
    ScriptedUaServer server;
    const std::shared_ptr<UaBackend> backend = UaBackend::open(server.url(), QString(), 0, 1500);
    Batches sink;
    std::unique_ptr<OpcSubscription> group = backend->subscribe(&sink, 100);
    group->setActive(false);
    for (int h = 1; h <= Count; ++h) group->addItem(h, QStringLiteral("ns=1;s=I%1").arg(h));
    ASSERT_TRUE(spinUntil([&] { return server.count(ua::Msg::CreateMonitoredItemsRequest) > 0; }));
    for (int outage = 1; outage <= Outages; ++outage) {
        SCOPED_TRACE(outage);
        const int reads = server.count(ua::Msg::ReadRequest);
        server.dropConnection();
        ASSERT_TRUE(spinUntil([&] { return backend->reconnecting(); }));
        // Back, and the items' values read again.
        ASSERT_TRUE(
            spinUntil([&] { return backend->usable() && server.count(ua::Msg::ReadRequest) > reads + 1; }, 15000));
    }
    spinUntil([] { return false; }, 300);
    EXPECT_TRUE(sink.received.isEmpty());
    group->setActive(true);
    ASSERT_TRUE(spinUntil([&] { return !sink.received.isEmpty(); }));
    spinUntil([] { return false; }, 100);
    std::map<qint32, int> readings;
    std::map<qint32, OpcReading> newest;
    for (const auto& batch : sink.received)
        for (const OpcItemUpdate& u : batch) {
            ++readings[u.serverHandle];
            newest[u.serverHandle] = u.reading;
        }
    ASSERT_EQ(readings.size(), size_t(Count));
    int most = 0, measuredNow = 0;
    for (const auto& [handle, n] : readings) {
        most = std::max(most, n);
        measuredNow += newest[handle].quality == 192 && newest[handle].value == OpcVariant::r8(1.5);
    }
    EXPECT_EQ(most, 1);                // one reading per item, however many outages
    EXPECT_EQ(measuredNow, Count);     // the one read after the last outage
}

// --- Sessions, against the node-opcua peer ---

// The number of sessions the peer holds, as its diagnostics say, read through its own connection.
class SessionCount {
public:
    explicit SessionCount(const QString& url) {
        server_.Connect(url);
        server_.OPCGroups().setDefaultGroupUpdateRate(100);
        group_ = server_.OPCGroups().Add(QStringLiteral("Diagnostica"));
        item_ = group_->OPCItems().AddItem(QStringLiteral("i=2277"), 1);  // CurrentSessionCount
    }
    qint64 now() const { return item_ && item_->Quality() == 192 ? item_->Value().toInt64() : -1; }

private:
    OPCServer server_;
    std::shared_ptr<OPCGroup> group_;
    std::shared_ptr<OPCItem> item_;
};

// A network that drops again and again, in front of a server that keeps at most three sessions:
// every outage recovers, because each reconnect takes the session over instead of leaving one
// behind for the server to keep until it times out.
TEST(UaSessions, TwentyOutagesInARowRecoverOnAServerThatAllowsFewSessions) {
    REQUIRE_PEER();
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(1500);
    UaPeer peer;
    ASSERT_TRUE(peer.start(0, {QStringLiteral("--max-sessions"), QStringLiteral("3")}));
    TcpRelay relay(peer.port());
    OPCServer s;
    s.Connect(relay.url());
    s.OPCGroups().setDefaultGroupUpdateRate(100);
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    auto counter = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Contatore"), 1);
    ASSERT_TRUE(counter);
    ASSERT_TRUE(spinUntil([&] { return counter->Quality() == 192; }));
    for (int outage = 1; outage <= 20; ++outage) {
        SCOPED_TRACE(outage);
        relay.cut();
        ASSERT_TRUE(spinUntil([&] { return counter->Quality() == 8; }));
        ASSERT_TRUE(spinUntil([&] { return counter->Quality() == 192; }, 20000));
        const qint64 before = counter->Value().toInt64();
        ASSERT_TRUE(spinUntil([&] { return counter->Value().toInt64() > before; }));
    }
    SessionCount sessions(peer.url());
    EXPECT_TRUE(spinUntil([&] { return sessions.now() == 2; }));  // this client's and the counter's own
    resetOpcServerRegistry();
}

// A client that gives its lost connection up (the server is disconnected while the network is
// down for it) closes its session once the server can be reached, rather than leaving it there.
TEST(UaSessions, ASessionGivenUpOnIsClosedOnTheServer) {
    REQUIRE_PEER();
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(1500);
    UaPeer peer;
    ASSERT_TRUE(peer.start());
    SessionCount sessions(peer.url());
    ASSERT_TRUE(spinUntil([&] { return sessions.now() == 1; }));
    TcpRelay relay(peer.port());
    {
        OPCServer s;
        s.Connect(relay.url());
        auto g = s.OPCGroups().Add(QStringLiteral("G"));
        auto item = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Portata"), 1);
        ASSERT_TRUE(item);
        ASSERT_TRUE(spinUntil([&] { return sessions.now() == 2; }));
        relay.cut();
        ASSERT_TRUE(spinUntil([&] { return item->Quality() == 8; }));
        s.Disconnect();
    }
    EXPECT_TRUE(spinUntil([&] { return sessions.now() == 1; }, 10000));
    resetOpcServerRegistry();
}

// --- Network cuts, against the node-opcua peer ---

// The network in front of the peer cut for a while (connections dropped, new ones refused): once a
// connection holds again, every item is measured again, the one whose value never changes
// (Portata, 12.5) as well as the one that moves (Contatore). A short cut leaves the session and
// its subscription on the server, and a subscription notifies only changes; a cut longer than the
// subscription lives leaves the session without it.
struct Cut {
    const char* name;
    int ms;
    QStringList peerOptions;
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class UaCuts : public ::testing::TestWithParam<Cut> {};

TEST_P(UaCuts, EveryItemIsMeasuredAgain) {
    REQUIRE_PEER();
    resetOpcServerRegistry();
    opcServerRegistry().setCallTimeout(1500);
    UaPeer peer;
    ASSERT_TRUE(peer.start(0, GetParam().peerOptions));
    TcpRelay relay(peer.port());
    OPCServer s;
    s.Connect(relay.url());
    s.OPCGroups().setDefaultGroupUpdateRate(500);
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    auto still = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Portata"), 1);
    auto moving = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Contatore"), 2);
    ASSERT_TRUE(still && moving);
    ASSERT_TRUE(spinUntil([&] { return still->Quality() == 192 && moving->Quality() == 192; }));
    // Publishing under way: the first notifications, which bring every value, are in.
    const qint64 first = moving->Value().toInt64();
    ASSERT_TRUE(spinUntil([&] { return moving->Value().toInt64() > first; }));
    spinUntil([] { return false; }, 1500);
    const qint64 before = moving->Value().toInt64();
    relay.setBlocked(true);
    relay.cut();
    ASSERT_TRUE(spinUntil([&] { return still->Quality() == 8 && moving->Quality() == 8; }));
    spinUntil([] { return false; }, GetParam().ms);
    relay.setBlocked(false);
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(spinUntil(
        [&] {
            return still->Quality() == 192 && moving->Quality() == 192 && moving->Value().toInt64() > before;
        },
        45000));
    EXPECT_EQ(still->Value(), OpcVariant::r8(12.5));
    std::printf("%s: every item good %lld ms after the cut ended\n", GetParam().name,
                static_cast<long long>(since.elapsed()));
    resetOpcServerRegistry();
}

// The peer keeps a subscription without Publish requests for three keep-alive intervals at least
// (15 s): a cut of 20 s outlives one capped to that, not the session.
INSTANTIATE_TEST_SUITE_P(
    Peer, UaCuts,
    ::testing::Values(Cut{"ShorterThanASubscriptionLives", 8000, {}},
                      Cut{"LongerThanASubscriptionLives", 20000, {QStringLiteral("--max-lifetime"), QStringLiteral("1")}}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

// The peer restarted with the variable Portata gone: browsing lists what the server has now, an
// item of the gone node is refused, and the group's item on it turns bad (configuration error)
// with one row in the error list.
TEST_F(UaRecovery, AServerBackWithAnotherAddressSpaceIsAskedAnew) {
    REQUIRE_PEER();
    UaPeer peer;
    ASSERT_TRUE(peer.start());
    OPCServer s;
    s.Connect(peer.url());
    QStringList failures;
    QObject::connect(&s, &OPCServer::itemFailure,
                     [&](const QString& id, qint32, const QString& text) { failures << id + u' ' + text; });
    const auto leaves = [&] {
        auto b = s.CreateBrowser();
        b->MoveToRoot();
        b->MoveDown(QStringLiteral("Impianto"));
        b->MoveDown(QStringLiteral("Linea1"));
        b->ShowLeafs();
        QStringList names;
        for (qint32 i = 1; i <= b->Count(); ++i) names << b->Item(i);
        return names;
    };
    EXPECT_EQ(leaves(), (QStringList{QStringLiteral("Portata"), QStringLiteral("Contatore"), QStringLiteral("Guasto")}));
    auto g = s.OPCGroups().Add(QStringLiteral("G"));
    auto portata = g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Portata"), 1);
    ASSERT_TRUE(portata);
    ASSERT_TRUE(spinUntil([&] { return portata->Quality() == 192; }));

    peer.kill();
    ASSERT_TRUE(spinUntil([&] { return portata->Quality() == 8; }, 15000));
    ASSERT_TRUE(peer.start(peer.port(), {QStringLiteral("--omit"), QStringLiteral("Portata")}));
    ASSERT_TRUE(spinUntil([&] { return s.ServerState() == 1 && portata->Quality() == 4; }, 60000));
    EXPECT_EQ(leaves(), (QStringList{QStringLiteral("Contatore"), QStringLiteral("Guasto")}));
    EXPECT_FALSE(g->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Portata"), 2));
    spinUntil([] { return false; }, 300);
    ASSERT_EQ(failures.size(), 1) << failures.join(u'\n').toStdString();
    EXPECT_TRUE(failures.first().startsWith(QStringLiteral("ns=1;s=Linea1.Portata "))) << failures.first().toStdString();
}

}  // namespace
