// The tag editor: refusals, new and existing tags of both kinds, compensation labels and columns,
// virtual parameter rows, renaming, and failures injected at each step of a save.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "DataStore.h"
#include "EditorWorld.h"
#include "EngineState.h"
#include "FunzioniCompensazione.h"
#include "KtvConnessioni.h"
#include "OpcClientState.h"
#include "PeriodoTot.h"
#include "SimulationServer.h"
#include "Tag.h"
#include "TagStore.h"
#include "Tags.h"
#include "frmEditTag.h"
#include "frmShowOPC.h"
#include "modKEYID.h"
#include "modTabelleDati.h"

namespace {

// Finds a typed child by name and throws when absent, so a renamed control fails the test with its
// name rather than crashing on a null pointer.
template <typename W>
W* child(QWidget& w, const QString& name) {
    W* c = w.findChild<W*>(name);
    if (!c) throw std::runtime_error(("no control " + name).toStdString());
    return c;
}

// Shorthands for the three control types these tests read most.
QLineEdit* edit(QWidget& w, const QString& name) { return child<QLineEdit>(w, name); }
QComboBox* combo(QWidget& w, const QString& name) { return child<QComboBox>(w, name); }
QLabel* label(QWidget& w, const QString& name) { return child<QLabel>(w, name); }

// Selects an entry by its visible text and throws when it is missing, unlike setting index -1, so
// a tag absent from a list is reported at once.
void choose(QComboBox* c, const QString& text) {
    const int i = c->findText(text);
    if (i < 0) throw std::runtime_error(("no entry " + text).toStdString());
    c->setCurrentIndex(i);
}

// Title expected on every refusal message in these tests.
const QString kAttenzione = QStringLiteral("Attenzione!");

// A world with two OPC tags, A and B, loaded.
struct World : EditorWorld {
    // IDs of the two OPC tag rows, used where a stored column or parameter row must point at A or
    // B.
    qint32 a, b;
    World() {
        a = addTagRow({.nome = "A", .item = "Impianto.Portate.Acqua"});
        b = addTagRow({.nome = "B", .item = "Impianto.Portate.Vapore"});
        // Objects are loaded after both rows exist, so oTags() starts each test with exactly these
        // two.
        loadTags();
    }
    // Counts stored tag rows; compared with oTags().Count() to show the table and the collection
    // agree after a refused or failed save.
    int tagRows() { return count(QStringLiteral("SELECT COUNT(*) FROM Tag")); }
};

}  // namespace

// Runs once for an OPC tag and once for a virtual one; Carica(nullptr, virt) prepares a new tag,
// and the kind decides which of the two frames is hidden.
TEST(frmEditTag, NewTagGetsTheDefaultsOfItsKind) {
    World w;
    for (bool virt : {false, true}) {
        frmEditTag ed;
        ASSERT_TRUE(ed.Carica(nullptr, virt));
        EXPECT_EQ(ed.windowTitle(), QStringLiteral(" Modifica Proprietà Tag"));
        EXPECT_EQ(edit(ed, "txtMin")->text(), "0");
        EXPECT_EQ(edit(ed, "txtMax")->text(), "100");
        EXPECT_EQ(edit(ed, "txtSMax")->text(), "100");
        EXPECT_EQ(combo(ed, "cmbID_Categoria")->currentText(), "Generale");
        EXPECT_EQ(combo(ed, "cmbTCamp")->currentText(), "1");
        EXPECT_EQ(combo(ed, "cmbFattoreUdM")->currentText(), "1");
        EXPECT_EQ(combo(ed, "cmbCompensazione")->currentData().toInt(), 0);
        EXPECT_EQ(child<QCheckBox>(ed, "chkVirtuale")->isChecked(), virt);
        EXPECT_EQ(child<QWidget>(ed, "fraOPC")->isHidden(), virt);
        EXPECT_EQ(child<QWidget>(ed, "fraVirtuale")->isHidden(), !virt);
        // The default coefficient is one written with the current locale's separator, for example
        // "1,0" where the separator is a comma.
        const QString uno = QStringLiteral("1") + QLocale().decimalPoint() + QStringLiteral("0");
        // Row 24 also starts at the default, so every coefficient box, not only the first, is
        // filled.
        EXPECT_EQ(edit(ed, "txtPar(24)")->text(), uno);
        EXPECT_EQ(label(ed, "lblVir(7)")->text(), "7");
        // Only non-virtual tags can be parameters.
        EXPECT_EQ(combo(ed, "cmbTagVir(1)")->count(), 2);
        // With only A and B loaded, each list holds exactly those two, the compensation lists as
        // well as the virtual parameter ones.
        EXPECT_EQ(combo(ed, "cmbTagComp(1)")->count(), 2);
    }
}

