// The chart window on a small measurement table: points and steps per interval, gaps, the start
// and the move buttons, the label rows, the virtual tag's message, the printer choice and the
// printed page read back from its PDF.
#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QCoreApplication>
#include <QChart>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QLineSeries>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <cmath>
#include <limits>

#include "AppError.h"
#include "DataStore.h"
#include "EngineState.h"
#include "PeriodoTot.h"
#include "ShellFixture.h"
#include "Tag.h"
#include "frmGrafico.h"
#include "frmMain.h"
#include "frmPrinterSetUp.h"
#include "modTabelleDati.h"

namespace {

// One expected row: interval in hours, period in seconds, label step, number of points and number
// of divisions.
struct Passi {
    qint16 ore;
    qint32 periodo;
    qint16 passo;
    qint16 punti;
    int divisioni;
};

// Counts the NaN values, which mark empty points.
int vuotiDi(const DatiGrafico& d) {
    return int(std::count_if(d.valori.begin(), d.valori.end(), [](double v) { return std::isnan(v); }));
}

// Lets gtest print a failing case as its hours and period instead of raw bytes.
void PrintTo(const Passi& c, std::ostream* os) { *os << c.ore << " h, " << c.periodo << " s"; }

class PuntiEPassi : public ::testing::TestWithParam<Passi> {};

TEST_P(PuntiEPassi, OfEveryInterval) {
    const Passi& c = GetParam();
    EXPECT_EQ(PassoEtichette(c.ore, c.periodo), c.passo);
    EXPECT_EQ(NumeroPunti(c.ore, c.periodo), c.punti);
    EXPECT_EQ(NumeroDivisioni(c.ore), c.divisioni);
}

// The rows fit periods = hours·3600/period, grouped so that a chart has at most 720 points. For
// example, 24 h at 30 s is 2880 periods, step 4, 720 points; 168 h at 900 s is 672 periods, step
// 1, 672 points; 360 h at 60 s is 21600 periods, step 30. The 72 h row expects 0 divisions.
INSTANTIATE_TEST_SUITE_P(
    Grafico, PuntiEPassi,
    ::testing::Values(Passi{6, 30, 1, 720, 12}, Passi{12, 30, 2, 720, 12}, Passi{24, 30, 4, 720, 6},
                      Passi{48, 30, 8, 720, 8}, Passi{96, 30, 16, 720, 4}, Passi{168, 30, 28, 720, 7},
                      Passi{360, 30, 60, 720, 5}, Passi{6, 60, 1, 360, 12}, Passi{24, 60, 2, 720, 6},
                      Passi{360, 60, 30, 720, 5}, Passi{6, 900, 1, 24, 12}, Passi{168, 900, 1, 672, 7},
                      Passi{360, 900, 2, 720, 5}, Passi{72, 30, 12, 720, 0}),
    [](const auto& info) {
        // Names each case like h6_p30; no two rows share hours and period, so every name is
        // unique.
        return "h" + std::to_string(info.param.ore) + "_p" + std::to_string(info.param.periodo);
    });

// A configuration folder with the template databases, a tag FT101 (SMin 0, SMax 100, unit
// "t/h") with its measurement table, and a 30-second period.
class Grafico : public ShellFixture {
protected:
    // Builds the data store by hand on copies of the template databases and registers FT101 in the
    // Tag table, looking up its unit's ID by the name 't/h'. The in-memory Tag gets the same name
    // and limits, and its ID 1 is set directly.
    Grafico() {
        for (const char* name : {"Configurazione.mdb", "Dati.mdb"})
            QFile::copy(QDir(programDir).filePath(name), QDir(configDir).filePath(name));
        shellState().FileConfigurazione = configFile();
        auto store = std::make_unique<DataStore>();
        store->DE = std::make_unique<DataEnvironment>();
        store->DE->Configurazione().setFile(QDir(configDir).filePath("Configurazione.mdb"));
        store->DE->Dati().setFile(QDir(configDir).filePath("Dati.mdb"));
        store->dbDati = std::make_unique<Database>();
        store->dbDati->Open(QDir(configDir).filePath("Dati.mdb"));
        installDataStore(std::move(store));
        DE().Configurazione().Execute(
            "INSERT INTO Tag (Nome, ID_UdM, SMin, SMax, Virtuale) "
            "VALUES ('FT101', (SELECT ID_UdM FROM UdM WHERE UdM = 't/h'), 0, 100, 0)");
        tag.setNome("FT101");
        tag.setID_Tag(1);
        tag.setSMin(0);
        tag.setSMax(100);
        CreaTabellaDati("FT101");
        // PeriodoTot is created only if the template database lacks it.
        if (!dbDati().TableExists("PeriodoTot")) CreaTabellaPeriodoTot();
        oPeriodoTot().Intervallo = 30;
        shellState().IntervalloGrafico = 6;
        // Every test starts at midnight of 3 March 2004 with a 6-hour interval unless it changes
        // these.
        shellState().DataGrafico = at("2004-03-03 00:00:00");
    }

