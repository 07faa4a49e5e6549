// The address-space browser and the computer browser.
#include <QApplication>
#include <QMouseEvent>
#include <QTreeWidget>

#include "FakeNetwork.h"
#include "KNetBrowse.h"
#include "KOPCBrowse.h"
#include "OpcServerRegistry.h"
#include "OpcTreeFixture.h"
#include "SpaceServer.h"

namespace {

// The tree as indented "text:image" lines.
QStringList shapeOf(QTreeWidget& tv, int role) {
    QStringList r;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* n, int depth) {
        r << QString(depth, u' ') + n->text(0) + u':' + n->data(0, role).toString();
        for (int i = 0; i < n->childCount(); ++i) walk(n->child(i), depth + 1);
    };
    for (int i = 0; i < tv.topLevelItemCount(); ++i) walk(tv.topLevelItem(i), 0);
    return r;
}

// A double click on the tree's empty area, below every node.
void doubleClickBelowTheNodes(QTreeWidget& tv) {
    const QPoint at(5, 5000);
    ASSERT_EQ(tv.itemAt(at), nullptr);
    QMouseEvent e(QEvent::MouseButtonDblClick, at, tv.viewport()->mapToGlobal(at), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tv.viewport(), &e);
}

class AddressSpace : public OpcTree {
protected:
    AddressSpace() {
        hier = std::make_shared<SpaceServer>(1);
        hier->addLeaves(QString(), {QStringLiteral("Radice")});  // a leaf at the root: never listed
        hier->addLeaves(QStringLiteral("Linea1"), {QStringLiteral("Portata"), QStringLiteral("Pressione")});
        hier->addLeaves(QStringLiteral("Linea1.Pompe"), {QStringLiteral("P1"), QStringLiteral("P2")});
        hier->addLeaves(QStringLiteral("Linea2"), {QStringLiteral("Livello")});
        flat = std::make_shared<SpaceServer>(2);
        flat->addLeaves(QString(), {QStringLiteral("[PLC1]N7:0"), QStringLiteral("[PLC1]N7:1")});
        KOPCBrowse::ImageList il;
        browse.Init(&tvBrowse, il, nullptr);
        // The simulation server is connected; its browser walks the space the test chose.
        browse.setBrowserFactory([this](OPCServer&) { return SpaceServer::browserOn(space); });
        QObject::connect(&browse, &KOPCBrowse::ConnettiOPCItem, [this](const QString& id) { reported << id; });
    }

    // A running server with a group; it becomes the browser's server, browsing `s`.
    KOPCServer* running(const std::shared_ptr<SpaceServer>& s) {
        space = s;
        Branch b = branch({});
        tree->Avvia(b.group);
        KOPCServer* k = oServerOPC().Item(KtvConnessioni::Key(b.server)).get();
        browse.AggiornaOPCServer(k);
        return k;
    }

    std::shared_ptr<SpaceServer> hier, flat, space;
    QTreeWidget tvBrowse;
    KOPCBrowse browse;
    QStringList reported;
};

TEST_F(AddressSpace, HierarchicalSpaceLoadsOnceWhenTheRootExpands) {
    running(hier);
    EXPECT_EQ(shapeOf(tvBrowse, KOPCBrowse::KeyRole), (QStringList{"[PC locale] Vantrel.Simulatore.1:ROOT", " FAKE:FAKE"}));
    tvBrowse.topLevelItem(0)->setExpanded(true);
    EXPECT_TRUE(browse.caricato());
    EXPECT_EQ(shapeOf(tvBrowse, KOPCBrowse::KeyRole),
              (QStringList{"[PC locale] Vantrel.Simulatore.1:ROOT", " Linea1:Linea1", "  Pompe:Linea1.Pompe", "   P1:Linea1.Pompe.P1",
                           "   P2:Linea1.Pompe.P2", "  Portata:Linea1.Portata", "  Pressione:Linea1.Pressione", " Linea2:Linea2",
                           "  Livello:Linea2.Livello"}));
    EXPECT_EQ(KOPCBrowse::ImageKey(tvBrowse.topLevelItem(0)->child(0)), "nodo");
    EXPECT_EQ(KOPCBrowse::ImageKey(tvBrowse.topLevelItem(0)->child(1)->child(0)), "item");
    // Collapsing and expanding again reads nothing more.
    tvBrowse.topLevelItem(0)->setExpanded(false);
    tvBrowse.topLevelItem(0)->setExpanded(true);
    EXPECT_EQ(tvBrowse.topLevelItem(0)->childCount(), 2);
}

