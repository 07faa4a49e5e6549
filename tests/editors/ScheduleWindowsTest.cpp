// The schedule list and its editor.
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>

#include "EditorFixture.h"
#include "frmEditSchedule.h"
#include "frmSchedule.h"
#include "modKEYID.h"

namespace {

// Fixture for the schedule list window and its modal editor; every test below constructs its own
// list window after seeding rows, so the list shows the rows present when the window is built.
class ScheduleWindows : public EditorFixture {
protected:
    ScheduleWindows() {
        // Two display pages are seeded so the report combo has known entries: "Caldaie" is used by
        // addSchedule and "Turbine" is chosen by the new-schedule test.
        DE().Configurazione().Execute("INSERT INTO PagineVisualizzazione (Nome) VALUES ('Caldaie'), ('Turbine')");
    }
    // Reads a page's key back by its name, so the seeded rows need not assume which IDs the
    // database gave them.
    qint32 pagina(const QString& n) { return idOf("PagineVisualizzazione", "ID_Pagina", "Nome", n); }
    // Inserts a row with action 1 and frequency 1 fixed and the page always "Caldaie"; only the
    // description and the hour and minute vary, which are what list columns 0 and 4 show.
    void addSchedule(const QString& descr, int ora, int minuto) {
        DE().Configurazione().Execute(
            "INSERT INTO Schedule (Descrizione, ID_Azione, ID_Pagina, ID_Frequenza, Ora, Minuto) VALUES (?, 1, ?, 1, ?, ?)",
            {descr, pagina("Caldaie"), ora, minuto});
    }
    // The list is found by object name, so renaming that widget in the window breaks every test
    // here.
    KeyedList* lv(QWidget* w) { return w->findChild<KeyedList*>("lv"); }
    // The editor is looked up among the list window's children, so it must be created with that
    // window as parent and still exist while the modal lambda runs.
    frmEditSchedule* editor(QWidget* owner) { return owner->findChild<frmEditSchedule*>(); }
    static void choose(QWidget* e, const char* combo, const QString& text) {
        auto* c = e->findChild<QComboBox*>(combo);
        // findText gives -1 for a missing entry, which clears the selection instead of failing; a
        // misspelt entry therefore shows up later as a refused apply, not here.
        c->setCurrentIndex(c->findText(text));
    }
};

}  // namespace

// One row exists, one is added: the new row lands at position 2, is selected, carries the key of
// its stored ID and shows its time as two-digit hours and minutes.
TEST_F(ScheduleWindows, NewScheduleIsListedAndSelectedWithItsTime) {
    addSchedule("Giornaliero", 6, 0);
    frmSchedule f;
    // The lambda is set up before the click that opens the editor; it drives the editor while that
    // editor is open, and its checks report as part of this test.
    whenModal([&] {
        frmEditSchedule* e = editor(&f);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->windowTitle(), " Modifica Schedule");
        // A new schedule starts with "0" in both time boxes and no report chosen; an edit instead
        // loads the row's values.
        EXPECT_EQ(e->findChild<QLineEdit*>("txtOra")->text(), "0");
        EXPECT_EQ(e->findChild<QLineEdit*>("txtMinuti")->text(), "0");
        EXPECT_EQ(e->findChild<QComboBox*>("cmbReport")->currentIndex(), -1);
        e->findChild<QLineEdit*>("txtDescrizione")->setText("Turni");
        choose(e, "cmbAzione", e->findChild<QComboBox*>("cmbAzione")->itemText(1));
        choose(e, "cmbReport", "Turbine");
        choose(e, "cmbFrequenza", e->findChild<QComboBox*>("cmbFrequenza")->itemText(0));
        e->findChild<QLineEdit*>("txtOra")->setText("7");
        // Setting the spin box writes the minute box, so 7 and 5 end up shown as "07:05" in column
        // 4.
        e->findChild<QSpinBox*>("UpDown1")->setValue(5);  // the arrows write the box
        click(e, "cmdApplica");
    });
    click(&f, "cmdAggiungi");
    ASSERT_EQ(lv(&f)->rowCount(), 2);
    // rowAt counts from 1: with the seeded row first, the new one is row 2.
    QTreeWidgetItem* row = lv(&f)->rowAt(2);
    EXPECT_EQ(row->text(0), "Turni");
    EXPECT_EQ(row->text(2), "Turbine");
    EXPECT_EQ(row->text(4), "07:05");
    EXPECT_EQ(lv(&f)->selectedRow(), row);
    EXPECT_EQ(KeyedList::keyOf(row), KeySche(idOf("Schedule", "ID_Schedule", "Descrizione", "Turni")));
    EXPECT_EQ(lv(&f)->rowAt(1)->text(4), "06:00");
    EXPECT_TRUE(messages->shown().isEmpty());
}