    // Periods ending every `periodo` seconds from `primo` on, value f(i); a period listed in
    // senzaPeriodo has no PeriodoTot row, one in senzaRiga no measurement row.
    void registra(const QDateTime& primo, int quanti, const std::function<double(int)>& f,
                  const QSet<int>& senzaRiga = {}, const QSet<int>& senzaPeriodo = {}, int periodo = 30) {
        // All inserts run in one transaction, so thousands of rows are committed once. Row i is
        // dated primo + i·periodo, and its PeriodoTot row stores periodo as TTot.
        Database& db = dbDati();
        db.Execute("BEGIN");
        for (int i = 0; i < quanti; ++i) {
            const QDateTime t = primo.addSecs(qint64(i) * periodo);
            if (!senzaRiga.contains(i))
                db.Execute("INSERT INTO FT101 (Data, Valore, Min, Max, FL, FRInf, FRSup) VALUES (?, ?, 0, 0, 0, 0, 0)",
                           {t, f(i)});
            if (!senzaPeriodo.contains(i)) db.Execute("INSERT INTO PeriodoTot (Data, TTot) VALUES (?, ?)", {t, periodo});
        }
        db.Execute("COMMIT");
    }

    // A null argument charts the fixture's FT101.
    std::unique_ptr<frmGrafico> apri(Tag* t = nullptr) {
        auto g = std::make_unique<frmGrafico>();
        g->AggiornaForm(t ? t : &tag);
        return g;
    }
    static void scegli(frmGrafico& g, int ore) {
        auto* cmb = g.findChild<QComboBox*>("cmbIntervallo");
        // Selects the combo entry whose item data equals the hours; this is assumed to trigger the
        // window's own interval change.
        cmb->setCurrentIndex(cmb->findData(ore));
    }
    static void premi(frmGrafico& g, const char* name) { g.findChild<QPushButton*>(name)->click(); }
    static int vuoti(const DatiGrafico& d) { return vuotiDi(d); }
    // The labels the time axis shows, by position.
    static QMap<int, QString> etichetteAsse(QChart* chart) {
        // Maps each category's end value to its label text with U+200B removed, so labels compare
        // as plain text, for example the second "00.00" at position 719.
        QMap<int, QString> result;
        auto* axis = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
        for (const QString& l : axis->categoriesLabels())
            result[int(axis->endValue(l))] = QString(l).remove(QChar(0x200B));
        return result;
    }