TEST_F(AddressSpace, FlatSpaceListsItsLeavesUnderTheRoot) {
    running(flat);
    tvBrowse.topLevelItem(0)->setExpanded(true);
    EXPECT_EQ(shapeOf(tvBrowse, KOPCBrowse::KeyRole),
              (QStringList{"[PC locale] Vantrel.Simulatore.1:ROOT", " [PLC1]N7:0:[PLC1]N7:0", " [PLC1]N7:1:[PLC1]N7:1"}));
}

TEST_F(AddressSpace, AddingAllOrABranchReportsLeavesDepthFirst) {
    running(hier);
    const QStringList all{"Linea1.Pompe.P1", "Linea1.Pompe.P2", "Linea1.Portata", "Linea1.Pressione", "Linea2.Livello"};
    opcClientState().ConnessioniModificate = false;
    browse.AggiungiTutto();  // loads the space itself
    EXPECT_EQ(reported, all);
    EXPECT_TRUE(opcClientState().ConnessioniModificate);

    // With the root selected, a branch is the whole space; with a leaf, its parent branch.
    reported.clear();
    tvBrowse.setCurrentItem(tvBrowse.topLevelItem(0));
    browse.AggiungiRamo();
    EXPECT_EQ(reported, all);
    reported.clear();
    tvBrowse.setCurrentItem(tvBrowse.topLevelItem(0)->child(0)->child(0)->child(1));  // P2
    browse.AggiungiRamo();
    EXPECT_EQ(reported, (QStringList{"Linea1.Pompe.P1", "Linea1.Pompe.P2"}));

    // Double click: a leaf is reported, a branch is not.
    reported.clear();
    QTreeWidgetItem* linea2 = tvBrowse.topLevelItem(0)->child(1);
    browse.NodeClick(linea2);
    browse.DblClick();
    browse.NodeClick(linea2->child(0));
    browse.DblClick();
    browse.DblClick();  // the node is forgotten after a double click
    EXPECT_EQ(reported, QStringList{"Linea2.Livello"});
}

TEST_F(AddressSpace, DoubleClickOnTheEmptyAreaReportsTheLeafClickedLast) {
    running(flat);
    tvBrowse.topLevelItem(0)->setExpanded(true);
    doubleClickBelowTheNodes(tvBrowse);  // nothing clicked yet
    browse.NodeClick(tvBrowse.topLevelItem(0)->child(1));
    doubleClickBelowTheNodes(tvBrowse);
    doubleClickBelowTheNodes(tvBrowse);  // forgotten
    EXPECT_EQ(reported, QStringList{"[PLC1]N7:1"});
}

