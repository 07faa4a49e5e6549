// The category and unit choosers of the tag editor: the key they hand back, the list pattern inside
// them, and the layout they keep.
#include <QTreeWidget>

#include "EditorFixture.h"
#include "frmCategorie2.h"
#include "frmUdM2.h"
#include "modKEYID.h"

namespace {

// Fixture helpers for the modal choosers; categoria and udm return -1 when no row has the name, as
// idOf does.
class Choosers : public EditorFixture {
protected:
    // Inserts one tag 'T1' that references the given category and both units, so a later delete of
    // any of those three rows is refused as in use; every other column gets a fixed value.
    void addTagUsing(qint32 idCategoria, qint32 idUdM, qint32 idUdMTot) {
        DE().Configurazione().Execute(
            QStringLiteral("INSERT INTO Tag (Nome, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, Min, Max, "
                           "SMin, SMax, TCamp) VALUES ('T1', ?, ?, ?, 1, 0, 0, 100, 0, 100, 5)"),
            {idCategoria, idUdM, idUdMTot});
    }
    qint32 categoria(const QString& name) { return idOf("Categorie", "ID_Categoria", "Categoria", name); }
    qint32 udm(const QString& table, const QString& name) { return idOf(table, "ID_UdM", "UdM", name); }
    // Both choosers name their list "lv"; the result is null for a window without one.
    QTreeWidget* lv(QWidget* w) { return w->findChild<QTreeWidget*>("lv"); }
};

}  // namespace