    Tag tag;
};

TEST_F(Grafico, PointsAreTheStoredPeriodsAndAGapWhereAPeriodIsMissing) {
    // 6 h at 30 s: one period a point. The row that ends exactly at the start belongs to the period
    // before; a period without its PeriodoTot row and a missing row are both gaps.
    registra(at("2004-03-03 00:00:00"), 1441, [](int i) { return i == 0 ? 99.0 : 10.0 + i % 7; }, {5}, {3});
    // Row i ends at i·30 s. Upper point k is the period ending (k+1)·30 s, which is row k+1, so
    // row 0 (value 99) is left out. Row 3, without a PeriodoTot row, empties point 2; row 5,
    // absent, empties point 4.
    auto g = apri();
    EXPECT_TRUE(messages->shown().isEmpty()) << messages->texts().join("\n").toStdString();
    EXPECT_EQ(g->UdM(), "t/h");
    ASSERT_EQ(g->Punti(), 720);
    ASSERT_EQ(g->Passo(), 1);
    const DatiGrafico& su = g->dati(0);
    const DatiGrafico& giu = g->dati(1);
    EXPECT_EQ(su.valori[0], 10.0 + 1);  // period ending 00:00:30
    EXPECT_TRUE(std::isnan(su.valori[2])) << "no PeriodoTot row for the period ending 00:01:30";
    EXPECT_TRUE(std::isnan(su.valori[4])) << "no measurement row for the period ending 00:02:30";
    EXPECT_EQ(su.valori[5], 10.0 + 6 % 7);
    // 720 points minus those two gaps leave 718 drawn.
    EXPECT_EQ(vuoti(su), 2);
    // The lower chart carries on: its first point ends at 06:00:30.
    EXPECT_EQ(giu.valori[0], 10.0 + 721 % 7);
    EXPECT_EQ(vuoti(giu), 0);
    // On screen the gaps cut the upper line into three pieces, not a drop to zero.
    QList<QAbstractSeries*> pezzi = g->chart(0)->series();
    // The two gaps split the line before point 2 and before point 4, giving three separate series.
    ASSERT_EQ(pezzi.size(), 3);
    qsizetype punti = 0;
    for (QAbstractSeries* s : pezzi) {
        const auto* line = qobject_cast<QLineSeries*>(s);
        punti += line->count();
        for (const QPointF& p : line->points()) EXPECT_GE(p.y(), 10.0);
    }
    EXPECT_EQ(punti, 718);
    // The lower chart has no gaps, so its line stays a single series.
    EXPECT_EQ(g->chart(1)->series().size(), 1);
}

TEST_F(Grafico, APointAveragesItsPeriodsAndOneMissingPeriodEmptiesIt) {
    shellState().IntervalloGrafico = 24;
    // Four periods a point at 24 h. The third period of the second point has no row.
    registra(at("2004-03-03 00:00:30"), 2 * 2880, [](int i) { return double(i % 4) * 2; }, {6});
    // Rows start at 00:00:30, so point k averages rows 4k to 4k+3. Row 6 is the third period of
    // point 1, which is therefore empty.
    auto g = apri();
    ASSERT_EQ(g->Passo(), 4);
    const DatiGrafico& su = g->dati(0);
    // Rows 0 to 3 have values 0, 2, 4 and 6, so the average is 3.
    EXPECT_DOUBLE_EQ(su.valori[0], (0 + 2 + 4 + 6) / 4.0);
    EXPECT_TRUE(std::isnan(su.valori[1])) << "its other three periods are stored";
    EXPECT_DOUBLE_EQ(su.valori[2], 3.0);
    EXPECT_EQ(vuoti(su), 1);
    EXPECT_EQ(vuoti(g->dati(1)), 0);
}

TEST_F(Grafico, APointIsDrawnOnlyWhenItsJoinedRowsAreExactlyItsPeriodEnds) {
    // 24 h: four periods a point; the first point's periods end 30, 60, 90 and 120 s after the
    // start. A tag row counts only with its PeriodoTot row; its value is its second.
    shellState().IntervalloGrafico = 24;
    const QDateTime inizio = at("2004-03-03 00:00:00");
    // One case: the seconds of the tag rows and of the PeriodoTot rows after the start, and the
    // expected first point.
    struct Caso {
        const char* nome;
        QList<int> righe;    // seconds of the tag's rows
        QList<int> periodi;  // seconds of PeriodoTot's rows
        double atteso;       // NaN: an empty point
    };
    const double vuoto = std::numeric_limits<double>::quiet_NaN();
    const Caso casi[] = {
        {"every period end, nothing between", {30, 60, 90, 120}, {30, 60, 90, 120}, 75.0},
        {"a tag row off the grid stands for the missing 90", {30, 45, 60, 120}, {30, 60, 90, 120}, vuoto},
        {"a PeriodoTot row off the grid without a tag row", {30, 60, 90, 120}, {30, 45, 60, 90, 120}, 75.0},
        {"a tag row off the grid without its PeriodoTot row", {30, 45, 60, 90, 120}, {30, 60, 90, 120}, 75.0},
        {"a joined row between two period ends", {30, 45, 60, 90, 120}, {30, 45, 60, 90, 120}, vuoto},
        {"two PeriodoTot rows at one end", {30, 60, 90, 120}, {30, 60, 60, 90, 120}, vuoto},
        {"rows every 20 s", {20, 40, 60, 80, 100, 120}, {20, 40, 60, 80, 100, 120}, vuoto},
        {"rows every 20 s, four of them in the point", {40, 60, 80, 100}, {40, 60, 80, 100}, vuoto},
    };
    // Both tables are emptied for each case, so only that case's rows exist when the window opens.
    for (const Caso& c : casi) {
        dbDati().Execute("DELETE FROM FT101");
        dbDati().Execute("DELETE FROM PeriodoTot");
        for (int r : c.righe)
            dbDati().Execute("INSERT INTO FT101 (Data, Valore, Min, Max, FL, FRInf, FRSup) VALUES (?, ?, 0, 0, 0, 0, 0)",
                             {inizio.addSecs(r), double(r)});
        for (int r : c.periodi) dbDati().Execute("INSERT INTO PeriodoTot (Data, TTot) VALUES (?, 30)", {inizio.addSecs(r)});
        auto g = apri();
        ASSERT_EQ(g->Passo(), 4);
        const double v = g->dati(0).valori[0];
        if (std::isnan(c.atteso))
            EXPECT_TRUE(std::isnan(v)) << c.nome << ": " << v;
        else
            EXPECT_DOUBLE_EQ(v, c.atteso) << c.nome;
        // Only the first point can hold data, so the two charts together have 1440 gaps when it is
        // empty and 1439 when it is not.
        EXPECT_EQ(vuoti(g->dati(0)) + vuoti(g->dati(1)), std::isnan(c.atteso) ? 1440 : 1439) << c.nome;
    }
}

TEST_F(Grafico, TheWindowOpensFifteenSecondsAfterTheStart) {
    // At 10 s a point holds three periods; the first one ends 10 s after the start, inside the
    // 15 s that belong to the period before, so the first point stays empty although it is stored.
    oPeriodoTot().Intervallo = 10;
    // At 10 s, 6 hours is 2160 periods, grouped 3 to a point. Rows run from 00:00:10 to 12:00:00
    // (4320 rows).
    registra(at("2004-03-03 00:00:10"), 12 * 360, [](int i) { return double(i); }, {}, {}, 10);
    auto g = apri();
    ASSERT_EQ(g->Passo(), 3);
    EXPECT_TRUE(std::isnan(g->dati(0).valori[0]));
    // Point 1 holds the periods ending at 40, 50 and 60 s, whose rows have values 3, 4 and 5.
    EXPECT_DOUBLE_EQ(g->dati(0).valori[1], (3 + 4 + 5) / 3.0);
    EXPECT_EQ(vuoti(g->dati(0)), 1);
    EXPECT_EQ(vuoti(g->dati(1)), 0) << "the last period ends exactly two intervals after the start";
}

TEST_F(Grafico, WithoutStoredPeriodsOnlyGapsButTheLabelsAreWritten) {
    // No data rows are registered, so every point of both charts is empty.
    auto g = apri();
    EXPECT_TRUE(messages->shown().isEmpty());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(vuoti(g->dati(i)), 720);
        EXPECT_TRUE(g->chart(i)->series().isEmpty());
    }
    // The label row reads name: [ start ] - [ end ] with Italian long dates and dotted times.
    EXPECT_EQ(g->dati(0).etichettaRiga, "FT101: [ 3 marzo 2004 00.00 ] - [ 3 marzo 2004 06.00 ]");
    EXPECT_EQ(g->dati(0).etichette[0], "00.00");
}

