// The live tag sheet: stored texts and parameters, the one-second refresh of values and flags, the
// enable button, and the edit button's way back to the main tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "Connection.h"
#include "DataStore.h"
#include "EditorWorld.h"
#include "EngineState.h"
#include "FunzioniCompensazione.h"
#include "PeriodoTot.h"
#include "Tag.h"
#include "Tags.h"
#include "frmVisualizzaTag.h"
#include "modKEYID.h"

namespace {

// P and T carry a maximum of 16 and 150. Q uses compensation function 2 with P and T as its first
// two compensation tags, and the third is unset. V is virtual, with P at row 3 weighing 2.5 and T
// at row 6 weighing -1.
struct World : EditorWorld {
    qint32 p, t, q, v;
    World() {
        p = addTagRow({.nome = "P", .item = "Impianto.Pressioni.Linea1", .max = 16, .smax = 16});
        t = addTagRow({.nome = "T", .item = "Impianto.Temperature.Mandata", .max = 150, .smax = 150});
        q = addTagRow({.nome = "Q", .item = "Impianto.Portate.Gas", .max = 1000, .smax = 1000, .funzioneK = 2,
                       .tagComp = {p, t, std::nullopt}, .constComp = {0, 0, 0}});
        v = addTagRow({.nome = "V", .virtuale = true});
        addParametro(v, p, 2.5, 3);
        addParametro(v, t, -1, 6);
        loadTags();
    }
};

QString text(QWidget& w, const QString& name) {
    auto* l = w.findChild<QLabel*>(name);
    return l ? l->text() : QStringLiteral("<none>");
}

// Reads the label's Window colour, and assumes the label exists.
QColor colour(QWidget& w, const QString& name) { return w.findChild<QLabel*>(name)->palette().color(QPalette::Window); }

const QColor kRosso(255, 0, 0), kVerde(0, 255, 0);

QPushButton* button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(name); }

}  // namespace

TEST(frmVisualizzaTag, ShowsTheStoredRowAndTheCompensationRows) {
    World w;
    frmVisualizzaTag sheet;
    sheet.AggiornaForm(&w.tag("Q"));
    sheet.show();
    EXPECT_EQ(text(sheet, "lblNome"), "Q");
    EXPECT_EQ(text(sheet, "lblCategoria"), "Generale");
    EXPECT_EQ(text(sheet, "lblItemOPC"), EngineWorld::pathOf("Impianto.Portate.Gas"));
    EXPECT_EQ(text(sheet, "lblMax"), "1000");
    EXPECT_EQ(text(sheet, "lblNomeFunzione"), funzioniCompensazione().NomiFunzioni().at(2));
    const FunzioniCompensazione& fk = funzioniCompensazione();
    EXPECT_EQ(text(sheet, "lblPar(1)"), fk.NomiParametri(2).at(0));
    EXPECT_EQ(text(sheet, "lblPar(2)"), fk.NomiParametri(2).at(1));
    // Function 2 has two parameters, so the third slot keeps its default caption and is disabled.
    EXPECT_EQ(text(sheet, "lblPar(3)"), "Parametro 3");
    EXPECT_FALSE(sheet.findChild<QLabel*>("lblPar(3)")->isEnabled());
    EXPECT_EQ(text(sheet, "lblTagComp(1)"), QString::number(w.p));  // as the saved query gives it
    EXPECT_EQ(text(sheet, "lblConst(3)"), fk.NomiCostanti(2).at(2));
    // A read tag shows the period frame and hides the virtual-parameter frame.
    EXPECT_TRUE(sheet.findChild<QWidget*>("fraPeriodo")->isVisible());
    EXPECT_FALSE(sheet.findChild<QWidget*>("fraVirtuale")->isVisible());
}

