// The page list and the page editor: pages added and deleted, the tags of a page added, removed
// and reordered with every Ordine distinct and the order shown equal to the order stored.
#include <QCoreApplication>
#include <QLabel>

#include "EditorFixture.h"
#include "PagineTag.h"
#include "frmEditPagVis.h"
#include "frmPagVis.h"
#include "modKEYID.h"

namespace {

// The fixture adds four tags and three pages. The helpers read a page's tags as stored and as
// shown, each as "name:Ordine", so the two lists can be compared directly.
class PageWindows : public EditorFixture {
protected:
    PageWindows() {
        addTags({"FT101", "FT102", "TT201", "PT301"});
        DE().Configurazione().Execute("INSERT INTO PagineVisualizzazione (Nome) VALUES ('Caldaie'), ('Turbine'), ('Acque')");
    }
    qint32 pagina(const QString& n) { return idOf("PagineVisualizzazione", "ID_Pagina", "Nome", n); }
    qint32 tag(const QString& n) { return idOf("Tag", "ID_Tag", "Nome", n); }
    KeyedList* list(QWidget* w, const char* name) { return w->findChild<KeyedList*>(name); }
    // The tags of a page as stored: "name:Ordine" in stored order.
    QStringList stored(const QString& page) {
        Recordset rs;
        rs.setSource(DE().Configurazione(), SourceKind::Sql,
                     "SELECT Tag.Nome || ':' || TagPagine.Ordine FROM TagPagine JOIN Tag ON Tag.ID_Tag = TagPagine.ID_Tag "
                     "WHERE ID_Pagina = ? ORDER BY Ordine",
                     LockType::ReadOnly);
        rs.setParameters({pagina(page)});
        rs.Open();
        QStringList r;
        for (; !rs.Eof(); rs.MoveNext()) r << rs.Field(0).toString();
        return r;
    }
    // The same as the editor shows it.
    QStringList shown(frmEditPagVis& e) {
        QStringList r;
        KeyedList* lv = list(&e, "lvPagineTag");
        // rowAt counts from 1, and column 1 holds the Ordine.
        for (int i = 0; i < lv->rowCount(); ++i) r << lv->rowAt(i + 1)->text(0) + ":" + lv->rowAt(i + 1)->text(1);
        return r;
    }
    void selectPage(frmEditPagVis& e, const QString& name) {
        KeyedList* lv = list(&e, "lvPagine");
        lv->selectKey(KeyID(pagina(name)));
        // After selectKey selects the row, the click signal is emitted as a user's click would
        // emit it.
        emit lv->itemClicked(lv->currentItem(), 0);
    }
    void addTag(frmEditPagVis& e, const QString& name) {
        list(&e, "lvTag")->selectKey(KeyID(tag(name)));
        click(&e, "cmdAdd");
    }
    void selectOnPage(frmEditPagVis& e, const QString& name) { list(&e, "lvPagineTag")->selectKey(KeyID(tag(name))); }
};

}  // namespace

