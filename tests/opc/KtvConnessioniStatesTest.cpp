// Connection tree: states and the start, connect and stop cascade.

#include "OpcTreeFixture.h"

namespace {

using Cascade = OpcTree;

// Item IDs used below; the tests expect the simulation server to know all three, with Seno
// read-only (event W:0) and SetPoint writable (event W:1).
const QString Seno = QStringLiteral("Segnali.Seno");
const QString Rampa = QStringLiteral("Segnali.Rampa");
const QString SetPoint = QStringLiteral("Speciali.SetPoint");

// Avvia on an item cascades upward: root, server and group, all stopped before, end on the "verde"
// image, and the item's row in the item list carries the same key.
TEST_F(Cascade, StartingAnItemBringsUpItsStoppedServerAndGroup) {
    auto b = branch({Seno});
    // Cleared so that the final comparison sees only what Avvia emits, not what building the
    // branch emitted.
    events.clear();
    EXPECT_TRUE(tree->Avvia(b.items[0]));
    for (auto* n : {root(), b.server, b.group, b.items[0]}) EXPECT_EQ(image(n), QStringLiteral("verde"));
    EXPECT_EQ(KtvConnessioni::ImageKey(row(b.items[0])), QStringLiteral("verde"));
    auto G = kGroup(b.group)->G();
    ASSERT_TRUE(G);
    EXPECT_TRUE(G->IsActive());
    EXPECT_TRUE(G->IsSubscribed());
    // The group's client handle is its tree key without the first character, read as a number: a
    // key whose remaining characters are 7 gives handle 7.
    EXPECT_EQ(G->ClientHandle(), KtvConnessioni::Key(b.group).mid(1).toInt());
    // 1000 is the rate addGroup passes by default.
    EXPECT_EQ(G->UpdateRate(), 1000);
    auto item = G->OPCItems().Item(Seno);
    EXPECT_TRUE(item->IsActive());
    EXPECT_EQ(item->ClientHandle(), KtvConnessioni::Key(b.items[0]).mid(1).toInt());
    EXPECT_EQ(events, QStringList{QStringLiteral("W:0")});  // read-only item
    EXPECT_TRUE(errors().isEmpty());
}

// Connetti on an item whose group already runs adds it to the OPC group inactive, so the item
// shows "gialla" while the group stays "verde".
TEST_F(Cascade, ConnectingAnItemOfARunningGroupAddsItInactive) {
    auto b = branch({Seno, SetPoint});
    tree->Avvia(b.items[0]);
    events.clear();
    EXPECT_TRUE(tree->Connetti(b.items[1]));
    EXPECT_EQ(image(b.items[1]), QStringLiteral("gialla"));
    EXPECT_EQ(image(b.group), QStringLiteral("verde"));
    EXPECT_FALSE(kGroup(b.group)->G()->OPCItems().Item(SetPoint)->IsActive());
    // The event reports the item's own write right, not the current tree selection.
    EXPECT_EQ(events, QStringList{QStringLiteral("W:1")});  // writable, whatever is selected

    // Starting it later activates it; an item started after that in the same group is active too.
    EXPECT_TRUE(tree->Avvia(b.items[1]));
    // Avvia activates the item that is already in the OPC group; Rampa, added later and started on
    // its own, is activated too.
    EXPECT_TRUE(kGroup(b.group)->G()->OPCItems().Item(SetPoint)->IsActive());
    auto third = addItem(b.group, Rampa);
    tree->Avvia(third);
    EXPECT_TRUE(kGroup(b.group)->G()->OPCItems().Item(Rampa)->IsActive());
}

// Connetti on a running server brings every node below it to "gialla": running groups go inactive
// and unsubscribed, their items inactive, and a stopped group gets an OPC group created inactive.
TEST_F(Cascade, ConnectingARunningServerConnectsItsSubtree) {
    auto b = branch({Seno, Rampa});
    auto stoppedGroup = addGroup(b.server, QStringLiteral("Gruppo2"));
    auto stoppedItem = addItem(stoppedGroup, SetPoint);
    // Only the first group is started, so the second group and its item begin stopped.
    tree->Avvia(b.group);
    ASSERT_EQ(image(b.server), QStringLiteral("verde"));

    EXPECT_TRUE(tree->Connetti(b.server));
    for (auto* n : {b.server, b.group, b.items[0], b.items[1], stoppedGroup, stoppedItem})
        EXPECT_EQ(image(n), QStringLiteral("gialla"));
    auto g1 = kGroup(b.group)->G();
    EXPECT_FALSE(g1->IsActive());
    EXPECT_FALSE(g1->IsSubscribed());
    EXPECT_FALSE(g1->OPCItems().Item(Seno)->IsActive());
    auto g2 = kGroup(stoppedGroup)->G();
    ASSERT_TRUE(g2);
    EXPECT_FALSE(g2->IsActive());
    EXPECT_FALSE(g2->OPCItems().Item(SetPoint)->IsActive());

    // Back up: the connected server only changes its image, then each group and item starts.
    EXPECT_TRUE(tree->Avvia(b.server));
    for (auto* n : {b.server, b.group, b.items[0], stoppedGroup, stoppedItem}) EXPECT_EQ(image(n), QStringLiteral("verde"));
    EXPECT_TRUE(g1->IsActive());
    EXPECT_TRUE(g1->OPCItems().Item(Seno)->IsActive());
    EXPECT_EQ(opcServer(b.server)->OPCGroups().Count(), 2);
}

// Ferma on a group removes each item from its OPC group, drops the OPC group from the server and
// clears G(); items go "rossa", the server stays "verde".
TEST_F(Cascade, StoppingAGroupRemovesItsItemsAndTheGroupFromTheServer) {
    auto b = branch({Seno, Rampa});
    tree->Avvia(b.server);
    auto G = kGroup(b.group)->G();
    // Held before stopping so its removed() flag can still be read once the collection is empty.
    auto held = G->OPCItems().Item(Seno);
    events.clear();
    EXPECT_TRUE(tree->Ferma(b.group));
    for (auto* n : {b.group, b.items[0], b.items[1]}) EXPECT_EQ(image(n), QStringLiteral("rossa"));
    EXPECT_EQ(image(b.server), QStringLiteral("verde"));
    EXPECT_EQ(G->OPCItems().Count(), 0);
    EXPECT_TRUE(held->removed());
    EXPECT_EQ(kGroup(b.group)->G(), nullptr);
    EXPECT_EQ(opcServer(b.server)->OPCGroups().Count(), 0);
    // One write-disable event per stopped item.
    EXPECT_EQ(events, (QStringList{QStringLiteral("W:0"), QStringLiteral("W:0")}));
}

// With a ProgID that cannot be connected, the server connect is tried for the group and again for
// each item, each attempt logging the same server row, and each item then logs its own 0x5B row:
// five rows in the order server, server, Seno, server, Rampa.
TEST_F(Cascade, UnreachableServerIsTriedOncePerItem) {
    auto b = branch({Seno, Rampa}, QStringLiteral("Nessuno.Server.1"));
    EXPECT_TRUE(tree->Avvia(b.group));
    const QString server = QStringLiteral("Nessuno.Server.1|0x80004005|Errore di connessione al server");
    const QStringList rows = errors();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], server);
    EXPECT_EQ(rows[1], server);
    EXPECT_TRUE(rows[2].startsWith(Seno + QStringLiteral("|0x5B|")));
    EXPECT_EQ(rows[3], server);
    EXPECT_TRUE(rows[4].startsWith(Rampa + QStringLiteral("|0x5B|")));
    EXPECT_EQ(image(b.server), QStringLiteral("errore_verde"));
    EXPECT_EQ(image(b.group), QStringLiteral("rossa"));
    EXPECT_EQ(image(b.items[0]), QStringLiteral("errore_verde"));
    EXPECT_EQ(image(root()), QStringLiteral("verde"));  // set before the connect, kept
    // The "errore_verde" image still counts as stopped.
    EXPECT_EQ(tree->Stato(b.server), StatoNodoOPC::Fermo);
}