TEST_F(Grafico, LabelRowsOfTheTwoCharts) {
    shellState().IntervalloGrafico = 24;
    auto g = apri();
    EXPECT_EQ(g->dati(0).etichettaRiga, "FT101: [ 3 marzo 2004 00.00 ] - [ 4 marzo 2004 00.00 ]");
    EXPECT_EQ(g->dati(1).etichettaRiga, "FT101: [ 4 marzo 2004 00.00 ] - [ 5 marzo 2004 00.00 ]");
    // Six divisions: a label every 120 points from the first, and the end one point before the last.
    const QMap<int, QString> attese{{1, "00.00"},   {121, "04.00"}, {241, "08.00"}, {361, "12.00"},
                                    {481, "16.00"}, {601, "20.00"}, {719, "00.00"}};
    QMap<int, QString> scritte;
    // The label vector is indexed from 0, while the expected positions start at 1.
    for (int r = 0; r < g->dati(0).etichette.size(); ++r)
        if (!g->dati(0).etichette[r].isEmpty()) scritte[r + 1] = g->dati(0).etichette[r];
    EXPECT_EQ(scritte, attese);
    EXPECT_EQ(etichetteAsse(g->chart(0)), attese) << "the axis shows the labels of the rows";
    auto* asse = g->chart(0)->axes(Qt::Horizontal).value(0);
    EXPECT_EQ(asse->titleText(), g->dati(0).etichettaRiga);

    scegli(*g, 168);  // a week: dates, seven divisions
    EXPECT_EQ(g->dati(0).etichette[0], "03/03/04");
    // Index 718 is position 719, where the week's closing date appears.
    EXPECT_EQ(g->dati(0).etichette[719 - 1], "10/03/04");
    EXPECT_EQ(g->dati(1).etichettaRiga, "FT101: [ 10 marzo 2004 00.00 ] - [ 17 marzo 2004 00.00 ]");
}

