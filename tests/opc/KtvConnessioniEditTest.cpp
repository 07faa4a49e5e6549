// Connection tree: adding, removing, renaming and selecting nodes.

#include <QAbstractItemDelegate>
#include <QLineEdit>

#include "OpcTreeFixture.h"

namespace {

using Editing = OpcTree;

// These item IDs are used throughout the tests below.
const QString Seno = QStringLiteral("Segnali.Seno");
const QString Rampa = QStringLiteral("Segnali.Rampa");
const QString SetPoint = QStringLiteral("Speciali.SetPoint");

// A row has seven columns: ID, three empty columns, group, server and computer.
QStringList rowTexts(const QTreeWidgetItem* r) {
    QStringList t;
    for (int c = 0; c < 7; ++c) t << r->text(c);
    return t;
}

// The first server creates the root node, keyed ROOT, and both start red. Selecting the new server
// reports W:0 and does not mark the connections as modified.
TEST_F(Editing, FirstServerCreatesTheRootAndIsSelectedWithWritingDisabled) {
    auto s = addServer();
    ASSERT_EQ(tv.topLevelItemCount(), 1);
    EXPECT_EQ(KtvConnessioni::Key(root()), QStringLiteral("ROOT"));
    EXPECT_EQ(root()->text(0), QStringLiteral("Server Connessi"));
    EXPECT_EQ(image(root()), QStringLiteral("rossa"));
    EXPECT_EQ(s->parent(), root());
    EXPECT_EQ(image(s), QStringLiteral("rossa"));
    EXPECT_EQ(tree->SelectedItem(), s);
    EXPECT_EQ(events, QStringList{QStringLiteral("W:0")});
    EXPECT_FALSE(opcClientState().ConnessioniModificate);

    // Adding the same server again gives a different key and a second connection object.
    auto twin = addServer();
    EXPECT_NE(KtvConnessioni::Key(twin), KtvConnessioni::Key(s));
    EXPECT_EQ(oServerOPC().Count(), 2);
}

TEST_F(Editing, ItemRowsCarryGroupServerAndComputer) {
    auto local = branch({Seno});
    // The computer passed here shows in column 6; a local server shows "PC Locale" there.
    auto remote = addServer(SimulationServer::ProgID, QStringLiteral("PC-REPARTO"));
    auto item = addItem(addGroup(remote, QStringLiteral("G")), Rampa);
    EXPECT_EQ(rowTexts(row(local.items[0])), (QStringList{Seno, {}, {}, {}, QStringLiteral("Gruppo1"), SimulationServer::ProgID,
                                                          QStringLiteral("PC Locale")}));
    EXPECT_EQ(row(item)->text(6), QStringLiteral("PC-REPARTO"));
    EXPECT_EQ(lvItem.currentItem(), row(item));
    EXPECT_EQ(tree->SelectedItem(), item);
}

TEST_F(Editing, NamesThatWouldBreakTheConnectionFileAreRefusedWhereTheyEnter) {
    auto s = addServer();
    auto g = addGroup(s);
    // The refused names are: empty, embedded CR-LF, embedded LF, a leading space and a trailing
    // tab.
    const QString bad[] = {QString(), QStringLiteral("a\r\nb"), QStringLiteral("a\nb"), QStringLiteral(" a"),
                           QStringLiteral("a\t")};
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        // Nodes are counted before each try, so any node left behind by a refused add shows up.
        const int nodes = s->childCount() + g->childCount() + root()->childCount();
        EXPECT_EQ(errorOf([&] { addServer(name); }), AppError::InvalidProcedureCall);
        EXPECT_EQ(errorOf([&] { addGroup(s, name); }), AppError::InvalidProcedureCall);
        EXPECT_EQ(errorOf([&] { addItem(g, name); }), AppError::InvalidProcedureCall);
        EXPECT_EQ(s->childCount() + g->childCount() + root()->childCount(), nodes);
    }
    EXPECT_EQ(lvItem.topLevelItemCount(), 0);
    EXPECT_EQ(oServerOPC().Count(), 1);
}

