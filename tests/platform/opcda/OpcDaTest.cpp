// The OPC Automation object model on the simulation server, on virtual time.

#include <gtest/gtest.h>

#include <QLocale>
#include <QSysInfo>
#include <QTcpServer>
#include <optional>

#include "AppError.h"
#include "OPCBrowser.h"
#include "OPCGroup.h"
#include "OPCItem.h"
#include "OPCServer.h"
#include "OpcErrors.h"
#include "OpcServerRegistry.h"
#include "SimulationServer.h"
#include "TestSupport.h"

namespace {

// Fixture for the simulation tests. Each test gets a freshly reset server registry and a virtual
// clock set to a fixed instant, so group timers and server times are exact values and not
// wall-clock ones.
class OpcDa : public ::testing::Test {
protected:
    // The registry is reset here and again in the destructor, so no connection, group or simulated
    // value set by one test is seen by the next.
    OpcDa() : clock(at("2026-03-02 10:00:00")) { resetOpcServerRegistry(); }
    ~OpcDa() override { resetOpcServerRegistry(); }

    // The registry's single simulation server. Tests set values, qualities, failures and state on
    // it and read its items directly, bypassing any client.
    SimulationServer& sim() { return opcServerRegistry().simulation(); }

    // A connected server with one active, subscribed group at 1000 ms that records its DataChanges.
    struct Change {
        // One DataChange event flattened into zero-based vectors. Position k of each vector is the
        // event's item k+1.
        QVector<qint32> handles;
        QVector<OpcVariant> values;
        QVector<qint32> qualities;
    };
    // The handler captures this and appends to changes. Every event the group raises while the
    // fixture lives is therefore recorded, including events from groups a test keeps after
    // removal.
    std::shared_ptr<OPCGroup> connectedGroup(OPCServer& server) {
        server.Connect(SimulationServer::ProgID);
        auto g = server.OPCGroups().Add(QStringLiteral("G1"));
        g->setUpdateRate(1000);
        QObject::connect(g.get(), &OPCGroup::DataChange,
                         [this](qint32, qint32 n, const OneBasedArray<qint32>& h, const OneBasedArray<OpcVariant>& v,
                                const OneBasedArray<qint32>& q, const OneBasedArray<QDateTime>& t) {
                             Change c;
                             // The event's arrays are one-based, so the loop runs from 1 to n
                             // inclusive. Index 0 raises SubscriptOutOfRange, as
                             // SetActiveAndRemoveReportPerItemCodes shows.
                             for (qint32 i = 1; i <= n; ++i) {
                                 c.handles << h[i];
                                 c.values << v[i];
                                 c.qualities << q[i];
                                 EXPECT_TRUE(t[i].isValid());
                             }
                             changes.push_back(c);
                         });
        return g;
    }