TEST_F(AddressSpace, SameServerKeepsTheTreeAndOtherServersReplaceIt) {
    KOPCServer* h = running(hier);
    tvBrowse.topLevelItem(0)->setExpanded(true);
    QTreeWidgetItem* linea1 = tvBrowse.topLevelItem(0)->child(0);
    linea1->setExpanded(true);
    browse.AggiornaOPCServer(h);
    EXPECT_EQ(tvBrowse.topLevelItem(0)->child(0), linea1);
    EXPECT_TRUE(linea1->isExpanded());

    // A server that was never connected leaves the tree empty.
    QTreeWidgetItem* idle = addServer();
    browse.AggiornaOPCServer(oServerOPC().Item(KtvConnessioni::Key(idle)).get());
    EXPECT_EQ(tvBrowse.topLevelItemCount(), 0);

    // A connected server that is not running shows its root only, and reads nothing later.
    sim().setServerState(4);
    browse.AggiornaOPCServer(h);
    tvBrowse.topLevelItem(0)->setExpanded(true);
    EXPECT_EQ(tvBrowse.topLevelItem(0)->childCount(), 0);
    EXPECT_TRUE(browse.caricato());
    sim().setServerState(1);
    tvBrowse.topLevelItem(0)->setExpanded(false);
    tvBrowse.topLevelItem(0)->setExpanded(true);
    EXPECT_EQ(tvBrowse.topLevelItem(0)->childCount(), 0);
    browse.Clear();
    EXPECT_EQ(tvBrowse.topLevelItemCount(), 0);
}

// The server fails while its space is read (here at the second branch): what was read goes, the
// placeholder comes back, the error list says why, and expanding again reads the space again.
TEST_F(AddressSpace, ASpaceThatCannotBeReadLeavesThePlaceholderAndAnErrorRow) {
    running(hier);
    hier->failAt = QStringLiteral("Linea2");
    tvBrowse.topLevelItem(0)->setExpanded(true);
    EXPECT_FALSE(browse.caricato());
    EXPECT_EQ(shapeOf(tvBrowse, KOPCBrowse::KeyRole),
              (QStringList{"[PC locale] Vantrel.Simulatore.1:ROOT", " FAKE:FAKE"}));
    ASSERT_EQ(lvErrori.topLevelItemCount(), 1);
    EXPECT_EQ(lvErrori.topLevelItem(0)->text(0), SimulationServer::ProgID);
    EXPECT_EQ(lvErrori.topLevelItem(0)->text(3),
              QStringLiteral("Connessione al server persa: il server non risponde"));
    hier->failAt.reset();  // answers again
    tvBrowse.topLevelItem(0)->setExpanded(true);
    EXPECT_TRUE(browse.caricato());
    EXPECT_EQ(tvBrowse.topLevelItem(0)->childCount(), 2);
}

class ComputerBrowser : public OpcTree {
protected:
    ComputerBrowser() {
        net = std::make_shared<FakeNetwork>();
        netBrowse.Init(&tvNet, {}, net);
        // This computer has three servers; other computers are asked the usual way.
        netBrowse.setServerLister([](const QString& computer) {
            if (computer.isEmpty())
                return QStringList{QStringLiteral("abc.Server.1"), SimulationServer::ProgID, QStringLiteral("ABB.Server.1")};
            return OPCServer().GetOPCServers(computer);
        });
        QObject::connect(&netBrowse, &KNetBrowse::ConnettiOPCServer,
                         [this](const QString& id, const QString& node) { connects << id + u'@' + node; });
    }
    QStringList shape() { return shapeOf(tvNet, KNetBrowse::TagRole); }

    std::shared_ptr<FakeNetwork> net;
    QTreeWidget tvNet;
    KNetBrowse netBrowse;
    QStringList connects;
};