// Each refusal starts from a fresh world and must show one information message, move focus to the
// offending field, write nothing to either database or to oTags(), and let the same editor save
// once corrected.
TEST(frmEditTag, SaveIsRefusedWithNothingStored) {
    struct Case {
        const char* what;
        const char* nome;
        const char* min;
        const char* max;
        const char* smin;
        const char* smax;
        QString message;
        const char* focus;
        // Left null, no list is touched; set, it names the combo to empty so its own missing-value
        // message is tested.
        const char* emptyList = nullptr;  // a list left without a choice
    };
    // Both limit messages share this prefix; equal limits are refused as well as reversed ones, so
    // the rule is strictly less than.
    const QString limiti = QStringLiteral("Condizioni sui limiti non rispettata!\r\n\r\n");
    const Case cases[] = {
        {"empty name", "", "0", "100", "0", "100", QStringLiteral("Nome Tag mancante!"), "txtNome"},
        {"Min = Max", "N", "5", "5", "0", "100", limiti + "'Soglia Minima < Soglia Massima'", "txtMin"},
        {"Min > Max", "N", "6", "5", "0", "100", limiti + "'Soglia Minima < Soglia Massima'", "txtMin"},
        {"SMin = SMax", "N", "0", "100", "7", "7", limiti + "'Valore Minimo Scalato < Valore Massimo Scalato'", "txtSMin"},
        {"not a number", "N", "0", "1x", "0", "100", QStringLiteral("Il valore digitato non è corretto!"), "txtMax"},
        {"duplicate name", "A", "0", "100", "0", "100", QStringLiteral("Nome della Tag già presente!"), "txtNome"},
        {"duplicate in other case", "a", "0", "100", "0", "100", QStringLiteral("Nome della Tag già presente!"), "txtNome"},
        {"a table of Dati.mdb", "TotMensili", "0", "100", "0", "100",
         QStringLiteral("Nome della Tag non disponibile"), "txtNome"},
        {"the kept table of a deleted tag", "select", "0", "100", "0", "100",
         QStringLiteral("Nome della Tag non disponibile: il database dati conserva la tabella \"Select\""),
         "txtNome"},
        {"name longer than a table name", "N2345678901234567890123456789012345678901234567890123456789012345",
         "0", "100", "0", "100", QStringLiteral("Nome Tag troppo lungo: al massimo 64 caratteri!"),
         "txtNome"},
        {"name reserved by the database", "SQLite_prova", "0", "100", "0", "100",
         QStringLiteral(
             "Nome Tag non valido: i nomi che iniziano con \"sqlite_\" sono riservati al database!"),
         "txtNome"},
        {"no category", "N", "0", "100", "0", "100", QStringLiteral("Categoria mancante!"), "cmbID_Categoria",
         "cmbID_Categoria"},
        {"no unit", "N", "0", "100", "0", "100", QStringLiteral("Unità di Misura mancante!"), "cmbID_UdM",
         "cmbID_UdM"},
        {"no totals unit", "N", "0", "100", "0", "100",
         QStringLiteral("Unità di Misura Totalizzazione mancante!"), "cmbID_UdMTot", "cmbID_UdMTot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        // The existing Select table holds one row: a new tag named "select" must be refused
        // although the case differs, and that row must survive, as the count below checks.
        CreaTabellaDati("Select");  // a deleted tag's table, kept with its rows
        dbDati().Execute("INSERT INTO \"Select\" (Data, Valore) VALUES ('2027-03-01 10:00:00', 7)");
        // Whether TotMensili exists is read first, so the check below only requires that the
        // refusal did not change it.
        const bool totMensili = w.tableExists("TotMensili");
        frmEditTag ed;
        ASSERT_TRUE(ed.Carica(nullptr, false));
        ed.show();
        // Emptied before typing, so all other fields are valid and only the empty list can cause
        // the refusal.
        if (c.emptyList) combo(ed, c.emptyList)->setCurrentIndex(-1);
        edit(ed, "txtNome")->setText(c.nome);
        edit(ed, "txtMin")->setText(c.min);
        edit(ed, "txtMax")->setText(c.max);
        edit(ed, "txtSMin")->setText(c.smin);
        edit(ed, "txtSMax")->setText(c.smax);
        ed.cmdApplica_Click();
        ASSERT_EQ(w.messages->shown().size(), 1);
        // Only the start of the text is compared; on failure all shown texts are printed joined by
        // "|".
        EXPECT_TRUE(w.messages->shown().first().text.startsWith(c.message)) << w.messages->texts().join("|").toStdString();
        EXPECT_EQ(w.messages->shown().first().style, 64);
        EXPECT_EQ(w.messages->shown().first().title, kAttenzione);
        if (c.focus) {
            EXPECT_EQ(ed.focusWidget()->objectName(), c.focus);
        }
        // annullato() stays true while nothing was saved; it turns false after the corrected apply
        // below.
        EXPECT_TRUE(ed.annullato());
        EXPECT_EQ(w.tagRows(), 2);
        EXPECT_EQ(oTags().Count(), 2);
        // No measurement table for the attempted name may appear, since every refusal comes before
        // anything is created.
        EXPECT_FALSE(w.tableExists("N"));
        EXPECT_EQ(w.tableExists("TotMensili"), totMensili);
        EXPECT_EQ(w.countDati("SELECT COUNT(*) FROM \"Select\""), 1);
        // Everything typed is still there, and a corrected name saves.
        EXPECT_EQ(edit(ed, "txtNome")->text(), c.nome);
        // Gives the emptied list its first entry back, then sets a free name and limits 0..100 so
        // the second apply passes every check.
        if (c.emptyList) combo(ed, c.emptyList)->setCurrentIndex(0);
        edit(ed, "txtNome")->setText("Nuovo");
        for (const char* n : {"txtMin", "txtSMin"}) edit(ed, n)->setText("0");
        for (const char* n : {"txtMax", "txtSMax"}) edit(ed, n)->setText("100");
        ed.cmdApplica_Click();
        EXPECT_FALSE(ed.annullato());
        EXPECT_TRUE(oTags().IsPresent("Nuovo"));
    }
}

// Characters other than letters, digits and underscore are dropped whether typed, pasted or
// inserted; "città" loses its accented letter too.
TEST(frmEditTag, NameTakesOnlyLettersDigitsAndUnderscoreTypedOrPasted) {
    World w;
    frmEditTag ed;
    ASSERT_TRUE(ed.Carica(nullptr, false));
    QLineEdit* nome = edit(ed, "txtNome");
    typeInto(nome, "Portata vapore-1.b_2");
    EXPECT_EQ(nome->text(), "Portatavapore1b_2");
    nome->clear();
    QApplication::clipboard()->setText("Linea 2 (gas)");
    nome->paste();
    EXPECT_EQ(nome->text(), "Linea2gas");
    nome->clear();
    nome->insert(QStringLiteral("città"));
    EXPECT_EQ(nome->text(), "citt");
    // Number boxes take digits, signs, exponent and the separator; the keypad's decimal key
    // types the locale's separator.
    QLineEdit* min = edit(ed, "txtMin");
    min->clear();
    // "-1a2e" becomes "-12e": the letter a is dropped while the sign, digits and exponent letter
    // stay, even though the result is not yet a complete number.
    typeInto(min, "-1a2e");
    EXPECT_EQ(min->text(), "-12e");
    min->clear();
    typeInto(min, "3");
    // With the keypad modifier the "." key gives the locale's decimal point, so on a comma locale
    // the box reads "3,".
    typeInto(min, ".", Qt::KeypadModifier);
    EXPECT_EQ(min->text(), QStringLiteral("3") + QLocale().decimalPoint());
}

// One apply must store the row, load the object into oTags() and create the measurement table
// named after the tag.
TEST(frmEditTag, NewOpcTagIsStoredLoadedAndGetsItsTableInOneStep) {
    World w;
    frmEditTag ed;
    ASSERT_TRUE(ed.Carica(nullptr, false));
    edit(ed, "txtNome")->setText("PortataGas");
    edit(ed, "txtDescrizione")->setText("Gas di rete");
    edit(ed, "txtItemOPC")->setText(EngineWorld::pathOf("Impianto.Portate.Gas"));
    edit(ed, "txtMax")->setText("1000");
    // 2.5 is typed with the locale separator and must be stored as the number 2.5.
    edit(ed, "txtSMax")->setText(QStringLiteral("2") + QLocale().decimalPoint() + "5");
    child<QCheckBox>(ed, "chkSQR")->setChecked(true);
    choose(combo(ed, "cmbTCamp"), "5");
    ed.cmdApplica_Click();
    ASSERT_FALSE(ed.annullato()) << w.messages->texts().join("|").toStdString();
    const QVariantMap row = w.tagRow("PortataGas");
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row["Descrizione"].toString(), "Gas di rete");
    EXPECT_EQ(row["Virtuale"].toInt(), 0);
    // The checked box is stored as -1, the true value of this column.
    EXPECT_EQ(row["SQR"].toInt(), -1);
    EXPECT_DOUBLE_EQ(row["Max"].toDouble(), 1000);
    EXPECT_DOUBLE_EQ(row["SMax"].toDouble(), 2.5);
    EXPECT_EQ(row["TCamp"].toInt(), 5);
    EXPECT_EQ(row["FunzioneK"].toInt(), 0);
    // With no compensation function all six compensation columns stay NULL rather than zero.
    for (const char* c : {"TagComp1", "TagComp2", "TagComp3", "ConstComp1", "ConstComp2", "ConstComp3"})
        EXPECT_TRUE(row[c].isNull()) << c;
    Tag* t = ed.t();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, oTags().find(KeyID(row["ID_Tag"].toInt())));
    EXPECT_EQ(t->Nome(), "PortataGas");
    EXPECT_TRUE(t->Radice());
    // A newly saved OPC tag is loaded but not enabled.
    EXPECT_FALSE(t->Enable());  // the editor does not start it
    EXPECT_TRUE(w.tableExists("PortataGas"));
    EXPECT_TRUE(w.messages->shown().isEmpty());
}