TEST_F(Editing, AddingUnderAMissingKeyFails) {
    auto s = addServer();
    // A group cannot be added under an unknown server key, and an item cannot be added under a
    // server.
    EXPECT_NE(errorOf([&] { tree->AddGroup(QStringLiteral("S999"), QStringLiteral("G"), 0, 0, 0, {}, true, 0); }), 0);
    EXPECT_NE(errorOf([&] { tree->AddItem(KtvConnessioni::Key(s), Seno); }), 0);  // a server is no group
    EXPECT_EQ(s->childCount(), 0);
}

// Deleting a started server disconnects it and removes its connection object, node and rows. The
// root becomes selected and the modified flag is set, while the other server's row stays.
TEST_F(Editing, DeletingARunningServerStopsItThenRemovesEverything) {
    auto a = branch({Seno, Rampa});
    auto other = branch({SetPoint});
    tree->Avvia(a.server);
    auto S = opcServer(a.server);
    const QString key = KtvConnessioni::Key(a.server);
    // Clearing the events means only what Elimina raises is checked.
    events.clear();
    tree->Elimina(a.server);
    EXPECT_FALSE(S->isConnected());
    EXPECT_EQ(oServerOPC().Item(key), nullptr);
    EXPECT_EQ(root()->childCount(), 1);
    EXPECT_EQ(lvItem.topLevelItemCount(), 1);
    EXPECT_EQ(tree->Nodo(key), nullptr);
    EXPECT_EQ(tree->SelectedItem(), root());
    EXPECT_TRUE(events.contains(QStringLiteral("Root")));
    EXPECT_TRUE(opcClientState().ConnessioniModificate);
    EXPECT_EQ(row(other.items[0])->text(0), SetPoint);
}

TEST_F(Editing, DeletingAGroupOrAnItemTakesItsRowsAndConnectionObjects) {
    auto b = branch({Seno, Rampa});
    tree->Avvia(b.server);
    // Deleting an item removes its row and its engine item, and its group becomes selected.
    tree->Elimina(b.items[0]);
    EXPECT_EQ(lvItem.topLevelItemCount(), 1);
    EXPECT_EQ(kGroup(b.group)->G()->OPCItems().Count(), 1);
    EXPECT_EQ(tree->SelectedItem(), b.group);
    EXPECT_TRUE(opcClientState().ConnessioniModificate);

    // The flag is cleared so the check below proves that deleting the group sets it again.
    opcClientState().ConnessioniModificate = false;
    const QString gKey = KtvConnessioni::Key(b.group);
    tree->Elimina(b.group);
    EXPECT_EQ(lvItem.topLevelItemCount(), 0);
    EXPECT_EQ(oServerOPC().Item(KtvConnessioni::Key(b.server))->KGroups()->Count(), 0);
    EXPECT_EQ(opcServer(b.server)->OPCGroups().Count(), 0);
    EXPECT_EQ(tree->Nodo(gKey), nullptr);
    EXPECT_EQ(tree->SelectedItem(), b.server);
    EXPECT_TRUE(opcClientState().ConnessioniModificate);
}

TEST_F(Editing, EliminaTuttoDisconnectsEmptiesKeepsErrorsAndTheModifiedFlag) {
    auto a = branch({Seno});
    // This branch names a server the start fails on, so the error list has rows before the clear.
    auto bad = branch({Rampa}, QStringLiteral("Nessuno.Server.1"));
    tree->Avvia(root());
    auto S = opcServer(a.server);
    ASSERT_FALSE(errors().isEmpty());
    const int errorRows = lvErrori.topLevelItemCount();
    events.clear();
    tree->EliminaTutto();
    EXPECT_FALSE(S->isConnected());
    EXPECT_EQ(tv.topLevelItemCount(), 0);
    EXPECT_EQ(lvItem.topLevelItemCount(), 0);
    EXPECT_EQ(lvErrori.topLevelItemCount(), errorRows);
    EXPECT_EQ(oServerOPC().Count(), 0);
    EXPECT_EQ(events, QStringList{QStringLiteral("Root")});
    EXPECT_FALSE(opcClientState().ConnessioniModificate);
    tree->EliminaTutto();  // empty tree: nothing
    EXPECT_EQ(events.size(), 1);
}