// Ordine is never renumbered on remove, so removing FT101 leaves the orders 1 and 3. A move gives
// the two rows it swaps consecutive orders, so PT301 takes 1 and TT201 takes 2 rather than 3. An
// add takes the highest order plus one. A removal selects the row above, or nothing when the first
// row is removed.
TEST_F(PageWindows, TagOrderFollowsAddRemoveAndMovesAtBothEnds) {
    frmEditPagVis e;
    EXPECT_EQ(e.windowTitle(), " Configurazione Report");
    EXPECT_EQ(rows(list(&e, "lvPagine")), QStringList({"Acque", "Caldaie", "Turbine"}));
    selectPage(e, "Caldaie");
    EXPECT_TRUE(shown(e).isEmpty());
    EXPECT_EQ(rows(list(&e, "lvTag")), QStringList({"FT101", "FT102", "PT301", "TT201"}));

    struct Step {
        const char* name;
        std::function<void()> act;
        QStringList order;
        QString selected;  // row of lvPagineTag selected afterwards
    };
    const Step steps[] = {
        {"add three", [&] { addTag(e, "TT201"); addTag(e, "FT101"); addTag(e, "PT301"); },
         {"TT201:1", "FT101:2", "PT301:3"}, ""},
        {"remove the middle one leaves a gap", [&] { selectOnPage(e, "FT101"); click(&e, "cmdRemove"); },
         {"TT201:1", "PT301:3"}, "TT201"},
        {"up across the gap", [&] { selectOnPage(e, "PT301"); click(&e, "cmdSu"); }, {"PT301:1", "TT201:2"}, "PT301"},
        {"up at the top changes nothing", [&] { click(&e, "cmdSu"); }, {"PT301:1", "TT201:2"}, "PT301"},
        {"add after a removal goes last", [&] { addTag(e, "FT102"); }, {"PT301:1", "TT201:2", "FT102:3"}, "PT301"},
        {"down", [&] { click(&e, "cmdGiu"); }, {"TT201:1", "PT301:2", "FT102:3"}, "PT301"},
        {"down to the end", [&] { click(&e, "cmdGiu"); }, {"TT201:1", "FT102:2", "PT301:3"}, "PT301"},
        {"down at the end changes nothing", [&] { click(&e, "cmdGiu"); }, {"TT201:1", "FT102:2", "PT301:3"}, "PT301"},
        {"remove the first", [&] { selectOnPage(e, "TT201"); click(&e, "cmdRemove"); }, {"FT102:2", "PT301:3"}, ""},
        {"no selection: the buttons do nothing", [&] { click(&e, "cmdSu"); click(&e, "cmdGiu"); click(&e, "cmdRemove"); },
         {"FT102:2", "PT301:3"}, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        // The editor and the table agree after every step.
        EXPECT_EQ(shown(e), s.order);
        EXPECT_EQ(stored("Caldaie"), s.order);
        EXPECT_EQ(list(&e, "lvPagineTag")->selectedRow() ? list(&e, "lvPagineTag")->selectedRow()->text(0) : QString(),
                  s.selected);
        // A tag is either on the page or available, never both.
        QStringList all = rows(list(&e, "lvTag"));
        // Every tag must appear exactly once across the page and the available list.
        for (const QString& r : s.order) all << r.section(':', 0, 0);
        all.sort();
        EXPECT_EQ(all, QStringList({"FT101", "FT102", "PT301", "TT201"}));
    }
    // The other pages are untouched.
    EXPECT_TRUE(stored("Turbine").isEmpty());
    EXPECT_TRUE(messages->shown().isEmpty());
}

// The move is done in two statements. When the second fails, the first is undone, and the error
// message names cmdSu_Click. Once the block is lifted, moving TT201 up swaps it with FT102 and
// renumbers the rows to 1, 2, 3, so the orders become distinct.
TEST_F(PageWindows, AFailedMoveChangesNothingAndDuplicateOrdersAreMended) {
    const qint32 caldaie = pagina("Caldaie");
    Connection& db = DE().Configurazione();
    // Orders left equal by an earlier fault: 1, 1, 2.
    db.Execute("INSERT INTO TagPagine (ID_Pagina, ID_Tag, Ordine) VALUES (?, ?, 1), (?, ?, 1), (?, ?, 2)",
               {caldaie, tag("FT101"), caldaie, tag("FT102"), caldaie, tag("TT201")});
    frmEditPagVis e;
    selectPage(e, "Caldaie");
    EXPECT_EQ(shown(e), QStringList({"FT101:1", "FT102:1", "TT201:2"}));

    // The second statement of a move fails: the first one is undone with it.
    db.Execute("CREATE TRIGGER blocca BEFORE UPDATE ON TagPagine WHEN NEW.ID_Tag = " + QString::number(tag("FT102")) +
               " BEGIN SELECT RAISE(ABORT, 'bloccato'); END");
    selectOnPage(e, "TT201");
    click(&e, "cmdSu");
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.contains("cmdSu_Click"));
    EXPECT_EQ(stored("Caldaie"), QStringList({"FT101:1", "FT102:1", "TT201:2"}));
    // The list is reloaded from the unchanged table, not left showing the failed move.
    EXPECT_EQ(shown(e), stored("Caldaie"));

    db.Execute("DROP TRIGGER blocca");
    click(&e, "cmdSu");
    EXPECT_EQ(shown(e), QStringList({"FT101:1", "TT201:2", "FT102:3"}));
    EXPECT_EQ(stored("Caldaie"), shown(e));
    EXPECT_EQ(list(&e, "lvPagineTag")->selectedRow()->text(0), "TT201");
}

