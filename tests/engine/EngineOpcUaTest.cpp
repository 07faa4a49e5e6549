// The engine on an OPC UA server: a tag whose item path names the server by its endpoint URL
// samples and records its periods as it does on the simulation server.

#include <gtest/gtest.h>

#include "EngineWorld.h"
#include "KOPCServer.h"
#include "KOPCServers.h"
#include "OPCGroup.h"
#include "OPCServer.h"
#include "OpcClientState.h"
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