// The server key is given when the selection leads to exactly one server, and the group key when
// it leads to exactly one group. After a second group or server is added, the matching key becomes
// empty.
TEST_F(Editing, KeyServerAndKeyGruppoFollowTheSelection) {
    auto a = branch({Seno});
    const QString s = KtvConnessioni::Key(a.server), g = KtvConnessioni::Key(a.group);
    struct Case {
        QTreeWidgetItem* selected;
        QString server;
        QString group;
    } cases[] = {
        {root(), s, {}}, {a.server, s, g}, {a.group, s, g}, {a.items[0], s, g},
    };
    for (const Case& c : cases) {
        tv.setCurrentItem(c.selected);
        EXPECT_EQ(tree->KeyServer(), c.server);
        EXPECT_EQ(tree->KeyGruppo(), c.group);
    }
    addGroup(a.server, QStringLiteral("G2"));
    tv.setCurrentItem(a.server);
    EXPECT_EQ(tree->KeyGruppo(), QString());
    addServer();
    tv.setCurrentItem(root());
    EXPECT_EQ(tree->KeyServer(), QString());
}

// Within a run of additions the views keep their current entries and the engine answers with the
// pending ones; the run's end sets what the last addition (or removal) left.
TEST_F(Editing, ARunOfAdditionsSetsTheCurrentEntriesAtItsEnd) {
    auto b = branch({});
    const QString g = KtvConnessioni::Key(b.group);
    QTreeWidgetItem* last = nullptr;
    {
        // While the run is open the tree keeps its current node, and SelectedItem returns the
        // pending addition.
        KtvConnessioni::AggiunteInBlocco run(tree.get());
        QTreeWidgetItem* first = addItem(b.group, Seno);
        EXPECT_EQ(tv.currentItem(), b.group);
        EXPECT_EQ(tree->SelectedItem(), first);
        EXPECT_EQ(tree->KeyGruppo(), g);
        {
            KtvConnessioni::AggiunteInBlocco inner(tree.get());
            last = addItem(b.group, Rampa);
        }
        // Closing the nested run does not move the current node while the outer run is still open.
        EXPECT_EQ(tv.currentItem(), b.group);
        // The pending entries removed within the run are not set at its end.
        tree->Elimina(addItem(b.group, SetPoint));
        EXPECT_EQ(tree->SelectedItem(), b.group);
        tree->Avvia(b.group);
    }
    EXPECT_EQ(tv.currentItem(), b.group);
    {
        KtvConnessioni::AggiunteInBlocco run(tree.get());
        tree->Avvia(last = addItem(b.group, SetPoint));
    }
    // The run's end makes the last addition current in both views, and it was started inside the
    // run, so it is green.
    EXPECT_EQ(tv.currentItem(), last);
    EXPECT_EQ(lvItem.currentItem(), row(last));
    EXPECT_EQ(image(last), QStringLiteral("verde"));
    EXPECT_EQ(b.group->childCount(), 3);
}

TEST_F(Editing, RenamingARunningItemStopsItAndTheNewIdTakesEffectAtTheNextStart) {
    auto b = branch({Seno});
    tree->Avvia(b.server);
    tv.setCurrentItem(b.items[0]);
    // A running item can be edited. The new ID stops it, turning it red, and updates its row,
    // while the group stays green and the modified flag stays clear.
    EXPECT_TRUE(tree->BeforeLabelEdit(b.items[0]));
    EXPECT_TRUE(tree->AfterLabelEdit(b.items[0], Rampa));
    EXPECT_EQ(image(b.items[0]), QStringLiteral("rossa"));
    EXPECT_EQ(KtvConnessioni::ImageKey(row(b.items[0])), QStringLiteral("rossa"));
    EXPECT_EQ(row(b.items[0])->text(0), Rampa);
    EXPECT_EQ(image(b.group), QStringLiteral("verde"));
    EXPECT_FALSE(opcClientState().ConnessioniModificate);
    tree->Avvia(b.items[0]);
    EXPECT_NO_THROW(kGroup(b.group)->G()->OPCItems().Item(Rampa));
}