// A refused name brings the prompt back. The page named Turbine can't be deleted while a Schedule
// row refers to it. Deleting a page also deletes its TagPagine rows and selects the row above.
TEST_F(PageWindows, PagesAreAddedWithTheDuplicatePromptComingBackAndDeletedUnlessScheduled) {
    DE().Configurazione().Execute(
        "INSERT INTO Schedule (Descrizione, ID_Azione, ID_Pagina, ID_Frequenza, Ora, Minuto) VALUES ('S', 1, ?, 1, 6, 0)",
        {pagina("Turbine")});
    frmEditPagVis e;
    // The first answer duplicates Caldaie without regard to case, so the untitled OKOnly notice is
    // shown and the prompt returns for "Vapore".
    messages->queueInput(answer("caldaie"));  // names are unique without regard to case
    messages->queueInput(answer("Vapore"));
    click(&e, "cmdAggiungi");
    EXPECT_EQ(rows(list(&e, "lvPagine")), QStringList({"Acque", "Caldaie", "Turbine", "Vapore"}));
    EXPECT_EQ(selectedText(list(&e, "lvPagine")), "Vapore");
    // The new page has no tags, so all four tags are available.
    EXPECT_EQ(rows(list(&e, "lvTag")).size(), 4);
    ASSERT_EQ(messages->shown().size(), 3);
    EXPECT_EQ(messages->shown()[0].text, "Nome della nuova Pagina:");
    EXPECT_EQ(messages->shown()[0].title, "Pagina");
    EXPECT_EQ(messages->shown()[1].text, "Valore duplicato!");
    EXPECT_EQ(messages->shown()[1].style, MsgBox::OKOnly);
    EXPECT_TRUE(messages->shown()[1].title.isEmpty());
    EXPECT_EQ(messages->shown()[2].text, "Nome della nuova Pagina:");
    messages->clear();

    // A duplicate and then an empty answer: no page.
    messages->queueInput(answer("Acque"));
    // The prompt comes back after the duplicate, and the cancel adds no page.
    messages->queueInput(cancel());
    click(&e, "cmdAggiungi");
    EXPECT_EQ(messages->texts(), QStringList({"Nome della nuova Pagina:", "Valore duplicato!", "Nome della nuova Pagina:"}));
    EXPECT_EQ(column("SELECT COUNT(*) FROM PagineVisualizzazione"), QStringList({"4"}));
    messages->clear();

    list(&e, "lvPagine")->selectKey(KeyID(pagina("Turbine")));
    click(&e, "cmdElimina");
    EXPECT_EQ(messages->texts(),
              QStringList({"Impossibile cancellare la voce selezionata!\n\nReport presente in almeno una Schedulazione."}));
    EXPECT_EQ(messages->shown()[0].style, MsgBox::Information);
    EXPECT_EQ(rows(list(&e, "lvPagine")), QStringList({"Acque", "Caldaie", "Turbine", "Vapore"}));

    // Deleting the third page selects the second; its tags go with it.
    DE().Configurazione().Execute("DELETE FROM Schedule");
    selectPage(e, "Turbine");
    addTag(e, "FT101");
    click(&e, "cmdElimina");
    EXPECT_EQ(rows(list(&e, "lvPagine")), QStringList({"Acque", "Caldaie", "Vapore"}));
    // Turbine was the third page, so Caldaie, the second, becomes selected.
    EXPECT_EQ(selectedText(list(&e, "lvPagine")), "Caldaie");
    EXPECT_EQ(column("SELECT COUNT(*) FROM TagPagine"), QStringList({"0"}));

    // Three more deletes empty the list, and the tags list of the page goes with it.
    for (int i = 0; i < 3; ++i) click(&e, "cmdElimina");
    EXPECT_EQ(list(&e, "lvPagine")->rowCount(), 0);
    EXPECT_EQ(list(&e, "lvPagineTag")->rowCount(), 0);
    click(&e, "cmdAdd");  // no page: nothing
    EXPECT_EQ(column("SELECT COUNT(*) FROM TagPagine"), QStringList({"0"}));
}

