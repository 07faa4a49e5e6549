// The demonstration plant opened end to end: tree, icons, views, live sampling and totalising on
// the simulation server, the OPC configurator's lifecycle, the program password in its table.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "AppError.h"
#include "Connection.h"
#include "DataStore.h"
#include "Database.h"
#include "DePasswordTable.h"
#include "EngineState.h"
#include "FunzioniCompensazione.h"
#include "KOPCServer.h"
#include "KtvConnessioni.h"
#include "Recordset.h"
#include "OpcServerRegistry.h"
#include "SimulationServer.h"
#include "frmOpzioni.h"
#include <QComboBox>
#include "OpcClientState.h"
#include "PasswordHash.h"
#include "PeriodoTot.h"
#include "ShellFixture.h"
#include "Tag.h"
#include "Tags.h"
#include "frmImpostaLogin.h"
#include "frmLogin.h"
#include "frmMain.h"
#include "frmOPC.h"
#include "frmTotali.h"
#include "modReport.h"

namespace {

// Copies every file of the demo directory into the test's configuration directory, so each test
// changes its own copy. It also gives the main window a login prompt that always accepts.
class DemoPlant : public ShellFixture {
protected:
    DemoPlant() {
        const QDir demo(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("demo"));
        for (const QString& f : demo.entryList(QDir::Files)) QFile::copy(demo.filePath(f), QDir(configDir).filePath(f));
        demoFile = QDir(configDir).filePath("Demo.QVD");
        main = std::make_unique<frmMain>();
        main->setLoginPrompt([] { return true; });
    }
    // Closes any configuration a test left open, including one that ended at a failed assertion.
    ~DemoPlant() override {
        if (main) main->ChiudiConfigurazione();
    }

    // Names the demo file in the shared shell state and opens it, returning what
    // ApriConfigurazione reports.
    bool open() {
        shellState().FileConfigurazione = demoFile;
        return main->ApriConfigurazione();
    }
    // Walks the whole tree depth-first and matches the key stored under UserRole; nullptr when no
    // node has that key.
    QTreeWidgetItem* node(const QString& key) const {
        for (QTreeWidgetItemIterator it(main->tv()); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == key) return *it;
        return nullptr;
    }
    QStringList children(const QString& key) const {
        QStringList r;
        QTreeWidgetItem* n = node(key);
        for (int i = 0; n && i < n->childCount(); ++i) r << n->child(i)->text(0);
        return r;
    }
    // The icon name is kept under UserRole + 1; the key must exist, because node() is used without
    // a check.
    QString icon(const QString& key) const { return node(key)->data(0, Qt::UserRole + 1).toString(); }
    // Counts the rows a query returns on the data database.
    int rows(const QString& sql) {
        auto rs = dbDati().OpenQuery(sql);
        return rs->RecordCount();
    }

    QString demoFile;
    std::unique_ptr<frmMain> main;
};

}  // namespace

