// The tag list: filling by category, state icons, adding, deleting with everything that belongs to
// the tag (and refusals and failures that keep it all), and the jump to a tag's sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "DataStore.h"
#include "EditorWorld.h"
#include "EngineState.h"
#include "Tag.h"
#include "Tags.h"
#include "frmViewTag.h"
#include "modKEYID.h"

namespace {

// Builds four tags for the list tests: A, B and C read items, V is virtual and takes B as a
// parameter, so B cannot be deleted later. B is moved into the inserted category with its own
// description. A, C and V stay in category 1. loadTags runs last so the loaded objects see the
// update to B.
struct World : EditorWorld {
    qint32 a, b, c, v;
    World() {
        DE().Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES ('Vapore')");
        a = addTagRow({.nome = "A", .item = "Impianto.Portate.Acqua"});
        b = addTagRow({.nome = "B", .item = "Impianto.Portate.Vapore"});
        c = addTagRow({.nome = "C", .item = "Impianto.Portate.Gas"});
        v = addTagRow({.nome = "V", .virtuale = true});
        addParametro(v, b, 1, 1);
        DE().Configurazione().Execute("UPDATE Tag SET ID_Categoria = 2, Descrizione = 'vapore' WHERE Nome = 'B'");
        loadTags();
    }
};

// Collects the column-0 names of the top-level rows in display order, so order checks see the
// current sort.
QStringList names(QTreeWidget* lv) {
    QStringList out;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) out << lv->topLevelItem(i)->text(0);
    return out;
}

// Returns the first top-level row whose name matches, or nullptr when none does.
QTreeWidgetItem* row(QTreeWidget* lv, const QString& nome) {
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (lv->topLevelItem(i)->text(0) == nome) return lv->topLevelItem(i);
    return nullptr;
}

// Reads the state key stored under Qt::UserRole + 1. It dereferences row() unchecked, so callers
// pass only names that are listed.
QString icon(QTreeWidget* lv, const QString& nome) { return row(lv, nome)->data(0, Qt::UserRole + 1).toString(); }

}  // namespace

TEST(frmViewTag, ListsAllTagsOrThoseOfOneCategory) {
    World w;
    struct Case {
        int categoria;
        QStringList expected;
    };
    // -1 lists every tag, 2 lists only B, 1 lists the other three, and 77, a category with no
    // tags, gives an empty list.
    for (const Case& c : {Case{-1, {"A", "B", "C", "V"}}, Case{2, {"B"}}, Case{1, {"A", "C", "V"}}, Case{77, {}}}) {
        frmViewTag view;
        view.setModifica(true);
        view.setID_Categoria(c.categoria);
        view.show();
        EXPECT_EQ(names(view.lv()), c.expected);
    }
    // A view without setModifica, used to check the columns of B's row: description, category
    // name, and its key under Qt::UserRole.
    frmViewTag view;
    view.setID_Categoria(2);
    view.show();
    QTreeWidgetItem* b = view.lv()->topLevelItem(0);
    EXPECT_EQ(b->text(1), "vapore");
    EXPECT_EQ(b->text(2), "Vapore");
    EXPECT_EQ(b->data(0, Qt::UserRole).toString(), KeyID(w.b));
    EXPECT_EQ(view.lv()->headerItem()->text(2), "Categoria");
}

// A, B and C sample their items while V, a virtual tag, is not enabled. The icons are expected to
// be green for A, "sup" for B at 150, "inf" for C at -5, and "blu" for V.
TEST(frmViewTag, IconsShowEachTagsStateAndFollowIt) {
    World w;
    w.set("Impianto.Portate.Acqua", 50);
    w.set("Impianto.Portate.Vapore", 150);
    w.set("Impianto.Portate.Gas", -5);
    w.tag("A").setEnable(true);
    w.tag("B").setEnable(true);
    w.tag("C").setEnable(true);
    // Two seconds of the test clock let the enabled tags take samples before the view fills.
    w.clock->advanceBy(2000);
    frmViewTag view;
    view.show();
    EXPECT_EQ(icon(view.lv(), "A"), "verde");
    EXPECT_EQ(icon(view.lv(), "B"), "sup");
    EXPECT_EQ(icon(view.lv(), "C"), "inf");
    EXPECT_EQ(icon(view.lv(), "V"), "blu");
    w.set("Impianto.Portate.Acqua", 50, 0);  // bad quality: out of line
    w.tag("B").setEnable(false);
    w.clock->advanceBy(2000);
    // A's icon keeps the state drawn at fill time. Only AggiornaIcone re-reads the tags.
    EXPECT_EQ(icon(view.lv(), "A"), "verde");  // drawn when filled; refreshed on request
    view.AggiornaIcone();
    EXPECT_EQ(icon(view.lv(), "A"), "rosso");
    // A disabled tag shows the same "blu" key as the virtual one.
    EXPECT_EQ(icon(view.lv(), "B"), "blu");
    EXPECT_FALSE(row(view.lv(), "A")->icon(0).isNull());
    // Stops the world's sampling before it is destroyed.
    w.stop();
}