// Error images count as stopped: Fermo is true at "errore_gialla", and a later Avvia or Ferma
// starts from scratch, so Ferma after a failed start gives "rossa".
TEST_F(Cascade, ErrorImagesCountAsStoppedSoCommandsStartOver) {
    auto b = branch({Seno});
    // Only the next connect fails, so the Avvia that follows succeeds.
    sim().failNextConnect(OpcErrors::RPC_S_SERVER_UNAVAILABLE);
    tree->Connetti(b.server);
    EXPECT_EQ(image(b.server), QStringLiteral("errore_gialla"));
    // The error row holds the ProgID, the error code in hex and OpcErrors' text for that code.
    EXPECT_EQ(errors(), QStringList{SimulationServer::ProgID + QStringLiteral("|0x800706BA|") +
                                    OpcErrors::errorText(OpcErrors::RPC_S_SERVER_UNAVAILABLE)});
    EXPECT_TRUE(tree->Fermo(b.server));
    EXPECT_TRUE(tree->Avvia(b.items[0]));
    EXPECT_EQ(image(b.server), QStringLiteral("verde"));
    EXPECT_EQ(image(b.items[0]), QStringLiteral("verde"));

    sim().failNextConnect(OpcErrors::RPC_S_SERVER_UNAVAILABLE);
    // Stopped first so that Avvia connects afresh, and that connect is the one made to fail.
    tree->Ferma(b.server);
    tree->Avvia(b.server);
    ASSERT_EQ(image(b.server), QStringLiteral("errore_verde"));
    EXPECT_TRUE(tree->Ferma(b.server));
    EXPECT_EQ(image(b.server), QStringLiteral("rossa"));
}