TEST_F(DemoPlant, OpensWithItsTreeAndEveryTagRunning) {
    // On failure, the texts of any boxes shown are printed to explain why opening failed.
    ASSERT_TRUE(open()) << messages->texts().join("\n").toStdString();
    EXPECT_TRUE(messages->shown().isEmpty()) << messages->texts().join("\n").toStdString();
    EXPECT_EQ(oTags().Count(), 8);
    EXPECT_EQ(oPeriodoTot().Intervallo, 60);
    EXPECT_TRUE(oPeriodoTot().Enable());

    EXPECT_EQ(children("Tag"), QStringList({"Energia elettrica", "Gas", "Generale", "Misure di processo", "Vapore e acqua"}));
    EXPECT_EQ(children("Cat4"), QStringList({"PotenzaAttiva", "PotenzaTotale"}));
    EXPECT_EQ(children("Cat2"), QStringList({"PortataVapore", "PortataAcqua"}));
    EXPECT_TRUE(children("Cat1").isEmpty()) << "a category without tags has no children";
    EXPECT_EQ(children("Pagine"), QStringList({"Consumi energetici", "Vapore e acqua"}));
    EXPECT_EQ(children("PagineMensili"), children("Pagine"));
    ASSERT_TRUE(node("PagM2"));

    // The tree is built before the tags are enabled; the recorder's next tick refreshes the icons.
    EXPECT_EQ(icon("K1"), "blu");
    clock->advanceTo(at("2026-03-10 10:20:16"));
    // By the time the clock reaches 10:20:16, every tag is enabled and none is still blue.
    for (const auto& entry : oTags()) {
        EXPECT_TRUE(entry.tag->Enable()) << entry.tag->Nome().toStdString();
        EXPECT_NE(icon(entry.key), "blu") << entry.tag->Nome().toStdString();
    }
    EXPECT_EQ(icon("K1"), "verde");
    EXPECT_EQ(main->findChild<QLabel*>("Panel2")->text(), "Nessuna variabile Fuori linea");

    // A disabled tag turns blue at the next refresh.
    oTags().find("K3")->setEnable(false);
    // Calling the refresh handler directly updates the icons at once instead of waiting for the
    // recorder's tick.
    main->m_PeriodoTot_Aggiornamento();
    EXPECT_EQ(icon("K3"), "blu");
}

// Every state a tag can show in the tree, and the status bar that follows the out-of-line ones.
TEST_F(DemoPlant, StateIconsAndTheStatusBarFollowEveryState) {
    ASSERT_TRUE(open());
    clock->advanceTo(at("2026-03-10 10:20:16"));
    SimulationServer& sim = opcServerRegistry().simulation();
    const QString vapore = "Impianto.Portate.Vapore";  // K1, raw range 0..50
    struct Case {
        const char* name;
        double value;
        qint32 quality;
        bool enabled;
        const char* icon;
        bool fuoriLinea;
    } cases[] = {
        {"good", 20, 192, true, "verde", false},       {"below range", -5, 192, true, "inf", false},
        {"above range", 80, 192, true, "sup", false},  {"bad quality", 20, 0, true, "rosso", true},
        {"uncertain", 20, 64, true, "rosso", true},    {"disabled", 20, 0, false, "blu", false},
    };
    // The cases run in order on the same tag. The last one keeps bad quality but disables the tag,
    // and it must show blue with no out-of-line report. Quality 192 counts as good, while 64 and 0
    // show red.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setValue(vapore, OpcVariant::r8(c.value));
        sim.setQuality(vapore, c.quality);
        oTags().find("K1")->setEnable(c.enabled);
        clock->advanceBy(5000);  // the group updates, the recorder's tick refreshes the icons
        EXPECT_EQ(icon("K1"), c.icon);
        // The other tags stay good: the status bar speaks of K1 alone.
        EXPECT_EQ(main->findChild<QLabel*>("Panel2")->text(),
                  c.fuoriLinea ? "Almeno una variabile Fuori linea" : "Nessuna variabile Fuori linea");
        // Panel1's image follows Panel2: red while some tag is out of line, green otherwise.
        EXPECT_EQ(main->findChild<QLabel*>("Panel1")->property("image").toString(), c.fuoriLinea ? "rosso" : "verde");
    }
}