TEST(frmViewTag, ButtonsHiddenWhileEditingIsLocked) {
    World w;
    // The button frame is expected to be visible exactly when the link reports edits as allowed.
    for (bool unlocked : {true, false}) {
        w.link.modifiche = unlocked;
        frmViewTag view;
        view.show();
        EXPECT_EQ(view.findChild<QWidget*>("fraPulsanti")->isVisible(), unlocked);
    }
}

TEST(frmViewTag, DeletingRemovesEverythingThatBelongsToTheTag) {
    // Each answer gets a fresh world. Both answers delete the tag row, its totals, monthly totals,
    // page entries, object and list row. Only the data table depends on the answer.
    for (int answer : {MsgBox::Yes, MsgBox::No}) {
        SCOPED_TRACE(answer);
        World w;
        w.set("Impianto.Portate.Gas", 10);
        Tag& c = w.tag("C");
        c.setEnable(true);
        // Reaching this time lets C write its running totals, which the ASSERT confirms before the
        // delete.
        w.clock->advanceTo(at("2027-03-10 10:01:10"));
        ASSERT_TRUE(w.totals(w.c).has_value());
        // A monthly total and a page entry for C, so the delete has rows in both stores to remove.
        dbDati().Execute("INSERT INTO TotMensili (Tag, Data, Totalizzazione) VALUES ('C', '2027-02-01 00:00:00', 5)");
        DE().Configurazione().Execute("INSERT INTO PagineVisualizzazione (Nome) VALUES ('P')");
        DE().Configurazione().Execute("INSERT INTO TagPagine (ID_Pagina, ID_Tag, Ordine) VALUES (1, ?, 1)", {w.c});
        frmViewTag view;
        view.show();
        view.lv()->setCurrentItem(row(view.lv(), "C"));
        // Queues the reply to the single question the delete asks.
        w.messages->queueAnswer(answer);
        view.cmdElimina_Click();
        ASSERT_EQ(w.messages->shown().size(), 1) << w.messages->texts().join("|").toStdString();
        EXPECT_EQ(w.messages->shown().first().text, "Eliminare anche la tabella\r\ndati associata alla Tag ?");
        EXPECT_EQ(w.messages->shown().first().style, 68);
        EXPECT_EQ(w.messages->shown().first().title, "Eliminazione Tag");
        EXPECT_TRUE(w.tagRow("C").isEmpty());
        EXPECT_FALSE(w.totals(w.c).has_value());
        EXPECT_EQ(w.countDati("SELECT COUNT(*) FROM TotMensili WHERE Tag = 'C'"), 0);
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM TagPagine"), 0);
        EXPECT_EQ(oTags().find(KeyID(w.c)), nullptr);
        // The main tree is asked to drop C's node, by its key.
        EXPECT_TRUE(w.link.calls.contains("RimuoviNodo " + KeyID(w.c)));
        EXPECT_EQ(names(view.lv()), (QStringList{"A", "B", "V"}));
        // Answering No keeps C's data table, and answering Yes drops it.
        EXPECT_EQ(w.tableExists("C"), answer == MsgBox::No);
        // No tick of the deleted tag writes afterwards.
        w.clock->advanceTo(at("2027-03-10 10:02:10"));
        EXPECT_FALSE(w.totals(w.c).has_value());
    }
}

// V's parameter rows are removed with the tag, and the three read tags stay loaded.
TEST(frmViewTag, DeletingAVirtualTagTakesItsParameterRows) {
    World w;
    frmViewTag view;
    view.show();
    view.lv()->setCurrentItem(row(view.lv(), "V"));
    view.cmdElimina_Click();
    EXPECT_TRUE(w.tagRow("V").isEmpty());
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM ParTagVirtuali"), 0);
    EXPECT_EQ(oTags().Count(), 3);
}

