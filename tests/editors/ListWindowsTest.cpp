// The category and unit lists shown as views: the list pattern with the main tree kept in step,
// the edit lock, and the layout kept in the configuration file.
#include <QTreeWidget>
#include <optional>

#include "EditorFixture.h"
#include "frmCategorie.h"
#include "frmUdM.h"
#include "modKEYID.h"

namespace {

// The fixture adds three categories to the template's Generale and builds a Tag node with one
// child per category, in the order Acqua, Gas, Generale, Vapore.
class ListWindows : public EditorFixture {
protected:
    ListWindows() {
        DE().Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES ('Acqua'), ('Vapore'), ('Gas')");
        QTreeWidgetItem* tag = main.addNode(nullptr, "Tag", "Tag");
        for (const char* c : {"Acqua", "Gas", "Generale", "Vapore"}) main.addNode(tag, KeyCat(categoria(c)), c);
    }
    qint32 categoria(const QString& name) { return idOf("Categorie", "ID_Categoria", "Categoria", name); }
    // The unit window has two lists, "lv" and "lvTot"; the default name picks the first one.
    KeyedList* list(QWidget* w, const char* name = "lv") { return w->findChild<KeyedList*>(name); }
    void dblClick(KeyedList* lv) { emit lv->itemDoubleClicked(lv->currentItem(), 0); }
    // Child texts of the Tag node in tree order, which is not re-sorted when a node is renamed.
    QStringList treeCategories() {
        QStringList r;
        QTreeWidgetItem* tag = main.node("Tag");
        for (int i = 0; i < tag->childCount(); ++i) r << tag->child(i)->text(0);
        return r;
    }
};

}  // namespace