TEST_F(Grafico, LongerIntervalsStartAtMidnightAndTheStartIsSharedByEveryChart) {
    shellState().DataGrafico = at("2004-03-03 14:30:00");
    auto g = apri();
    // Only the 6-hour interval keeps a start that is not at midnight.
    EXPECT_EQ(g->Inizio(), at("2004-03-03 14:30:00")) << "6 hours keep the start";
    scegli(*g, 24);
    EXPECT_EQ(g->Inizio(), at("2004-03-03 00:00:00"));
    EXPECT_EQ(shellState().IntervalloGrafico, 24);
    // The new start and interval are written back to the shared shell state, which later windows
    // read.
    EXPECT_EQ(shellState().DataGrafico, at("2004-03-03 00:00:00"));
    EXPECT_EQ(g->Punti(), 720);
    EXPECT_EQ(g->Passo(), 4);

    // A chart opened next starts where this one is, with its interval selected.
    auto altro = apri();
    EXPECT_EQ(altro->Inizio(), at("2004-03-03 00:00:00"));
    EXPECT_EQ(altro->findChild<QComboBox*>("cmbIntervallo")->currentData().toInt(), 24);

    // Picking a date keeps the time of day.
    shellState().IntervalloGrafico = 6;
    shellState().DataGrafico = at("2004-03-03 06:00:00");
    auto terzo = apri();
    // Changing the picker's date moves the start to the same time of day on the new date.
    terzo->findChild<QDateEdit*>("DTPicker")->setDate(QDate(2004, 3, 9));
    EXPECT_EQ(terzo->Inizio(), at("2004-03-09 06:00:00"));
    EXPECT_EQ(shellState().DataGrafico, at("2004-03-09 06:00:00"));
}