// For functions 0 to 4, with n parameters and m constants, fields 1..n and 1..m carry the
// function's names and are enabled; the others show "Parametro i" or "Costante i" and are
// disabled.
TEST(frmEditTag, CompensationLabelsAndColumnsFollowTheChosenFunction) {
    World w;
    const FunzioniCompensazione& fk = funzioniCompensazione();
    frmEditTag ed;
    ASSERT_TRUE(ed.Carica(nullptr, false));
    edit(ed, "txtNome")->setText("Gas");
    QComboBox* funzione = combo(ed, "cmbCompensazione");
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        funzione->setCurrentIndex(funzione->findData(k));
        const int n = fk.NumeroParametri(k), m = fk.NumeroCostanti(k);
        for (int i = 1; i <= 3; ++i) {
            QLabel* par = label(ed, QStringLiteral("lblPar(%1)").arg(i));
            QLabel* cst = label(ed, QStringLiteral("lblConst(%1)").arg(i));
            EXPECT_EQ(par->text(), i <= n ? fk.NomiParametri(k).at(i - 1) : QStringLiteral("Parametro %1").arg(i));
            EXPECT_EQ(par->isEnabled(), i <= n);
            EXPECT_EQ(combo(ed, QStringLiteral("cmbTagComp(%1)").arg(i))->isEnabled(), i <= n);
            EXPECT_EQ(cst->text(), i <= m ? fk.NomiCostanti(k).at(i - 1) : QStringLiteral("Costante %1").arg(i));
            EXPECT_EQ(edit(ed, QStringLiteral("txtConst(%1)").arg(i))->isEnabled(), i <= m);
        }
    }
    // Function 4: one parameter, two constants. The missing ones are refused by their labels.
    funzione->setCurrentIndex(funzione->findData(4));
    // Function 4 has two constants, so field 3 is disabled and the 9 typed there must not reach
    // the row.
    edit(ed, "txtConst(3)")->setText("9");  // disabled: not stored
    ed.cmdApplica_Click();
    // Parameters are checked before constants: the first apply names the missing parameter, the
    // second, after B is chosen, names the first constant.
    EXPECT_EQ(w.messages->texts().value(0), "Parametro <<" + fk.NomiParametri(4).at(0) + ">> mancante!");
    choose(combo(ed, "cmbTagComp(1)"), "B");
    ed.cmdApplica_Click();
    EXPECT_EQ(w.messages->texts().value(1), "Costante <<" + fk.NomiCostanti(4).at(0) + ">> mancante!");
    EXPECT_EQ(w.tagRows(), 2);
    // Zero is an accepted constant and is stored as 0, not NULL, as the ConstComp1 checks below
    // show.
    edit(ed, "txtConst(1)")->setText("0");
    edit(ed, "txtConst(2)")->setText("15");
    ed.cmdApplica_Click();
    ASSERT_FALSE(ed.annullato()) << w.messages->texts().join("|").toStdString();
    QVariantMap row = w.tagRow("Gas");
    EXPECT_EQ(row["FunzioneK"].toInt(), 4);
    EXPECT_EQ(row["TagComp1"].toInt(), w.b);
    EXPECT_TRUE(row["TagComp2"].isNull());
    EXPECT_TRUE(row["TagComp3"].isNull());
    EXPECT_DOUBLE_EQ(row["ConstComp1"].toDouble(), 0);
    EXPECT_FALSE(row["ConstComp1"].isNull());
    EXPECT_DOUBLE_EQ(row["ConstComp2"].toDouble(), 15);
    EXPECT_TRUE(row["ConstComp3"].isNull());
    EXPECT_EQ(ed.t()->TagComp(1), w.b);
    // An unused compensation slot reads -1 on the object while its column is NULL.
    EXPECT_EQ(ed.t()->TagComp(2), -1);

    // Opened again: the stored function and its fields; back to function 0 clears all six columns.
    Tag* gas = ed.t();
    frmEditTag again;
    ASSERT_TRUE(again.Carica(gas, false));
    EXPECT_EQ(combo(again, "cmbCompensazione")->currentData().toInt(), 4);
    EXPECT_EQ(combo(again, "cmbTagComp(1)")->currentText(), "B");
    EXPECT_EQ(edit(again, "txtConst(2)")->text(), "15");
    EXPECT_EQ(label(again, "lblConst(3)")->text(), "Costante 3");
    // Back on function 0 the field still shows B, but the apply clears every compensation column
    // and the object's first slot.
    combo(again, "cmbCompensazione")->setCurrentIndex(combo(again, "cmbCompensazione")->findData(0));
    EXPECT_EQ(combo(again, "cmbTagComp(1)")->currentText(), "B");  // kept in the field, not stored
    again.cmdApplica_Click();
    ASSERT_FALSE(again.annullato());
    row = w.tagRow("Gas");
    for (const char* c : {"TagComp1", "TagComp2", "TagComp3", "ConstComp1", "ConstComp2", "ConstComp3"})
        EXPECT_TRUE(row[c].isNull()) << c;
    EXPECT_EQ(gas->TagComp(1), -1);
}