// A refused or failed deletion keeps the row, the totals, the object (still sampling) and the list.
TEST(frmViewTag, RefusedOrFailedDeletionKeepsEverything) {
    // Each case names the tag to delete and changes the world before sampling starts: a use as a
    // virtual parameter, a use as a compensation tag, a database trigger that refuses the totals
    // delete, and a locked data store.
    struct Case {
        const char* what;
        const char* nome;
        std::function<void(World&)> inject;
    };
    const Case cases[] = {
        {"parameter of a virtual tag", "B", [](World&) {}},
        {"compensation tag of another tag",
         "A", [](World& w) { DE().Configurazione().Execute("UPDATE Tag SET FunzioneK = 4, TagComp1 = ? WHERE Nome = 'C'", {w.a}); }},
        {"running totals refused",
         "A", [](World& w) { w.failOn("CREATE TRIGGER NoTot BEFORE DELETE ON Totalizzazioni BEGIN SELECT RAISE(ABORT, 'no'); END"); }},
        {"Dati.mdb locked", "A", [](World& w) { w.lockDati(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        // Injection comes before enabling, so the tag samples under the changed conditions.
        c.inject(w);
        Tag* tag = &w.tag(c.nome);
        tag->setEnable(true);
        w.clock->advanceTo(at("2027-03-10 10:01:10"));
        const qint32 id = tag->ID_Tag();
        ASSERT_TRUE(w.totals(id).has_value());
        frmViewTag view;
        view.show();
        view.lv()->setCurrentItem(row(view.lv(), c.nome));
        view.cmdElimina_Click();
        // Refusals and failures end in the same single message, with style 64 and no question.
        ASSERT_EQ(w.messages->shown().size(), 1);
        EXPECT_EQ(w.messages->shown().first().text,
                  "Impossibile cancellare la voce selezionata!\r\n\r\nTag utilizzata almeno una volta come Parametro\r\n"
                  "di compensazione o come parte di una Tag virtuale.");
        EXPECT_EQ(w.messages->shown().first().style, 64);
        // Unlocks the data store so the checks below can read it.
        w.unlockDati();
        EXPECT_FALSE(w.tagRow(c.nome).isEmpty());
        EXPECT_TRUE(w.totals(id).has_value());
        EXPECT_EQ(oTags().find(KeyID(id)), tag);
        // The tag is still enabled and is the same object, so its sampling was not interrupted.
        EXPECT_TRUE(tag->Enable());
        EXPECT_TRUE(w.tableExists(c.nome));
        EXPECT_EQ(view.lv()->topLevelItemCount(), 4);
        EXPECT_FALSE(w.link.calls.contains("RimuoviNodo " + KeyID(id)));
        w.stop();
    }
}

// Category 77 leaves the list empty, so nothing is current. Neither delete nor double-click shows
// a message, calls the link or drops a tag.
TEST(frmViewTag, NothingSelectedDoesNothing) {
    World w;
    frmViewTag view;
    view.setID_Categoria(77);
    view.show();
    view.cmdElimina_Click();
    view.lv_DblClick();
    QApplication::processEvents();
    EXPECT_TRUE(w.messages->shown().isEmpty());
    EXPECT_TRUE(w.link.calls.isEmpty());
    EXPECT_EQ(oTags().Count(), 4);
}

// Double-clicking B first makes its key current in the main tree, then calls tv_Click, in that
// order.
TEST(frmViewTag, DoubleClickOpensTheTagThroughTheMainTree) {
    World w;
    frmViewTag view;
    view.show();
    view.lv()->setCurrentItem(row(view.lv(), "B"));
    view.lv_DblClick();
    QApplication::processEvents();
    EXPECT_EQ(w.link.calls, (QStringList{"Corrente " + KeyID(w.b), "tv_Click"}));
}

// The first click on column 0 sorts descending. A click on a new column keeps that direction, and
// a second click on the same column flips it.
TEST(frmViewTag, SortingByAColumnFlipsOnTheSecondClick) {
    World w;
    frmViewTag view;
    view.show();
    view.lv_ColumnClick(0);
    EXPECT_EQ(names(view.lv()), (QStringList{"V", "C", "B", "A"}));
    view.lv_ColumnClick(1);
    EXPECT_EQ(names(view.lv()).first(), "B");  // another column: the order (descending) stays
    view.lv_ColumnClick(1);
    EXPECT_EQ(names(view.lv()).last(), "B");
}

// The first opening (no widths stored) fits every column to its header and rows; a width the user
// leaves comes back instead.
TEST(frmViewTag, FirstOpenColumnsFitTheirTextThenWidthsComeBack) {
    World w;
    // A long description, so column 1 must widen past its header to fit this text.
    w.tag("A").setDescrizione("Acqua di alimento della caldaia principale (misura a radice)");
    {
        frmViewTag view;
        view.show();
        QTreeWidget* lv = view.lv();
        for (int c = 0; c < lv->columnCount(); ++c) {
            SCOPED_TRACE(c);
            // Each column is at least as wide as both its content and its header size hints.
            EXPECT_GE(lv->columnWidth(c), static_cast<QAbstractItemView*>(lv)->sizeHintForColumn(c));
            EXPECT_GE(lv->columnWidth(c), lv->header()->sectionSizeHint(c));
        }
        EXPECT_GT(lv->columnWidth(1), lv->fontMetrics().horizontalAdvance(w.tag("A").Descrizione()));
        // A width the user sets, which the next view should restore after this one is hidden.
        lv->setColumnWidth(1, 250);
        view.hide();  // the view replaced by another: its layout is stored
    }
    frmViewTag again;
    again.show();
    EXPECT_EQ(again.lv()->columnWidth(1), 250);
}