TEST(frmVisualizzaTag, VirtualTagShowsItsParametersAtTheirRowsAndOnlyTheEditButton) {
    World w;
    frmVisualizzaTag sheet;
    sheet.AggiornaForm(&w.tag("V"));
    sheet.show();
    EXPECT_EQ(text(sheet, "lblTagVir(3)"), "P");
    // The weight 2.5 is formatted with the current locale's decimal point.
    EXPECT_EQ(text(sheet, "lblParam(3)"), QStringLiteral("2") + QLocale().decimalPoint() + "5");
    EXPECT_EQ(text(sheet, "lblTagVir(6)"), "T");
    EXPECT_EQ(text(sheet, "lblParam(6)"), "-1");
    // Rows without a parameter stay empty, and row captions run at least to 24.
    EXPECT_EQ(text(sheet, "lblParam(1)"), "");
    EXPECT_EQ(text(sheet, "lblVir(24)"), "24");
    // A virtual tag hides the period and item frames and the enable button. Its edit button stays
    // visible and usable.
    EXPECT_FALSE(sheet.findChild<QWidget*>("fraPeriodo")->isVisible());
    EXPECT_FALSE(sheet.findChild<QWidget*>("fraOPC")->isVisible());
    EXPECT_FALSE(button(sheet, "cmdEnable")->isVisible());
    EXPECT_TRUE(button(sheet, "cmdApplica")->isVisible());
    EXPECT_TRUE(button(sheet, "cmdApplica")->isEnabled());
}

TEST(frmVisualizzaTag, EnableButtonStartsAndStopsSamplingAndGatesTheEditor) {
    World w;
    Tag& p = w.tag("P");
    p.setEnable(true);
    frmVisualizzaTag sheet;
    sheet.AggiornaForm(&p);
    sheet.show();
    // While P samples, the button offers to disable it and the editor button is disabled. Each
    // click flips both.
    EXPECT_EQ(button(sheet, "cmdEnable")->text(), "Disa&bilita");
    EXPECT_EQ(button(sheet, "cmdEnable")->toolTip(), "Disabilita la Tag e abilita le modifiche della Tag");
    EXPECT_FALSE(button(sheet, "cmdApplica")->isEnabled());
    button(sheet, "cmdEnable")->click();
    EXPECT_FALSE(p.Enable());
    EXPECT_EQ(button(sheet, "cmdEnable")->text(), "A&bilita");
    EXPECT_TRUE(button(sheet, "cmdApplica")->isEnabled());
    button(sheet, "cmdEnable")->click();
    EXPECT_TRUE(p.Enable());
    p.setEnable(false);

    // With edits locked, both buttons are hidden even for a tag that can be edited.
    w.link.modifiche = false;
    frmVisualizzaTag locked;
    locked.AggiornaForm(&p);
    locked.show();
    EXPECT_FALSE(button(locked, "cmdEnable")->isVisible());
    EXPECT_FALSE(button(locked, "cmdApplica")->isVisible());
}

TEST(frmVisualizzaTag, ValuesAndFlagsFollowTheTagEverySecond) {
    World w;
    w.set("Impianto.Pressioni.Linea1", 4.25);
    // One second of the test clock gives one refresh, after which values show three decimals.
    w.clock->advanceBy(1000);
    frmVisualizzaTag sheet;
    sheet.AggiornaForm(&w.tag("P"));
    sheet.show();
    const QString dp = QLocale().decimalPoint();
    EXPECT_EQ(text(sheet, "lblValoreOPC"), "4" + dp + "250");
    EXPECT_EQ(text(sheet, "lblValore_K"), "4" + dp + "250");
    EXPECT_EQ(colour(sheet, "shpFL"), kVerde);
    EXPECT_EQ(colour(sheet, "shpFRSup_K"), kVerde);
    EXPECT_EQ(colour(sheet, "shpStatoFL"), kVerde);
    w.set("Impianto.Pressioni.Linea1", 20);
    w.clock->advanceBy(1000);
    // 20 is above P's maximum of 16, so the upper flag turns red and the value shown is 16.000.
    EXPECT_EQ(colour(sheet, "shpFRSup"), kRosso);
    EXPECT_EQ(text(sheet, "lblValore"), "16" + dp + "000");
    // Quality 0 turns the read flags red and clears the upper flag.
    w.set("Impianto.Pressioni.Linea1", 20, 0);
    w.clock->advanceBy(1000);
    EXPECT_EQ(colour(sheet, "shpFL"), kRosso);
    EXPECT_EQ(colour(sheet, "shpFL_K"), kRosso);
    EXPECT_EQ(colour(sheet, "shpFRSup"), kVerde);
    w.set("Impianto.Pressioni.Linea1", 3);
    w.clock->advanceBy(1000);
    EXPECT_EQ(colour(sheet, "shpFL"), kVerde);
    // The period results appear when the tag closes a period.
    oPeriodoTot().Intervallo = 30;
    w.tag("P").setEnable(true);
    w.clock->advanceTo(at("2027-03-10 10:01:05"));
    EXPECT_EQ(text(sheet, "lblValoreMedia"), "3" + dp + "000");
    EXPECT_EQ(text(sheet, "lblMaxPeriodo"), "3" + dp + "000");
    w.tag("P").setEnable(false);
}

