// Connection objects and handles.

#include <limits>

#include "KOPCGroups.h"
#include "OpcTreeFixture.h"
#include "modOPC.h"

namespace {

using ConnectionObjects = OpcTree;

// With one server, indexes 0 and 2 both miss, so indexes start at 1. Missing keys and indexes give
// nullptr, and Remove ignores them without error.
TEST_F(ConnectionObjects, ServerCollectionIgnoresMissingEntriesGroupCollectionRefusesThem) {
    oServerOPC().Add(QStringLiteral("S1"));
    EXPECT_EQ(oServerOPC().Item(QStringLiteral("S9")), nullptr);
    EXPECT_EQ(oServerOPC().Item(0), nullptr);
    EXPECT_EQ(oServerOPC().Item(2), nullptr);
    EXPECT_NE(oServerOPC().Item(QStringLiteral("s1")), nullptr);  // keys match without regard to case
    oServerOPC().Remove(QStringLiteral("S9"));
    oServerOPC().Remove(5);
    EXPECT_EQ(oServerOPC().Count(), 1);

    KOPCGroups groups;
    // The arguments are, in order: key, dead band, time bias, update rate, access path, active
    // flag and requested data type.
    auto g = groups.Add(QStringLiteral("G2"), 1.5f, -60, 250, QStringLiteral("path"), false, 5);
    EXPECT_EQ(g->DeadBand, 1.5f);
    EXPECT_EQ(g->TimeBias, -60);
    EXPECT_EQ(g->UpdateRate, 250);
    EXPECT_EQ(g->DefaultAccessPath, QStringLiteral("path"));
    EXPECT_FALSE(g->DefaultIsActive);
    EXPECT_EQ(g->DefaultRequestedDataType, 5);
    // A group that has only just been added has no engine group yet.
    EXPECT_EQ(g->G(), nullptr);
    EXPECT_EQ(errorOf([&] { groups.Item(QStringLiteral("G3")); }), AppError::InvalidProcedureCall);
    EXPECT_EQ(errorOf([&] { groups.Item(0); }), AppError::InvalidProcedureCall);
    EXPECT_EQ(errorOf([&] { groups.Remove(QStringLiteral("G3")); }), AppError::InvalidProcedureCall);
    // Reusing a group key raises 457 and leaves the single group in place.
    EXPECT_EQ(errorOf([&] { groups.Add(QStringLiteral("G2"), 0, 0, 0, {}, true, 0); }), 457);
    EXPECT_EQ(groups.Count(), 1);
}

TEST_F(ConnectionObjects, AddWithAKeyInUseShowsTheErrorBoxAndGivesNone) {
    oServerOPC().Add(QStringLiteral("S1"));
    // Unlike the group collection, the server collection does not throw on a duplicate key: it
    // shows a box and returns nullptr.
    EXPECT_EQ(oServerOPC().Add(QStringLiteral("S1")), nullptr);
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.startsWith(QStringLiteral("Errore nella Procedura Add")));
    EXPECT_EQ(oServerOPC().Count(), 1);
}

TEST_F(ConnectionObjects, NomeToOPCServerMatchesTheReportedNameExactlyFirstAddedWins) {
    auto a = oServerOPC().Add(QStringLiteral("S1"));
    auto b = oServerOPC().Add(QStringLiteral("S2"));
    EXPECT_EQ(oServerOPC().NomeToOPCServer(SimulationServer::ProgID), nullptr);  // none connected
    // b connects first, but a was added first, so a is the one returned. The name must match
    // exactly, with case, unlike the collection keys.
    b->S()->Connect(SimulationServer::ProgID);
    a->S()->Connect(SimulationServer::ProgID, QStringLiteral("localhost"));
    EXPECT_EQ(oServerOPC().NomeToOPCServer(SimulationServer::ProgID), a->S());
    EXPECT_EQ(oServerOPC().NomeToOPCServer(SimulationServer::ProgID.toLower()), nullptr);
}

TEST_F(ConnectionObjects, ServerKeyIsWriteOnceAndItsOPCServerStartsUnconnected) {
    KOPCServer s;
    s.setKey(QStringLiteral("S1"));
    // Only the first setKey takes effect.
    s.setKey(QStringLiteral("S2"));
    EXPECT_EQ(s.Key(), QStringLiteral("S1"));
    ASSERT_TRUE(s.S());
    EXPECT_FALSE(s.S()->isConnected());
    EXPECT_EQ(s.KGroups()->Count(), 0);
}

TEST_F(ConnectionObjects, NuovoHandleCountsFromOneNeverRepeatsAndRefusesToOverflow) {
    EXPECT_EQ(NuovoHandle(), 1);
    // The server, the group and the two items take handles 2 to 5.
    auto b = branch({QStringLiteral("Segnali.Seno"), QStringLiteral("Segnali.Rampa")});  // 2 to 5
    tree->EliminaTutto();
    // EliminaTutto does not reset the counter, so the next server gets handle 6 and key S6.
    EXPECT_EQ(KtvConnessioni::Key(addServer()), QStringLiteral("S6"));

    // At the maximum, NuovoHandle raises Overflow and leaves UltimoHandle unchanged, so no handle
    // wraps around.
    opcClientState().UltimoHandle = std::numeric_limits<qint32>::max();
    EXPECT_EQ(errorOf([] { NuovoHandle(); }), AppError::Overflow);
    EXPECT_EQ(opcClientState().UltimoHandle, std::numeric_limits<qint32>::max());
}

TEST_F(ConnectionObjects, EnginePathResolvesThroughTheConnectionObjects) {
    auto b = branch({QStringLiteral("Segnali.Seno")});
    tree->Avvia(b.server);
    auto server = oServerOPC().NomeToOPCServer(SimulationServer::ProgID);
    ASSERT_TRUE(server);
    auto item = server->OPCGroups().Item(QStringLiteral("Gruppo1"))->OPCItems().Item(QStringLiteral("Segnali.Seno"));
    EXPECT_EQ(item->Quality(), 192);
    // A missing group or item on the engine path raises -2147467259, not InvalidProcedureCall.
    EXPECT_EQ(errorOf([&] { server->OPCGroups().Item(QStringLiteral("Gruppo2")); }), -2147467259);
    EXPECT_EQ(errorOf([&] { server->OPCGroups().Item(QStringLiteral("Gruppo1"))->OPCItems().Item(QStringLiteral("X")); }),
              -2147467259);
}

}  // namespace