// Applying with no report, then with an empty description, gives the same information box twice
// and keeps the editor open; closing it then stores nothing and leaves the recordset with no
// pending edit.
TEST_F(ScheduleWindows, EmptyFieldsAreRefusedAndTheEditorStaysOpen) {
    frmSchedule f;
    bool stillOpen = false;
    whenModal([&] {
        frmEditSchedule* e = editor(&f);
        e->findChild<QLineEdit*>("txtDescrizione")->setText("Senza report");
        click(e, "cmdApplica");
        // Read right after the refused apply; only the close at the end of the lambda ends the
        // editor.
        stillOpen = e->isVisible();
        e->findChild<QLineEdit*>("txtDescrizione")->clear();
        choose(e, "cmbAzione", e->findChild<QComboBox*>("cmbAzione")->itemText(0));
        choose(e, "cmbReport", "Caldaie");
        choose(e, "cmbFrequenza", e->findChild<QComboBox*>("cmbFrequenza")->itemText(0));
        click(e, "cmdApplica");  // an empty description counts as missing
        e->close();              // the frame's close box cancels
    });
    click(&f, "cmdAggiungi");
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(messages->shown().size(), 2);
    for (const auto& m : messages->shown()) {
        EXPECT_EQ(m.text, "Inserire tutti i campi del form!");
        EXPECT_EQ(m.style, MsgBox::Information);
        EXPECT_EQ(m.title, "Attenzione!");
    }
    EXPECT_EQ(lv(&f)->rowCount(), 0);
    EXPECT_TRUE(column("SELECT Descrizione FROM Schedule").isEmpty());
    // Shows that the refusals and the cancel left the recordset with no add or edit in progress.
    EXPECT_EQ(DE().rsSchedule().EditMode(), EditMode::None);
}

// Hours outside 0..23 and minutes outside 0..59 are refused with focus on the offending box; the
// case 99:75 shows the hour is checked first, since only the hour message appears.
TEST_F(ScheduleWindows, TimeOutOfRangeIsRefusedAndNothingStored) {
    addSchedule("Mattino", 6, 30);
    struct Case {
        const char* ora;
        const char* minuti;
        const char* message;
        const char* focus;
    };
    const Case cases[] = {
        {"24", "0", "Il valore delle Ore deve essere compreso tra 0 e 23!", "txtOra"},
        {"99", "75", "Il valore delle Ore deve essere compreso tra 0 e 23!", "txtOra"},
        {"7", "60", "Il valore dei Minuti deve essere compreso tra 0 e 59!", "txtMinuti"},
    };
    for (const Case& c : cases) {
        // Tags a failure with the typed time, for example "7:60", since all cases share one body.
        SCOPED_TRACE(std::string(c.ora) + ":" + c.minuti);
        messages->clear();
        frmSchedule f;
        // Selecting row 1 makes the double-click below edit the existing 6:30 row rather than add
        // one.
        lv(&f)->selectRow(lv(&f)->rowAt(1));
        bool stillOpen = false;
        QString focus;
        QStringList stored;
        whenModal([&] {
            frmEditSchedule* e = editor(&f);
            e->findChild<QLineEdit*>("txtOra")->setText(c.ora);
            e->findChild<QLineEdit*>("txtMinuti")->setText(c.minuti);
            click(e, "cmdApplica");
            stillOpen = e->isVisible();
            focus = e->focusWidget() ? e->focusWidget()->objectName() : QString();
            // Read while the editor is still open, so it proves the refused apply wrote nothing:
            // the stored time is still 6:30.
            stored = column("SELECT Ora || ':' || Minuto FROM Schedule");
            // Put right, the same row saves.
            e->findChild<QLineEdit*>("txtOra")->setText("23");
            e->findChild<QLineEdit*>("txtMinuti")->setText("59");
            click(e, "cmdApplica");
        });
        // Emitting the signal on the current item opens the editor for that row, as a real
        // double-click would.
        emit lv(&f)->itemDoubleClicked(lv(&f)->currentItem(), 0);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(focus, c.focus);
        EXPECT_EQ(stored, QStringList({"6:30"}));
        ASSERT_EQ(messages->shown().size(), 1);
        EXPECT_EQ(messages->shown().first().text, c.message);
        EXPECT_EQ(messages->shown().first().style, MsgBox::Information);
        EXPECT_EQ(messages->shown().first().title, "Attenzione!");
        EXPECT_EQ(lv(&f)->rowAt(1)->text(4), "23:59");
        // Puts the row back to 6:30 so the next case starts from the same state.
        DE().Configurazione().Execute("UPDATE Schedule SET Ora = 6, Minuto = 30");
    }
}