// Only rows with both a tag and a nonzero coefficient are stored, each under its own row number,
// and the object's lists follow them in row order.
TEST(frmEditTag, VirtualParameterRowsGoInAndComeBackAtTheirNumbers) {
    World w;
    frmEditTag ed;
    ASSERT_TRUE(ed.Carica(nullptr, true));
    edit(ed, "txtNome")->setText("Somma");
    choose(combo(ed, "cmbTagVir(2)"), "A");
    edit(ed, "txtPar(2)")->setText("2");
    choose(combo(ed, "cmbTagVir(5)"), "B");
    edit(ed, "txtPar(5)")->setText("-1");
    choose(combo(ed, "cmbTagVir(7)"), "A");  // coefficient 0: dropped
    edit(ed, "txtPar(7)")->setText("0");
    edit(ed, "txtPar(9)")->setText("3");  // no tag: dropped
    ed.cmdApplica_Click();
    ASSERT_FALSE(ed.annullato()) << w.messages->texts().join("|").toStdString();
    Tag* v = ed.t();
    ASSERT_TRUE(v && v->Virtuale());
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM ParTagVirtuali WHERE ID_Tag = ?", {v->ID_Tag()}), 2);
    EXPECT_EQ(w.count("SELECT ID_TagPar FROM ParTagVirtuali WHERE ID_Tag = ? AND Numero = 2", {v->ID_Tag()}), w.a);
    EXPECT_EQ(w.count("SELECT ID_TagPar FROM ParTagVirtuali WHERE ID_Tag = ? AND Numero = 5", {v->ID_Tag()}), w.b);
    // Rows 2 (A, 2) and 5 (B, -1) are stored: both lists start with an unused entry, an empty key
    // and 0, then A with 2 and B with -1.
    EXPECT_EQ(v->KeyTagVirtuali(), (QStringList{QString(), KeyID(w.a), KeyID(w.b)}));
    EXPECT_EQ(v->ParTagVirtuali(), (QVector<double>{0, 2, -1}));
    EXPECT_FALSE(w.tableExists("Somma"));  // a virtual tag has no measurement table
    // The stored virtual tag has sampling time 5, though a new tag's combo opened showing 1 in the
    // first test.
    EXPECT_EQ(v->TCamp(), 5);

    frmEditTag again;
    ASSERT_TRUE(again.Carica(v, false));
    EXPECT_EQ(combo(again, "cmbTagVir(2)")->currentText(), "A");
    EXPECT_EQ(combo(again, "cmbTagVir(5)")->currentText(), "B");
    EXPECT_EQ(edit(again, "txtPar(5)")->text(), "-1");
    // Row 7 was dropped at save, so on reopening its list has no selection.
    EXPECT_EQ(combo(again, "cmbTagVir(7)")->currentIndex(), -1);
    // Escape clears a row's tag; the row is dropped at the next save.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape clears row 2's tag; the next save removes that row and leaves B as the only entry.
    QApplication::sendEvent(combo(again, "cmbTagVir(2)"), &esc);
    EXPECT_EQ(combo(again, "cmbTagVir(2)")->currentIndex(), -1);
    again.cmdApplica_Click();
    ASSERT_FALSE(again.annullato());
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM ParTagVirtuali WHERE ID_Tag = ?", {v->ID_Tag()}), 1);
    EXPECT_EQ(v->KeyTagVirtuali(), (QStringList{QString(), KeyID(w.b)}));
}