TEST_F(Grafico, MoveButtonsShiftTheStartByOneOrTwoIntervals) {
    // 2880 rows from 00:00:30 cover one day at 30 s, enough for the first four 6-hour intervals.
    registra(at("2004-03-03 00:00:30"), 4 * 720, [](int i) { return double(i % 50); });
    auto g = apri();
    const QVector<double> sotto = g->dati(1).valori;
    // One step forward moves the start by one interval (6 h), so the new upper chart shows the old
    // lower chart's values.
    premi(*g, "cmdAvanti");
    EXPECT_EQ(g->Inizio(), at("2004-03-03 06:00:00"));
    EXPECT_EQ(g->dati(0).valori, sotto) << "the former lower chart moves up";
    // cmdAvanti2 moves two intervals, from 06:00 to 18:00.
    premi(*g, "cmdAvanti2");
    EXPECT_EQ(g->Inizio(), at("2004-03-03 18:00:00"));
    EXPECT_EQ(shellState().DataGrafico, at("2004-03-03 18:00:00"));
    premi(*g, "cmdIndietro2");
    premi(*g, "cmdIndietro");
    EXPECT_EQ(g->Inizio(), at("2004-03-03 00:00:00"));
    // Going back from midnight crosses into the day before, and the picker follows the date.
    premi(*g, "cmdIndietro");
    EXPECT_EQ(g->Inizio(), at("2004-03-02 18:00:00"));
    EXPECT_EQ(g->findChild<QDateEdit*>("DTPicker")->date(), QDate(2004, 3, 2));

    // Across the change to summer time (28 March 2004 in Rome) a day still starts at midnight.
    scegli(*g, 24);
    g->findChild<QDateEdit*>("DTPicker")->setDate(QDate(2004, 3, 28));
    // The expected starts are calendar midnights on the next day and two days back.
    premi(*g, "cmdAvanti");
    EXPECT_EQ(g->Inizio(), at("2004-03-29 00:00:00"));
    premi(*g, "cmdIndietro2");
    EXPECT_EQ(g->Inizio(), at("2004-03-27 00:00:00"));
}

TEST_F(Grafico, AVirtualTagOrAnUnknownIntervalIsReported) {
    Tag virtuale;
    virtuale.setNome("Somma");
    virtuale.setVirtuale(true);
    // A virtual tag shows an information message instead of a chart.
    auto g = apri(&virtuale);
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_EQ(messages->shown()[0].text, "Visualizzazione grafico Tag Virtuali non implementata!");
    EXPECT_EQ(messages->shown()[0].style, MsgBox::Information);
    EXPECT_EQ(messages->shown()[0].title, "Attenzione!");
    messages->clear();

    shellState().IntervalloGrafico = 72;  // not one of the window's intervals
    // The test expects a single error message naming AggiornaGrafico and carrying number 11.
    auto h = apri();
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.startsWith("Errore nella Procedura AggiornaGrafico"));
    EXPECT_TRUE(messages->shown()[0].text.contains("Errore Numero: 11"));
}

