// Pictures of the OPC configurator on the demonstration plant, for a person to look at: run with
// VANTREL_SHOTS set to a folder (skipped otherwise).
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "FakeNetwork.h"
#include "KtvConnessioni.h"
#include "NetResource.h"
#include "OpcClientState.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "UaPeer.h"
#include "frmMain.h"
#include "frmOPC.h"
#include "frmShowOPC.h"

namespace {

// A fixture that runs only when VANTREL_SHOTS names a folder. It copies the demo plant files into
// the configuration folder, opens Demo.QVD in a main window and saves widget grabs as PNG files in
// that folder.
class OpcShots : public ShellFixture {
protected:
    void SetUp() override {
        folder = qEnvironmentVariable("VANTREL_SHOTS");
        // Skipping here leaves main and previous null, and TearDown checks both before using them.
        if (folder.isEmpty()) GTEST_SKIP() << "VANTREL_SHOTS not set";
        QDir().mkpath(folder);
        // Installs a FakeNetwork for the whole test and keeps the provider it replaced, so
        // TearDown can put it back.
        previous = installNetworkProvider(std::make_shared<FakeNetwork>());
        const QDir demo(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("demo"));
        // Every file in the demo folder next to the built program is copied flat into the
        // configuration folder. QFile::copy does not overwrite, so a file that is already there is
        // kept.
        for (const QString& f : demo.entryList(QDir::Files)) QFile::copy(demo.filePath(f), QDir(configDir).filePath(f));
        main = std::make_unique<frmMain>();
        // The login prompt answers yes at once, so opening the configuration never waits on a
        // dialog.
        main->setLoginPrompt([] { return true; });
        shellState().FileConfigurazione = QDir(configDir).filePath("Demo.QVD");
        // On failure the scripted message texts, one per line, become the assertion message and
        // show why the configuration did not open.
        ASSERT_TRUE(main->ApriConfigurazione()) << messages->texts().join(u'\n').toStdString();
    }
    void TearDown() override {
        // The configuration is closed here, before the fixture's destructor resets the shell,
        // engine and OPC state.
        if (main) main->ChiudiConfigurazione();
        if (previous) installNetworkProvider(previous);
    }
    // The OPC configurator shown, with a connection file of this text loaded from the configuration
    // folder; null when the file did not load.
    frmOPC* configuratorWith(const QString& fileText) {
        // The text always goes to Connessioni.qcf, and opening with WriteOnly truncates any
        // earlier content.
        const QString file = QDir(configDir).filePath("Connessioni.qcf");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return nullptr;
        f.write(fileText.toUtf8());
        f.close();
        frmOPC* opc = main->frmOPCWindow();
        if (!opc) return nullptr;
        // The same size is used everywhere, so all the pictures have equal dimensions.
        opc->resize(1000, 620);
        opc->show();
        // The file is loaded into the configurator's own connection tree after show. A failed load
        // returns null, which every caller asserts against.
        if (!opc->tvConnessioni()->CaricaDaFile(file)) return nullptr;
        // Expanding every node puts servers, groups and items in the grab.
        opc->findChild<QTreeWidget*>("tvOPCConnessi")->expandAll();
        return opc;
    }
    void save(QWidget* w, const char* name) {
        // Pending events are processed first so that layout and repaint catch up with the changes
        // just made; otherwise the grab can show an earlier state.
        QApplication::processEvents();
        // Saves name plus ".png" in the shots folder, for example "02_browsing.png". The result of
        // save is not checked.
        w->grab().save(QDir(folder).filePath(QString::fromLatin1(name) + ".png"));
    }