// Enter in a coefficient box saves through the default button without leaving the box: a
// coefficient that is not a number is refused there, with the tag and its rows as they were.
TEST(frmEditTag, CoefficientThatIsNotANumberRefusesTheSave) {
    // "2e" and "-" both pass the box's key filter but are not numbers; Enter in the box starts the
    // save, which must be refused with focus kept there and nothing changed.
    for (const char* typed : {"2e", "-"}) {
        SCOPED_TRACE(typed);
        World w;
        const qint32 v = w.addTagRow({.nome = "V", .virtuale = true});
        // Two parameter rows, A with coefficient 1 and B with 4, which is why the object's
        // coefficients read {0, 1, 4} below.
        w.addParametro(v, w.a, 1, 1);
        w.addParametro(v, w.b, 4, 2);
        w.loadTags();
        w.messages->clear();
        Tag& tag = w.tag("V");
        frmEditTag ed;
        ASSERT_TRUE(ed.Carica(&tag, false));
        ed.show();
        edit(ed, "txtDescrizione")->setText("Somma");
        // txtPar(2) holds B's coefficient 4 from the second parameter row.
        QLineEdit* par = edit(ed, "txtPar(2)");
        par->setFocus();
        par->clear();
        typeInto(par, typed);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(par, &enter);
        ASSERT_EQ(w.messages->shown().size(), 1) << w.messages->texts().join("|").toStdString();
        EXPECT_TRUE(w.messages->shown().first().text.startsWith("Il valore digitato non è corretto!"));
        EXPECT_EQ(w.messages->shown().first().style, 64);
        EXPECT_EQ(w.messages->shown().first().title, kAttenzione);
        EXPECT_EQ(ed.focusWidget(), par);
        EXPECT_TRUE(ed.annullato());
        EXPECT_EQ(par->text(), typed);
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM ParTagVirtuali WHERE ID_Tag = ?", {v}), 2);
        EXPECT_EQ(tag.ParTagVirtuali(), (QVector<double>{0, 1, 4}));
        // The description typed before Enter is not stored either: the refusal stops the whole
        // save.
        EXPECT_TRUE(w.tagRow("V")["Descrizione"].toString().isEmpty());
        // Emptied instead, the coefficient drops its row as before.
        par->clear();
        // An empty coefficient is not an error: its row is dropped and the rest, description
        // included, is saved.
        ed.cmdApplica_Click();
        ASSERT_FALSE(ed.annullato()) << w.messages->texts().join("|").toStdString();
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM ParTagVirtuali WHERE ID_Tag = ?", {v}), 1);
        EXPECT_EQ(w.tagRow("V")["Descrizione"].toString(), "Somma");
        // The tag is disabled again before the world of this pass is destroyed.
        tag.setEnable(false);
    }
}

// A sampling time that the list does not offer is shown and stored as it is; the listed ones can
// still be chosen.
TEST(frmEditTag, UnlistedSamplingTimeIsKept) {
    // Sampling time 7 is not offered by the list, yet it is shown, kept by a save that changes
    // only the description, and replaced when 5 is chosen later.
    World w;
    w.addTagRow({.nome = "Lento", .item = "Impianto.Portate.Gas", .tCamp = 7});
    w.loadTags();
    Tag& tag = w.tag("Lento");
    {
        frmEditTag ed;
        ASSERT_TRUE(ed.Carica(&tag, false));
        EXPECT_EQ(combo(ed, "cmbTCamp")->currentText(), "7");
        edit(ed, "txtDescrizione")->setText("Solo la descrizione");
        ed.cmdApplica_Click();
        ASSERT_FALSE(ed.annullato()) << w.messages->texts().join("|").toStdString();
    }
    EXPECT_EQ(w.tagRow("Lento")["TCamp"].toInt(), 7);
    EXPECT_EQ(tag.TCamp(), 7);
    frmEditTag again;
    ASSERT_TRUE(again.Carica(&tag, false));
    EXPECT_EQ(combo(again, "cmbTCamp")->currentText(), "7");
    choose(combo(again, "cmbTCamp"), "5");
    again.cmdApplica_Click();
    ASSERT_FALSE(again.annullato());
    EXPECT_EQ(w.tagRow("Lento")["TCamp"].toInt(), 5);
    EXPECT_EQ(tag.TCamp(), 5);
}

// A virtual row with NULL limits and sampling time still loads and saves; the save must call
// "Attesa" on the link, enable the tag and leave a totals row for it.
TEST(frmEditTag, SavingADisabledVirtualTagRecomputesItsTotalsAndEnablesIt) {
    World w;
    const qint32 v = w.addTagRow({.nome = "V", .virtuale = true});
    w.addParametro(v, w.a, 1, 1);
    // A virtual row as older configurations hold it: no range, no sampling time.
    DE().Configurazione().Execute("UPDATE Tag SET Min = NULL, Max = NULL, SMin = NULL, SMax = NULL, TCamp = NULL WHERE ID_Tag = ?", {v});
    w.loadTags();
    Tag& tag = w.tag("V");
    ASSERT_FALSE(tag.Enable());
    frmEditTag ed;
    ASSERT_TRUE(ed.Carica(&tag, false));
    choose(combo(ed, "cmbTagVir(2)"), "B");
    edit(ed, "txtPar(2)")->setText("4");
    ed.cmdApplica_Click();
    ASSERT_FALSE(ed.annullato()) << w.messages->texts().join("|").toStdString();
    // calls records the names of calls made on the world's link; "Attesa" must be among them.
    EXPECT_TRUE(w.link.calls.contains("Attesa"));
    EXPECT_TRUE(tag.Enable());
    EXPECT_EQ(tag.ParTagVirtuali(), (QVector<double>{0, 1, 4}));
    EXPECT_TRUE(w.totals(v).has_value());  // recomputed: its row of running totals exists
    tag.setEnable(false);
}