TEST_F(Editing, RefusedEditsLeaveTheTextAndTheState) {
    auto b = branch({Seno});
    tree->Avvia(b.server);
    tv.setCurrentItem(root());
    // The root cannot be edited.
    EXPECT_FALSE(tree->BeforeLabelEdit(root()));
    EXPECT_FALSE(tree->AfterLabelEdit(root(), QStringLiteral("Altro")));
    tv.setCurrentItem(b.group);
    // An empty name is refused without a message, but a trailing space is refused with a message.
    // Either way the text and the green state stay.
    EXPECT_FALSE(tree->AfterLabelEdit(b.group, QString()));
    EXPECT_TRUE(messages->shown().isEmpty());
    EXPECT_FALSE(tree->AfterLabelEdit(b.group, QStringLiteral("Gruppo 2 ")));
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.contains(QStringLiteral("spazio")));
    EXPECT_EQ(b.group->text(0), QStringLiteral("Gruppo1"));
    EXPECT_EQ(image(b.group), QStringLiteral("verde"));
    // Brackets are a name like any other.
    EXPECT_TRUE(tree->AfterLabelEdit(b.group, QStringLiteral("[Linea] 2")));
    EXPECT_EQ(b.group->text(0), QStringLiteral("[Linea] 2"));
}

TEST_F(Editing, TheTreesEditorGoesThroughTheEngine) {
    auto b = branch({Seno});
    tree->Avvia(b.server);
    tv.setCurrentItem(b.group);
    QAbstractItemDelegate* d = tv.itemDelegate();
    // The root is at row 0; the group is the first child of the server, which is the root's first
    // child.
    const QModelIndex rootIndex = tv.model()->index(0, 0);
    tv.setCurrentItem(root());
    EXPECT_EQ(d->createEditor(tv.viewport(), QStyleOptionViewItem(), rootIndex), nullptr);
    tv.setCurrentItem(b.group);
    const QModelIndex groupIndex = tv.model()->index(0, 0, tv.model()->index(0, 0, rootIndex));
    QWidget* editor = d->createEditor(tv.viewport(), QStyleOptionViewItem(), groupIndex);
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_TRUE(line);
    line->setText(QStringLiteral("Nuovo"));
    d->setModelData(editor, tv.model(), groupIndex);
    EXPECT_EQ(b.group->text(0), QStringLiteral("Nuovo"));
    // The delegate's rename goes through the same path as AfterLabelEdit, so the renamed group
    // stops and turns red.
    EXPECT_EQ(image(b.group), QStringLiteral("rossa"));
    delete editor;
}

TEST_F(Editing, ClicksTellWhatTheSelectionAllows) {
    auto b = branch({Seno, SetPoint});
    tree->Avvia(b.server);
    const QString s = QStringLiteral("S:") + KtvConnessioni::Key(b.server);
    struct Case {
        QTreeWidgetItem* node;
        QStringList expected;
    } cases[] = {
        {root(), {QStringLiteral("W:0"), QStringLiteral("Root")}},
        {b.server, {QStringLiteral("W:0"), s}},
        {b.group, {QStringLiteral("W:0"), s}},
        {b.items[0], {QStringLiteral("W:0"), s}},
        {b.items[1], {QStringLiteral("W:1"), s}},
    };
    for (const Case& c : cases) {
        events.clear();
        tree->NodeClick(c.node);
        EXPECT_EQ(events, c.expected);
    }
    // Clicking an item node makes its row current.
    EXPECT_EQ(lvItem.currentItem(), row(b.items[1]));

    // A row click selects the node and checks the rights, without ServerCorrente.
    events.clear();
    // A row click reports only the write permission. Once the item is stopped it reports W:0.
    tree->ItemClick(row(b.items[1]));
    EXPECT_EQ(tree->SelectedItem(), b.items[1]);
    EXPECT_EQ(events, QStringList{QStringLiteral("W:1")});
    tree->Ferma(b.items[1]);
    events.clear();
    tree->ItemClick(row(b.items[1]));
    EXPECT_EQ(events, QStringList{QStringLiteral("W:0")});
}

}  // namespace