TEST(frmVisualizzaTag, EditorSaveAsksTheMainTreeForANewSheet) {
    World w;
    frmVisualizzaTag sheet;
    sheet.AggiornaForm(&w.tag("P"));
    sheet.show();
    // The editor is modal: cancelled here, saved below through its own loop.
    QTimer::singleShot(0, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "frmEditTag" && top->isVisible())
                top->findChild<QPushButton*>("cmdApplica")->click();
    });
    button(sheet, "cmdApplica")->click();
    QApplication::processEvents();
    // Saving asks the main tree to refresh, then select P's node with 0.
    EXPECT_EQ(w.link.calls, (QStringList{"AggiornaTv", "SelezionaNodo " + KeyID(w.p) + " 0"}));
}

// At the size the main window gives the sheet when it opens at 1000 x 700 pixels, every caption and
// every stored text shows whole, with no scroll bar. At the sheet's smallest size the captions
// still show whole; a long value may end in "…" (its whole text stays the label's text).
TEST(frmVisualizzaTag, TextsFitTheSheet) {
    World w;
    Connection& c = DE().Configurazione();
    // Longer names and a longer description make the fit checks meaningful.
    c.Execute("UPDATE Tag SET Descrizione = 'Gas metano a condizioni normali' WHERE ID_Tag = ?", {w.q});
    c.Execute("UPDATE Tag SET Nome = 'PotenzaAttiva' WHERE ID_Tag = ?", {w.p});
    c.Execute("UPDATE Tag SET Nome = 'TemperaturaMandata' WHERE ID_Tag = ?", {w.t});
    struct Size {
        const char* name;
        QSize size;
        bool valuesWhole;
    };
    // The 1 x 1 request leaves the sheet at its smallest size. Value labels are skipped there,
    // since they may be elided.
    const Size sizes[] = {{"view of the demo window", QSize(796, 619), true},
                          {"smallest", QSize(1, 1), false}};
    for (const char* nome : {"Q", "V"}) {
        for (const Size& s : sizes) {
            SCOPED_TRACE(std::string(nome) + ", " + s.name);
            frmVisualizzaTag sheet;
            sheet.AggiornaForm(&w.tag(nome));
            sheet.resize(s.size);
            sheet.show();
            QApplication::processEvents();
            int checked = 0;
            for (QLabel* l : sheet.findChildren<QLabel*>()) {
                // Hidden or empty labels are not checked.
                if (!l->isVisibleTo(&sheet) || l->text().isEmpty()) continue;
                // Value labels are told apart from captions by their Panel frame.
                const bool value = l->frameShape() == QFrame::Panel;
                if (value && !s.valuesWhole) continue;
                ++checked;
                // Wrapping labels need the height their width calls for. Other labels need their
                // hinted width.
                if (l->wordWrap())
                    EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
                else
                    EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
            }
            // Guards against passing with almost nothing checked.
            EXPECT_GT(checked, 20);
            if (s.valuesWhole) {
                // At the large size, neither scroll bar may appear.
                auto* scroll = sheet.findChild<QScrollArea*>();
                ASSERT_NE(scroll, nullptr);
                EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
                EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
            }
        }
    }
}