// Renaming A moves its measurement table with every row and moves its cached months too; the row
// already under the new name is not kept, so 'Acqua' ends with a single month, the 600.
TEST(frmEditTag, RenameMovesTheMeasurementTableWithItsRows) {
    World w;
    w.set("Impianto.Portate.Acqua", 10);
    // start(30) runs sampling with period 30; advancing the clock must give A at least three rows,
    // as asserted.
    w.start(30);
    w.clock->advanceTo(at("2027-03-10 10:02:10"));
    Tag& a = w.tag("A");
    // A is disabled before the rename so its row count cannot change while it is compared.
    a.setEnable(false);
    const size_t rows = w.rows("A").size();
    ASSERT_GE(rows, 3u);
    // A's cached February, and a month an older program left under the new name when it renamed.
    dbDati().Execute(
        "INSERT INTO TotMensili (Tag, Data, Totalizzazione) VALUES ('A', '2027-02-01 00:00:00', 600)");
    dbDati().Execute(
        "INSERT INTO TotMensili (Tag, Data, Totalizzazione) VALUES ('Acqua', '2027-01-01 00:00:00', 9)");
    frmEditTag ed;
    ASSERT_TRUE(ed.Carica(&a, false));
    edit(ed, "txtNome")->setText("Acqua");
    ed.cmdApplica_Click();
    ASSERT_FALSE(ed.annullato()) << w.messages->texts().join("|").toStdString();
    EXPECT_EQ(a.Nome(), "Acqua");
    EXPECT_FALSE(w.tableExists("A"));
    EXPECT_EQ(w.rows("Acqua").size(), rows);
    // The cached months go with the tag: a new tag "A" does not find February as its own.
    EXPECT_EQ(w.countDati("SELECT COUNT(*) FROM TotMensili WHERE Tag = 'A'"), 0);
    EXPECT_EQ(w.countDati("SELECT COUNT(*) FROM TotMensili WHERE Tag = 'Acqua'"), 1);
    EXPECT_EQ(w.countDati("SELECT COUNT(*) FROM TotMensili WHERE Tag = 'Acqua' AND Totalizzazione = 600"), 1);
    EXPECT_FALSE(w.tagRow("Acqua").isEmpty());
    // After the rename the OPC tag stays disabled; enabled again, a further minute must add rows
    // to Acqua.
    EXPECT_FALSE(a.Enable());  // the editor leaves an OPC tag's sampling as it was
    // The renamed tag samples into its new table.
    a.setEnable(true);
    w.clock->advanceTo(at("2027-03-10 10:03:10"));
    EXPECT_GT(w.rows("Acqua").size(), rows);
    w.stop();
}

// The row is deleted behind the loaded object, so EditTag returns false and shows "Record non
// trovato!" titled "Errore!".
TEST(frmEditTag, RowDeletedMeanwhileIsNotFound) {
    World w;
    Tag& a = w.tag("A");
    DE().Configurazione().Execute("DELETE FROM Tag WHERE Nome = 'A'");
    frmEditTag ed;
    EXPECT_FALSE(ed.EditTag(&a, false));
    ASSERT_EQ(w.messages->shown().size(), 1);
    EXPECT_EQ(w.messages->shown().first().text, "Record non trovato!");
    EXPECT_EQ(w.messages->shown().first().style, 48);
    EXPECT_EQ(w.messages->shown().first().title, "Errore!");
}

TEST(frmEditTag, EditTagReturnsWhatTheUserDid) {
    World w;
    for (bool save : {false, true}) {
        frmEditTag ed;
        // Queued on the editor so it runs once EditTag's dialog is processing events, then fills
        // the name and presses apply or close.
        QTimer::singleShot(0, &ed, [&ed, save] {
            ed.findChild<QLineEdit*>("txtNome")->setText("Dialogo");
            ed.findChild<QPushButton*>(save ? "cmdApplica" : "cmdChiudi")->click();
        });
        // EditTag returns true only after a save; after a close neither the row nor the object
        // exists.
        EXPECT_EQ(ed.EditTag(nullptr, false), save);
        EXPECT_EQ(oTags().IsPresent("Dialogo"), save);
        EXPECT_EQ(w.tagRow("Dialogo").isEmpty(), !save);
    }
}

