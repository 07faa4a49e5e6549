// The OPC configurator window: layout, caption, commands, the save question, recent files, the
// routing of the browsers' events, pop-up menus and the splitter it stores.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

#include "FakeNetwork.h"
#include "GestoreMenu.h"
#include "KOPCBrowse.h"
#include "KOPCGroup.h"
#include "KOPCGroups.h"
#include "KOPCServer.h"
#include "KtvConnessioni.h"
#include "NetResource.h"
#include "OPCBrowser.h"
#include "OPCServer.h"
#include "ShellFixture.h"
#include "SimulationServer.h"
#include "Twips.h"
#include "TestSupport.h"
#include "UaPeer.h"
#include "frmOPC.h"

namespace {

// The simulation server's ProgID, used both as the server name written into connection files and
// as the name the trees are expected to show.
const QString Sim = SimulationServer::ProgID;

// Each test gets its own per-user settings directory, a fake network provider and the
// configuration file as the shell's current configuration, with the recent-files group emptied at
// both ends; the destructor restores the earlier network provider.
class Configurator : public ShellFixture {
protected:
    // The settings path is set before clearRecent runs, because the QSettings that clearRecent
    // opens must already point at the temporary directory.
    Configurator() {
        // The per-user store of this test alone: test programs run side by side.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        // The provider that was installed before is kept, so that the destructor can put it back.
        previousNetwork = installNetworkProvider(std::make_shared<FakeNetwork>());
        // load reads the configuration named here, and CaptionNamesTheCurrentFile expects its
        // "Impianto.Qcf" in configDir to become the current file.
        shellState().FileConfigurazione = configFile();
        // Clearing here means only what a test stores itself can show up in the recent list.
        clearRecent();
    }
    // The window is unloaded here when a test ends with it still loaded, so Unload's writes happen
    // before the settings and network are torn down.
    ~Configurator() override {
        // An empty runner drops the lambda installed by PopUpMenusAndMenuHelp, which captures that
        // test's local variables by reference and would outlive them.
        oGestoreMenu().setPopupRunner({});
        if (opc) {
            opc->Unload({});
            opc.reset();
        }
        clearRecent();
        installNetworkProvider(previousNetwork);
    }
    // Removes the whole recent-files group from the same organisation and application store that
    // storedRecent reads and the window writes.
    static void clearRecent() {
        QSettings store(QStringLiteral("Vantrel"), QStringLiteral("Configuratore OPC"));
        store.remove(frmOPC::RecentFilesGroup());
    }
    // Returns the value of every key in the recent-files group, in the order childKeys lists the
    // keys.
    static QStringList storedRecent() {
        QSettings store(QStringLiteral("Vantrel"), QStringLiteral("Configuratore OPC"));
        store.beginGroup(frmOPC::RecentFilesGroup());
        QStringList r;
        for (const QString& k : store.childKeys()) r << store.value(k).toString();
        return r;
    }

    // Builds a fresh window, destroying any previous one. Each file dialog is recorded as
    // "open|title|filter" or "save|title|filter" and answered with the next queued name; an empty
    // queue answers with an empty string, which the tests use as a cancelled dialog.
    frmOPC& load() {
        opc = std::make_unique<frmOPC>();
        // The hook is installed before Form_Load, so any dialog shown from loading onwards goes
        // through it.
        opc->setFileDialog([this](bool save, const QString& title, const QString& filter) {
            dialogs << QStringLiteral("%1|%2|%3").arg(save ? "save" : "open", title, filter);
            return nextFile.isEmpty() ? QString() : nextFile.takeFirst();
        });
        opc->Form_Load();
        return *opc;
    }
    // Finds the action by its object name and gives nullptr when no action has that name.
    QAction* action(const char* name) { return opc->findChild<QAction*>(QString::fromLatin1(name)); }
    KtvConnessioni& tree() { return *opc->tvConnessioni(); }
    QTreeWidget* tv() { return opc->findChild<QTreeWidget*>(QStringLiteral("tvOPCConnessi")); }
    // Reads the shared client state rather than the window, so tests can also clear the flag
    // directly before each step.
    bool modified() const { return opcClientState().ConnessioniModificate; }
    // Builds a path to a file of that name in the configuration directory.
    QString qcf(const char* name) const { return QDir(configDir).filePath(QString::fromLatin1(name)); }
    // A connection file with one running simulation server, its group and one item.
    void writeConnections(const QString& file, const QString& item = QStringLiteral("Segnali.Seno")) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // %1 is the server's ProgID and %2 the item's ID, and the sections are named by position.
        // Because ASSERT_TRUE in a void helper returns only from the helper, a failed open leaves
        // the calling test running.
        f.write(QStringLiteral("[Generale]\r\nNumero Server=1\r\n[Server 1]\r\nProgID=%1\r\nComputer=\r\nStato=1\r\n"
                               "Numero Gruppi=1\r\n[Server 1 Gruppo 1]\r\nName=Linea\r\nStato=1\r\nDeadBand=0\r\n"
                               "TimeBias=0\r\nUpdateRate=1000\r\nNumero Item=1\r\nDefaultAccessPath=\r\nDefaultIsActive=1\r\n"
                               "DefaultRequestedDataType=0\r\n[Server 1 Gruppo 1 Item 1]\r\nItemID=%2\r\nStato=1\r\n")
                    .arg(Sim, item)
                    .toUtf8());
    }