TEST_F(DemoPlant, TagNodesOpenTheLiveSheetOrTheChartAndPagesTheirTotals) {
    ASSERT_TRUE(open());
    main->SelezionaNodo("K1", false);
    ASSERT_EQ(main->frmCorrente()->objectName(), "frmVisualizzaTag");
    EXPECT_EQ(main->frmCorrente()->findChild<QLabel*>("lblTitolo")->text(), "Tag - PortataVapore");

    main->tbButton("grafico")->trigger();  // pressed: re-selects the node
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmGrafico");
    main->SelezionaNodo("K7", false);
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmVisualizzaTag") << "a virtual tag always opens the live sheet";
    main->SelezionaNodo("K1", false);
    main->tbButton("grafico")->trigger();  // released
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmVisualizzaTag");

    // A category node opens the tag list view carrying that category's id.
    main->SelezionaNodo("Cat5", false);
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmViewTag");
    EXPECT_EQ(main->frmCorrente()->property("ID_Categoria").toInt(), 5);

    std::vector<std::pair<bool, qint32>> filled;
    // The hook stands in for filling page results. It records the monthly flag and page id, and
    // checks that the time passed is the clock's current time.
    main->setCompilaRisultati([&](bool mensili, qint32 id, const QDateTime& adesso) {
        filled.push_back({mensili, id});
        EXPECT_EQ(adesso, clock.now());
    });
    main->SelezionaNodo("Pag1", false);
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmTotali");
    ASSERT_TRUE(qobject_cast<frmTotali*>(main->frmCorrente()));
    EXPECT_EQ(qobject_cast<frmTotali*>(main->frmCorrente())->DataOra(), clock.now());
    EXPECT_TRUE(main->tbButton("report")->isVisible());
    EXPECT_TRUE(main->tbButton("sep")->isVisible());
    main->SelezionaNodo("PagM2", false);
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmTotaliMensili");
    // Pag1 filled the ordinary results of page 1, then PagM2 the monthly results of page 2, in
    // that order.
    EXPECT_EQ(filled, (std::vector<std::pair<bool, qint32>>{{false, 1}, {true, 2}}));
    // The units node hides the file button.
    main->SelezionaNodo("UdM", false);
    EXPECT_FALSE(main->tbButton("file")->isVisible());
}