// "..." of the item box opens the item picker on the configurator's connections, modally: the chosen
// item's path lands in the box, a cancelled picker leaves the box as it was; the focus comes back.
TEST(frmEditTag, ItemButtonOpensThePickerThatFillsTheItemBox) {
    World w;
    opcClientState().UltimoHandle = 100;  // the world's own server is S1
    QTreeWidget tv, lvItem, lvErrori;
    KtvConnessioni connessioni;
    connessioni.Init(&tv, &lvItem, &lvErrori, {});
    // One server with one group of two items makes the tree the picker must copy.
    const QString server = KtvConnessioni::Key(connessioni.AddServer(SimulationServer::ProgID, QString()));
    const QString group =
        KtvConnessioni::Key(connessioni.AddGroup(server, QStringLiteral("Gruppo1"), 0, 0, 1000, QString(), true, 0));
    connessioni.AddItem(group, QStringLiteral("Impianto.Portate.Acqua"));
    connessioni.AddItem(group, QStringLiteral("Impianto.Portate.Gas"));

    struct Case {
        const char* name;
        const char* button;
        QString expected;
    } cases[] = {
        {"second item chosen", "cmdSeleziona", SimulationServer::ProgID + QStringLiteral("\\Gruppo1\\Impianto.Portate.Gas")},
        {"cancelled", "cmdAnnulla", QStringLiteral("prima")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmEditTag ed;
        ASSERT_TRUE(ed.Carica(nullptr, false));
        ed.show();
        QLineEdit* box = edit(ed, "txtItemOPC");
        box->setText(QStringLiteral("prima"));
        edit(ed, "txtNome")->setFocus();
        bool opened = false;
        QLineEdit* target = nullptr;
        QStringList copied;
        QTimer::singleShot(0, &ed, [&] {
            // Only the modal window at that moment is inspected; any other is closed so the click
            // below returns and the test fails on opened rather than waiting.
            QWidget* modal = QApplication::activeModalWidget();
            auto* picker = qobject_cast<frmShowOPC*>(modal);
            if (!picker) {
                if (modal) modal->close();
                return;
            }
            opened = true;
            target = picker->tb;
            for (QTreeWidgetItemIterator it(picker->tv); *it; ++it) copied << (*it)->text(0);
            // Root, server, group, then child 1 of the group: Impianto.Portate.Gas.
            picker->tv->setCurrentItem(picker->tv->topLevelItem(0)->child(0)->child(0)->child(1));
            child<QPushButton>(*picker, c.button)->click();
        });
        child<QPushButton>(ed, "cmdItemOPC")->click();
        ASSERT_TRUE(opened) << "the picker was not the modal window";
        EXPECT_EQ(copied, (QStringList{"Server Connessi", SimulationServer::ProgID, "Gruppo1", "Impianto.Portate.Acqua",
                                       "Impianto.Portate.Gas"}));
        // The picker's tb must be the editor's item box, the one it fills.
        EXPECT_EQ(target, box);
        EXPECT_EQ(box->text(), c.expected);
        // Focus returns to the item box though the name box had it before the click.
        EXPECT_EQ(ed.focusWidget(), box);
    }
    // The picker keeps its place in the configuration file.
    Ini ini;
    ini.setFile(w.link.ini.File());
    ini.setSezione(QStringLiteral("frmShowOPC"));
    // After the picker closes, its height 6000 is found under the frmShowOPC section of the link's
    // file.
    EXPECT_EQ(ini.LeggiChiave(QStringLiteral("Height")), "6000");
}

// A save that fails part-way leaves the row, the object and the measurement table as they were.
TEST(frmEditTag, FailedNewTagLeavesNothingBehind) {
    // Each case injects one failure before saving a new tag: a locked or full data database, an
    // object already named Nuova in memory, or a trigger refusing parameter rows.
    struct Case {
        const char* what;
        std::function<void(World&)> inject;
        bool virt;
    };
    const Case cases[] = {
        {"Dati.mdb locked", [](World& w) { w.lockDati(); }, false},
        {"Dati.mdb disk full", [](World& w) { w.fillDisk(); }, false},
        {"an object of that name in memory",
         [](World&) {
             auto ghost = std::make_shared<Tag>();
             ghost->setID_Tag(999);
             ghost->setNome("Nuova");
             oTags().Add(ghost);
         },
         false},
        {"parameter rows refused",
         [](World& w) {
             w.failOn("CREATE TRIGGER NoPar BEFORE INSERT ON ParTagVirtuali BEGIN SELECT RAISE(ABORT, 'disco pieno'); END");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        c.inject(w);
        // Counted after injection, because the in-memory case adds an object that must stay the
        // only extra one.
        const int objectsAfterInjection = oTags().Count();
        frmEditTag ed;
        ASSERT_TRUE(ed.Carica(nullptr, c.virt));
        edit(ed, "txtNome")->setText("Nuova");
        if (c.virt) choose(combo(ed, "cmbTagVir(1)"), "A");
        ed.cmdApplica_Click();
        EXPECT_TRUE(ed.annullato());
        EXPECT_FALSE(w.messages->shown().isEmpty());
        EXPECT_TRUE(w.tagRow("Nuova").isEmpty());
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM ParTagVirtuali"), 0);
        EXPECT_EQ(oTags().Count(), objectsAfterInjection);
        // Both releases are called in every case, also those that locked or filled nothing.
        w.unlockDati();
        w.unfillDisk();
        EXPECT_FALSE(w.tableExists("Nuova"));
        // The failure cleared, the same editor saves.
        oTags().Remove(QStringLiteral("K999"));
        w.failOn("DROP TRIGGER IF EXISTS NoPar");
        ed.cmdApplica_Click();
        EXPECT_FALSE(ed.annullato()) << w.messages->texts().join("|").toStdString();
        EXPECT_FALSE(w.tagRow("Nuova").isEmpty());
        EXPECT_TRUE(oTags().IsPresent("Nuova"));
        // A virtual tag gets no measurement table even when saved.
        EXPECT_EQ(w.tableExists("Nuova"), !c.virt);
    }
}

// A saved row that the tag cannot be built from (here no unit factor: an empty list) is not kept:
// the save is rolled back and reported, for a new and for an existing tag.
TEST(frmEditTag, ARowTheTagCannotBeBuiltFromIsRolledBack) {
    // With no unit factor the saved row cannot build a tag, so the save is rolled back and
    // reported with the procedure name, the tag's name and the column, for a new tag and an
    // existing one.
    for (bool nuovo : {true, false}) {
        SCOPED_TRACE(nuovo ? "new tag" : "existing tag");
        World w;
        Tag& a = w.tag("A");
        frmEditTag ed;
        ASSERT_TRUE(ed.Carica(nuovo ? nullptr : &a, false));
        edit(ed, "txtNome")->setText(nuovo ? "Nuova" : "A");
        edit(ed, "txtDescrizione")->setText("cambiata");
        // Index -1 empties the unit factor list while every validated field stays valid.
        combo(ed, "cmbFattoreUdM")->setCurrentIndex(-1);
        ed.cmdApplica_Click();
        EXPECT_TRUE(ed.annullato());
        ASSERT_EQ(w.messages->shown().size(), 1);
        const QString text = w.messages->shown()[0].text;
        EXPECT_TRUE(text.startsWith("Errore nella Procedura cmdApplica_Click")) << text.toStdString();
        EXPECT_TRUE(
            text.contains(QStringLiteral("Tag \"%1\", colonna FattoreUdM").arg(nuovo ? "Nuova" : "A")))
            << text.toStdString();
        EXPECT_EQ(w.tagRows(), 2);
        EXPECT_EQ(oTags().Count(), 2);
        EXPECT_FALSE(w.tableExists("Nuova"));
        EXPECT_EQ(w.tagRow("A")["Descrizione"].toString(), "");
        // A's stored factor is untouched, showing the update of the existing row was undone as
        // well.
        EXPECT_FALSE(w.tagRow("A")["FattoreUdM"].isNull());
        EXPECT_EQ(a.Descrizione(), "");
        // Chosen again, the same editor saves.
        combo(ed, "cmbFattoreUdM")->setCurrentIndex(0);
        ed.cmdApplica_Click();
        EXPECT_FALSE(ed.annullato()) << w.messages->texts().join("|").toStdString();
        EXPECT_EQ(w.tagRow(nuovo ? "Nuova" : "A")["Descrizione"].toString(), "cambiata");
    }
}

// A rename to B or to Nuovo fails five ways; each time A keeps its name, its empty description,
// its rows and cached month, and the table still holds two tags.
TEST(frmEditTag, FailedRenameKeepsTheOldNameEverywhere) {
    struct Case {
        const char* what;
        std::function<void(World&)> inject;
    };
    const Case cases[] = {
        {"name of another tag", [](World&) {}},
        {"a table of that name exists", [](World&) { dbDati().Execute("CREATE TABLE Nuovo (x)"); }},
        {"Dati.mdb locked", [](World& w) { w.lockDati(); }},
        {"Dati.mdb disk full", [](World& w) { w.fillDisk(); }},
        {"row refused",
         [](World& w) { w.failOn("CREATE TRIGGER NoUpd BEFORE UPDATE ON Tag BEGIN SELECT RAISE(ABORT, 'no'); END"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.set("Impianto.Portate.Acqua", 10);
        Tag& a = w.tag("A");
        // Enabling A with interval 30 while the clock advances gives it at least one row before
        // the rename.
        oPeriodoTot().Intervallo = 30;
        a.setEnable(true);
        w.clock->advanceTo(at("2027-03-10 10:01:10"));
        a.setEnable(false);
        const size_t rows = w.rows("A").size();
        ASSERT_GE(rows, 1u);
        dbDati().Execute(
            "INSERT INTO TotMensili (Tag, Data, Totalizzazione) VALUES ('A', '2027-02-01 00:00:00', 600)");
        c.inject(w);
        frmEditTag ed;
        ASSERT_TRUE(ed.Carica(&a, false));
        // Only the first case uses B, the other tag's name; the rest try Nuovo.
        edit(ed, "txtNome")->setText(QString::fromLatin1(c.what) == "name of another tag" ? "B" : "Nuovo");
        edit(ed, "txtDescrizione")->setText("cambiata");
        ed.cmdApplica_Click();
        EXPECT_TRUE(ed.annullato());
        EXPECT_FALSE(w.messages->shown().isEmpty());
        w.unlockDati();
        w.unfillDisk();
        EXPECT_EQ(a.Nome(), "A");
        EXPECT_EQ(a.Descrizione(), "");
        EXPECT_EQ(w.tagRow("A")["Descrizione"].toString(), "");
        EXPECT_TRUE(w.tagRow("Nuovo").isEmpty());
        EXPECT_EQ(w.rows("A").size(), rows);
        EXPECT_EQ(w.countDati("SELECT COUNT(*) FROM TotMensili WHERE Tag = 'A'"), 1);
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM Tag"), 2);
    }
}

// Ticks of the other tags have just written at a period boundary and their batch is still open:
// a save, a rename and a deletion go through at once, and the ticks' rows stay.
TEST(frmEditTag, SaveRenameAndDeleteWhileTheOtherTagsSample) {
    World w;
    // Objects are cleared and reloaded so C is loaded along with A and B and samples with them.
    const qint32 c = w.addTagRow({.nome = "C", .item = "Impianto.Portate.Gas"});
    oTags().Clear();
    w.loadTags();
    w.set("Impianto.Portate.Acqua", 10);
    w.set("Impianto.Portate.Vapore", 20);
    w.start(30);
    w.clock->advanceTo(at("2027-03-10 10:01:10"));
    Tag& a = w.tag("A");
    a.setEnable(false);
    const size_t rowsA = w.rows("A").size();
    // B and C have written this boundary; the rename runs while their batch is open and must still
    // carry every row of A.
    w.clock->advanceTo(at("2027-03-10 10:01:30"));  // B and C have just written this boundary
    frmEditTag ed;
    ASSERT_TRUE(ed.Carica(&a, false));
    edit(ed, "txtNome")->setText("A2");
    ed.cmdApplica_Click();
    EXPECT_FALSE(ed.annullato()) << w.messages->texts().join("|").toStdString();
    EXPECT_EQ(w.rows("A2").size(), rowsA);
    EXPECT_EQ(a.Nome(), "A2");

    w.clock->advanceTo(at("2027-03-10 10:02:00"));  // the next boundary, batch open again
    frmEditTag nuovo;
    ASSERT_TRUE(nuovo.Carica(nullptr, false));
    edit(nuovo, "txtNome")->setText("D");
    nuovo.cmdApplica_Click();
    EXPECT_FALSE(nuovo.annullato()) << w.messages->texts().join("|").toStdString();
    EXPECT_TRUE(w.tableExists("D"));

    w.clock->advanceTo(at("2027-03-10 10:02:30"));
    // Deleting C removes its row and its totals entry.
    eliminaTag(KeyID(c));
    EXPECT_TRUE(w.tagRow("C").isEmpty());
    EXPECT_FALSE(w.totals(c).has_value());

    w.clock->advanceTo(at("2027-03-10 10:03:10"));
    // B's boundaries 10:01:00, 10:01:30, 10:02:00, 10:02:30 and 10:03:00 make five rows, so
    // nothing written during the save, rename or deletion was lost.
    EXPECT_EQ(w.rows("B").size(), 5u);  // every boundary from 10:01:00 to 10:03:00 kept
    EXPECT_TRUE(w.messages->shown().isEmpty()) << w.messages->texts().join("|").toStdString();
    w.stop();
}