    // Declared before changes, so it is built first. The constructor parses its start time with
    // at(), and that time is the StartTime a server reports after Connect.
    VirtualClock clock;
    // Events in arrival order. Tests check its size to count how many DataChange events fired.
    std::vector<Change> changes;
};

// A successful Connect echoes the ProgID and the node. An empty node, "localhost" and this
// machine's host name all count as this computer. Any other node fails with E_FAIL even for the
// known ProgID, and a failed Connect leaves name and node empty.
TEST_F(OpcDa, ConnectReachesOnlyKnownServersOnThisComputer) {
    struct Case {
        const char* name;
        QString progID;
        QString node;
        qint64 error;
    } cases[] = {
        {"local, empty computer", SimulationServer::ProgID, QString(), 0},
        {"localhost", SimulationServer::ProgID, QStringLiteral("localhost"), 0},
        {"this host's name", SimulationServer::ProgID, QSysInfo::machineHostName(), 0},
        {"unknown ProgID", QStringLiteral("Nessuno.Server.1"), QString(), OpcErrors::E_FAIL},
        {"another computer", SimulationServer::ProgID, QStringLiteral("ALTROPC"), OpcErrors::E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OPCServer s;
        // errorOf runs the lambda and returns the code of the error it raised, or 0 when it raised
        // none.
        EXPECT_EQ(errorOf([&] { s.Connect(c.progID, c.node); }), c.error);
        EXPECT_EQ(s.isConnected(), c.error == 0);
        EXPECT_EQ(s.ServerName(), c.error == 0 ? c.progID : QString());
        EXPECT_EQ(s.ServerNode(), c.error == 0 ? c.node : QString());
    }
}

// The armed failure is used up by one Connect. The first call fails with exactly the given code
// and stays unconnected, and the next identical call succeeds.
TEST_F(OpcDa, FailNextConnectFailsOnceWithTheGivenCode) {
    sim().failNextConnect(OpcErrors::RPC_S_SERVER_UNAVAILABLE);
    OPCServer s;
    EXPECT_EQ(errorOf([&] { s.Connect(SimulationServer::ProgID); }), OpcErrors::RPC_S_SERVER_UNAVAILABLE);
    EXPECT_FALSE(s.isConnected());
    s.Connect(SimulationServer::ProgID);
    EXPECT_TRUE(s.isConnected());
}

// An unconnected server still answers ServerState (6). StartTime and adding a group raise
// CO_E_OBJNOTCONNECTED instead.
TEST_F(OpcDa, ServerReportsStatusAndUnconnectedServerRefusesStatusCalls) {
    OPCServer s;
    EXPECT_EQ(s.ServerState(), 6);
    EXPECT_EQ(errorOf([&] { s.StartTime(); }), OpcErrors::CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(errorOf([&] { s.OPCGroups().Add(QStringLiteral("G")); }), OpcErrors::CO_E_OBJNOTCONNECTED);

    // The clock moves 5 s before Connect. StartTime stays at the fixture's 10:00:00 while
    // CurrentTime reads 10:00:05, so StartTime is not the time of the Connect call.
    clock->advanceBy(5000);
    s.Connect(SimulationServer::ProgID);
    EXPECT_EQ(s.ServerState(), 1);
    EXPECT_EQ(s.StartTime(), at("2026-03-02 10:00:00"));
    EXPECT_EQ(s.CurrentTime(), at("2026-03-02 10:00:05"));
    // No group has updated yet, so LastUpdateTime still equals StartTime.
    EXPECT_EQ(s.LastUpdateTime(), s.StartTime());
    EXPECT_EQ(s.MajorVersion(), 1);
    EXPECT_FALSE(s.VendorInfo().isEmpty());
    EXPECT_GE(s.Bandwidth(), 0);
    // Setters on the simulation show up at once in the connected client's reads, including a
    // negative bandwidth.
    sim().setServerState(4);
    sim().setBandwidth(-1);
    EXPECT_EQ(s.ServerState(), 4);
    EXPECT_EQ(s.Bandwidth(), -1);
}

TEST_F(OpcDa, GetOPCServersListsTheSimulationServerOnThisComputer) {
    // No discovery server answers on this computer (a port nobody listens on): the simulation
    // server alone. Other computers and discovery servers: the OPC UA client's tests.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the probe right away leaves a port that
    // nothing listens on, so the discovery request is refused.
    probe.listen(QHostAddress::LocalHost, 0);
    opcServerRegistry().setDiscoveryPort(probe.serverPort());
    probe.close();
    OPCServer s;
    // With no node and with "localhost" alike, the list holds the simulation ProgID alone.
    EXPECT_EQ(s.GetOPCServers(), QStringList{SimulationServer::ProgID});
    EXPECT_EQ(s.GetOPCServers(QStringLiteral("localhost")), QStringList{SimulationServer::ProgID});
}

// Lookups by group name are case-sensitive: "g1" does not find "G1". A duplicate group name raises
// OPC_E_DUPLICATENAME. AddItem of an ID the server lacks returns nullptr without raising, and the
// count stays at the one item added.
TEST_F(OpcDa, LookupsOfMissingGroupsAndItemsFailWithTheUnspecifiedError) {
    OPCServer s;
    auto g = connectedGroup(s);
    ASSERT_TRUE(g->OPCItems().AddItem(QStringLiteral("Segnali.Seno"), 7));
    EXPECT_EQ(s.OPCGroups().Item(QStringLiteral("G1")), g);
    EXPECT_EQ(errorOf([&] { s.OPCGroups().Item(QStringLiteral("g1")); }), OpcErrors::E_FAIL);
    EXPECT_EQ(errorOf([&] { g->OPCItems().Item(QStringLiteral("Segnali.Coseno")); }), OpcErrors::E_FAIL);
    EXPECT_EQ(errorOf([&] { s.OPCGroups().Add(QStringLiteral("G1")); }), OpcErrors::OPC_E_DUPLICATENAME);
    EXPECT_EQ(g->OPCItems().AddItem(QStringLiteral("Segnali.Coseno"), 8), nullptr);
    EXPECT_EQ(g->OPCItems().Count(), 1);
}

// Timeline of the test. After 999 ms nothing has fired. At 1000 ms the first update lists handles
// 11 and 12 but not 13, which was added inactive. One second with no change fires nothing. A
// quality change alone fires an event for that item only.
TEST_F(OpcDa, ActiveGroupDeliversChangedActiveItemsAtItsRateWithOneBasedArrays) {
    OPCServer s;
    auto g = connectedGroup(s);
    sim().setValue(QStringLiteral("Segnali.Seno"), OpcVariant::r8(1));
    sim().setValue(QStringLiteral("Segnali.Rampa"), OpcVariant::r8(2));
    auto seno = g->OPCItems().AddItem(QStringLiteral("Segnali.Seno"), 11);
    auto rampa = g->OPCItems().AddItem(QStringLiteral("Segnali.Rampa"), 12);
    // This default applies only to items added after it. Seno and Rampa stay active and only
    // Booleano starts inactive.
    g->OPCItems().setDefaultIsActive(false);
    g->OPCItems().AddItem(QStringLiteral("Segnali.Booleano"), 13);

    clock->advanceBy(999);
    EXPECT_TRUE(changes.empty());
    clock->advanceBy(1);
    ASSERT_EQ(changes.size(), 1u);  // first update: every active item, the inactive one not
    EXPECT_EQ(changes[0].handles, (QVector<qint32>{11, 12}));
    EXPECT_EQ(changes[0].values[0], OpcVariant::r8(1));
    // LastUpdateTime moves to the instant of the update, one second after the start.
    EXPECT_EQ(s.LastUpdateTime(), at("2026-03-02 10:00:01"));

    clock->advanceBy(1000);  // nothing changed
    EXPECT_EQ(changes.size(), 1u);

    // The value of Rampa stays at 2; only its quality changes, and that is enough for a
    // DataChange.
    sim().setQuality(QStringLiteral("Segnali.Rampa"), 0);
    clock->advanceBy(1000);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].handles, QVector<qint32>{12});
    EXPECT_EQ(changes[1].qualities, QVector<qint32>{0});
    EXPECT_EQ(rampa->Quality(), 0);

    // Not subscribed: the client's copy follows, no event.
    g->setIsSubscribed(false);
    sim().setValue(QStringLiteral("Segnali.Seno"), OpcVariant::r8(5));
    clock->advanceBy(1000);
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(seno->Value(), OpcVariant::r8(5));

    // Inactive group: nothing moves.
    g->setIsActive(false);
    sim().setValue(QStringLiteral("Segnali.Seno"), OpcVariant::r8(6));
    clock->advanceBy(3000);
    EXPECT_EQ(seno->Value(), OpcVariant::r8(5));
}

// Worked through: the first update sends 0. Moving to 15 differs from the last sent value by 15,
// which is under the 20-unit band, so nothing fires. Moving to 25 differs from the still-last-sent
// 0 by 25, so it fires. A dead band of 150 is refused with E_INVALIDARG.
TEST_F(OpcDa, DeadBandHoldsBackSmallAnalogChanges) {
    OPCServer s;
    auto g = connectedGroup(s);
    g->setDeadBand(10);  // Segnali.Seno spans -100..100: 20 units
    sim().setValue(QStringLiteral("Segnali.Seno"), OpcVariant::r8(0));
    g->OPCItems().AddItem(QStringLiteral("Segnali.Seno"), 1);
    clock->advanceBy(1000);
    ASSERT_EQ(changes.size(), 1u);
    sim().setValue(QStringLiteral("Segnali.Seno"), OpcVariant::r8(15));
    clock->advanceBy(1000);
    EXPECT_EQ(changes.size(), 1u);
    sim().setValue(QStringLiteral("Segnali.Seno"), OpcVariant::r8(25));
    clock->advanceBy(1000);
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(errorOf([&] { g->setDeadBand(150); }), OpcErrors::E_INVALIDARG);
}

// Several items may share an item ID: the lookup by ID finds the first one still in the group.
TEST_F(OpcDa, ItemByIDFollowsRemovalsAndRelease) {
    // Three items, where the first and third share the ID Segnali.Seno. Removing the first makes
    // the lookup return the third. Removing both makes it fail. Adding again finds the new item.
    // After the group is removed, the OPCItems reference the test still holds finds nothing.
    OPCServer s;
    auto g = connectedGroup(s);
    OPCItems& items = g->OPCItems();
    auto first = items.AddItem(QStringLiteral("Segnali.Seno"), 1);
    auto ramp = items.AddItem(QStringLiteral("Segnali.Rampa"), 2);
    auto second = items.AddItem(QStringLiteral("Segnali.Seno"), 3);
    EXPECT_EQ(items.Item(QStringLiteral("Segnali.Seno")), first);
    // Remove takes a count, a one-based array of server handles and an array it fills with one
    // code per handle.
    OneBasedArray<qint32> handles{first->ServerHandle()};
    OneBasedArray<qint32> errors;
    items.Remove(1, handles, errors);
    EXPECT_EQ(items.Item(QStringLiteral("Segnali.Seno")), second);
    EXPECT_EQ(items.Item(QStringLiteral("Segnali.Rampa")), ramp);
    handles = OneBasedArray<qint32>{second->ServerHandle()};
    items.Remove(1, handles, errors);
    EXPECT_EQ(errorOf([&] { items.Item(QStringLiteral("Segnali.Seno")); }), OpcErrors::E_FAIL);
    auto again = items.AddItem(QStringLiteral("Segnali.Seno"), 4);
    EXPECT_EQ(items.Item(QStringLiteral("Segnali.Seno")), again);
    s.OPCGroups().Remove(QStringLiteral("G1"));
    EXPECT_EQ(errorOf([&] { items.Item(QStringLiteral("Segnali.Rampa")); }), OpcErrors::E_FAIL);
}

// Per-handle codes: the item's real handle gets 0 and the unknown 9999 gets OPC_E_INVALIDHANDLE.
// The bad entry does not stop the good one from taking effect.
TEST_F(OpcDa, SetActiveAndRemoveReportPerItemCodes) {
    OPCServer s;
    auto g = connectedGroup(s);
    auto item = g->OPCItems().AddItem(QStringLiteral("Segnali.Seno"), 1);
    OneBasedArray<qint32> handles{item->ServerHandle(), 9999};
    OneBasedArray<qint32> errors;
    g->OPCItems().SetActive(2, handles, false, errors);
    EXPECT_EQ(errors[1], 0);
    EXPECT_EQ(errors[2], OpcErrors::OPC_E_INVALIDHANDLE);
    EXPECT_FALSE(item->IsActive());
    g->OPCItems().Remove(2, handles, errors);
    EXPECT_EQ(errors[1], 0);
    EXPECT_EQ(errors[2], OpcErrors::OPC_E_INVALIDHANDLE);
    EXPECT_EQ(g->OPCItems().Count(), 0);
    // A client that still holds the item learns that it is gone.
    EXPECT_EQ(errorOf([&] { item->Value(); }), OpcErrors::OPC_E_INVALIDHANDLE);
    // After removal, Value raises, while Quality still answers, with 8.
    EXPECT_EQ(item->Quality(), 8);
    EXPECT_EQ(errorOf([&] { errors[0]; }), AppError::SubscriptOutOfRange);
}

// Each case gives the value written, the code expected and what the server then holds. A nullopt
// readBack skips the server check. Conversions to the canonical type: i4 -300 is stored as i2 and
// i2 255 as ui1. i2 -5 does not fit UI2 (OPC_E_RANGE) and text does not convert to I4
// (OPC_E_BADTYPE); both leave 0. The two read-only items refuse with OPC_E_BADRIGHTS.
TEST_F(OpcDa, WritesConvertToTheCanonicalTypeOrFailWithTheServersCode) {
    OPCServer s;
    auto g = connectedGroup(s);
    struct Case {
        const char* item;
        OpcVariant value;
        qint64 error;
        std::optional<OpcVariant> readBack;
    } cases[] = {
        {"Speciali.SetPoint", OpcVariant::r8(12.5), 0, OpcVariant::r8(12.5)},
        {"Variabili.I2", OpcVariant::i4(-300), 0, OpcVariant::i2(-300)},
        {"Variabili.UI2", OpcVariant::i2(-5), OpcErrors::OPC_E_RANGE, OpcVariant::ui2(0)},
        {"Variabili.UI1", OpcVariant::i2(255), 0, OpcVariant::ui1(255)},
        {"Variabili.I4", OpcVariant::bstr(QStringLiteral("abc")), OpcErrors::OPC_E_BADTYPE, OpcVariant::i4(0)},
        {"Variabili.BOOL", OpcVariant::boolean(true), 0, OpcVariant::boolean(true)},
        {"Segnali.Seno", OpcVariant::r8(1), OpcErrors::OPC_E_BADRIGHTS, std::nullopt},
        {"Segnali.Vettore", OpcVariant::r8(1), OpcErrors::OPC_E_BADRIGHTS, std::nullopt},
    };
    qint32 handle = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The post-increment gives each case its own client handle, from 1 to 8.
        auto item = g->OPCItems().AddItem(QString::fromLatin1(c.item), handle++);
        ASSERT_TRUE(item);
        EXPECT_EQ(errorOf([&] { item->Write(c.value); }), c.error);
        if (c.readBack) {
            EXPECT_EQ(sim().read(QString::fromLatin1(c.item)).value, *c.readBack);
        }
    }
}