// Closing with cmdChiudi discards the typed description; a second double-click followed by an
// apply with hour 23 turns 06:30 into 23:30 and keeps that row selected.
TEST_F(ScheduleWindows, DoubleClickEditsTheRowAndCancelKeepsIt) {
    addSchedule("Mattino", 6, 30);
    frmSchedule f;
    lv(&f)->selectRow(lv(&f)->rowAt(1));
    whenModal([&] {
        frmEditSchedule* e = editor(&f);
        EXPECT_EQ(e->findChild<QLineEdit*>("txtDescrizione")->text(), "Mattino");
        EXPECT_EQ(e->findChild<QComboBox*>("cmbReport")->currentText(), "Caldaie");
        EXPECT_EQ(e->findChild<QLineEdit*>("txtMinuti")->text(), "30");
        e->findChild<QLineEdit*>("txtDescrizione")->setText("Cambiato");
        click(e, "cmdChiudi");
    });
    emit lv(&f)->itemDoubleClicked(lv(&f)->currentItem(), 0);
    EXPECT_EQ(column("SELECT Descrizione FROM Schedule"), QStringList({"Mattino"}));

    whenModal([&] {
        frmEditSchedule* e = editor(&f);
        e->findChild<QLineEdit*>("txtOra")->setText("23");
        click(e, "cmdApplica");
    });
    emit lv(&f)->itemDoubleClicked(lv(&f)->currentItem(), 0);
    EXPECT_EQ(lv(&f)->rowAt(1)->text(4), "23:30");
    EXPECT_EQ(lv(&f)->selectedRow(), lv(&f)->rowAt(1));
}

// After deleting the selected row the row above it is selected; deleting the first selects the new
// first row, and deleting the only one leaves no selection, read as an empty string.
TEST_F(ScheduleWindows, DeleteSelectsTheRowAbove) {
    struct Case {
        const char* name;
        int count;
        int selected;
        QStringList rows;
        QString after;
    };
    const Case cases[] = {
        {"third of five", 5, 3, {"S1", "S2", "S4", "S5"}, "S2"},
        {"first", 5, 1, {"S2", "S3", "S4", "S5"}, "S2"},
        {"only", 1, 1, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DE().Configurazione().Execute("DELETE FROM Schedule");
        // Schedule Si gets hour i, so the rows are stored S1..Sn in ID order and the ORDER BY
        // check below compares against the list's own order.
        for (int i = 1; i <= c.count; ++i) addSchedule(QStringLiteral("S%1").arg(i), i, 0);
        frmSchedule f;
        lv(&f)->selectRow(lv(&f)->rowAt(c.selected));
        click(&f, "cmdElimina");
        EXPECT_EQ(rows(lv(&f)), c.rows);
        EXPECT_EQ(selectedText(lv(&f)), c.after);
        EXPECT_EQ(column("SELECT Descrizione FROM Schedule ORDER BY ID_Schedule"), c.rows);
    }
    EXPECT_TRUE(messages->shown().isEmpty());
}

// With main.abilitate false the widget named pic is hidden once the window shows, and a
// double-click opens no editor.
TEST_F(ScheduleWindows, LockHidesButtonsAndDoubleClickDoesNothing) {
    addSchedule("Mattino", 6, 30);
    main.abilitate = false;
    frmSchedule f;
    f.resize(700, 400);
    f.show();
    EXPECT_FALSE(f.findChild<QWidget*>("pic")->isVisible());
    lv(&f)->selectRow(lv(&f)->rowAt(1));
    bool opened = false;
    // Queued before the double-click: if an editor had been opened it would be found, marked as
    // opened and closed here; with the lock none is found.
    QTimer::singleShot(0, &f, [&] {
        if (auto* e = f.findChild<frmEditSchedule*>()) {
            opened = true;
            e->close();
        }
    });
    emit lv(&f)->itemDoubleClicked(lv(&f)->currentItem(), 0);
    EXPECT_FALSE(opened);
}

// The first opening (no widths stored) fits every column to its header and rows; from then on the
// widths the user leaves come back.
TEST_F(ScheduleWindows, FirstOpenColumnsFitTheirTextThenWidthsComeBack) {
    // A long description makes column 0's content wider than its header, so its fitted width comes
    // from the row text.
    addSchedule("Esportazione giornaliera dei consumi di tutti i reparti", 6, 0);
    double first = 0;
    {
        frmSchedule f;
        KeyedList* list = lv(&f);
        for (int c = 0; c < list->columnCount(); ++c) {
            SCOPED_TRACE(c);
            // Every column is at least as wide as its content hint and its header hint on first
            // opening, so nothing is cut.
            EXPECT_GE(list->columnWidth(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c));
            EXPECT_GE(list->columnWidth(c), list->header()->sectionSizeHint(c));
        }
        // The width read through the list's ColumnWidth is what Colonna1 must hold; setting column
        // 2 to 2700 must show up as Colonna3, so the stored keys count columns from 1.
        first = list->ColumnWidth(0);
        list->setColumnWidth(2, 2700.0);
    }
    main.ini.setSezione("frmSchedule");
    EXPECT_EQ(main.ini.LeggiChiave("Colonna3", ""), "2700");
    EXPECT_EQ(main.ini.LeggiChiave("Colonna1", ""), QString::number(first));
    // A second, even longer description must not widen column 0 on the next opening: stored widths
    // win over fitting.
    addSchedule("Una descrizione ancora più lunga della prima, che non cambia le colonne", 7, 0);
    frmSchedule again;
    EXPECT_EQ(lv(&again)->ColumnWidth(2), 2700);
    EXPECT_EQ(lv(&again)->ColumnWidth(0), first);
}