TEST_F(DemoPlant, SamplesAndTotalisesLiveAndStopsEverythingOnClose) {
    ASSERT_TRUE(open());
    int totalizzo = 0;
    QObject::connect(&oPeriodoTot(), &PeriodoTot::Totalizzo, [&] { ++totalizzo; });
    clock->advanceTo(at("2026-03-10 10:24:10"));
    // Enabled at 10:20:07 with a 60 s period: 10:21:00 only arms, rows for 10:22, 10:23, 10:24.
    EXPECT_EQ(rows("SELECT * FROM PeriodoTot"), 3);
    EXPECT_EQ(rows("SELECT * FROM PortataVapore"), 3);
    EXPECT_EQ(totalizzo, 3);
    // No totalising is still running once the clock stops advancing.
    EXPECT_FALSE(main->totalizzoInCorso());
    auto rs = std::make_unique<Recordset>();
    Recordset& tot = DE().rsLeggiTotalizz();
    tot.Open();
    // One totaliser row per tag: eight in the demo.
    EXPECT_EQ(tot.RecordCount(), 8);
    tot.Close();
    EXPECT_GT(oTags().find("K1")->Totalizzatore(), 0.0);
    EXPECT_GT(oTags().find("K7")->Totalizzatore(), 0.0) << "the virtual tag totalises from its parameters";

    // Closing empties the tags, stops the recorder, drops both data stores, unloads the OPC
    // configurator and saves its OPC section.
    main->ChiudiConfigurazione();
    EXPECT_EQ(oTags().Count(), 0);
    EXPECT_FALSE(oPeriodoTot().Enable());
    EXPECT_FALSE(dataStore().DE);
    EXPECT_FALSE(dataStore().dbDati);
    EXPECT_FALSE(main->frmOPCWindow());
    EXPECT_EQ(readKey(demoFile, "OPC", "DefaultGroupUpdateRate"), "500");
    EXPECT_EQ(readKey(demoFile, "OPC", "SalvaAutomaticamente"), "1");
    clock->advanceBy(180'000);  // nothing ticks any more
}

// Closed two seconds after a boundary, while the virtual tag PotenzaTotale (PotenzaAttiva plus 10.5
// times PortataGas, both before it in the collection) has not totalled that period yet: it is
// totalled before its parameters stop, so the totals keep step.
TEST_F(DemoPlant, ClosingRightAfterABoundaryTotalsTheVirtualTagsPendingPeriod) {
    ASSERT_TRUE(open());
    clock->advanceTo(at("2026-03-10 10:23:02"));  // periods of 10:22 and 10:23 closed
    main->ChiudiConfigurazione();

    Connection db;
    db.setFile(QDir(configDir).filePath("Configurazione.mdb"));
    // Reads one tag's stored time and total on a separate connection opened after the close, so it
    // sees only what was written.
    auto totals = [&](int id) {
        Recordset rs;
        rs.setSource(db, SourceKind::Sql, "SELECT TempoTotale, Totalizzazione FROM Totalizzazioni WHERE ID_Tag = ?",
                     LockType::ReadOnly);
        rs.setParameters({id});
        rs.Open();
        const std::pair<qint64, double> r{rs.Field(0).toLongLong(), rs.Field(1).toDouble()};
        rs.Close();
        return r;
    };
    const auto [tempoAttiva, attiva] = totals(6);
    const auto [tempoGas, gas] = totals(5);
    const auto [tempoTotale, totale] = totals(7);
    // Two closed periods of 60 s give 120 s for each tag, the virtual one included, so the virtual
    // tag was totalled for 10:23 before its parameters stopped.
    EXPECT_EQ(tempoAttiva, 120);
    EXPECT_EQ(tempoGas, 120);
    EXPECT_EQ(tempoTotale, 120);
    // The tolerance is one millionth of the total, relative rather than absolute.
    EXPECT_NEAR(totale, attiva + 10.5 * gas, 1e-6 * std::abs(totale));
}

// Periods that could not be written when the user leaves are said before the program ends, not
// dropped with it.
TEST_F(DemoPlant, LeavingDuringAnOutageSaysWhatCouldNotBeWrittenBeforeTheProgramEnds) {
    ASSERT_TRUE(open());
    clock->advanceTo(at("2026-03-10 10:22:02"));
    Connection other;
    other.setFile(QDir(configDir).filePath("Dati.mdb"));
    // Another connection holds a write lock on the data file, so the writes due at 10:23 cannot go
    // through and stay in memory.
    other.Execute("BEGIN IMMEDIATE");
    clock->advanceTo(at("2026-03-10 10:23:02"));  // the rows of 10:23 wait in memory
    messages->clear();
    shellState().ModificheAbilitate = true;  // leaving asks no password
    // The lock is still held while leaving, so the unwritten periods must be reported before the
    // window unloads; it is released only afterwards.
    main->mnuFileEsci_Click();
    other.Execute("ROLLBACK");
    EXPECT_TRUE(main->isUnloaded());
    EXPECT_TRUE(messages->texts().join("\n").contains("Alla chiusura i dati di"))
        << messages->texts().join("\n").toStdString();
}

TEST_F(DemoPlant, TotalizzoHandlerYieldsOncePerTagAndIgnoresANestedCall) {
    ASSERT_TRUE(open());
    int yields = 0;
    int nested = 0;
    // The hook runs at each yield. While totalising is in progress, a nested Totalizzo call must
    // return at once without totalising again.
    clock->setDoEventsHook([&] {
        ++yields;
        if (main->totalizzoInCorso()) {
            ++nested;
            main->m_PeriodoTot_Totalizzo();  // returns at once
        }
    });
    main->m_PeriodoTot_Totalizzo();
    clock->setDoEventsHook({});
    // There is one yield per tag, eight in all, and each yield sees the totalising still in
    // progress.
    EXPECT_EQ(yields, 8);
    EXPECT_EQ(nested, 8);
    EXPECT_FALSE(main->totalizzoInCorso());
}

TEST_F(DemoPlant, OpcConfiguratorStartsTheConnectionsAndItsFrameOnlyHidesIt) {
    ASSERT_TRUE(open());
    frmOPC* opc = main->frmOPCWindow();
    ASSERT_TRUE(opc);
    EXPECT_EQ(opc->windowTitle(), "  Configuratore OPC - " + QDir(configDir).filePath("Demo.Qcf"));
    EXPECT_EQ(oServerOPC().Count(), 1);
    EXPECT_EQ(oServerOPC().DefaultGroupUpdateRate, 500);
    auto* tree = opc->findChild<QTreeWidget*>("tvOPCConnessi");
    ASSERT_TRUE(tree);
    // The first server lies under the tree's first top-level item.
    QTreeWidgetItem* server = tree->topLevelItem(0)->child(0);
    ASSERT_TRUE(server);
    EXPECT_EQ(KtvConnessioni::ImageKey(server), "verde");

    opc->show();
    // The close is refused, so the configurator only hides and its connections go on sampling.
    QCloseEvent close;
    QApplication::sendEvent(opc, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_FALSE(opc->isVisible());
    EXPECT_EQ(main->frmOPCWindow(), opc) << "hidden, not unloaded";
    EXPECT_TRUE(oTags().find("K1")->Valore() > 0.0) << "the connections keep running";

    // A minimised configurator keeps section "OPC" as it was.
    opc->showMinimized();
    oServerOPC().DefaultGroupUpdateRate = 750;
    main->ChiudiConfigurazione();
    // Closing while minimised writes nothing to section OPC. The demo copy lacks this key, so it
    // stays missing and the 750 is not stored.
    EXPECT_EQ(readKey(demoFile, "OPC", "DefaultGroupUpdateRate"), "<none>");
}

// Unloading the configurator stores every key of its section "OPC" and reads them back.
TEST_F(DemoPlant, OpcConfiguratorStoresItsWholeSectionOnUnload) {
    ASSERT_TRUE(open());
    frmOPC* opc = main->frmOPCWindow();
    ASSERT_TRUE(opc);
    opc->show();
    opc->hide();
    oServerOPC().DefaultGroupUpdateRate = 750;
    oServerOPC().DefaultGroupDeadband = 2.5f;
    oServerOPC().DefaultGroupTimeBias = 60;
    opcClientState().SalvataggioAutomatico = true;
    main->ChiudiConfigurazione();
    // Every key of the section must be present after the unload, not only the ones changed here.
    const char* keys[] = {"MainLeft", "MainTop", "MainWidth", "MainHeight", "BarraCentrale", "SalvaAutomaticamente",
                          "DefaultGroupUpdateRate", "DefaultGroupDeadband", "DefaultGroupTimeBias"};
    for (const char* key : keys) EXPECT_NE(readKey(demoFile, "OPC", key), "<none>") << key;
    EXPECT_EQ(readKey(demoFile, "OPC", "DefaultGroupUpdateRate"), "750");
    EXPECT_EQ(readKey(demoFile, "OPC", "DefaultGroupTimeBias"), "60");
    EXPECT_EQ(readKey(demoFile, "OPC", "SalvaAutomaticamente"), "1");

    // Reopening the same file reads the stored values back into the server settings.
    ASSERT_TRUE(open());
    EXPECT_EQ(oServerOPC().DefaultGroupUpdateRate, 750);
    EXPECT_EQ(oServerOPC().DefaultGroupTimeBias, 60);
    EXPECT_TRUE(opcClientState().SalvataggioAutomatico);
    EXPECT_FLOAT_EQ(oServerOPC().DefaultGroupDeadband, 2.5f);
}

// The options window on the open plant: a new period restarts the recorder and every tag and is
// stored in the configuration file; the function names go into the configuration database.
TEST_F(DemoPlant, OptionsWindowChangesThePeriodOfThePlant) {
    ASSERT_TRUE(open());
    clock->advanceTo(at("2026-03-10 10:20:16"));
    main->AbilitaModifiche(true);
    // The timer fires once the options window is showing from mnuConfGenerali_Click below. It
    // picks 300, updates the function names and confirms.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "frmOpzioni" || !w->isVisible()) continue;
            w->findChild<QComboBox*>("cmbTTot")->setCurrentText("300");
            w->findChild<QPushButton*>("cmdAggiornaNomi")->click();
            w->findChild<QPushButton*>("cmdOK")->click();
        }
    });
    main->mnuConfGenerali_Click();
    EXPECT_EQ(oPeriodoTot().Intervallo, 300);
    EXPECT_TRUE(oPeriodoTot().Enable());
    for (const auto& entry : oTags()) EXPECT_TRUE(entry.tag->Enable()) << entry.tag->Nome().toStdString();
    EXPECT_EQ(readKey(demoFile, "Opzioni", "PeriodoTot"), "300");
    auto rs = std::make_unique<Recordset>();
    rs->setSource(DE().Configurazione(), SourceKind::Sql,
                  "SELECT NomeFunzione FROM Compensazione ORDER BY ID_Compensazione", LockType::ReadOnly);
    rs->Open();
    QStringList names;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) names << rs->Field(0).toString();
    // The Compensazione table holds the function names in id order, the same list
    // funzioniCompensazione() gives.
    EXPECT_EQ(names, funzioniCompensazione().NomiFunzioni());
    EXPECT_TRUE(messages->shown().isEmpty()) << messages->texts().join("\n").toStdString();
}