TEST_F(Grafico, PrinterDialogListsThePrintersOrAPdfFile) {
    {
        const QList<StampanteInstallata> stampanti{{"Ufficio", "HP LaserJet 4250", "ipp://srv/printers/uff"},
                                                   {"Reparto", "Brother HL-L2350DW", ""}};
        // The current printer is preselected in the combo when it is on the list.
        shellState().StampanteCorrente = "Reparto";
        frmPrinterSetUp dlg(nullptr, stampanti);
        EXPECT_EQ(dlg.windowTitle(), " Setup Stampante");
        auto* cbo = dlg.findChild<QComboBox*>("cboPrinter");
        ASSERT_EQ(cbo->count(), 2);
        EXPECT_EQ(cbo->currentText(), "Reparto");
        EXPECT_EQ(dlg.findChild<QLineEdit*>("txtDriver")->text(), "Brother HL-L2350DW");
        // Choosing another printer fills the driver and port fields from its entry.
        cbo->setCurrentIndex(0);
        EXPECT_EQ(dlg.findChild<QLineEdit*>("txtDriver")->text(), "HP LaserJet 4250");
        EXPECT_EQ(dlg.findChild<QLineEdit*>("txtPort")->text(), "ipp://srv/printers/uff");
        // cmdQuit rejects the dialog without changing the current printer.
        dlg.findChild<QPushButton*>("cmdQuit")->click();
        EXPECT_EQ(shellState().StampanteCorrente, "Reparto") << "cancelling keeps the current printer";
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    {
        frmPrinterSetUp dlg(nullptr, {{"Ufficio", "HP LaserJet 4250", ""}});
        dlg.findChild<QComboBox*>("cboPrinter")->setCurrentIndex(0);
        // cmdPrint accepts the dialog, makes the chosen printer current and leaves the PDF path
        // empty.
        dlg.findChild<QPushButton*>("cmdPrint")->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(shellState().StampanteCorrente, "Ufficio");
        EXPECT_TRUE(shellState().FileStampaPdf.isEmpty());
    }
    {
        // No printer at all: the chart goes to a PDF file; no file chosen keeps the dialog open.
        frmPrinterSetUp dlg(nullptr, {});
        auto* cbo = dlg.findChild<QComboBox*>("cboPrinter");
        ASSERT_EQ(cbo->count(), 1);
        EXPECT_EQ(cbo->currentText(), "File PDF");
        QString risposta;
        // The lambda reads risposta by reference, so changing risposta changes the next answer. An
        // empty answer leaves the result at 0 and keeps "Ufficio", which the previous block
        // stored.
        dlg.setSceltaFilePdf([&](QWidget*) { return risposta; });
        dlg.findChild<QPushButton*>("cmdPrint")->click();
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_EQ(shellState().StampanteCorrente, "Ufficio");
        risposta = QDir(configDir).filePath("grafico.pdf");
        dlg.findChild<QPushButton*>("cmdPrint")->click();
        // Once a path is given, the dialog accepts and stores it as the PDF target.
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(shellState().FileStampaPdf, risposta);
    }
}

QString eseguiStrumento(const QString& programma, const QStringList& argomenti) {
    // Returns the tool's standard output, or an empty string when the process does not finish
    // within 30 s. This includes a tool that cannot be started, since waitForFinished then returns
    // false.
    QProcess p;
    p.start(programma, argomenti);
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(Grafico, ThePrintedPageCarriesTheNamesAndBothCharts) {
    shellState().IntervalloGrafico = 24;
    registra(at("2004-03-03 00:00:30"), 2 * 2880, [](int i) { return 50 + 30 * std::sin(i / 300.0); });
    auto g = apri();
    const QString pdf = QDir(configDir).filePath("grafico.pdf");

    // When the printer choice is cancelled, nothing is printed, so no file appears.
    g->setSceltaStampante([](QWidget*) { return false; });  // "&Annulla"
    shellState().FileStampaPdf = pdf;
    premi(*g, "cmdStampa");
    EXPECT_FALSE(QFile::exists(pdf));

    g->setSceltaStampante([](QWidget*) { return true; });
    premi(*g, "cmdStampa");
    EXPECT_TRUE(messages->shown().isEmpty()) << messages->texts().join("\n").toStdString();
    ASSERT_TRUE(QFile::exists(pdf));
    // With VANTREL_SCREENSHOTS set, the printed PDF is also kept in that folder.
    if (!qEnvironmentVariableIsEmpty("VANTREL_SCREENSHOTS"))
        QFile::copy(pdf, QDir(qEnvironmentVariable("VANTREL_SCREENSHOTS")).filePath("grafico-stampa.pdf"));

    const QString info = eseguiStrumento("pdfinfo", {pdf});
    // An empty answer is taken to mean the poppler tools are missing, and the rest is skipped.
    if (info.isEmpty()) GTEST_SKIP() << "poppler-utils missing";
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n")));
    const QRegularExpressionMatch size = QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+)").match(info);
    ASSERT_TRUE(size.hasMatch());
    // Width greater than height means the page is landscape.
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble()) << "landscape";

    // -layout keeps each printed line's left and right texts on one text line; blank lines are
    // dropped before the first and last lines are checked.
    const QString text = eseguiStrumento("pdftotext", {"-layout", pdf, "-"});
    QStringList righe;
    for (const QString& r : text.split('\n'))
        if (!r.trimmed().isEmpty()) righe << r;
    ASSERT_FALSE(righe.isEmpty());
    // Name left and full path right on the first line, the two marks on the last.
    EXPECT_TRUE(righe.first().trimmed().startsWith("Impianto")) << righe.first().toStdString();
    EXPECT_TRUE(righe.first().trimmed().endsWith(configFile())) << righe.first().toStdString();
    EXPECT_TRUE(righe.last().trimmed().startsWith("Vantrel")) << righe.last().toStdString();
    EXPECT_TRUE(righe.last().trimmed().endsWith("Pellor")) << righe.last().toStdString();
    EXPECT_TRUE(text.contains("FT101: [ 3 marzo 2004 00.00 ] - [ 4 marzo 2004 00.00 ]"));
    EXPECT_TRUE(text.contains("FT101: [ 4 marzo 2004 00.00 ] - [ 5 marzo 2004 00.00 ]"));
    EXPECT_TRUE(text.contains("t/h"));
    EXPECT_LT(text.indexOf("3 marzo 2004 00.00 ] - [ 4"), text.indexOf("4 marzo 2004 00.00 ] - [ 5"))
        << "upper chart above the lower one";
}

}  // namespace