// The two servers are connected to the same simulation, but the disconnected one has left it. Only
// the connected one's handler runs, so got holds only the "A:" entry.
TEST_F(OpcDa, ShutdownNoticeReachesConnectedClientsOnly) {
    OPCServer connected, disconnected;
    connected.Connect(SimulationServer::ProgID);
    disconnected.Connect(SimulationServer::ProgID);
    disconnected.Disconnect();
    QStringList got;
    QObject::connect(&connected, &OPCServer::ServerShutDown, [&](const QString& r) { got << QStringLiteral("A:") + r; });
    QObject::connect(&disconnected, &OPCServer::ServerShutDown, [&](const QString& r) { got << QStringLiteral("B:") + r; });
    sim().sendShutdown(QStringLiteral("Manutenzione"));
    EXPECT_EQ(got, QStringList{QStringLiteral("A:Manutenzione")});
}

// The group and item stay alive through the test's shared pointers after Disconnect empties the
// collection. The group reports not connected, setting it active raises CO_E_OBJNOTCONNECTED, item
// writes raise OPC_E_INVALIDHANDLE, and Quality is 8. Five seconds of clock then bring no
// DataChange.
TEST_F(OpcDa, DisconnectRemovesGroupsThatClientsStillHold) {
    OPCServer s;
    auto g = connectedGroup(s);
    auto item = g->OPCItems().AddItem(QStringLiteral("Segnali.Seno"), 1);
    s.Disconnect();
    EXPECT_EQ(s.OPCGroups().Count(), 0);
    EXPECT_FALSE(g->connected());
    EXPECT_EQ(errorOf([&] { g->setIsActive(true); }), OpcErrors::CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(errorOf([&] { item->Write(OpcVariant::r8(1)); }), OpcErrors::OPC_E_INVALIDHANDLE);
    EXPECT_EQ(item->Quality(), 8);
    clock->advanceBy(5000);
    EXPECT_TRUE(changes.empty());
}

TEST_F(OpcDa, SimulatedValuesMoveWithTheClock) {
    SimulationServer& s = sim();
    const double sine0 = s.read(QStringLiteral("Segnali.Seno")).value.toDouble();
    const double energy0 = s.read(QStringLiteral("Impianto.Energia.ContatoreEnergia")).value.toDouble();
    // The energy counter starts from zero at the instant the registry was reset.
    EXPECT_NEAR(energy0, 0.0, 1e-9);
    clock->advanceBy(15000);
    EXPECT_NE(s.read(QStringLiteral("Segnali.Seno")).value.toDouble(), sine0);
    // An hour at about 500 kW is about 500 kWh; the counter never goes back.
    double last = 0;
    // Sixty one-minute steps make an hour, but the clock already moved 15 s. The total is
    // therefore 3615 s, and the expected count is 500 × 3615 / 3600 ≈ 502.1, within ±20.
    for (int i = 0; i < 60; ++i) {
        clock->advanceBy(60000);
        const double e = s.read(QStringLiteral("Impianto.Energia.ContatoreEnergia")).value.toDouble();
        EXPECT_GE(e, last);
        last = e;
        const double walk = s.read(QStringLiteral("Segnali.PasseggiataCasuale")).value.toDouble();
        EXPECT_GE(walk, 0.0);
        EXPECT_LE(walk, 100.0);
    }
    EXPECT_NEAR(last, 500.0 * (3615.0 / 3600.0), 20.0);
    // Speciali.QualitaCattiva reports quality 24 regardless of the clock.
    EXPECT_EQ(s.read(QStringLiteral("Speciali.QualitaCattiva")).quality, 24);
    // Out of range now and then: above 100 in the last 30 s of every 5 minutes.
    bool above = false;
    // At most 300 one-second steps cover a whole 5-minute cycle from wherever the clock stands, so
    // the window above 100 is met. The loop stops at the first reading above 100.
    for (int i = 0; i < 300 && !above; ++i) {
        clock->advanceBy(1000);
        above = s.read(QStringLiteral("Speciali.FuoriScala")).value.toDouble() > 100;
    }
    EXPECT_TRUE(above);
}

// For each canonical type, at least one item under "Tipi." has that type in its definition, and
// every such item reads back with a variant of that same vt. findItem fills the definition for
// each ID the simulation lists.
TEST_F(OpcDa, EveryCanonicalTypeIsInTheAddressSpace) {
    const qint16 types[] = {VarType::VT_I1, VarType::VT_UI1, VarType::VT_I2,  VarType::VT_UI2, VarType::VT_I4,
                            VarType::VT_UI4, VarType::VT_INT, VarType::VT_UINT, VarType::VT_R4, VarType::VT_R8,
                            VarType::VT_BOOL, VarType::VT_BSTR, VarType::VT_DATE};
    for (qint16 t : types) {
        bool found = false;
        for (const QString& id : sim().itemIDs()) {
            OpcItemDefinition d;
            sim().findItem(id, &d);
            if (d.canonicalDataType == t && id.startsWith(QStringLiteral("Tipi."))) {
                found = true;
                EXPECT_EQ(sim().read(id).value.vt(), t) << id.toStdString();
            }
        }
        EXPECT_TRUE(found) << t;
    }
    EXPECT_TRUE(sim().read(QStringLiteral("Segnali.Vettore")).value.isArray());
}

// Browser lists are one-based: Item(1) is the first name and Item(0) raises E_INVALIDARG. The root
// has branches but no leaves. From depth two, the third MoveUp leaves the browser at the root.
// With access rights set to 2, the leaf list is filtered. An unknown branch raises E_INVALIDARG.
TEST_F(OpcDa, BrowserWalksTheHierarchyWithOneBasedListsAndFilters) {
    OPCServer s;
    s.Connect(SimulationServer::ProgID);
    auto b = s.CreateBrowser();
    EXPECT_EQ(b->Organization(), 1);
    b->MoveToRoot();
    b->ShowBranches();
    ASSERT_GE(b->Count(), 4);
    EXPECT_EQ(b->Item(1), QStringLiteral("Impianto"));
    EXPECT_EQ(errorOf([&] { b->Item(0); }), OpcErrors::E_INVALIDARG);
    b->ShowLeafs();
    EXPECT_EQ(b->Count(), 0);
    b->MoveDown(QStringLiteral("Impianto"));
    b->MoveDown(QStringLiteral("Portate"));
    b->ShowLeafs();
    EXPECT_EQ(b->Item(1), QStringLiteral("Vapore"));
    EXPECT_EQ(b->GetItemID(QStringLiteral("Vapore")), QStringLiteral("Impianto.Portate.Vapore"));
    b->MoveUp();
    b->MoveUp();
    b->MoveUp();  // stays at the root
    b->MoveDown(QStringLiteral("Speciali"));
    b->setAccessRights(2);
    b->ShowLeafs();
    EXPECT_EQ(b->Count(), 2);  // SetPoint and SoloScrittura
    EXPECT_EQ(errorOf([&] { b->MoveDown(QStringLiteral("Nessuno")); }), OpcErrors::E_INVALIDARG);
}

// Under the Italian locale: decimals use a comma, 1234567 has no group separators, true reads
// "Vero", and a date reads dd/MM/yy HH:mm:ss. Text such as "12,5" parses back to 12.5. An empty
// variant gives empty text, while a null one raises TypeMismatch.
TEST(OpcVariantText, ScalarsAndDatesFollowTheLocale) {
    // The default locale, saved before the test changes it and restored at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    EXPECT_EQ(OpcVariant::r8(12.5).toText(), QStringLiteral("12,5"));
    EXPECT_EQ(OpcVariant::r4(0.1f).toText(), QStringLiteral("0,1"));
    EXPECT_EQ(OpcVariant::r8(1234567).toText(), QStringLiteral("1234567"));
    EXPECT_EQ(OpcVariant::i2(-7).toText(), QStringLiteral("-7"));
    EXPECT_EQ(OpcVariant::boolean(true).toText(), QStringLiteral("Vero"));
    EXPECT_EQ(OpcVariant().toText(), QString());
    EXPECT_EQ(OpcVariant::date(at("2026-03-02 10:05:07")).toText(), QStringLiteral("02/03/26 10:05:07"));
    EXPECT_DOUBLE_EQ(OpcVariant::bstr(QStringLiteral("12,5")).toDouble(), 12.5);
    EXPECT_EQ(errorOf([] { OpcVariant::null().toText(); }), AppError::TypeMismatch);
    QLocale::setDefault(saved);
}

// A date is a number of days since 30 December 1899 with the time as the fraction.
TEST(OpcVariantNumber, DatesReadAsTheirDayNumber) {
    // Worked examples: 1900-01-01 18:00 is 2 days after the base, plus 18/24 = 0.75, giving 2.75.
    // Before the base, the whole part counts days back and the fraction still adds the time. So
    // 1899-12-29 06:00 is day −1 with 0.25 added on the negative side, giving −1.25 and not −0.75.
    const struct {
        const char* when;
        double days;
    } cases[] = {
        {"1899-12-30 00:00:00", 0.0},   {"1900-01-01 18:00:00", 2.75},   {"2000-01-01 00:00:00", 36526.0},
        {"2026-03-02 12:00:00", 46083.5}, {"1899-12-29 06:00:00", -1.25},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(OpcVariant::date(at(c.when)).toDouble(), c.days) << c.when;
}

}  // namespace
