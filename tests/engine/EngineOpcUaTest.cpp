// The engine on an OPC UA server: a tag whose item path names the server by its endpoint URL
// samples and records its periods as it does on the simulation server, and rides through a restart
// of that server.

#include <gtest/gtest.h>

#include "EngineWorld.h"
#include "KOPCServer.h"
#include "KOPCServers.h"
#include "OPCGroup.h"
#include "OPCItem.h"
#include "OPCServer.h"
#include "OpcClientState.h"
#include "OpcServerRegistry.h"
#include "TestSupport.h"
#include "UaPeer.h"

TEST(EngineOpcUa, ATagBoundToAnOpcUaItemWritesItsPeriodRows) {
    if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString();
    UaPeer peer;
    ASSERT_TRUE(peer.start());
    EngineWorld w(at("2027-01-10 10:00:00"));
    auto server = oServerOPC().Add(QStringLiteral("S2"));
    server->S()->Connect(peer.url());
    auto group = server->S()->OPCGroups().Add(QStringLiteral("G1"));
    ASSERT_TRUE(group->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Portata"), 100));
    const qint32 id =
        w.addTagRow({.nome = "Portata", .item = "", .path = peer.url() + QStringLiteral("\\G1\\ns=1;s=Linea1.Portata")});
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:02:01"));

    const std::vector<MeasurementRow> rows = w.rows("Portata");
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].data, at("2027-01-10 10:01:00").addSecs(30 * static_cast<int>(i)));
        EXPECT_FALSE(rows[i].fl);
        EXPECT_DOUBLE_EQ(rows[i].valore, 12.5);
    }
    EXPECT_DOUBLE_EQ(w.totals(id)->totalizzazione, 3 * 30 * 12.5);
    EXPECT_TRUE(w.messages->shown().isEmpty());
    w.stop();
}

// The OPC UA server is killed and started again while the engine runs: the tag records its periods
// out of line for the outage only and good periods after it, with nobody touching anything.
TEST(EngineOpcUa, ATagRidesThroughARestartOfItsServer) {
    if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString();
    UaPeer peer;
    ASSERT_TRUE(peer.start());
    EngineWorld w(at("2027-01-10 10:00:00"));
    opcServerRegistry().setCallTimeout(1500);
    auto server = oServerOPC().Add(QStringLiteral("S2"));
    server->S()->Connect(peer.url());
    auto group = server->S()->OPCGroups().Add(QStringLiteral("G1"));
    auto item = group->OPCItems().AddItem(QStringLiteral("ns=1;s=Linea1.Portata"), 100);
    ASSERT_TRUE(item);
    const qint32 id = w.addTagRow(
        {.nome = "Portata", .item = "", .path = peer.url() + QStringLiteral("\\G1\\ns=1;s=Linea1.Portata")});
    w.loadTags();
    w.start(30);
    w.clock->advanceTo(at("2027-01-10 10:01:01"));  // one good period

    peer.kill();
    ASSERT_TRUE(spinUntil([&] { return item->Quality() != 192; }, 15000));
    w.clock->advanceTo(at("2027-01-10 10:02:01"));  // two periods of outage

    ASSERT_TRUE(peer.start(peer.port()));
    ASSERT_TRUE(spinUntil([&] { return item->Quality() == 192; }, 90000));
    w.clock->advanceTo(at("2027-01-10 10:03:01"));  // two good periods again

    const std::vector<MeasurementRow> rows = w.rows("Portata");
    ASSERT_EQ(rows.size(), 5u);
    const bool outOfLine[] = {false, true, true, false, false};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].data, at("2027-01-10 10:01:00").addSecs(30 * static_cast<int>(i)));
        EXPECT_EQ(rows[i].fl, outOfLine[i]);
        if (!outOfLine[i]) {
            EXPECT_DOUBLE_EQ(rows[i].valore, 12.5);
        }
    }
    EXPECT_EQ(w.totals(id)->tempoFL, 60);
    EXPECT_DOUBLE_EQ(w.totals(id)->totalizzazione, 3 * 30 * 12.5);
    EXPECT_TRUE(w.messages->shown().isEmpty());
    EXPECT_TRUE(server->S()->isConnected());
    w.stop();
}