    // The temporary directory is removed together with the fixture, and the per-user store goes
    // with it.
    QTemporaryDir settingsDir;
    std::shared_ptr<NetworkProvider> previousNetwork;
    std::unique_ptr<frmOPC> opc;
    // Every dialog shown, in order. nextFile holds the queued answers, consumed from the front.
    QStringList dialogs;
    QStringList nextFile;
};

// CalcolaLayout works in twips. The expected values keep width and height at 5000 or more and the
// splitter at least 2500 from either edge. For example, in "too small" the width 3000 is raised to
// 5000, so the splitter at 3500 is clamped to 5000 − 2500 = 2500. In "too far right" the splitter
// is clamped to 12000 − 2500 = 9500.
TEST(ConfiguratorLayout, ControlsFollowTheWindowAndTheSplitter) {
    struct Case {
        const char* name;
        int width, height, x, toolbar, title, status;
        int expectX, expectW, expectH;
    } cases[] = {
        {"as stored", 6500, 6500, 3500, 420, 300, 330, 3500, 6500, 6500},
        {"too small: raised, splitter at the margin", 3000, 2000, 3500, 420, 300, 330, 2500, 5000, 5000},
        {"splitter too far left", 12000, 9000, 720, 420, 300, 330, 2500, 12000, 9000},
        {"splitter too far right", 12000, 9000, 11000, 420, 300, 330, 9500, 12000, 9000},
        {"no toolbar, no status bar", 9000, 7000, 4000, 0, 300, 0, 4000, 9000, 7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const frmOPC::Geometria g = frmOPC::CalcolaLayout(c.width, c.height, c.x, c.toolbar, c.title, c.status);
        EXPECT_EQ(g.x, c.expectX);
        EXPECT_EQ(g.width, c.expectW);
        EXPECT_EQ(g.height, c.expectH);
        // Worked through the first case: treeTop = 420 + 300 + 15 = 735 and treeHeight = 6500 −
        // (420 + 300 + 330 + 25) = 5425. The tree takes 4425 of that, and the write area takes 950
        // of the 1000 left below it, after a 50 gap.
        const int treeTop = c.toolbar + c.title + 15;
        const int treeHeight = c.expectH - (c.toolbar + c.title + c.status + 25);
        EXPECT_EQ(g.tree, QRect(0, treeTop, g.x, treeHeight - 1000));
        EXPECT_EQ(g.splitter, QRect(g.x, treeTop, frmOPC::SplitterWidth, treeHeight));
        // The tab starts 90 right of the splitter and 15 above the tree. In the first case it is
        // 6500 − (3500 + 200) = 2800 wide and 5425 + 30 = 5455 high.
        EXPECT_EQ(g.tab, QRect(g.x + 90, treeTop - 15, c.expectW - (g.x + 200), treeHeight + 30));
        EXPECT_EQ(g.title0.width(), g.x);
        // The heading sits 20 inside the tab, at the toolbar's height. The two panes below are
        // inset from the tab by different margins.
        EXPECT_EQ(g.title1, QRect(g.tab.left() + 20, c.toolbar, g.tab.width() - 30, c.title));
        EXPECT_EQ(g.treePane, QRect(g.tab.left() + 80, g.tab.top() + 390, g.tab.width() - 180, g.tab.height() - 480));
        EXPECT_EQ(g.listPane, QRect(g.tab.left() + 70, g.tab.top() + 370, g.tab.width() - 160, g.tab.height() - 440));
        EXPECT_EQ(g.write, QRect(0, treeTop + treeHeight - 1000 + 50, g.x, 950));
    }
}

// A configuration that holds no size for the configurator opens it large enough for its tree, all
// its tabs and each tab's heading; a stored size is kept.
TEST_F(Configurator, FirstOpeningShowsTheTabsAndTheirHeadingsWhole) {
    // Expected sizes are the twips converted to pixels: 13500 × 9000 twips when the configuration
    // holds no size.
    struct Case {
        const char* name;
        const char* width;
        const char* height;
        QSize expected;
    } cases[] = {
        {"nothing stored", nullptr, nullptr, QSize(Twips::toPixels(13500), Twips::toPixels(9000))},
        {"stored", "7000", "6000", QSize(Twips::toPixels(7000), Twips::toPixels(6000))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unload writes to the configuration file (SplitterIsStoredOnlyAsTheUserLeftIt reads
        // BarraCentrale back), so the file is removed first to keep one case's values out of the
        // next.
        QFile::remove(configFile());
        if (c.width) {
            writeKey(configFile(), QStringLiteral("OPC"), QStringLiteral("MainWidth"),
                     QString::fromLatin1(c.width));
            writeKey(configFile(), QStringLiteral("OPC"), QStringLiteral("MainHeight"),
                     QString::fromLatin1(c.height));
        }
        load();
        opc->show();
        QApplication::processEvents();
        EXPECT_EQ(opc->size(), c.expected);
        // Only the default size is checked for fit. The stored case leaves the window loaded, and
        // the fixture's destructor unloads it.
        if (c.width) continue;
        auto* tab = opc->findChild<QTabWidget*>(QStringLiteral("ctlTab"));
        auto* heading = opc->findChild<QLabel*>(QStringLiteral("lblTitle1"));
        // A tab widget at least as wide as its tab bar's size hint shows every tab label whole.
        EXPECT_GE(tab->width(), tab->tabBar()->sizeHint().width());
        for (int i = 0; i < tab->count(); ++i) {
            // lblTitle1's text changes with the current tab, so its width is checked against each
            // tab's heading in turn.
            tab->setCurrentIndex(i);
            EXPECT_GE(heading->width(), heading->sizeHint().width()) << heading->text().toStdString();
        }
        EXPECT_GE(opc->findChild<QLabel*>(QStringLiteral("lblTitle0"))->width(),
                  opc->findChild<QLabel*>(QStringLiteral("lblTitle0"))->sizeHint().width());
        // The window is unloaded and destroyed before the next case loads a new one.
        opc->Unload({});
        opc.reset();
    }
}

TEST_F(Configurator, CaptionNamesTheCurrentFile) {
    load();
    // The configuration's connection file does not exist yet: it is already the current file.
    const QString own = QDir(configDir).filePath(QStringLiteral("Impianto.Qcf"));
    // The caption keeps two leading spaces. The file does not have to exist to become current.
    EXPECT_EQ(opc->windowTitle(), "  Configuratore OPC - " + own);
    EXPECT_EQ(opc->FileCorrente(), own);
    // Nuovo makes "Senza Nome.qcf" in the program directory the current file, while the caption
    // shows only "Senza Nome".
    opc->mnuFileNuovo_Click();
    EXPECT_EQ(opc->windowTitle(), "  Configuratore OPC - Senza Nome");
    EXPECT_EQ(opc->FileCorrente(), QDir(programDir).filePath(QStringLiteral("Senza Nome.qcf")));
    nextFile << qcf("altro.qcf");
    // The queued name answers the save dialog. The recorded filter has the form
    // "description|pattern".
    opc->mnuFileSalvaConNome_Click();
    EXPECT_EQ(opc->windowTitle(), "  Configuratore OPC - " + qcf("altro.qcf"));
    EXPECT_EQ(dialogs, QStringList{"save|Salva|File Ostrin OPC Client (*.qcf)|*.qcf"});
    // Without a configuration: the default file.
    opc->Unload({});
    shellState().FileConfigurazione.clear();
    load();
    EXPECT_EQ(opc->windowTitle(), "  Configuratore OPC - Senza Nome");
}

TEST_F(Configurator, CommandsAndWhatTheyDoToTheModifiedFlag) {
    writeConnections(qcf("Impianto.Qcf"));
    load();
    // The tree's only top-level node is the root. The server is its first child, then the group
    // "Linea", then the item.
    QTreeWidgetItem* server = tv()->topLevelItem(0)->child(0);
    QTreeWidgetItem* group = server->child(0);
    QTreeWidgetItem* item = group->child(0);
    ASSERT_TRUE(item);
    ASSERT_FALSE(modified());
    struct Step {
        const char* command;
        QTreeWidgetItem* selected;
        bool modifies;
        // The steps run in order on one tree, so each expected image is the state the earlier
        // steps left. By the last step the item shows verde after the server's Start.
        QString afterImage;  // of the selected node, when it stays
    } steps[] = {
        {"mnuSessioneConnetti", item, true, QStringLiteral("gialla")},
        {"mnuSessioneStop", group, true, QStringLiteral("rossa")},
        {"mnuSessioneStart", server, true, QStringLiteral("verde")},
        {"mnuModificaProprieta", tv()->topLevelItem(0), false, QStringLiteral("verde")},
        {"mnuErroriCancella", item, false, QStringLiteral("verde")},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        // The flag is cleared before each step, so that each step's own effect is what gets
        // checked.
        opcClientState().ConnessioniModificate = false;
        tv()->setCurrentItem(s.selected);
        action(s.command)->trigger();
        EXPECT_EQ(modified(), s.modifies);
        EXPECT_EQ(KtvConnessioni::ImageKey(s.selected), s.afterImage);
    }
    // Adding a group: "Gruppo" & (groups + 1), even when that name is taken; then an item "Item".
    tv()->setCurrentItem(server);
    // Renaming the first group to the name the next group will get (Gruppo + (1 + 1)) shows the
    // new group still takes that name.
    group->setText(0, QStringLiteral("Gruppo2"));
    opcClientState().ConnessioniModificate = false;
    action("mnuModificaAggiungiGruppo")->trigger();
    EXPECT_TRUE(modified());
    ASSERT_EQ(server->childCount(), 2);
    EXPECT_EQ(server->child(1)->text(0), "Gruppo2");
    // The new group gets the server's DefaultGroupUpdateRate rather than the 1000 in the file.
    EXPECT_EQ(oServerOPC().Item(KtvConnessioni::Key(server))->KGroups()->Item(KtvConnessioni::Key(server->child(1)))->UpdateRate,
              oServerOPC().DefaultGroupUpdateRate);
    opcClientState().ConnessioniModificate = false;
    action("mnuModificaAggiungiItem")->trigger();  // the new group is selected
    EXPECT_TRUE(modified());
    EXPECT_EQ(server->child(1)->child(0)->text(0), "Item");
    // Without a server or a group to add to: the messages, nothing changes.
    tv()->setCurrentItem(tv()->topLevelItem(0));
    action("mnuModificaAggiungiItem")->trigger();
    // The flag is cleared after the failed item add. It must stay clear through the direct
    // AddServer call and the failed group add, as checked below.
    opcClientState().ConnessioniModificate = false;
    tree().AddServer(Sim, QString());
    tv()->setCurrentItem(tv()->topLevelItem(0));  // two servers under the root: none is chosen
    action("mnuModificaAggiungiGruppo")->trigger();
    EXPECT_EQ(messages->texts(), (QStringList{"Impossibile individuare il Gruppo!", "Impossibile individuare il Server!"}));
    EXPECT_EQ(messages->shown()[1].style, MsgBox::Exclamation);
    EXPECT_FALSE(modified());
    // Elimina: the tree's own rules set the flag.
    tv()->setCurrentItem(tv()->topLevelItem(0)->child(1));
    action("mnuModificaElimina")->trigger();
    EXPECT_TRUE(modified());
    EXPECT_EQ(tv()->topLevelItem(0)->childCount(), 1);
    // The toolbar runs the same commands.
    opcClientState().ConnessioniModificate = false;
    tv()->setCurrentItem(item);
    // The toolbar button is picked by its key and acts on the selected item like the menu command.
    opc->tbToolBar_ButtonClick(QStringLiteral("Stop"));
    EXPECT_EQ(KtvConnessioni::ImageKey(item), "rossa");
    EXPECT_TRUE(modified());
}

TEST_F(Configurator, SaveQuestionFollowsAutomaticSave) {
    load();
    OpcClientState& state = opcClientState();
    // Right after loading, the current file is the configuration's own connection file.
    const QString own = opc->FileCorrente();
    struct Case {
        const char* name;
        bool modified, automatic;
        bool defaultFile;
        int answer;  // to the question, 0: none expected
        bool saved;
        QStringList expectDialogs;
    } cases[] = {
        {"nothing changed", false, false, false, 0, false, {}},
        {"automatic save, named file", true, true, false, 0, true, {}},
        {"automatic save, default file, dialog cancelled", true, true, true, 0, false, {"save|Salva|File Ostrin OPC Client (*.qcf)|*.qcf"}},
        {"asked, yes", true, false, false, MsgBox::Yes, true, {}},
        {"asked, no", true, false, false, MsgBox::No, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from one server and no file on disk, so whether the file exists
        // afterwards tells whether the case saved.
        tree().EliminaTutto();
        tree().AddServer(Sim, QString());
        QFile::remove(own);
        messages->clear();
        dialogs.clear();
        // With the default file, an automatic save asks for a name first. The empty nextFile
        // cancels that dialog, so nothing is written.
        state.FileCorrente = c.defaultFile ? opc->FileSenzaNome() : own;
        state.ConnessioniModificate = c.modified;
        state.SalvataggioAutomatico = c.automatic;
        if (c.answer) messages->queueAnswer(c.answer);
        opc->ChiediSalvataggio();
        EXPECT_EQ(QFile::exists(own), c.saved);
        EXPECT_EQ(dialogs, c.expectDialogs);
        if (c.answer) {
            ASSERT_EQ(messages->shown().size(), 1);
            EXPECT_EQ(messages->shown()[0].text, "Salvare le modifiche ?");
            EXPECT_EQ(messages->shown()[0].style, MsgBox::YesNo | MsgBox::Information);
            EXPECT_EQ(messages->shown()[0].title, "Attenzione!");
        } else {
            EXPECT_TRUE(messages->shown().isEmpty());
        }
        // The flag is cleared only when the connections were actually written.
        EXPECT_EQ(state.ConnessioniModificate, c.modified && !c.saved);
    }
    // Esci with "No" hides the window and asks again next time.
    state.ConnessioniModificate = true;
    state.SalvataggioAutomatico = false;
    opc->show();
    messages->clear();
    messages->queueAnswer(MsgBox::No);
    action("mnuFileEsci")->trigger();
    EXPECT_FALSE(opc->isVisible());
    EXPECT_TRUE(state.ConnessioniModificate);
    messages->queueAnswer(MsgBox::No);
    // The "No" left the flag set, so a second Esci asks again, which makes two messages in all.
    opc->mnuFileEsci_Click();
    EXPECT_EQ(messages->texts().size(), 2);
}

// The configuration opened again: its server is the only one and the address-space browser's.
TEST_F(Configurator, UnloadingForgetsTheConnectionsSoTheNextLoadStartsFromItsOwn) {
    writeConnections(qcf("Impianto.Qcf"));
    load();
    // The servers live in the shared oServerOPC collection, filled from the file on load.
    ASSERT_EQ(oServerOPC().Count(), 1);
    opc->Unload({});
    // Unload empties the shared collection. Without that, the next load would add its server to
    // the old one.
    EXPECT_EQ(oServerOPC().Count(), 0);
    load();
    ASSERT_EQ(oServerOPC().Count(), 1);
    // Item is indexed from 1 here.
    EXPECT_EQ(oServerOPC().Item(1)->S()->ServerName(), Sim);
    auto* browse = opc->findChild<QTreeWidget*>(QStringLiteral("tvBrowsing"));
    ASSERT_EQ(browse->topLevelItemCount(), 1);
    EXPECT_EQ(browse->topLevelItem(0)->text(0), "[PC locale] " + Sim);
}

TEST_F(Configurator, DateAndTimePanelsFollowTheClockWhileShown) {
    load();
    auto* date = opc->findChild<QLabel*>(QStringLiteral("sbPanel2"));
    auto* time = opc->findChild<QLabel*>(QStringLiteral("sbPanel3"));
    opc->show();
    // The fixture's clock reads 10:20 when the window is first shown.
    EXPECT_EQ(time->text(), "10:20");
    const QString day = date->text();
    clock->advanceTo(at("2026-03-10 10:22:01"));
    EXPECT_EQ(time->text(), "10:22");
    // Crossing midnight changes the date panel as well as the time.
    clock->advanceTo(at("2026-03-11 00:00:01"));
    EXPECT_EQ(time->text(), "00:00");
    EXPECT_NE(date->text(), day);
    // Hidden and shown again later: right at once.
    opc->hide();
    clock->advanceTo(at("2026-03-11 08:15:01"));
    opc->show();
    EXPECT_EQ(time->text(), "08:15");
}

TEST_F(Configurator, RecentFilesKeepFourInOrderAndShowOnlyAfterAnOpening) {
    const char* files[] = {"a.qcf", "b.qcf", "c.qcf", "d.qcf", "e.qcf"};
    for (const char* f : files) writeConnections(qcf(f));
    // An earlier session left a list: it is not shown when the window loads.
    {
        QSettings store(QStringLiteral("Vantrel"), QStringLiteral("Configuratore OPC"));
        store.setValue(frmOPC::RecentFilesGroup() + QStringLiteral("/FileRecente1"), qcf("c.qcf"));
    }
    load();
    EXPECT_TRUE(opc->recentEntries().isEmpty());
    for (const char* f : files) {
        nextFile << qcf(f);
        opc->mnuFileApri_Click();
        EXPECT_EQ(opc->FileCorrente(), qcf(f));
        EXPECT_FALSE(modified());
    }
    EXPECT_EQ(dialogs.first(), "open|Open|File Ostrin OPC Client (*.qcf)|*.qcf");
    // Traced from the stored [c]: a gives [a, c]; b gives [b, a, c]; c is already present and
    // stays put; d gives [d, b, a, c]; e gives [e, d, b, a, c], which is cut to four by dropping
    // c, the oldest.
    const QStringList newest{qcf("e.qcf"), qcf("d.qcf"), qcf("b.qcf"), qcf("a.qcf")};
    EXPECT_EQ(opc->recentEntries(), newest) << "c was already there and kept its place; a fifth drops the oldest";
    EXPECT_EQ(storedRecent(), newest);
    // Reopening one from the list changes neither the list nor its order.
    action("mnuFileRecente3")->trigger();
    EXPECT_EQ(opc->FileCorrente(), qcf("b.qcf"));
    EXPECT_EQ(opc->windowTitle(), "  Configuratore OPC - " + qcf("b.qcf"));
    EXPECT_EQ(opc->recentEntries(), newest);
    // A cancelled dialog changes nothing.
    opc->mnuFileApri_Click();
    EXPECT_EQ(opc->FileCorrente(), qcf("b.qcf"));
}

TEST_F(Configurator, SplitterIsStoredOnlyAsTheUserLeftIt) {
    // A stored width of 12000 leaves room for 4200, so the splitter is not clamped on load.
    writeKey(configFile(), QStringLiteral("OPC"), QStringLiteral("BarraCentrale"), QStringLiteral("4200"));
    writeKey(configFile(), QStringLiteral("OPC"), QStringLiteral("MainWidth"), QStringLiteral("12000"));
    load();
    // Never shown: the stored value stays as it was.
    opc->Unload({});
    EXPECT_EQ(readKey(configFile(), QStringLiteral("OPC"), QStringLiteral("BarraCentrale")), "4200");

    load();
    opc->show();
    auto* splitter = opc->findChild<QWidget*>(QStringLiteral("imgSplitter"));
    EXPECT_EQ(Twips::fromPixels(splitter->x()), 4200);
    // A drag to the left stops at the margin.
    const QPoint in(splitter->width() / 2, 10);
    QMouseEvent press(QEvent::MouseButtonPress, in, splitter->mapToGlobal(in), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &press);
    EXPECT_TRUE(opc->findChild<QWidget*>(QStringLiteral("picSplitter"))->isVisible());
    // In the splitter's own coordinates, this point is 5 pixels right of the window's left edge,
    // well past the margin.
    const QPoint far(-splitter->x() + 5, 10);
    QMouseEvent move(QEvent::MouseMove, far, splitter->mapToGlobal(far), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, far, splitter->mapToGlobal(far), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(splitter, &release);
    EXPECT_FALSE(opc->findChild<QWidget*>(QStringLiteral("picSplitter"))->isVisible());
    // The expected value is the margin rounded to whole pixels and back, since the position is
    // held in pixels.
    const int margin = Twips::fromPixels(Twips::toPixels(frmOPC::SplitterMargin));  // the pixel next to it
    EXPECT_EQ(opc->BarraCentrale(), margin);
    EXPECT_EQ(Twips::fromPixels(opc->findChild<QTreeWidget*>(QStringLiteral("tvOPCConnessi"))->width()), margin);
    opc->Unload({});
    // The position the drag left is written back on Unload.
    EXPECT_EQ(readKey(configFile(), QStringLiteral("OPC"), QStringLiteral("BarraCentrale")), QString::number(margin));
}

TEST_F(Configurator, TabsShowOnePaneAndTitleIt) {
    load();
    opc->show();
    auto* tab = opc->findChild<QTabWidget*>(QStringLiteral("ctlTab"));
    auto* title = opc->findChild<QLabel*>(QStringLiteral("lblTitle1"));
    const char* panes[] = {"tvOPCServer", "tvBrowsing", "lvItem", "lvErrori"};
    const char* titles[] = {"Selezione di un OPC Server", "Browsing di un OPC Server", "Valori degli Item", "Lista degli Errori"};
    // The tabs are visited out of order, so each check follows a switch away from a different
    // pane. Both arrays are indexed by tab number.
    for (int i : {2, 1, 3, 0}) {
        tab->setCurrentIndex(i);
        EXPECT_EQ(title->text(), titles[i]);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(opc->findChild<QWidget*>(panes[j])->isVisible(), i == j) << i << j;
    }
}

TEST_F(Configurator, BrowsersEventsAddServersAndItems) {
    load();
    // A server double-clicked in the computer browser: the server, its "Gruppo1", running.
    opc->NetBrowse_ConnettiOPCServer(Sim, QString());
    QTreeWidgetItem* server = tv()->topLevelItem(0)->child(0);
    ASSERT_TRUE(server);
    EXPECT_EQ(KtvConnessioni::ImageKey(server), "verde");
    EXPECT_EQ(server->child(0)->text(0), "Gruppo1");
    EXPECT_EQ(KtvConnessioni::ImageKey(server->child(0)), "verde");
    EXPECT_TRUE(modified());
    auto* browse = opc->findChild<QTreeWidget*>(QStringLiteral("tvBrowsing"));
    ASSERT_EQ(browse->topLevelItemCount(), 1);
    EXPECT_EQ(browse->topLevelItem(0)->text(0), "[PC locale] " + Sim);
    // An item from the address space goes under the current group, running.
    opc->OPCBrowse_ConnettiOPCItem(QStringLiteral("Segnali.Rampa"));
    ASSERT_EQ(server->child(0)->childCount(), 1);
    EXPECT_EQ(KtvConnessioni::ImageKey(server->child(0)->child(0)), "verde");
    // No group to add to: the message.
    tv()->setCurrentItem(tv()->topLevelItem(0));
    opc->OPCBrowse_ConnettiOPCItem(QStringLiteral("Segnali.Seno"));
    EXPECT_EQ(messages->texts(), QStringList{"Impossibile individuare un Gruppo!"});
    EXPECT_EQ(messages->shown()[0].title, "Attenzione!");
    // A server of two groups is no group to add to: adding every leaf of its space shows the
    // message once and adds nothing.
    messages->clear();
    // The extra group leaves the server with two groups. NodeClick then makes the server's address
    // space the one browsed.
    tree().AddGroup(KtvConnessioni::Key(server), QStringLiteral("Gruppo2"), 0, 0, 1000, QString(), true, 0);
    tv()->setCurrentItem(server);
    tree().NodeClick(server);
    // Both commands walk many leaves, yet each shows the message only once.
    for (const char* command : {"mnuBrowsingAggiungiTutto", "mnuBrowsingAggiungiRamo"}) {
        browse->setCurrentItem(browse->topLevelItem(0));
        action(command)->trigger();
        EXPECT_EQ(messages->texts(), QStringList{"Impossibile individuare un Gruppo!"}) << command;
        messages->clear();
    }
    EXPECT_EQ(server->child(0)->childCount(), 1);
    EXPECT_EQ(server->child(1)->childCount(), 0);
    // The root clears the browser and disables the write button.
    tree().NodeClick(tv()->topLevelItem(0));
    EXPECT_EQ(browse->topLevelItemCount(), 0);
    EXPECT_FALSE(opc->findChild<QPushButton*>(QStringLiteral("cmdScrivi"))->isEnabled());
    // The computer browser lists the fake network.
    auto* net = opc->findChild<QTreeWidget*>(QStringLiteral("tvOPCServer"));
    // The second top-level entry comes from the fake network installed by the fixture.
    EXPECT_EQ(net->topLevelItemCount(), 2);
    EXPECT_EQ(net->topLevelItem(1)->text(0), "PC Remoti");
}

// The address space of a real OPC UA server in the "Browsing" tab: objects and folders below the
// Objects folder as branches, variables as items; a double-clicked item joins the current group and
// shows the server's value.
TEST_F(Configurator, BrowsesAnOpcUaServerAndAddsTheDoubleClickedItem) {
    // When no OPC UA peer can run here, the test is skipped with the reason.
    if (!UaPeer::unavailable().isEmpty()) GTEST_SKIP() << UaPeer::unavailable().toStdString();
    UaPeer peer;
    ASSERT_TRUE(peer.start());
    load();
    opc->show();
    // The Browsing tab is made current, so the browser is shown while it fills.
    opc->findChild<QTabWidget*>(QStringLiteral("ctlTab"))->setCurrentIndex(1);
    opc->NetBrowse_ConnettiOPCServer(peer.url(), QString());
    QTreeWidgetItem* group = tv()->topLevelItem(0)->child(0)->child(0);
    // On failure, the messages shown are printed to explain why the group is not running.
    ASSERT_EQ(KtvConnessioni::ImageKey(group), "verde") << messages->texts().join(u'|').toStdString();

    auto* browse = opc->findChild<QTreeWidget*>(QStringLiteral("tvBrowsing"));
    ASSERT_EQ(browse->topLevelItemCount(), 1);
    QTreeWidgetItem* root = browse->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("[PC locale] ") + peer.url());
    root->setExpanded(true);
    // The Objects folder's objects and folders are the root's branches (the standard Server object
    // left out); the variable that lies in the Objects folder itself is not listed.
    QStringList top;
    QTreeWidgetItem* impianto = nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* c = root->child(i);
        top << c->text(0);
        EXPECT_EQ(KOPCBrowse::ImageKey(c), "nodo") << c->text(0).toStdString();
        if (c->text(0) == QStringLiteral("Impianto")) impianto = c;
    }
    EXPECT_FALSE(top.contains(QStringLiteral("Server")));
    EXPECT_FALSE(top.contains(QStringLiteral("Marcia")));
    ASSERT_TRUE(impianto) << top.join(u',').toStdString();
    // Below it, "text|key|image" depth first; the Tipi folder's 14 variables are counted only.
    QStringList shape;
    // Builds one "text|key|image" line per node, indented by depth. The Tipi folder is listed but
    // not walked.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* n, int depth) {
        shape << QString(depth, u' ') + n->text(0) + u'|' + KOPCBrowse::Key(n) + u'|' + KOPCBrowse::ImageKey(n);
        if (n->text(0) != QStringLiteral("Tipi"))
            for (int i = 0; i < n->childCount(); ++i) walk(n->child(i), depth + 1);
    };
    walk(impianto, 0);
    EXPECT_EQ(shape.join(u'\n').toStdString(),
              QStringList({"Impianto|ns=1;s=Impianto|nodo", " Linea1|ns=1;s=Linea1|nodo",
                           "  Portata|ns=1;s=Linea1.Portata|item", "  Contatore|ns=1;s=Linea1.Contatore|item",
                           "  Guasto|ns=1;s=Linea1.Guasto|item", " Tipi|ns=1;s=Tipi|nodo"})
                  .join(u'\n')
                  .toStdString());
    EXPECT_EQ(impianto->child(1)->childCount(), 14);
    // The server does offer that variable at the root.
    auto b = oServerOPC().Item(KtvConnessioni::Key(tv()->topLevelItem(0)->child(0)))->S()->CreateBrowser();
    b->MoveToRoot();
    b->ShowLeafs();
    ASSERT_EQ(b->Count(), 1);
    EXPECT_EQ(b->Item(1), "Marcia");

    // Open the line's folder and double-click its flow.
    QTreeWidgetItem* linea1 = impianto->child(0);
    impianto->setExpanded(true);
    linea1->setExpanded(true);
    // The line's three items were already read before expanding.
    EXPECT_EQ(linea1->childCount(), 3) << "expanding reads nothing more";
    QTreeWidgetItem* portata = linea1->child(0);
    browse->scrollToItem(portata);
    // Only the visible part of the row is used, so the clicks land on the item.
    const QRect shown = browse->visualItemRect(portata).intersected(browse->viewport()->rect());
    ASSERT_FALSE(shown.isEmpty());
    const QPoint at = shown.center();
    // Press, release, double-click, release is the order a real double-click delivers. The events
    // go to the viewport, where item views take their mouse input.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, browse->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(browse->viewport(), &e);
    }
    ASSERT_EQ(group->childCount(), 1);
    QTreeWidgetItem* item = group->child(0);
    EXPECT_EQ(item->text(0), "ns=1;s=Linea1.Portata");
    EXPECT_EQ(KtvConnessioni::ImageKey(item), "verde");
    EXPECT_TRUE(modified());
    // Its row in the item list gets the server's value and quality from the first data change.
    QTreeWidgetItem* row = tree().RigaItem(KtvConnessioni::Key(item));
    ASSERT_TRUE(row);
    const QString value = KtvConnessioni::TestoValore(OpcVariant::r8(12.5));
    // The value arrives with the first data change, so the test waits for it instead of reading it
    // at once.
    EXPECT_TRUE(spinUntil([&] { return row->text(1) == value; })) << row->text(1).toStdString();
    EXPECT_EQ(row->text(2), KtvConnessioni::TestoQualita(192));
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join(u'|').toStdString();
}

TEST_F(Configurator, PopUpMenusAndMenuHelp) {
    writeConnections(qcf("Impianto.Qcf"));
    load();
    opc->show();
    QStringList popped;
    QAction* choose = nullptr;
    // The runner takes the place of showing the menu. It records the menu's name and returns
    // choose, where nullptr means nothing was chosen.
    oGestoreMenu().setPopupRunner([&](QMenu* m, const QPoint&) {
        popped << m->objectName();
        return choose;
    });
    QAction* proprieta = action("mnuConnessioniMenu9");
    ASSERT_TRUE(proprieta);
    // The text keeps its accelerator mark, while the help text comes from GestoreMenu::Help. Menu1
    // has none.
    EXPECT_EQ(proprieta->text(), QString::fromUtf8("&Proprietà"));
    EXPECT_EQ(GestoreMenu::Help(proprieta), QString::fromUtf8("Proprietà dell'oggetto selezionato"));
    EXPECT_EQ(GestoreMenu::Help(action("mnuConnessioniMenu1")), "");
    QTreeWidgetItem* root = tv()->topLevelItem(0);
    const QPoint rootPos = tv()->visualItemRect(root).center();
    // A right click on the root selects it and pops up the menu with Proprietà disabled.
    tree().m_tvConn_MouseDown(Qt::RightButton, rootPos);
    EXPECT_FALSE(proprieta->isEnabled());
    EXPECT_EQ(tv()->currentItem(), root);
    // The left click pops nothing up, which is why popped lists mnuConnessioni only twice.
    tree().m_tvConn_MouseDown(Qt::LeftButton, rootPos);  // other buttons do nothing
    tv()->setCurrentItem(root->child(0));
    // A point outside every row keeps the selected server, for which Proprietà is enabled.
    tree().m_tvConn_MouseDown(Qt::RightButton, QPoint(-5, -5));
    EXPECT_TRUE(proprieta->isEnabled());
    // The error list's menu, chosen: the list is emptied.
    tree().AggiungiErrore(QStringLiteral("x"), 5, QStringLiteral("y"));
    // The runner returns this action as the choice, which clears the error list.
    choose = action("mnuErroriCancella");
    tree().m_lvErrori_MouseDown(Qt::RightButton, QPoint(1, 1));
    EXPECT_EQ(tree().errorList()->topLevelItemCount(), 0);
    tree().m_lvErrori_MouseDown(Qt::RightButton, QPoint(1, 1));  // empty: no menu
    EXPECT_EQ(popped, (QStringList{"mnuConnessioni", "mnuConnessioni", "mnuErrori"}));

    // Menu help reaches the first panel of the status bar.
    auto* panel = opc->findChild<QLabel*>(QStringLiteral("sbPanel1"));
    auto* file = opc->findChild<QMenu*>(QStringLiteral("mnuFile"));
    // Hovering an action puts its help in the first panel, and hiding the menu clears it.
    emit file->hovered(action("mnuFileEsci"));
    EXPECT_EQ(panel->text(), "Chiude l'applicazione");
    emit file->aboutToHide();
    EXPECT_EQ(panel->text(), "");
}

}  // namespace