TEST_F(ComputerBrowser, ExpandsTheLocalComputerAndTheNetworkOnce) {
    EXPECT_EQ(shape(), (QStringList{"PC Locale:N", " FAKE:", "PC Remoti:N", " FAKE:"}));
    EXPECT_EQ(KNetBrowse::ImageKey(tvNet.topLevelItem(1)), "network");

    // The local servers, sorted by plain text (upper case first), listed once.
    QTreeWidgetItem* local = netBrowse.Nodo(QStringLiteral("PC Locale"));
    local->setExpanded(true);
    local->setExpanded(false);
    local->setExpanded(true);
    EXPECT_EQ(shapeOf(tvNet, Qt::DisplayRole).mid(0, 4),
              (QStringList{"PC Locale:PC Locale", " ABB.Server.1:ABB.Server.1", " Vantrel.Simulatore.1:Vantrel.Simulatore.1",
                           " abc.Server.1:abc.Server.1"}));

    // Containers list their resources; computers get a placeholder, a printer none.
    netBrowse.Nodo(QStringLiteral("Rete di prova"))->setExpanded(true);
    netBrowse.Nodo(QStringLiteral("IMPIANTO"))->setExpanded(true);
    EXPECT_EQ(shape().mid(4), (QStringList{"PC Remoti:Y", " IMPIANTO:Y", "  SCADA1:N", "   FAKE:", "  PLC-GW:N", "   FAKE:"}));
    EXPECT_EQ(KNetBrowse::ImageKey(netBrowse.Nodo(QStringLiteral("\\\\SCADA1"))), "server");

    // A computer of the network that cannot be reached: the message, nothing listed, not listed again.
    netBrowse.Nodo(QStringLiteral("\\\\SCADA1"))->setExpanded(true);
    ASSERT_EQ(messages->texts().size(), 1);
    EXPECT_TRUE(messages->texts()[0].endsWith(QStringLiteral(" - SCADA1"))) << messages->texts()[0].toStdString();
    EXPECT_EQ(messages->shown()[0].style, MsgBox::OKOnly);
    EXPECT_EQ(KNetBrowse::Tag(netBrowse.Nodo(QStringLiteral("\\\\SCADA1"))), "Y");
    EXPECT_EQ(netBrowse.Nodo(QStringLiteral("\\\\SCADA1"))->childCount(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ComputerBrowser, PrintersOfAContainerGetNoPlaceholder) {
    // A workgroup whose members are a computer and a shared printer.
    net->disk[QStringLiteral("IMPIANTO")] = {FakeNetwork::entry(2, QStringLiteral("\\\\SCADA1"))};
    net->print[QStringLiteral("IMPIANTO")] = {FakeNetwork::entry(3, QStringLiteral("\\\\SCADA1\\Laser"))};
    netBrowse.Nodo(QStringLiteral("Rete di prova"))->setExpanded(true);
    netBrowse.Nodo(QStringLiteral("IMPIANTO"))->setExpanded(true);
    EXPECT_EQ(shape().mid(2), (QStringList{"PC Remoti:Y", " IMPIANTO:Y", "  SCADA1:N", "   FAKE:", "  Laser:N"}));
    EXPECT_EQ(KNetBrowse::ImageKey(netBrowse.Nodo(QStringLiteral("\\\\SCADA1\\Laser"))), "printer");
}

TEST_F(ComputerBrowser, DoubleClickOnAServerReportsItWithItsComputer) {
    QTreeWidgetItem* local = netBrowse.Nodo(QStringLiteral("PC Locale"));
    local->setExpanded(true);
    netBrowse.NodeClick(local);
    netBrowse.DblClick();  // a computer raises nothing
    netBrowse.NodeClick(local->child(1));
    netBrowse.DblClick();
    netBrowse.DblClick();  // forgotten
    EXPECT_EQ(connects, QStringList{"Vantrel.Simulatore.1@"});
}

TEST_F(ComputerBrowser, DoubleClickOnTheEmptyAreaReportsTheServerClickedLast) {
    QTreeWidgetItem* local = netBrowse.Nodo(QStringLiteral("PC Locale"));
    local->setExpanded(true);
    netBrowse.NodeClick(local->child(1));
    doubleClickBelowTheNodes(tvNet);
    doubleClickBelowTheNodes(tvNet);  // forgotten
    EXPECT_EQ(connects, QStringList{"Vantrel.Simulatore.1@"});
}

TEST_F(ComputerBrowser, AnUnreachableNetworkShowsOnlyTheLocalComputer) {
    auto down = std::make_shared<FakeNetwork>();
    down->unreachable.insert(QString());
    QTreeWidget tv;
    KNetBrowse b;
    b.Init(&tv, {}, down);
    EXPECT_EQ(shapeOf(tv, KNetBrowse::TagRole), (QStringList{"PC Locale:N", " FAKE:"}));
}

}  // namespace