// SelezionaCategoria opens the chooser modally and returns the chosen key as text. It returns an
// empty string when the window is left by Chiudi, by the frame, or with no row selected.
TEST_F(Choosers, CategoryChooserHandsBackTheChosenKeyOrNothing) {
    DE().Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES ('Vapore'), ('Acqua')");
    const qint32 vapore = categoria("Vapore");
    const qint32 acqua = categoria("Acqua");

    struct Case {
        const char* name;
        QString preselect;
        std::function<void(frmCategorie2&)> act;
        QString expected;
    };
    // "999" names no row and "1 OR 1=1" is not a whole number, so in both cases no row is
    // preselected and Seleziona, with nothing selected, hands back an empty string.
    const Case cases[] = {
        {"preselected row chosen", QString::number(vapore), [](frmCategorie2& f) { click(&f, "cmdSeleziona"); },
         QString::number(vapore)},
        {"another row chosen", QString::number(vapore),
         [&](frmCategorie2& f) {
             auto* list = f.findChild<KeyedList*>("lv");
             list->selectKey(KeyID(acqua));
             click(&f, "cmdSeleziona");
         },
         QString::number(acqua)},
        {"closed with Chiudi", QString::number(vapore), [](frmCategorie2& f) { click(&f, "cmdChiudi"); }, QString()},
        {"closed by the frame", QString::number(vapore), [](frmCategorie2& f) { f.close(); }, QString()},
        {"no row preselected for a key that is not there", "999", [](frmCategorie2& f) { click(&f, "cmdSeleziona"); },
         QString()},
        {"no row preselected for text that is not a number", "1 OR 1=1",
         [](frmCategorie2& f) { click(&f, "cmdSeleziona"); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh window on the same three rows, listed by name together with the
        // Generale row that the template already holds.
        frmCategorie2 f;
        QStringList seen;
        // whenModal has to be queued before SelezionaCategoria, because that call blocks in the
        // window's event loop until the queued actions close the window.
        whenModal([&] {
            seen = rows(lv(&f));
            c.act(f);
        });
        EXPECT_EQ(f.SelezionaCategoria(c.preselect), c.expected);
        EXPECT_EQ(seen, QStringList({"Acqua", "Generale", "Vapore"}));
    }
    // No case shows a message, not even the cases whose preselect text matches no row.
    EXPECT_TRUE(messages->shown().isEmpty());
}

// A single modal visit runs an add, a duplicate add, a rename by double-click, a refused delete
// and the final choice. The test then checks the list, the table, the main tree and the order of
// the messages.
TEST_F(Choosers, CategoryChooserAddsRenamesAndDeletesInOneVisit) {
    DE().Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES ('Vapore')");
    const qint32 generale = categoria("Generale");
    const qint32 vapore = categoria("Vapore");
    // A Tag root with the Vapore node under it, keyed by KeyCat, so the test can see the rename
    // reach the tree.
    main.addNode(main.addNode(nullptr, "Tag", "Tag"), KeyCat(vapore), "Vapore");
    // Generale becomes used by T1, so its delete further down is refused.
    addTagUsing(generale, udm("UdM", "kW"), udm("UdMTot", "kWh"));

    frmCategorie2 f;
    QStringList afterAdd, afterDuplicate, afterRename, afterDelete;
    QString selectedAfterAdd;
    whenModal([&] {
        messages->queueInput(answer("Acqua"));
        click(&f, "cmdAggiungi");
        afterAdd = rows(lv(&f));
        // The row just added is also the selected one.
        selectedAfterAdd = selectedText(lv(&f));

        messages->queueInput(answer("Acqua"));
        click(&f, "cmdAggiungi");
        // The second "Acqua" is refused as a duplicate and the list stays as it was.
        afterDuplicate = rows(lv(&f));

        static_cast<KeyedList*>(lv(&f))->selectKey(KeyID(vapore));
        messages->queueInput(answer("Vapore surriscaldato"));
        // The signal is emitted by hand with the current item, which selectKey has just set to
        // Vapore.
        emit lv(&f)->itemDoubleClicked(lv(&f)->currentItem(), 0);
        afterRename = rows(lv(&f));

        static_cast<KeyedList*>(lv(&f))->selectKey(KeyID(generale));
        click(&f, "cmdElimina");
        afterDelete = rows(lv(&f));

        // The lookup runs here because Acqua exists only after the add above.
        static_cast<KeyedList*>(lv(&f))->selectKey(KeyID(categoria("Acqua")));
        click(&f, "cmdSeleziona");
    });
    // Generale is preselected, but the queued actions select Acqua, so Acqua's key is the one
    // returned.
    const QString chosen = f.SelezionaCategoria(QString::number(generale));

    EXPECT_EQ(afterAdd, QStringList({"Acqua", "Generale", "Vapore"}));
    EXPECT_EQ(selectedAfterAdd, "Acqua");
    EXPECT_EQ(afterDuplicate, afterAdd);
    EXPECT_EQ(afterRename, QStringList({"Acqua", "Generale", "Vapore surriscaldato"}));
    EXPECT_EQ(afterDelete, afterRename);
    EXPECT_EQ(chosen, QString::number(categoria("Acqua")));
    // The chooser leaves the tree alone but for the renamed category's node.
    EXPECT_EQ(main.aggiornaTv, 0);
    EXPECT_EQ(main.node(KeyCat(vapore))->text(0), "Vapore surriscaldato");
    EXPECT_EQ(column("SELECT Categoria FROM Categorie ORDER BY Categoria"),
              QStringList({"Acqua", "Generale", "Vapore surriscaldato"}));

    // The messages come in order: two add prompts, the duplicate notice, the rename prompt and the
    // in-use notice. The in-use notice has an empty title, while the duplicate notice's title is
    // "Attenzione".
    ASSERT_EQ(messages->shown().size(), 5);
    EXPECT_EQ(messages->shown()[0].text, "Digitare il nome della Categoria:");
    EXPECT_EQ(messages->shown()[0].title, "Categorie");
    EXPECT_EQ(messages->shown()[1].text, "Digitare il nome della Categoria:");
    EXPECT_EQ(messages->shown()[2].text, "Valore duplicato!");
    EXPECT_EQ(messages->shown()[2].title, "Attenzione");
    EXPECT_EQ(messages->shown()[2].style, MsgBox::Information);
    EXPECT_EQ(messages->shown()[3].title, "Categorie");  // the rename prompt
    EXPECT_EQ(messages->shown()[4].text,
              "Impossibile cancellare la voce selezionata!\n\nCategoria presente in almeno una Tag.");
    EXPECT_EQ(messages->shown()[4].style, MsgBox::Information);
    EXPECT_TRUE(messages->shown()[4].title.isEmpty());
}

// frmUdM2 works on whichever recordset it is handed. Each case adds "Nm³" to that table and then
// chooses it.
TEST_F(Choosers, UnitChooserWorksOnTheTableItIsHanded) {
    struct Case {
        const char* table;
        // A pointer to the DataEnvironment accessor for the case's recordset; it is called on DE()
        // when the chooser opens.
        Recordset& (DataEnvironment::*rs)();
        QStringList listed;
    };
    const Case cases[] = {
        {"UdMTot", &DataEnvironment::rsUdMTot, {"kWh", "m³", "t"}},
        {"UdM", &DataEnvironment::rsUdM, {"bar", "kW", "m³/h", "t/h", "°C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        frmUdM2 f;
        QStringList seen, afterAdd;
        whenModal([&] {
            seen = rows(lv(&f));
            messages->queueInput(answer("Nm³"));
            click(&f, "cmdAggiungi");
            afterAdd = rows(lv(&f));
            click(&f, "cmdSeleziona");
        });
        // The preselect text is empty, so only the queued actions decide the choice.
        const QString chosen = f.SelezionaUdM("", (DE().*c.rs)());
        EXPECT_EQ(seen, c.listed);
        EXPECT_TRUE(afterAdd.contains("Nm³"));
        // The same name may stand once in each table.
        EXPECT_EQ(chosen, QString::number(udm(c.table, "Nm³")));
    }
    // Each case shows the prompt once and there is no duplicate notice, because each case adds Nm³
    // to a different table.
    EXPECT_EQ(messages->texts(), QStringList({"Digitare il nome dell'Unità di Misura:",
                                              "Digitare il nome dell'Unità di Misura:"}));
    EXPECT_EQ(messages->shown()[0].title, "Unità di Misura");
}

// kWh is the preselected row and is used by T1, so Elimina is refused. Chiudi then hands back an
// empty string, the table keeps its three units, and DE's recordset is left out of edit mode.
TEST_F(Choosers, UnitChooserRefusesDeletingAUnitATagUses) {
    const qint32 kwh = udm("UdMTot", "kWh");
    addTagUsing(categoria("Generale"), udm("UdM", "kW"), kwh);
    frmUdM2 f;
    whenModal([&] {
        click(&f, "cmdElimina");  // preselected kWh
        click(&f, "cmdChiudi");
    });
    EXPECT_EQ(f.SelezionaUdM(QString::number(kwh), DE().rsUdMTot()), "");
    EXPECT_EQ(messages->texts(),
              QStringList({"Impossibile cancellare la voce selezionata!\n\nUnità di Misura presente in almeno una Tag."}));
    EXPECT_EQ(column("SELECT UdM FROM UdMTot ORDER BY ID_UdM"), QStringList({"kWh", "m³", "t"}));
    EXPECT_EQ(DE().rsUdMTot().EditMode(), EditMode::None);
}

// When the chooser closes, its size, position and list sort are written to the configuration file
// under frmCategorie2 and frmCategorie2_lv; the next chooser reads them back.
TEST_F(Choosers, ChooserKeepsItsSizePlaceAndListLayout) {
    {
        frmCategorie2 f;
        whenModal([&] {
            // Sizes are stored multiplied by 15, so 500 by 420 pixels become 7500 and 6300.
            f.setGeometry(f.x(), f.y(), 500, 420);
            f.move(300, 240);
            auto* list = f.findChild<KeyedList*>("lv");
            // Emitting the header signal once turns the ascending name sort into descending, which
            // is stored as SortKey 0 and SortOrder 1.
            list->header()->sectionClicked(0);  // descending
            click(&f, "cmdChiudi");
        });
        f.SelezionaCategoria("");
    }
    auto key = [&](const char* section, const char* k) {
        main.ini.setSezione(section);
        return main.ini.LeggiChiave(k, "<none>");
    };
    EXPECT_EQ(key("frmCategorie2", "Width"), QString::number(500 * 15));
    EXPECT_EQ(key("frmCategorie2", "Height"), QString::number(420 * 15));
    // For the position and the column width, the test checks only that a value was written.
    EXPECT_NE(key("frmCategorie2", "Left"), "<none>");
    EXPECT_EQ(key("frmCategorie2_lv", "SortKey"), "0");
    EXPECT_EQ(key("frmCategorie2_lv", "SortOrder"), "1");
    EXPECT_NE(key("frmCategorie2_lv", "WidthCol1"), "<none>");

    DE().Configurazione().Execute("INSERT INTO Categorie (Categoria) VALUES ('Acqua')");
    DE().rsCategorie().Close();  // read again, as by the next opening of the configuration
    frmCategorie2 again;
    QStringList seen;
    QSize size;
    whenModal([&] {
        seen = rows(lv(&again));
        size = again.size();
        click(&again, "cmdChiudi");
    });
    again.SelezionaCategoria("");
    // The new window sorts descending as stored, so Generale comes before Acqua, and it opens at
    // the stored 500 by 420.
    EXPECT_EQ(seen, QStringList({"Generale", "Acqua"}));
    EXPECT_EQ(size, QSize(500, 420));
}