// An item ID the server does not know leaves Avvia true and the group "verde"; the item gets an
// error image and one row with code 0x0.
TEST_F(Cascade, ItemTheServerDoesNotKnowGetsAnErrorRowNotAFailure) {
    auto b = branch({QStringLiteral("Segnali.Coseno")});
    EXPECT_TRUE(tree->Avvia(b.group));
    EXPECT_EQ(image(b.items[0]), QStringLiteral("errore_verde"));
    EXPECT_EQ(image(b.group), QStringLiteral("verde"));
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Segnali.Coseno|0x0|Non è stato possibile aggiungere l'Item")});
    tree->Connetti(b.items[0]);
    EXPECT_EQ(image(b.items[0]), QStringLiteral("errore_gialla"));
}

// With no node, the three commands return true and FermaTutto adds no root and logs no error.
TEST_F(Cascade, CommandsWithoutANodeDoNothing) {
    EXPECT_TRUE(tree->Avvia());
    EXPECT_TRUE(tree->Connetti());
    EXPECT_TRUE(tree->Ferma());
    tree->FermaTutto();
    EXPECT_EQ(tv.topLevelItemCount(), 0);
    EXPECT_TRUE(errors().isEmpty());
}

// Commands on the root apply to every server below it; FermaTutto sets every node to "rossa" and
// disconnects each OPC server.
TEST_F(Cascade, RootCommandsCoverEveryServerAndFermaTuttoStopsAll) {
    auto a = branch({Seno});
    auto b = branch({Rampa});
    EXPECT_TRUE(tree->Connetti(root()));
    EXPECT_EQ(image(root()), QStringLiteral("gialla"));
    EXPECT_EQ(image(b.items[0]), QStringLiteral("gialla"));
    EXPECT_TRUE(tree->Avvia(root()));
    EXPECT_EQ(image(a.items[0]), QStringLiteral("verde"));
    tree->FermaTutto();
    for (auto* n : {root(), a.server, a.group, a.items[0], b.server, b.items[0]}) EXPECT_EQ(image(n), QStringLiteral("rossa"));
    EXPECT_FALSE(opcServer(a.server)->isConnected());
    EXPECT_FALSE(opcServer(b.server)->isConnected());
}

// Stopping one server changes only its own image; the root keeps the "verde" it got from the
// start.
TEST_F(Cascade, StoppingOneServerLeavesTheRootImage) {
    auto a = branch({Seno});
    tree->Avvia(a.server);
    tree->Ferma(a.server);
    EXPECT_EQ(image(a.server), QStringLiteral("rossa"));
    EXPECT_EQ(image(root()), QStringLiteral("verde"));
}

}  // namespace