// Closing the editor stores its size multiplied by 15, so 800 by 480 become 12000 and 7200, but no
// Left key is written. The next editor opens at the stored size. Closing also closes DE's two page
// recordsets.
TEST_F(PageWindows, EditorKeepsItsSize) {
    {
        frmEditPagVis e;
        e.resize(800, 480);
        e.show();
        EXPECT_EQ(e.size(), QSize(800, 480));
        click(&e, "cmdChiudi");
    }
    main.ini.setSezione("frmEditPagVis");
    EXPECT_EQ(main.ini.LeggiChiave("Width", ""), "12000");
    EXPECT_EQ(main.ini.LeggiChiave("Height", ""), "7200");
    EXPECT_EQ(main.ini.LeggiChiave("Left", "<none>"), "<none>");
    frmEditPagVis again;
    EXPECT_EQ(again.size(), QSize(800, 480));
    // The editor closes DE's two page recordsets.
    click(&again, "cmdChiudi");
    EXPECT_FALSE(DE().rsPagineVisualizzazione().isOpen());
    EXPECT_FALSE(DE().rsTagPagine().isOpen());
}

// The key that is clicked depends on the current tree root: Pagine gives KeyPag and PagineMensili
// gives KeyPagM. Clicking a page lists its tags in Ordine order. A double-click defers the node
// click through the event loop, so the call still arrives after the view has been deleted.
TEST_F(PageWindows, PageListOpensThePageNodeOfItsRoot) {
    const qint32 turbine = pagina("Turbine");
    QTreeWidgetItem* pagine = main.addNode(nullptr, "Pagine", "Pagine");
    QTreeWidgetItem* mensili = main.addNode(nullptr, "PagineMensili", "Report");
    main.addNode(pagine, KeyPag(turbine), "Turbine");
    main.addNode(mensili, KeyPagM(turbine), "Turbine");
    DE().Configurazione().Execute("INSERT INTO TagPagine (ID_Pagina, ID_Tag, Ordine) VALUES (?, ?, 1), (?, ?, 2)",
                                  {turbine, tag("PT301"), turbine, tag("FT101")});

    for (auto [root, expected] : {std::pair{"Pagine", KeyPag(turbine)}, std::pair{"PagineMensili", KeyPagM(turbine)}}) {
        SCOPED_TRACE(root);
        main.clicks.clear();
        main.tree.setCurrentItem(main.node(root));
        auto* f = new frmPagVis;
        KeyedList* lvPagine = list(f, "lvPagine");
        EXPECT_EQ(f->windowTitle(), " Configurazione Pagine di Visualizzazione");
        lvPagine->selectKey(KeyID(turbine));
        emit lvPagine->itemClicked(lvPagine->currentItem(), 0);
        EXPECT_EQ(rows(list(f, "lvPagineTag")), QStringList({"PT301", "FT101"}));
        EXPECT_EQ(rows(list(f, "lvPagineTag"), 1), QStringList({"1", "2"}));
        emit lvPagine->itemDoubleClicked(lvPagine->currentItem(), 0);
        EXPECT_TRUE(main.clicks.isEmpty());  // after the handler has returned
        delete f;                             // as the main window replaces the view
        QCoreApplication::processEvents();
        // tv_Click saw the page's node under that root as the current item.
        EXPECT_EQ(main.clicks, QStringList({expected}));
    }
}

// With setEditor swapped for a counter, cmdModifica opens the editor once. After the events run,
// the tree is rebuilt once and the PagineMensili node is selected without a click, so the key has
// no "+".
TEST_F(PageWindows, ModificaOpensTheEditorThenRebuildsTheTree) {
    main.tree.setCurrentItem(main.addNode(nullptr, "PagineMensili", "Report"));
    int editors = 0;
    frmPagVis::setEditor([&](QWidget*) { ++editors; });
    {
        frmPagVis f;
        click(&f, "cmdModifica");
    }
    QCoreApplication::processEvents();
    // The counter captures a local variable, so the hook is cleared before the function returns.
    frmPagVis::setEditor({});
    EXPECT_EQ(editors, 1);
    EXPECT_EQ(main.aggiornaTv, 1);
    EXPECT_EQ(main.selezionati, QStringList({"PagineMensili"}));

    main.abilitate = false;
    frmPagVis locked;
    locked.resize(600, 400);
    locked.show();
    // With editing locked, the view hides "pic".
    EXPECT_FALSE(locked.findChild<QWidget*>("pic")->isVisible());
}