// Each case checks one action on frmCategorie: the list, the selection, the tree, the rebuild
// count, the messages and the table. Renames change the tree node in place, while adds and deletes
// leave the tree to the rebuild counted by aggiornaTv. Duplicates are found without regard to
// case. A delete selects the row before the deleted one, or the new first row when the first is
// deleted.
TEST_F(ListWindows, CategoryListFlowsKeepTableListAndTreeInStep) {
    struct Case {
        const char* name;
        QString select;                   // row selected before the action ("" none)
        std::optional<InputBoxResult> input;  // answer of the prompt
        const char* action;               // button, or "dblclick"
        QStringList rows;                 // list afterwards
        QString selected;                 // selected row afterwards
        QStringList tree;                 // category nodes afterwards (before the tree is rebuilt)
        int aggiornaTv;
        QStringList messages;
    };
    const QStringList start = {"Acqua", "Gas", "Generale", "Vapore"};
    const Case cases[] = {
        {"add", "", InputBoxResult{true, "Olio"}, "cmdAggiungi",
         {"Acqua", "Gas", "Generale", "Olio", "Vapore"}, "Olio", start, 1, {"Digitare il nome della Categoria:"}},
        {"add cancelled", "Gas", InputBoxResult{false, {}}, "cmdAggiungi", start, "Gas",
         start, 0, {"Digitare il nome della Categoria:"}},
        {"add empty", "Gas", InputBoxResult{true, ""}, "cmdAggiungi", start, "Gas",
         start, 0, {"Digitare il nome della Categoria:"}},
        {"add duplicate (any case)", "Gas", InputBoxResult{true, "vapore"},
         "cmdAggiungi", start, "Gas", start, 0, {"Digitare il nome della Categoria:", "Valore duplicato!"}},
        {"rename", "Gas", InputBoxResult{true, "Metano"}, "dblclick",
         {"Acqua", "Generale", "Metano", "Vapore"}, "Metano", {"Acqua", "Metano", "Generale", "Vapore"}, 1,
         {"Digitare il nome della Categoria:"}},
        {"rename to the same text", "Gas", InputBoxResult{true, "Gas"}, "dblclick",
         start, "Gas", start, 0, {"Digitare il nome della Categoria:"}},
        {"rename to another's name", "Gas", InputBoxResult{true, "Acqua"},
         "dblclick", start, "Gas", start, 0, {"Digitare il nome della Categoria:", "Valore duplicato!"}},
        {"delete the third row selects the second", "Generale", std::nullopt, "cmdElimina",
         {"Acqua", "Gas", "Vapore"}, "Gas", {"Acqua", "Gas", "Vapore"}, 1, {}},
        {"delete the first row selects the new first", "Acqua", std::nullopt, "cmdElimina",
         {"Gas", "Generale", "Vapore"}, "Gas", {"Gas", "Generale", "Vapore"}, 1, {}},
        {"delete with no row selected", "", std::nullopt, "cmdElimina", start, "", start, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on the same starting table.
        Connection& db = DE().Configurazione();
        // The rows are re-inserted in a different order than the one listed, so the list shows
        // sorted names whatever the ids are.
        db.Execute("DELETE FROM Categorie");
        db.Execute("INSERT INTO Categorie (Categoria) VALUES ('Generale'), ('Acqua'), ('Vapore'), ('Gas')");
        // Closing DE's recordset makes the new window read the rewritten table.
        DE().rsCategorie().Close();
        main.tree.clear();
        QTreeWidgetItem* tag = main.addNode(nullptr, "Tag", "Tag");
        // The keys are looked up again, because the rows were re-inserted.
        for (const QString& n : start) main.addNode(tag, KeyCat(categoria(n)), n);
        main.aggiornaTv = 0;
        messages->clear();

        frmCategorie f;
        KeyedList* lv = list(&f);
        EXPECT_EQ(rows(lv), start);
        // Nothing is selected for the cases with an empty select, such as "delete with no row
        // selected".
        if (!c.select.isEmpty()) lv->selectRow(lv->findItems(c.select, Qt::MatchExactly).value(0));
        if (c.input) messages->queueInput(*c.input);
        if (QString(c.action) == "dblclick")
            dblClick(lv);
        else
            click(&f, c.action);
        EXPECT_EQ(rows(lv), c.rows);
        EXPECT_EQ(selectedText(lv), c.selected);
        EXPECT_EQ(treeCategories(), c.tree);
        EXPECT_EQ(main.aggiornaTv, c.aggiornaTv);
        EXPECT_EQ(messages->texts(), c.messages);
        // The table is compared through NOCASE ordering against the expected rows sorted the same
        // way, so list and table must agree.
        QStringList sorted = c.rows;
        sorted.sort(Qt::CaseInsensitive);
        EXPECT_EQ(column("SELECT Categoria FROM Categorie ORDER BY Categoria COLLATE NOCASE"), sorted);
        // No edit is left pending on DE's recordset after any case, including the refused ones.
        EXPECT_EQ(DE().rsCategorie().EditMode(), EditMode::None);
    }
}

// FT101 uses Generale, so the delete is refused with an untitled notice, and the list, the tree
// node and the tree rebuild count all stay as they were.
TEST_F(ListWindows, CategoryUsedByATagIsNotDeleted) {
    addTags({"FT101"});  // in category 1, Generale
    frmCategorie f;
    list(&f)->selectKey(KeyID(categoria("Generale")));
    click(&f, "cmdElimina");
    EXPECT_EQ(messages->texts(),
              QStringList({"Impossibile cancellare la voce selezionata!\n\nCategoria presente in almeno una Tag."}));
    EXPECT_TRUE(messages->shown()[0].title.isEmpty());
    EXPECT_EQ(rows(list(&f)), QStringList({"Acqua", "Gas", "Generale", "Vapore"}));
    EXPECT_NE(main.node(KeyCat(categoria("Generale"))), nullptr);
    EXPECT_EQ(main.aggiornaTv, 0);
}

// With ModificheAbilitate false, both windows hide "pic". Double-clicking the first row (rowAt
// counts from 1) opens no prompt.
TEST_F(ListWindows, EditLockHidesTheButtonsAndIgnoresDoubleClicks) {
    main.abilitate = false;
    frmCategorie cat;
    frmUdM udm;
    for (QWidget* w : {static_cast<QWidget*>(&cat), static_cast<QWidget*>(&udm)}) {
        w->resize(700, 500);
        w->show();
        EXPECT_FALSE(w->findChild<QWidget*>("pic")->isVisible()) << w->objectName().toStdString();
        for (KeyedList* lv : w->findChildren<KeyedList*>()) {
            lv->selectRow(lv->rowAt(1));
            dblClick(lv);
            // The list reaches down to the window's bottom margin.
            EXPECT_GT(lv->geometry().bottom(), lv->parentWidget()->height() - 20);
        }
    }
    EXPECT_TRUE(messages->shown().isEmpty());

    main.abilitate = true;
    frmCategorie open;
    open.resize(700, 500);
    open.show();
    EXPECT_TRUE(open.findChild<QWidget*>("pic")->isVisible());
    // With editing allowed, the list ends above "pic".
    EXPECT_LT(list(&open)->geometry().bottom(), open.findChild<QWidget*>("pic")->geometry().top());
}

// Each button pair changes only its own table. Adding selects the new row in the list it went to
// and clears the other list's selection. Units used by FT101 are refused. The rename of t/h keeps
// its id, so kg/h stands in t/h's place by ID_UdM. Deleting t, the third row of lvTot, selects m³.
TEST_F(ListWindows, UnitListsChangeTheirOwnTableAndSelectInTheChangedList) {
    addTags({"FT101"});  // units 1 of both tables
    frmUdM f;
    KeyedList* lv = list(&f, "lv");
    KeyedList* lvTot = list(&f, "lvTot");
    EXPECT_EQ(rows(lv), QStringList({"bar", "kW", "m³/h", "t/h", "°C"}));
    EXPECT_EQ(rows(lvTot), QStringList({"kWh", "m³", "t"}));

    lv->selectKey(KeyID(idOf("UdM", "ID_UdM", "UdM", "bar")));
    messages->queueInput(answer("bar"));  // the same name may stand in the other table
    click(&f, "cmdAggiungiTot");
    EXPECT_EQ(rows(lvTot), QStringList({"bar", "kWh", "m³", "t"}));
    EXPECT_EQ(selectedText(lvTot), "bar");
    EXPECT_EQ(selectedText(lv), "");

    messages->queueInput(answer("Bar"));  // names are unique without regard to case
    click(&f, "cmdAggiungi");
    EXPECT_EQ(rows(lv), QStringList({"bar", "kW", "m³/h", "t/h", "°C"}));

    lvTot->selectKey(KeyID(idOf("UdMTot", "ID_UdM", "UdM", "kWh")));
    click(&f, "cmdEliminaTot");  // used by FT101
    lv->selectKey(KeyID(idOf("UdM", "ID_UdM", "UdM", "kW")));
    click(&f, "cmdElimina");  // used by FT101
    lv->selectKey(KeyID(idOf("UdM", "ID_UdM", "UdM", "t/h")));
    messages->queueInput(answer("kg/h"));
    dblClick(lv);
    lvTot->selectKey(KeyID(idOf("UdMTot", "ID_UdM", "UdM", "t")));
    click(&f, "cmdEliminaTot");
    EXPECT_EQ(selectedText(lvTot), "m³");

    const QString inUso = "Impossibile cancellare la voce selezionata!\n\nUnità di Misura presente in almeno una Tag.";
    EXPECT_EQ(messages->texts(),
              QStringList({"Digitare il nome dell'Unità di Misura:", "Digitare il nome dell'Unità di Misura:",
                           "Valore duplicato!", inUso, inUso, "Digitare il nome dell'Unità di Misura:"}));
    // bar comes last in both tables by ID_UdM, and unit changes never rebuild the tree.
    EXPECT_EQ(column("SELECT UdM FROM UdM ORDER BY ID_UdM"), QStringList({"kW", "m³/h", "kg/h", "°C", "bar"}));
    EXPECT_EQ(column("SELECT UdM FROM UdMTot ORDER BY ID_UdM"), QStringList({"kWh", "m³", "bar"}));
    EXPECT_EQ(main.aggiornaTv, 0);
}

// Destroying the windows at the end of the block writes their list layout to the configuration
// file. The new windows then read it back: the width is stored as given, and one header signal
// stores the descending sort.
TEST_F(ListWindows, ListLayoutIsWrittenAndReadBack) {
    {
        frmCategorie cat;
        frmUdM udm;
        list(&cat)->setColumnWidth(0, 2400.0);
        list(&cat)->header()->sectionClicked(0);
        list(&udm, "lvTot")->setColumnWidth(0, 3000.0);
        list(&udm, "lvTot")->header()->sectionClicked(0);
    }
    auto key = [&](const char* section, const char* k) {
        main.ini.setSezione(section);
        return main.ini.LeggiChiave(k, "<none>");
    };
    EXPECT_EQ(key("frmCategorie_lv", "WidthCol1"), "2400");
    EXPECT_EQ(key("frmCategorie_lv", "SortOrder"), "1");
    EXPECT_EQ(key("frmCategorie_lv", "SortKey"), "0");
    EXPECT_EQ(key("frmUdM_lvTot", "WidthCol1"), "3000");
    EXPECT_EQ(key("frmUdM_lvTot", "SortOrder"), "1");
    // frmUdM_lv was not touched, so it keeps the ascending order.
    EXPECT_EQ(key("frmUdM_lv", "SortOrder"), "0");

    frmCategorie cat;
    frmUdM udm;
    // Both sorted lists come back descending, while lv stays ascending with bar first.
    EXPECT_EQ(rows(list(&cat)), QStringList({"Vapore", "Generale", "Gas", "Acqua"}));
    EXPECT_EQ(list(&cat)->ColumnWidth(0), 2400);
    EXPECT_EQ(rows(list(&udm, "lvTot")), QStringList({"t", "m³", "kWh"}));
    EXPECT_EQ(rows(list(&udm, "lv")).first(), "bar");
}

TEST_F(ListWindows, UnitWindowKeepsItsSmallestSize) {
    frmUdM udm;
    udm.resize(100, 100);
    udm.show();
    // The window is resized to 100 by 100, far below its minimum of 4150 by 6000 converted by
    // EditorTwips, so showing it clamps the size to that minimum.
    const QSize smallest(EditorTwips::toPixels(4150), EditorTwips::toPixels(6000));
    EXPECT_EQ(udm.minimumSize(), smallest);
    EXPECT_EQ(udm.size(), smallest);
}

// IDRiga accepts the prefix followed only by decimal digits, up to 2147483647. The prefix is
// case-sensitive, and a sign, whitespace, a fraction or a value of 2147483648 or more is refused.
// Every refusal throws AppError.
TEST(RowKeys, OnlyKFollowedByAWholeNumberIsTaken) {
    struct Case {
        const char* key;
        const char* prefix;
        qint64 id;  // -1: refused
    };
    const Case cases[] = {
        {"K7", "K", 7},          {"K0", "K", 0},           {"K2147483647", "K", 2147483647},
        {"Sche12", "Sche", 12},  {"K2147483648", "K", -1}, {"K", "K", -1},
        {"K-1", "K", -1},        {"K1 ", "K", -1},         {"K1\n", "K", -1},
        {"K1 OR 1=1", "K", -1},  {"Cat3", "K", -1},        {"k3", "K", -1},
        {"", "K", -1},           {"K12", "Sche", -1},      {"K1.5", "K", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.id < 0) {
            EXPECT_THROW(IDRiga(QString::fromLatin1(c.key), QString::fromLatin1(c.prefix)), AppError);
        } else {
            EXPECT_EQ(IDRiga(QString::fromLatin1(c.key), QString::fromLatin1(c.prefix)), c.id);
        }
    }
}