namespace {

// The chart on the demonstration plant after it ran for a while on the virtual clock. With
// VANTREL_SCREENSHOTS set to a folder the window is saved there as pictures.
class GraficoDemo : public ShellFixture {
protected:
    // Same demo copy as the editor tests, but no callback is set for setCompilaRisultati.
    GraficoDemo() {
        const QDir demo(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("demo"));
        for (const QString& f : demo.entryList(QDir::Files)) QFile::copy(demo.filePath(f), QDir(configDir).filePath(f));
        main = std::make_unique<frmMain>();
        main->setLoginPrompt([] { return true; });
        shellState().FileConfigurazione = QDir(configDir).filePath("Demo.QVD");
    }
    ~GraficoDemo() override {
        if (main) main->ChiudiConfigurazione();
    }
    // Saves a picture only when VANTREL_SCREENSHOTS names a folder, creating the folder if needed.
    void foto(QWidget* w, const QString& name) {
        const QString folder = qEnvironmentVariable("VANTREL_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QCoreApplication::processEvents();  // the charts lay out their new axes
        w->grab().save(QDir(folder).filePath(name));
    }
    std::unique_ptr<frmMain> main;
};

TEST_F(GraficoDemo, ShowsWhatThePlantStoredAfterSixHours) {
    ASSERT_TRUE(main->ApriConfigurazione());
    shellState().DataGrafico = at("2026-03-10 10:00:00");
    // The virtual clock runs the plant up to 16:30:10, so data exists from when the plant was
    // enabled up to then.
    clock->advanceTo(at("2026-03-10 16:30:10"));
    main->resize(1280, 800);
    main->show();
    // With the chart tool active, selecting tag node K1 makes a chart window the current view.
    main->tbButton("grafico")->trigger();
    main->SelezionaNodo("K1", false);
    auto* g = qobject_cast<frmGrafico*>(main->frmCorrente());
    ASSERT_TRUE(g);
    EXPECT_TRUE(messages->shown().isEmpty()) << messages->texts().join("\n").toStdString();
    // 60 s periods: 360 points an interval. Enabled at 10:20:07, the first period stored ends 10:22.
    ASSERT_EQ(g->Punti(), 360);
    // Upper points end at 10:01 through 16:00. Periods end on the minute, and the first stored one
    // ends at 10:22, so the 21 points ending 10:01 to 10:21 are empty.
    EXPECT_EQ(vuotiDi(g->dati(0)), 21);
    // The lower chart covers 16:00 to 22:00, and only the 30 periods ending 16:01 to 16:30 were
    // stored.
    EXPECT_EQ(360 - vuotiDi(g->dati(1)), 30);
    EXPECT_EQ(g->dati(0).etichettaRiga, "PortataVapore: [ 10 marzo 2026 10.00 ] - [ 10 marzo 2026 16.00 ]");
    foto(main.get(), "grafico-6h.png");

    // The remaining steps only produce pictures, so without the folder the test ends here.
    if (qEnvironmentVariableIsEmpty("VANTREL_SCREENSHOTS")) return;
    clock->advanceTo(at("2026-03-11 10:30:10"));
    auto* cmb = g->findChild<QComboBox*>("cmbIntervallo");
    cmb->setCurrentIndex(cmb->findData(24));
    foto(main.get(), "grafico-24h.png");
    // Selecting K6 redraws the same 24-hour window for another tag.
    main->SelezionaNodo("K6", false);
    foto(main.get(), "grafico-24h-potenza.png");
}

}  // namespace