TEST_F(DemoPlant, BadOpcSettingsAndADamagedConnectionFileStillOpenThePlant) {
    // Two OPC keys with bad values and a connection file whose single server has a Stato that is
    // not a number.
    writeKey(demoFile, "OPC", "DefaultGroupUpdateRate", "veloce");
    writeKey(demoFile, "OPC", "MainWidth", "-30");
    QFile qcf(QDir(configDir).filePath("Demo.Qcf"));
    ASSERT_TRUE(qcf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    qcf.write("[Generale]\r\nNumero Server=1\r\n[Server 1]\r\nProgID=Vantrel.Simulatore.1\r\nStato=uno\r\n");
    qcf.close();
    ASSERT_TRUE(open());
    // The unreadable rate falls back to 500.
    EXPECT_EQ(oServerOPC().DefaultGroupUpdateRate, 500);
    const QStringList shown = messages->texts();
    // One message per bad key, MainWidth first; the bad server entry shows no box.
    ASSERT_EQ(shown.size(), 2) << shown.join("\n").toStdString();
    EXPECT_TRUE(shown[0].contains("\"MainWidth\""));
    EXPECT_TRUE(shown[1].contains("\"DefaultGroupUpdateRate\""));
    // The server entry whose state is no number is skipped with a row in the configurator's error list.
    auto* errors = main->frmOPCWindow()->findChild<QTreeWidget*>("lvErrori");
    ASSERT_TRUE(errors);
    ASSERT_EQ(errors->topLevelItemCount(), 1);
    EXPECT_EQ(errors->topLevelItem(0)->text(0), "Server 1");
    // Despite all three problems the configuration is open with all eight tags.
    EXPECT_TRUE(main->configurazioneAperta());
    EXPECT_EQ(oTags().Count(), 8);
}

TEST_F(DemoPlant, ProgramPasswordLivesHashedInTheConfigurationDatabase) {
    ASSERT_TRUE(open());
    DePasswordTable table;
    // The demo's table holds an empty password: read gives an empty string, not an empty optional.
    EXPECT_EQ(table.read(), std::optional<QString>(QString()));
    {
        frmLogin login(&table, shellState().programSettingsFile());
        login.show();
        login.findChild<QPushButton*>("cmdOK")->click();
        EXPECT_TRUE(login.OK()) << "the demo's password is empty";
    }
    // Setting a password through the form stores a hash that matches it, not the plain text.
    frmImpostaLogin set(&table);
    set.show();
    set.findChild<QLineEdit*>("txtPassword")->setText("Turno3");
    set.findChild<QLineEdit*>("txtVerifica")->setText("Turno3");
    set.findChild<QPushButton*>("cmdOK")->click();
    const std::optional<QString> stored = table.read();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(PasswordHash::isHashed(*stored));
    EXPECT_TRUE(PasswordHash::matches("Turno3", *stored));

    // A table without rows: the login reports it and refuses, nothing is created.
    DE().Configurazione().Execute("DELETE FROM Password");
    // Reading an empty table throws instead of returning an empty optional.
    EXPECT_THROW(table.read(), AppError);
    messages->clear();
    frmLogin login(&table, shellState().programSettingsFile());
    login.show();
    login.findChild<QPushButton*>("cmdOK")->click();
    EXPECT_FALSE(login.OK());
    // The refused login shows two boxes.
    EXPECT_EQ(messages->shown().size(), 2);
}

TEST_F(DemoPlant, RecomputingEveryTagGoesPastATagThatFailsAndRestartsSampling) {
    ASSERT_TRUE(open());
    QStringList seen;
    // The hook stands in for recomputing one tag. It throws on PortataAcqua to show that the loop
    // goes past a failing tag.
    main->setRicalcolaTotali([&](Tag& tag, const QDateTime&) {
        EXPECT_FALSE(tag.Enable()) << "sampling is stopped while the totals are rebuilt";
        seen << tag.Nome();
        if (tag.Nome() == "PortataAcqua") throw AppError(9, "Indice non compreso nell'intervallo");
    });
    // The wait window starts its work 250 ms after it shows; the virtual clock gets there from the
    // window's own event loop.
    QTimer::singleShot(0, [&] { clock->advanceBy(250); });
    main->mnuConfElaborazioneDati_Click();
    // All eight tags are visited despite the failure, and the failure is reported in one box.
    EXPECT_EQ(seen.size(), 8);
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.startsWith("Errore nella Procedura AggiornaTotalizzazione"));
    // Sampling is restarted for every tag afterwards, the failed one included.
    for (const auto& entry : oTags()) EXPECT_TRUE(entry.tag->Enable()) << entry.tag->Nome().toStdString();
}