    // The shots folder from the environment; empty only for a skipped test.
    QString folder;
    // The provider in place before FakeNetwork was installed; null when SetUp skipped.
    std::shared_ptr<NetworkProvider> previous;
    // The main window that owns the open configuration; null when SetUp skipped.
    std::unique_ptr<frmMain> main;
};

TEST_F(OpcShots, ConfiguratorTabsDialogsAndPicker) {
    frmOPC* opc = main->frmOPCWindow();
    ASSERT_TRUE(opc);
    opc->resize(1000, 620);
    opc->show();
    auto* tv = opc->findChild<QTreeWidget*>("tvOPCConnessi");
    // Relies on the demo configuration: the first top-level node has a server as its first child,
    // and that server has a group as its first child.
    QTreeWidgetItem* server = tv->topLevelItem(0)->child(0);
    QTreeWidgetItem* group = server->child(0);
    tv->expandAll();
    // An item the server does not know: its error row.
    opc->tvConnessioni()->Avvia(opc->tvConnessioni()->AddItem(KtvConnessioni::Key(group), "Impianto.Inesistente"));
    clock->advanceBy(5000);
    auto* tab = opc->findChild<QTabWidget*>("ctlTab");
    // The computer browser with the local servers and the network expanded.
    auto* net = opc->findChild<QTreeWidget*>("tvOPCServer");
    // Expands the first two top-level nodes of the server browser and the first child of the
    // second.
    net->topLevelItem(0)->setExpanded(true);
    net->topLevelItem(1)->setExpanded(true);
    net->topLevelItem(1)->child(0)->setExpanded(true);
    tab->setCurrentIndex(0);
    save(opc, "01_opc_server");
    tv->setCurrentItem(group);
    // The group is selected and its click handler called, as a user's click would do, before the
    // browsing tab is shown.
    opc->tvConnessioni()->NodeClick(group);
    tab->setCurrentIndex(1);
    auto* browse = opc->findChild<QTreeWidget*>("tvBrowsing");
    browse->topLevelItem(0)->setExpanded(true);
    // Only the first two children stay expanded, so the picture does not overflow.
    for (int i = 0; i < browse->topLevelItem(0)->childCount(); ++i) browse->topLevelItem(0)->child(i)->setExpanded(i < 2);
    save(opc, "02_browsing");
    tab->setCurrentIndex(2);
    tv->setCurrentItem(group->child(0));
    opc->tvConnessioni()->NodeClick(group->child(0));
    // A value with a comma as decimal separator is typed into the write box only so that it shows
    // in the picture; no button is pressed.
    opc->findChild<QLineEdit*>("txtScrittura")->setText("12,5");
    save(opc, "03_item");
    tab->setCurrentIndex(3);
    save(opc, "04_errori");
    // The date and time panels a few minutes on.
    clock->advanceBy(3 * 60 * 1000);
    save(opc, "05_errori_tre_minuti_dopo");

    // The dialogs, grabbed where they would be shown.
    int n = 0;
    // Each modal dialog is shown, grabbed and hidden instead of running modally, so the test never
    // blocks. n is captured by reference and numbers the pictures in the order the dialogs open.
    opcClientState().mostraModale = [&](QDialog& d) {
        d.show();
        // The first dialog is saved as "10_" followed by its object name, and the fifth as "14_".
        save(&d, QStringLiteral("1%1_%2").arg(n++).arg(d.objectName()).toLatin1().constData());
        d.hide();
    };
    // Each properties dialog acts on the current tree item, so the server, the group and its first
    // item are selected in turn.
    tv->setCurrentItem(server);
    opc->mnuModificaProprieta_Click();
    tv->setCurrentItem(group);
    opc->mnuModificaProprieta_Click();
    tv->setCurrentItem(group->child(0));
    opc->mnuModificaProprieta_Click();
    opc->mnuStrumentiOpzioni_Click();
    opc->mnuHelpInformazioni_Click();
    // Clearing the hook restores the default modal behaviour for anything that follows.
    opcClientState().mostraModale = {};

    // The picker's tb points at this line edit. Because it is declared first, it is destroyed
    // after the picker.
    QLineEdit target;
    frmShowOPC picker;
    picker.tb = &target;
    picker.FileConfigurazione = shellState().FileConfigurazione;
    // Form_Load is called by hand before show, with the configuration file set just above.
    picker.Form_Load();
    picker.show();
    save(&picker, "20_frmShowOPC");
    picker.reject();
}

// An OPC UA server of the configurator stopped and started again, with nobody touching anything:
// the item list before, while it is away and once it is back.
TEST_F(OpcShots, AnOpcUaServerThatRestarts) {
    // UaPeer reports a non-empty reason when it cannot run, and that reason becomes the skip
    // message.
    if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString();
    UaPeer peer;
    ASSERT_TRUE(peer.start());
    frmOPC* opc = main->frmOPCWindow();
    ASSERT_TRUE(opc);
    opc->resize(1000, 620);
    opc->show();
    KtvConnessioni* tree = opc->tvConnessioni();
    // The server is added by the peer's URL, and items are then addressed by node IDs in namespace
    // 1.
    QTreeWidgetItem* server = tree->AddServer(peer.url(), QString());
    QTreeWidgetItem* group =
        tree->AddGroup(KtvConnessioni::Key(server), QStringLiteral("Linea1"), 0, 0, 1000, QString(), true, 0);
    QTreeWidgetItem* item =
        tree->AddItem(KtvConnessioni::Key(group), QStringLiteral("ns=1;s=Linea1.Portata"));
    tree->AddItem(KtvConnessioni::Key(group), QStringLiteral("ns=1;s=Linea1.Contatore"));
    ASSERT_TRUE(tree->Avvia(server));
    opc->findChild<QTreeWidget*>("tvOPCConnessi")->expandAll();
    opc->findChild<QTabWidget*>("ctlTab")->setCurrentIndex(2);
    // Reads column 2 of the item's row in the item list, where the quality text appears.
    const auto quality = [&] { return tree->RigaItem(KtvConnessioni::Key(item))->text(2); };
    ASSERT_TRUE(spinUntil([&] { return quality() == QStringLiteral("Good"); }));
    save(opc, "30_ua_in_linea");
    peer.kill();
    // After the peer is killed, the item must turn to "Not Connected" within 15000 ms.
    ASSERT_TRUE(spinUntil([&] { return quality() == QStringLiteral("Not Connected"); }, 15000));
    save(opc, "31_ua_fuori_linea");
    // The peer restarts on the same port, so the URL held by the tree reaches it again. Up to
    // 90000 ms are allowed for the item to reconnect by itself.
    ASSERT_TRUE(peer.start(peer.port()));
    ASSERT_TRUE(spinUntil([&] { return quality() == QStringLiteral("Good"); }, 90000));
    save(opc, "32_ua_di_nuovo_in_linea");
}

// A connection file with 300 items on the server of a small controller, which takes 100 operations
// per call: the item list and the error list once loaded, and after the server restarted.
TEST_F(OpcShots, AServerThatTakesAHundredOperationsPerCall) {
    if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString();
    constexpr int Count = 300;
    // The same options are passed again when the peer restarts, so it comes back with the same
    // limit and values.
    const QStringList options{QStringLiteral("--operation-limit"), QStringLiteral("100"),
                              QStringLiteral("--still"), QString::number(Count)};
    UaPeer peer;
    ASSERT_TRUE(peer.start(0, options));
    // Builds a connection file with CRLF line ends: one server whose ProgID is the peer's URL, and
    // one group, Fissi, with Count items.
    QString text = QStringLiteral(
                       "[Generale]\r\nNumero Server=1\r\n[Server 1]\r\nProgID=%1\r\nComputer=\r\nStato=1\r\n"
                       "Numero Gruppi=1\r\n[Server 1 Gruppo 1]\r\nName=Fissi\r\nStato=1\r\nDeadBand=0\r\n"
                       "TimeBias=0\r\nUpdateRate=1000\r\nNumero Item=%2\r\nDefaultAccessPath=\r\n"
                       "DefaultIsActive=1\r\nDefaultRequestedDataType=0\r\n")
                       .arg(peer.url())
                       .arg(Count);
    // Item IDs are zero-padded to five digits. For example, i=7 gives section "[Server 1 Gruppo 1
    // Item 7]" with ItemID ns=1;s=Fissi.V00007.
    for (int i = 1; i <= Count; ++i)
        text += QStringLiteral("[Server 1 Gruppo 1 Item %1]\r\nItemID=ns=1;s=Fissi.V%2\r\nStato=1\r\n")
                    .arg(i)
                    .arg(i, 5, 10, QLatin1Char('0'));
    frmOPC* opc = configuratorWith(text);
    ASSERT_TRUE(opc);
    KtvConnessioni* tree = opc->tvConnessioni();
    QTreeWidget* tv = opc->findChild<QTreeWidget*>("tvOPCConnessi");
    QTreeWidgetItem* group = tv->topLevelItem(0)->child(0)->child(0);
    // Counts the items whose row exists and reads "Good"; the bool adds as 0 or 1.
    const auto good = [&] {
        int n = 0;
        for (int i = 0; i < group->childCount(); ++i) {
            const QTreeWidgetItem* row = tree->RigaItem(KtvConnessioni::Key(group->child(i)));
            n += row && row->text(2) == QStringLiteral("Good");
        }
        return n;
    };
    auto* tab = opc->findChild<QTabWidget*>("ctlTab");
    tab->setCurrentIndex(2);
    // EXPECT rather than ASSERT keeps the test going to save the picture even on a timeout, and
    // the count reached is printed.
    EXPECT_TRUE(spinUntil([&] { return good() == Count; }, 30000)) << good();
    save(opc, "35_ua_cento_operazioni");
    tab->setCurrentIndex(3);
    save(opc, "36_ua_cento_operazioni_errori");
    peer.kill();
    // After the kill, every row must leave "Good" within 15000 ms.
    ASSERT_TRUE(spinUntil([&] { return good() == 0; }, 15000));
    ASSERT_TRUE(peer.start(peer.port(), options));
    tab->setCurrentIndex(2);
    EXPECT_TRUE(spinUntil([&] { return good() == Count; }, 90000)) << good();
    save(opc, "37_ua_cento_operazioni_dopo_il_riavvio");
}

// The server of a connection file is not up when the file is loaded (the plant's computer started
// first): the server shows started with its items not connected, and they come by themselves once
// the server answers.
TEST_F(OpcShots, AnOpcUaServerDownWhenItsFileLoads) {
    if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString();
    // A free port is picked before any server listens, so the file points at an address where
    // nothing answers yet.
    const quint16 port = freePort();
    const QString url = QStringLiteral("opc.tcp://127.0.0.1:%1/vantrel").arg(port);
    frmOPC* opc = configuratorWith(
        QStringLiteral("[Generale]\r\nNumero Server=1\r\n[Server 1]\r\nProgID=%1\r\nComputer=\r\nStato=1\r\n"
                       "Numero Gruppi=1\r\n[Server 1 Gruppo 1]\r\nName=Linea1\r\nStato=1\r\nDeadBand=0\r\n"
                       "TimeBias=0\r\nUpdateRate=1000\r\nNumero Item=2\r\nDefaultAccessPath=\r\n"
                       "DefaultIsActive=1\r\nDefaultRequestedDataType=0\r\n[Server 1 Gruppo 1 Item 1]\r\n"
                       "ItemID=ns=1;s=Linea1.Portata\r\nStato=1\r\n[Server 1 Gruppo 1 Item 2]\r\n"
                       "ItemID=ns=1;s=Linea1.Contatore\r\nStato=1\r\n")
            .arg(url));
    ASSERT_TRUE(opc);
    KtvConnessioni* tree = opc->tvConnessioni();
    QTreeWidget* tv = opc->findChild<QTreeWidget*>("tvOPCConnessi");
    opc->findChild<QTabWidget*>("ctlTab")->setCurrentIndex(2);
    // The first item of the first group of the first server.
    QTreeWidgetItem* item = tv->topLevelItem(0)->child(0)->child(0)->child(0);
    const auto quality = [&] {
        const QTreeWidgetItem* row = tree->RigaItem(KtvConnessioni::Key(item));
        // Returns an empty string while the row does not exist yet, so the wait keeps polling.
        return row ? row->text(2) : QString();
    };
    ASSERT_TRUE(spinUntil([&] { return quality() == QStringLiteral("Not Connected"); }));
    save(opc, "33_ua_assente_al_caricamento");
    UaPeer peer;
    // The peer starts on that port only after the file is loaded, and the item must become Good
    // without any action within 60000 ms.
    ASSERT_TRUE(peer.start(port));
    ASSERT_TRUE(spinUntil([&] { return quality() == QStringLiteral("Good"); }, 60000));
    save(opc, "34_ua_arrivato_da_solo");
}

}  // namespace