TEST_F(DemoPlant, PageViewsFillTheirReportTablesFirst) {
    ASSERT_TRUE(open());
    clock->advanceTo(at("2026-03-10 10:24:10"));
    main->SelezionaNodo("Pag1", false);
    // Selecting a page node fills its report table before the view shows; page 1 gets three rows,
    // PotenzaAttiva first.
    Recordset& rs = DE().rsRisultatiPagina();
    rs.Open();
    ASSERT_EQ(rs.RecordCount(), 3);
    EXPECT_EQ(rs.Field(0).toString(), "PotenzaAttiva");
    rs.Close();
    main->SelezionaNodo("PagM2", false);
    Recordset& rm = DE().rsRisultatiMensili();
    rm.Open();
    ASSERT_EQ(rm.RecordCount(), 2);
    EXPECT_EQ(rm.Field(0).toString(), "PortataVapore");
    rm.Close();
}

// The demo's rates are per hour: half an hour at 470 kW is shown and exported as about 235 kWh,
// half an hour at 12 t/h as about 6 t.
TEST_F(DemoPlant, RatesPerHourAreTotalledInTheirHourlyUnits) {
    SimulationServer& sim = opcServerRegistry().simulation();
    sim.setValue("Impianto.Energia.PotenzaAttiva", OpcVariant::r8(470));
    sim.setValue("Impianto.Portate.Vapore", OpcVariant::r8(12));
    ASSERT_TRUE(open());
    // Enabled at 10:20:07 with a 60 s period: 10:21 only arms, 29 periods from 10:22 to 10:50.
    clock->advanceTo(at("2026-03-10 10:50:10"));
    // Expected totals in two decimals of the system locale: 470 × 29 / 60 = 227.17 kWh, and 12 ×
    // 29 / 60 = 5.80 t.
    const auto fixed2 = [](double v) { return QLocale::system().toString(v, 'f', 2); };
    const QString potenza = fixed2(470.0 * 29 / 60), vapore = fixed2(12.0 * 29 / 60);

    main->SelezionaNodo("Pag1", false);
    Recordset& rs = DE().rsRisultatiPagina();
    rs.Open();
    ASSERT_GT(rs.RecordCount(), 0);
    EXPECT_EQ(rs.Field("Tag").toString(), "PotenzaAttiva");
    EXPECT_EQ(rs.Field("UdMTot").toString(), "kWh");
    EXPECT_EQ(rs.Field("Totalizzazione").toString(), potenza);
    rs.Close();
    const QString csv = QDir(configDir).filePath("pagina.csv");
    // The page's CSV export holds the unit and the same total between semicolons.
    ASSERT_TRUE(EsportaPaginaCSV(clock.now(), "Consumi energetici", csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLocal8Bit(f.readAll()).contains(";kWh;" + potenza + ";"));

    main->SelezionaNodo("PagM2", false);
    Recordset& rm = DE().rsRisultatiMensili();
    rm.Open();
    ASSERT_GT(rm.RecordCount(), 0);
    EXPECT_EQ(rm.Field("Tag").toString(), "PortataVapore");
    EXPECT_EQ(rm.Field("UdM").toString(), "t");
    EXPECT_EQ(rm.Field("Totalizzazione").toString(), vapore);
    rm.Close();
}

// An opening that fails after the recorder and the OPC connections started stops them again: no
// PeriodoTot row is written for a plant whose tags do not sample, no configuration is named, and
// the configuration can be opened again (by this or by another copy).
TEST_F(DemoPlant, AnOpeningThatFailsLateUndoesWhatItStarted) {
    bool fail = true;
    // While fail is set, the view factory throws on frmViewTag, so the opening fails only after
    // the recorder and the connections have started.
    main->setViewFactory([&](const QString& name, QWidget*) -> QWidget* {
        if (fail && name == QLatin1String("frmViewTag"))
            throw AppError(7, QStringLiteral("Memoria esaurita"));
        return nullptr;
    });
    EXPECT_FALSE(open());
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.startsWith(
        "Errore nella Procedura ApriConfigurazione\r\n\r\nErrore Numero: 7"));
    EXPECT_FALSE(main->configurazioneAperta());
    EXPECT_FALSE(oPeriodoTot().Enable());
    EXPECT_EQ(oTags().Count(), 0);
    EXPECT_FALSE(main->frmOPCWindow());
    // Servers are numbered from 1 to Count.
    for (qint32 i = 1; i <= oServerOPC().Count(); ++i)
        EXPECT_FALSE(oServerOPC().Item(i)->S()->isConnected()) << "the OPC connections are stopped";
    EXPECT_FALSE(dataStore().DE);
    EXPECT_FALSE(dataStore().dbDati);
    // The window title names no configuration.
    EXPECT_EQ(main->windowTitle(), " Vantrel");
    // Time passes after the failure, so a recorder left running would have written PeriodoTot rows
    // by now.
    clock->advanceTo(at("2026-03-10 10:25:00"));
    {
        Database dati;
        dati.Open(QDir(configDir).filePath("Dati.mdb"));
        // A missing table and an empty one both pass.
        EXPECT_FALSE(dati.TableExists("PeriodoTot") &&
                     dati.OpenQuery("SELECT * FROM PeriodoTot")->RecordCount() > 0);
        dati.Close();
    }
    // The same copy opens again once the factory stops failing, so nothing from the failed attempt
    // is left holding it.
    fail = false;
    messages->clear();
    EXPECT_TRUE(open()) << messages->texts().join("\n").toStdString();
}
