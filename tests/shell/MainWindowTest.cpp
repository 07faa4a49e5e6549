/*
 * Drives the main window through its public handlers and checks what the user would see, without a
 * real user. Each fixture test builds a frmMain whose login prompt and file chooser are lambdas
 * reading fields of the test. A test therefore decides the password answer and the next chosen
 * file in advance, and afterwards counts the prompts and the chooser modes asked for. A
 * configuration is opened by writing its name into the shared shell state and calling
 * ApriConfigurazione. Every message box lands in a scripted service that the tests clear before an
 * action and inspect after it. The last three tests need no window: they check the exception
 * boundary, the Qt translations and the built help file.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <stdexcept>

#include "AppError.h"
#include "Connection.h"
#include "EngineState.h"
#include "Tag.h"
#include "Tags.h"
#include "PeriodoTot.h"
#include "ShellFixture.h"
#include "SimulationServer.h"
#include "Twips.h"
#include "frmAlbero.h"
#include "frmEditTag.h"
#include "frmMain.h"
#include "frmOPC.h"
#include "frmSplitter.h"
#include "Main.h"
#include "ScriptedMessageService.h"

namespace {

// Exact text expected whenever no configuration can be opened; it is compared with EXPECT_EQ, so
// the embedded \r\n breaks must match character for character.
const QString FileMancante =
    "File di configurazione mancante!\r\nAprire manualmente un file di configurazione\r\no creare una nuova "
    "configurazione.";

// Builds on ShellFixture, which supplies the message service, the program and configuration
// folders, the clock and the settings read/write helpers used below.
class MainWindow : public ShellFixture {
protected:
    // Editing is marked unlocked before the window is built, so every test starts from the same
    // unlocked state. The tests later expect a successful opening to lock it again.
    MainWindow() {
        shellState().ModificheAbilitate = true;
        main = std::make_unique<frmMain>();
        // Each password prompt bumps the counter and answers with passwordRight, so a test can
        // assert both whether a password was asked and how many times.
        main->setLoginPrompt([this] {
            ++logins;
            return passwordRight;
        });
        // Records the mode of each chooser call: false for Apri and true for Nuova, as
        // NuovaAndApriSwitchOnlyAfterAFileWasChosen expects {false, true}. It then returns
        // nextFile, where an empty name plays the user cancelling.
        main->setFileChooser([this](bool nuova) {
            chosenNuova.push_back(nuova);
            return nextFile;
        });
    }
    // Unloads only a window still shown, skipping the ones a test already hid through Esci, so no
    // window is unloaded twice.
    ~MainWindow() override {
        if (main && !main->isHidden()) main->Unload();
    }

    // Opens through the same shared-state path the program uses, so the file name stays recorded
    // even when opening fails.
    bool open(const QString& file) {
        shellState().FileConfigurazione = file;
        return main->ApriConfigurazione();
    }
    // Dereferences the action without a check, so the name must be one of the window's menu items.
    bool visible(const char* name) const { return main->menuItem(QString::fromLatin1(name))->isVisible(); }
    // A tree node keeps its key in column 0 under Qt::UserRole; an empty string means nothing is
    // selected.
    QString selectedKey() const {
        auto* n = main->tv()->currentItem();
        return n ? n->data(0, Qt::UserRole).toString() : QString();
    }
    // Program-wide settings, separate from the configuration file; the last configuration opened
    // is stored there under Configurazione/File.
    QString programSettings() const { return shellState().programSettingsFile(); }

    std::unique_ptr<frmMain> main;
    // Number of password prompts since the window was built.
    int logins = 0;
    // Starts false, so any prompt fails unless a test sets it.
    bool passwordRight = false;
    // Empty by default, which the chooser returns as a cancel.
    QString nextFile;
    // Chooser modes in call order.
    std::vector<bool> chosenNuova;
};

// Menu items expected visible only when a configuration is open and editing is unlocked; they stay
// hidden with editing unlocked but nothing open.
const char* UnlockOnly[] = {"mnuConfImpostaPassword", "mnuConfElaborazioneDati", "mnuConfOPC", "mnuConfGenerali",
                            "mnuConfBar0"};

}  // namespace

// Checks the window as constructed, before Form_Load, so these are the start states with no
// configuration loaded.
TEST_F(MainWindow, MenusToolbarAndStatusBarCarryTheirNamesAndStartStates) {
    EXPECT_EQ(main->windowTitle(), " Vantrel");
    struct Item {
        const char* name;
        const char* caption;
        bool visible;
    } items[] = {
        {"mnuFileNuova", "&Nuova Configurazione", true},  {"mnuFileApri", "&Apri Configurazione", true},
        {"mnuFileSalva", "&Salva Configurazione", false}, {"mnuFileEsci", "&Esci", true},
        {"mnuConfUdM", "&Unità di Misura", false},        {"mnuConfCategorie", "&Categorie", false},
        {"mnuConfTag", "&Tag", false},                    {"mnuConfPagine", "&Report", false},
        {"mnuConfAbilita", "&Abilita Modifiche Configurazione", true},
        {"mnuHelpGuida", "&Guida in linea", true},        {"mnuHelpBar0", "", false},
        {"mnuHelpInformazioni", "&Informazioni su...", true}, {"mnuTestHelp", "&Test", false},
    };
    // SCOPED_TRACE puts the item name into any failure inside the loop.
    for (const Item& i : items) {
        SCOPED_TRACE(i.name);
        QAction* a = main->menuItem(i.name);
        // ASSERT returns from the whole test, so a missing action stops it before the null pointer
        // is used.
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(), QString::fromUtf8(i.caption));
        EXPECT_EQ(a->isVisible(), i.visible);
    }
    EXPECT_FALSE(main->menuItem("mnuConfAbilita")->isEnabled()) << "disabled until a configuration is open";
    EXPECT_EQ(main->menuItem("mnuHelpGuida")->shortcut(), QKeySequence(Qt::Key_F1));
    // Editing counts as unlocked from start-up, but without a configuration the menu shows only the
    // lock item, disabled.
    EXPECT_TRUE(shellState().ModificheAbilitate);
    // Editing counts as unlocked here, yet these stay hidden, so their visibility must also depend
    // on an open configuration.
    for (const char* name : UnlockOnly) EXPECT_FALSE(visible(name)) << name << ": no configuration open";

    const char* keys[] = {"nuovo", "apri", "salva", "sep", "opc", "report", "file", "grafico", "esci", "help"};
    // Asserted first so the visibility checks below never dereference a missing button.
    for (const char* key : keys) ASSERT_TRUE(main->tbButton(key)) << key;
    for (const char* key : {"sep", "report", "file", "grafico"}) EXPECT_FALSE(main->tbButton(key)->isVisible()) << key;
    EXPECT_TRUE(main->tbButton("grafico")->isCheckable());
    EXPECT_EQ(main->tbButton("report")->toolTip(), "Stampa il report");
    EXPECT_TRUE(main->findChild<QLabel*>("Panel2"));
    EXPECT_TRUE(main->findChild<QTreeWidget*>("tv"));
}

// With no stored settings Form_Load should show exactly one information box, with an empty title,
// and still leave the window visible.
TEST_F(MainWindow, FirstStartWithoutSettingsSaysTheFileIsMissingAndStoresNoLayout) {
    main->Form_Load();
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_EQ(messages->shown()[0].text, FileMancante);
    EXPECT_EQ(messages->shown()[0].style, MsgBox::Information);
    EXPECT_TRUE(messages->shown()[0].title.isEmpty());
    EXPECT_FALSE(main->configurazioneAperta());
    EXPECT_TRUE(main->isVisible());

    // Leaving with nothing open must not ask for a password, must store an empty configuration
    // name and must write nothing into the configuration folder.
    main->mnuFileEsci_Click();
    EXPECT_EQ(logins, 0) << "no configuration open: leaving needs no password";
    EXPECT_TRUE(main->isHidden());
    EXPECT_EQ(readKey(programSettings(), "Configurazione", "File"), "");
    EXPECT_EQ(QDir(configDir).entryList(QDir::Files).size(), 0);
}

// Opening a configuration file that has no databases beside it yet.
TEST_F(MainWindow, OpeningANewConfigurationCopiesTemplatesLocksEditingAndSnapsToTheMinimumSize) {
    // The two database templates are expected to be copied from the program folder next to the
    // configuration file.
    ASSERT_TRUE(open(configFile()));
    EXPECT_TRUE(QFile::exists(QDir(configDir).filePath("Configurazione.mdb")));
    EXPECT_TRUE(QFile::exists(QDir(configDir).filePath("Dati.mdb")));
    EXPECT_EQ(main->windowTitle(), " Vantrel - " + configFile());
    // The constructor unlocked editing; a successful opening locks it again.
    EXPECT_FALSE(shellState().ModificheAbilitate);
    for (const char* name : UnlockOnly) EXPECT_FALSE(visible(name)) << name;
    EXPECT_TRUE(main->menuItem("mnuConfAbilita")->isEnabled());
    EXPECT_TRUE(main->tbButton("grafico")->isVisible());
    // Default layout: window at 0,0 at its minimum size, splitter at 3000 twips.
    EXPECT_EQ(main->leftTwips(), 0);
    EXPECT_EQ(main->topTwips(), 0);
    EXPECT_EQ(main->widthTwips(), 12900);
    EXPECT_EQ(main->heightTwips(), 9345) << "9350 twips rounded to whole pixels";
    EXPECT_EQ(main->fSplitter()->leftTwips(), 3000);

    QStringList roots;
    for (int i = 0; i < main->tv()->topLevelItemCount(); ++i) roots << main->tv()->topLevelItem(i)->text(0);
    // Root order is relied on later: index 3 is the units-of-measure node that
    // NavigationOpensOneNewViewPerSelection clicks.
    EXPECT_EQ(roots, QStringList({"Tag", "Pagine", "Report", "Unità di Misura", "Categorie", "Schedule"}));
    ASSERT_EQ(main->tv()->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(main->tv()->topLevelItem(0)->child(0)->text(0), "Generale") << "the template's category";
    // With no Opzioni/PeriodoTot key the period defaults to 30 and starts enabled.
    EXPECT_EQ(oPeriodoTot().Intervallo, 30);
    EXPECT_TRUE(oPeriodoTot().Enable());
    // The Tag root is selected and its view opened. The view carries ID_Categoria -1 and Modifica
    // true as properties.
    EXPECT_EQ(selectedKey(), "Tag");
    ASSERT_TRUE(main->frmCorrente());
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmViewTag");
    EXPECT_EQ(main->frmCorrente()->property("ID_Categoria").toInt(), -1);
    EXPECT_TRUE(main->frmCorrente()->property("Modifica").toBool());
    EXPECT_TRUE(messages->shown().isEmpty());
}

// Three ways opening fails, each ending in one box while the window stays usable.
TEST_F(MainWindow, OpeningFailuresAreReportedAndTheProgramKeepsRunning) {
    // A folder that cannot be reached: the missing-file box and the lock item stays disabled.
    EXPECT_FALSE(open(root.filePath("sparita/Impianto.QVD")));
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_EQ(messages->shown()[0].text, FileMancante);
    EXPECT_FALSE(main->menuItem("mnuConfAbilita")->isEnabled());

    // No template of Dati.mdb in the program folder.
    QFile::remove(QDir(programDir).filePath("Dati.mdb"));
    messages->clear();
    EXPECT_FALSE(open(configFile()));
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.startsWith("Errore nella Procedura ApriConfigurazione\r\n\r\nErrore Numero: 53"));
    // Puts the templates back so the next case fails only on the folder permissions.
    installTemplates();

    // A read-only configuration folder: the copy fails with a clear message.
    QString locked = root.filePath("solalettura");
    QDir().mkpath(locked);
    // Leaves the owner read and execute but no write, so files cannot be created inside.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // When the check still reports the folder writable, /proc is used instead, where ordinary
    // files cannot be created.
    if (QFileInfo(locked).isWritable()) locked = "/proc";  // permissions do not bind this user
    messages->clear();
    EXPECT_FALSE(open(QDir(locked).filePath("Impianto.QVD")));
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.contains("Errore Numero: 75"));
    // Restores owner write permission before the test ends, so the folder is left removable.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(main->isVisible());
}

// Each bad value must give exactly one exclamation box naming the key in quotes and quoting the
// value, while the configuration still opens with the default.
TEST_F(MainWindow, BadNumbersInTheConfigurationFileFallBackToTheirDefaults) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Opzioni", "PeriodoTot", "abc"}, {"Opzioni", "PeriodoTot", "0"},  {"Opzioni", "PeriodoTot", "-5"},
        {"Opzioni", "PeriodoTot", "7"},   {"frmMain", "Width", "largo"},   {"frmMain", "Splitter", "1e3"},
        {"frmMain", "WindowState", "9"},  {"frmMain", "Left", "9000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // On the first pass nothing is open yet, which relies on closing being harmless with no
        // configuration open.
        main->ChiudiConfigurazione();  // stores the splitter: before the file is written
        // Removing the file first leaves the one bad key as its only content.
        QFile::remove(configFile());
        writeKey(configFile(), c.section, c.key, c.value);
        messages->clear();
        EXPECT_TRUE(open(configFile()));
        ASSERT_EQ(messages->shown().size(), 1);
        EXPECT_TRUE(messages->shown()[0].text.contains(QString("\"%1\"").arg(c.key)));
        EXPECT_TRUE(messages->shown()[0].text.contains(QString::fromLatin1(c.value)));
        EXPECT_EQ(messages->shown()[0].style, MsgBox::Exclamation);
        EXPECT_TRUE(main->configurazioneAperta());
    }
    // A position that is a number but far off every screen.
    main->ChiudiConfigurazione();
    QFile::remove(configFile());
    writeKey(configFile(), "frmMain", "Left", "600000");
    writeKey(configFile(), "frmMain", "Top", "400000");
    messages->clear();
    EXPECT_TRUE(open(configFile()));
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.contains("fuori dallo schermo"));
    EXPECT_EQ(main->leftTwips(), 0);
    EXPECT_EQ(main->topTwips(), 0);

}

// A configuration file that is not text would open with every setting at its default and go on
// recording into the existing databases: it is refused with a message, and nothing changes.
TEST_F(MainWindow, AConfigurationFileThatIsNotTextIsRefusedAndItsDataKept) {
    // Opening and closing once creates Dati.mdb, whose bytes are kept to prove later that nothing
    // was recorded.
    writeKey(configFile(), "Opzioni", "PeriodoTot", "60");
    ASSERT_TRUE(open(configFile()));
    main->ChiudiConfigurazione();
    const QString dati = QDir(configDir).filePath("Dati.mdb");
    QFile f(dati);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray datiBefore = f.readAll();
    f.close();

    // The length is given explicitly because the bytes contain nulls; built from the char pointer
    // alone the array would stop at the first null.
    const QByteArray garbage("\x00\x01\xff\xfe[Opzioni\x00PeriodoTot=\x80\x81", 24);
    QFile binary(configFile());
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly | QIODevice::Truncate));
    binary.write(garbage);
    binary.close();
    messages->clear();
    // Refusal must leave no configuration open, the totals period disabled, and both files
    // byte-for-byte unchanged.
    EXPECT_FALSE(open(configFile()));
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_TRUE(messages->shown()[0].text.contains("non è un file di testo"));
    EXPECT_TRUE(messages->shown()[0].text.contains("Impianto.QVD"));
    EXPECT_FALSE(main->configurazioneAperta());
    EXPECT_FALSE(oPeriodoTot().Enable());
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    EXPECT_EQ(binary.readAll(), garbage) << "the file is left as it was";
    binary.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), datiBefore) << "no row was recorded";
}

// A damaged configuration database is reported in one message naming the file and the cause;
// afterwards the program can be left without a password, as with no configuration open.
TEST_F(MainWindow, ADamagedConfigurationDatabaseIsOneMessageAndLeavingNeedsNoPassword) {
    // An empty content marks the case that copies a valid database of the wrong kind instead of
    // writing bytes.
    struct Case {
        const char* name;
        QByteArray content;
        const char* cause;  // the Italian line that says what is wrong, said once
    } cases[] = {
        {"garbage", QByteArray(4096, 'x'), "Il file non è un database di questo programma oppure è danneggiato."},
        {"a database of another program", QByteArray(), "non è un database di questo programma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString db = QDir(configDir).filePath("Configurazione.mdb");
        QFile::remove(db);
        // Chooses between copying the Dati.mdb template over the configuration database and
        // writing the raw bytes.
        if (c.content.isEmpty()) {
            // A sound database file, but not a configuration database.
            QFile::copy(QDir(programDir).filePath("Dati.mdb"), db);
        } else {
            QFile file(db);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        messages->clear();
        EXPECT_FALSE(open(configFile()));
        // On failure the streamed text lists every box shown, which explains an unexpected second
        // box.
        ASSERT_EQ(messages->shown().size(), 1) << messages->texts().join("\n").toStdString();
        EXPECT_TRUE(messages->shown()[0].text.startsWith("Errore nella Procedura ApriConfigurazione"));
        const QString text = messages->shown()[0].text;
        // Counting rather than contains(): the path, the cause and the phrase "questo programma"
        // must each appear exactly once, so a cause repeated by two layers of error handling
        // fails.
        EXPECT_EQ(text.count(QDir::toNativeSeparators(db)), 1) << text.toStdString();
        EXPECT_EQ(text.count(QString::fromUtf8(c.cause)), 1) << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("questo programma")), 1) << text.toStdString();
        EXPECT_FALSE(main->configurazioneAperta());
        // A failed opening must leave the window in the nothing-open state: unlock-only items
        // hidden and the lock item disabled.
        for (const char* name : UnlockOnly) EXPECT_FALSE(visible(name)) << name;
        EXPECT_FALSE(main->menuItem("mnuConfAbilita")->isEnabled());
        // Closing after a failed opening must be harmless and leaves a clean start for the next
        // case.
        main->ChiudiConfigurazione();
    }
    EXPECT_FALSE(shellState().ModificheAbilitate) << "the failed opening locked editing";
    main->mnuFileEsci_Click();
    EXPECT_EQ(logins, 0) << "no configuration open: leaving needs no password";
    EXPECT_TRUE(main->isHidden());
}

// Without a configuration the configuration commands do nothing, reached from anywhere.
TEST_F(MainWindow, ConfigurationCommandsWithoutAConfigurationDoNothing) {
    main->Form_Load();
    messages->clear();
    for (const char* name : {"mnuConfGenerali", "mnuConfImpostaPassword", "mnuConfElaborazioneDati", "mnuConfOPC",
                             "mnuConfAbilita"}) {
        SCOPED_TRACE(name);
        // trigger() goes through the action the way a menu click does, not through a handler
        // called directly.
        main->menuItem(name)->trigger();
        EXPECT_TRUE(messages->shown().isEmpty()) << messages->texts().join("\n").toStdString();
    }
    EXPECT_EQ(logins, 0);
    EXPECT_TRUE(main->isVisible());
}

// Layout is changed the way a user would, then Esci stores it and a fresh window reads it back.
TEST_F(MainWindow, LeavingStoresTheFileAndTheLayoutAndTheNextStartRestoresThem) {
    ASSERT_TRUE(open(configFile()));
    main->setGeometryTwips(1500, 1200, 15000, 10500);
    main->fSplitter()->setLeftTwips(2400);
    // Applies the dragged splitter position, which is what Esci later writes as Splitter.
    main->fSplitter_Splitter();
    // Opening locked editing, so Esci asks once and must get the right password.
    passwordRight = true;
    main->mnuFileEsci_Click();
    EXPECT_EQ(logins, 1) << "editing is locked: leaving asks for the password";
    EXPECT_TRUE(main->isHidden());
    // The program settings remember this configuration; the configuration file keeps the window
    // state, geometry and splitter.
    EXPECT_EQ(readKey(programSettings(), "Configurazione", "File"), configFile());
    EXPECT_EQ(readKey(configFile(), "frmMain", "WindowState"), "0");
    EXPECT_EQ(readKey(configFile(), "frmMain", "Width"), "15000");
    EXPECT_EQ(readKey(configFile(), "frmMain", "Left"), "1500");
    EXPECT_EQ(readKey(configFile(), "frmMain", "Splitter"), "2400");

    // Shared state is reset so the second window depends only on what was written to disk.
    resetShellState(programDir);
    frmMain again;
    again.Form_Load();
    EXPECT_TRUE(again.configurazioneAperta());
    EXPECT_EQ(again.widthTwips(), 15000);
    EXPECT_EQ(again.leftTwips(), 1500);
    EXPECT_EQ(again.fSplitter()->leftTwips(), 2400);
    // The stack window is not owned by the fixture, so it is unloaded here.
    again.Unload();
}

// WindowState 2 must end maximised. The name says the state is applied after the position;
// otherwise setting the position could undo it.
TEST_F(MainWindow, MaximisedStateIsRestoredAfterThePosition) {
    writeKey(configFile(), "frmMain", "WindowState", "2");
    ASSERT_TRUE(open(configFile()));
    EXPECT_TRUE(main->windowState() & Qt::WindowMaximized);
}

// Closing via the window's close box is ignored with a hint to use File > Esci, and asks for no
// password.
TEST_F(MainWindow, CloseBoxNeverExitsAndWrongPasswordKeepsTheProgramRunning) {
    ASSERT_TRUE(open(configFile()));
    QCloseEvent close;
    QApplication::sendEvent(main.get(), &close);
    EXPECT_FALSE(close.isAccepted());
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_EQ(messages->shown()[0].text, QString::fromUtf8("Scegliere File|Esci dal menù per uscire dal programma."));
    EXPECT_EQ(messages->shown()[0].title, "Attenzione!");
    EXPECT_EQ(logins, 0);

    passwordRight = false;
    // With the wrong password Esci asks once and the program keeps running with its configuration.
    main->mnuFileEsci_Click();
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->configurazioneAperta());
}

// Unlocking asks for the password, locking does not, and each switch replaces the current view.
TEST_F(MainWindow, EditLockNeedsThePasswordOnlyToUnlockAndRecreatesTheView) {
    ASSERT_TRUE(open(configFile()));
    QPointer<QWidget> first = main->frmCorrente();

    passwordRight = false;
    main->mnuConfAbilita_Click();
    EXPECT_FALSE(shellState().ModificheAbilitate);
    // QPointer compares equal only while the same view object is still alive.
    EXPECT_EQ(first, main->frmCorrente()) << "a wrong password changes nothing";

    passwordRight = true;
    main->mnuConfAbilita_Click();
    EXPECT_TRUE(shellState().ModificheAbilitate);
    EXPECT_EQ(main->menuItem("mnuConfAbilita")->text(), "&Disabilita Modifiche Configurazione");
    for (const char* name : UnlockOnly) EXPECT_TRUE(visible(name)) << name;
    // A QPointer turns null when its widget is deleted, which proves the old view was destroyed
    // and not reused.
    EXPECT_TRUE(first.isNull()) << "the view is created anew";
    QPointer<QWidget> second = main->frmCorrente();

    main->mnuConfAbilita_Click();
    // Two prompts so far, both from the unlock attempts; the lock click added none.
    EXPECT_EQ(logins, 2) << "locking asks for nothing";
    EXPECT_FALSE(shellState().ModificheAbilitate);
    EXPECT_EQ(main->menuItem("mnuConfAbilita")->text(), "&Abilita Modifiche Configurazione");
    for (const char* name : UnlockOnly) EXPECT_FALSE(visible(name)) << name;
    EXPECT_TRUE(second.isNull());

    // Opening while unlocked locks again.
    passwordRight = true;
    // Third prompt: editing is unlocked again just before Apri, so the relocking can be seen.
    main->mnuConfAbilita_Click();
    nextFile = configFile("Altro.QVD");
    main->mnuFileApri_Click();
    EXPECT_FALSE(shellState().ModificheAbilitate);
    EXPECT_EQ(shellState().FileConfigurazione, configFile("Altro.QVD"));
}

// An empty chooser answer is a cancel for both Apri and Nuova and must leave the open
// configuration running.
TEST_F(MainWindow, NuovaAndApriSwitchOnlyAfterAFileWasChosen) {
    ASSERT_TRUE(open(configFile()));
    nextFile.clear();
    main->mnuFileApri_Click();
    main->tb_ButtonClick("nuovo");
    // One call from Apri (false), then one from the toolbar's nuovo button (true).
    EXPECT_EQ(chosenNuova, (std::vector<bool>{false, true}));
    EXPECT_TRUE(main->configurazioneAperta());
    EXPECT_EQ(shellState().FileConfigurazione, configFile()) << "cancelled: the open configuration keeps running";

    // With a file chosen, Nuova switches to it and the title names it.
    nextFile = configFile("Nuovo.QVD");
    main->mnuFileNuova_Click();
    EXPECT_EQ(shellState().FileConfigurazione, configFile("Nuovo.QVD"));
    EXPECT_TRUE(main->configurazioneAperta());
    EXPECT_EQ(main->windowTitle(), " Vantrel - " + configFile("Nuovo.QVD"));
}

// Connections changed in the configurator and not saved (automatic save off): closing the
// configuration at the user's command asks as the configurator's own Esci does; a save that fails
// keeps the configuration open; a stop that nobody watches asks nothing and leaves them unsaved.
TEST_F(MainWindow, UnsavedConnectionsAreAskedAboutWhenTheUserClosesTheConfiguration) {
    // Path of the connections file the configurator would save beside the configuration.
    const QString qcf = QDir(configDir).filePath("Impianto.Qcf");
    writeKey(configFile(), "OPC", "SalvaAutomaticamente", "0");
    const auto esci = [](frmMain& m) { m.mnuFileEsci_Click(); };
    const auto apri = [](frmMain& m) { m.mnuFileApri_Click(); };
    const auto nuova = [](frmMain& m) { m.mnuFileNuova_Click(); };
    const auto stop = [](frmMain& m) { m.Unload(); };
    // answer is the button queued for the save question, or 0 when no question is expected; saved
    // and stillOpen are the expected results.
    struct Case {
        const char* name;
        std::function<void(frmMain&)> close;
        int answer;  // 0: no question
        bool saveFails;
        bool saved, stillOpen;
    } cases[] = {
        {"Esci, no", esci, MsgBox::No, false, false, false},
        {"Esci, yes", esci, MsgBox::Yes, false, true, false},
        {"Esci, yes, the file cannot be written", esci, MsgBox::Yes, true, false, true},
        {"Apri of the same configuration, yes", apri, MsgBox::Yes, false, true, true},
        {"Nuova, no", nuova, MsgBox::No, false, false, true},
        {"Apri, yes, the file cannot be written", apri, MsgBox::Yes, true, false, true},
        {"stop without a user", stop, 0, false, false, false},
    };
    // Each case gets its own window on the stack, logged in at once and always choosing the same
    // configuration file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(qcf);
        frmMain m;
        m.setLoginPrompt([] { return true; });
        m.setFileChooser([this](bool) { return configFile(); });
        shellState().FileConfigurazione = configFile();
        ASSERT_TRUE(m.ApriConfigurazione());
        // A server double-clicked in the configurator's computer browser.
        m.frmOPCWindow()->NetBrowse_ConnettiOPCServer(SimulationServer::ProgID, QString());
        ASSERT_TRUE(opcClientState().ConnessioniModificate);
        // A folder at the file's path makes writing the file fail.
        if (c.saveFails) QDir().mkpath(qcf);
        messages->clear();
        if (c.answer) messages->queueAnswer(c.answer);

        c.close(m);
        QStringList asked;
        // Only the first line of each box is compared, the text up to the first \r, so error
        // details do not matter.
        for (const QString& text : messages->texts()) asked << text.section(u'\r', 0, 0);
        QStringList expected;
        if (c.answer) expected << "Salvare le modifiche ?";
        if (c.saveFails) expected << "Errore nella Procedura ChiediSalvataggio";
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(QFileInfo(qcf).isFile(), c.saved);
        EXPECT_EQ(m.configurazioneAperta(), c.stillOpen);
        // When the same configuration was reopened after a successful answer, the server count
        // shows whether the reopened copy read the saved connections: 1 if saved, 0 if not.
        if (c.stillOpen && !c.saveFails) {
            EXPECT_EQ(oServerOPC().Count(), c.saved ? 1 : 0) << "the configuration again";
        }
        // Removes the folder made for a failing save, so the next case starts with no file or
        // folder at that path.
        QDir(qcf).removeRecursively();
        // Unloads the stack window if the case did not already end it.
        if (!m.isHidden()) m.Unload();
    }
}

// File > Apri of a file that does not open: the configuration open before is closed, and the title
// names none.
TEST_F(MainWindow, AFailedApriLeavesNoConfigurationNamed) {
    // Each case returns the path the chooser hands to Apri, one not text and one in a folder that
    // does not exist.
    struct Case {
        const char* what;
        std::function<QString()> make;
    } cases[] = {
        {"not a text file",
         [this] {
             // Three bytes including nulls, written with an explicit length.
             QFile f(configFile("Binario.QVD"));
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray("\x00\x01\x02", 3));
             return configFile("Binario.QVD");
         }},
        {"a folder that is gone", [this] { return root.filePath("sparita/Impianto.QVD"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closing then reopening gives each case a configuration that is open before Apri.
        main->ChiudiConfigurazione();
        ASSERT_TRUE(open(configFile()));
        nextFile = c.make();
        messages->clear();
        main->mnuFileApri_Click();
        // One box for the failure, then no configuration open and the bare title.
        EXPECT_EQ(messages->shown().size(), 1);
        EXPECT_FALSE(main->configurazioneAperta());
        EXPECT_EQ(main->windowTitle(), " Vantrel");
    }
}

// One program per configuration: a second copy refuses the configuration another copy has open,
// says which file and which process, and changes nothing; once the other copy has closed it, it
// opens. A lock left by a copy that no longer runs is taken over.
TEST_F(MainWindow, AConfigurationOpenInAnotherCopyIsRefusedAndLeftUntouched) {
    // Lock file kept in the configuration folder while a configuration is open.
    const QString lockPath = QDir(configDir).filePath("Vantrel.lock");
    {
        // A lock held by the test itself plays the other copy, so the expected message names this
        // test process and host.
        QLockFile otherCopy(lockPath);
        // A stale time of 0 stops the lock from going stale by age alone.
        otherCopy.setStaleLockTime(0);
        ASSERT_TRUE(otherCopy.tryLock(0));
        // The program settings point at the locked configuration, so Form_Load tries to open it.
        writeKey(programSettings(), "Configurazione", "File", configFile());
        writeKey(configFile(), "Opzioni", "PeriodoTot", "60");
        // Configuration bytes before the attempt, compared after Esci.
        const QByteArray before = [this] {
            QFile f(configFile());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        main->Form_Load();
        ASSERT_EQ(messages->shown().size(), 1);
        const QString text = messages->shown()[0].text;
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(configFile()))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("processo %1 sul computer %2")
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(QSysInfo::machineHostName())))
            << text.toStdString();
        EXPECT_EQ(messages->shown()[0].style, MsgBox::Exclamation);
        EXPECT_FALSE(main->configurazioneAperta());
        EXPECT_FALSE(oPeriodoTot().Enable());
        EXPECT_EQ(main->windowTitle(), " Vantrel");
        // Refusal happens before any template is copied.
        EXPECT_FALSE(QFile::exists(QDir(configDir).filePath("Dati.mdb"))) << "no template copied";
        EXPECT_FALSE(QFile::exists(QDir(configDir).filePath("Configurazione.mdb")));
        // Leaving writes nothing into the configuration the other copy runs.
        main->mnuFileEsci_Click();
        QFile f(configFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
    // The other copy is gone: the configuration opens, and is held while open.
    resetShellState(programDir);
    main = std::make_unique<frmMain>();
    messages->clear();
    ASSERT_TRUE(open(configFile())) << messages->texts().join("\n").toStdString();
    // A second lock attempt must fail while the configuration is open and succeed once it is
    // closed.
    QLockFile third(lockPath);
    third.setStaleLockTime(0);
    EXPECT_FALSE(third.tryLock(0));
    main->ChiudiConfigurazione();
    EXPECT_TRUE(third.tryLock(0)) << "closing releases it";
    third.unlock();

    // A lock left by a copy that ended without closing: its process no longer runs, or it ended
    // before the lock said which process it was.
    QProcess ended;
    // Runs a short-lived process and waits for it to end, giving a process id that no longer runs.
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    // Stale lock contents: the ended process's id, name and host line by line, or an empty file.
    for (const QByteArray& content :
         {QByteArray::number(pid) + "\nVantrel\n" + QSysInfo::machineHostName().toUtf8() + "\n",
          QByteArray()}) {
        SCOPED_TRACE(content.isEmpty() ? "empty lock file" : "process gone");
        // Closing first releases this window's own lock, so only the stale file written below
        // stands in the way.
        main->ChiudiConfigurazione();
        QFile stale(lockPath);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(content);
        stale.close();
        messages->clear();
        EXPECT_TRUE(open(configFile())) << messages->texts().join("\n").toStdString();
        EXPECT_TRUE(messages->shown().isEmpty());
    }
}

// A tag row without a category (written by an older program or by hand) or with a value that is
// not a number: the plant opens, the tags are named once, and each can be opened to be repaired.
TEST_F(MainWindow, TagRowsThatCannotBeReadStillOpenThePlant) {
    // Opening and closing once creates Configurazione.mdb for the rows inserted below.
    ASSERT_TRUE(open(configFile()));
    main->ChiudiConfigurazione();
    {
        Connection c;
        c.setFile(QDir(configDir).filePath("Configurazione.mdb"));
        // Row 1 is valid, row 2 has no category and row 3 has a sampling time that is not a
        // number.
        c.Execute(
            "INSERT INTO Tag (ID_Tag, Nome, ID_Categoria, ID_UdM, ID_UdMTot, FattoreUdM, Virtuale, SQR, "
            "StrItemOPC, Min, Max, SMin, SMax, TCamp) VALUES "
            "(1, 'Buona', 1, 1, 1, 1, 0, 0, 'S\\G\\I', 0, 100, 0, 100, 5), "
            "(2, 'SenzaCategoria', NULL, 1, 1, 1, 0, 0, 'S\\G\\I', 0, 100, 0, 100, 5), "
            "(3, 'TempoRotto', 1, 1, 1, 1, 0, 0, 'S\\G\\I', 0, 100, 0, 100, 'abc')");
        c.Close();
    }
    messages->clear();
    ASSERT_TRUE(open(configFile())) << messages->texts().join("\n").toStdString();
    // The report of bad rows is deferred, so opening returns before any box appears.
    EXPECT_TRUE(messages->shown().isEmpty()) << "the opening does not wait for the box";
    // Advancing the test clock by 20 lets the deferred box appear: one box naming each bad row and
    // its column, and not the good one.
    clock->advanceBy(20);
    ASSERT_EQ(messages->shown().size(), 1) << messages->texts().join("\n").toStdString();
    const QString text = messages->shown()[0].text;
    EXPECT_TRUE(text.contains("Tag \"SenzaCategoria\", colonna ID_Categoria: Utilizzo non valido di Null"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Tag \"TempoRotto\", colonna TCamp: Tipo non corrispondente"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("Buona"));
    EXPECT_TRUE(oPeriodoTot().Enable());
    // Tag keys are the ID_Tag prefixed with K.
    EXPECT_TRUE(oTags().find("K1")->Enable());
    EXPECT_TRUE(oTags().find("K2")->Enable()) << "a missing category does not stop the sampling";
    EXPECT_FALSE(oTags().find("K3")->Enable()) << "an unreadable sampling time does";

    QTreeWidgetItem* tagRoot = main->tv()->topLevelItem(0);
    QStringList underRoot;
    for (int i = 0; i < tagRoot->childCount(); ++i) underRoot << tagRoot->child(i)->text(0);
    // The tag without a category is listed directly under the Tag root, beside the category node.
    EXPECT_EQ(underRoot, QStringList({"Generale", "SenzaCategoria"}));
    main->SelezionaNodo("K2", false);
    ASSERT_TRUE(main->frmCorrente());
    EXPECT_EQ(main->frmCorrente()->objectName(), "frmVisualizzaTag");
    // Rebuilding the tree and waiting again must not repeat the report.
    main->AggiornaTv();
    clock->advanceBy(20);
    EXPECT_EQ(messages->shown().size(), 1) << "said once";

    // Repaired in the tag editor: given a category it moves under it, given a sampling time it starts.
    for (const char* key : {"K2", "K3"}) {
        SCOPED_TRACE(key);
        Tag* tag = oTags().find(key);
        tag->setEnable(false);
        frmEditTag ed;
        ASSERT_TRUE(ed.Carica(tag, false));
        auto* categoria = ed.findChild<QComboBox*>("cmbID_Categoria");
        if (categoria->currentIndex() < 0) categoria->setCurrentIndex(0);
        auto* tCamp = ed.findChild<QComboBox*>("cmbTCamp");
        tCamp->setCurrentIndex(tCamp->findText("5"));
        ed.cmdApplica_Click();
        EXPECT_FALSE(ed.annullato()) << messages->texts().join("\n").toStdString();
        tag->setEnable(true);
        EXPECT_TRUE(tag->Enable());
    }
    main->AggiornaTv();
    tagRoot = main->tv()->topLevelItem(0);
    ASSERT_EQ(tagRoot->childCount(), 1);
    // After the repair, the Tag root has only the category node, and it holds all three tags.
    EXPECT_EQ(tagRoot->child(0)->childCount(), 3) << "every tag under Generale";
}

// A drag beyond 3000 twips is clamped to 3000 and one below 60 is raised to 60. Example: 4500
// becomes 3000 and -300 becomes 60.
TEST_F(MainWindow, SplitterIsClampedAndTheLayoutFollowsIt) {
    ASSERT_TRUE(open(configFile()));
    struct Case {
        int dragged;
        int expected;
    } cases[] = {{4500, 3000}, {3000, 3000}, {1500, 1500}, {30, 60}, {-300, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dragged);
        main->fSplitter()->setLeftTwips(c.dragged);
        main->fSplitter_Splitter();
        EXPECT_EQ(main->fSplitter()->leftTwips(), c.expected);
        // The tree is as wide as the splitter; the view starts 60 twips to its right and reaches
        // the right edge of the central widget.
        EXPECT_EQ(main->fAlbero()->width(), Twips::toPixels(c.expected));
        EXPECT_EQ(main->frmCorrente()->x(), Twips::toPixels(c.expected) + Twips::toPixels(60));
        EXPECT_EQ(main->frmCorrente()->x() + main->frmCorrente()->width(), main->centralWidget()->width());
    }
    // Shrinking below the minimum snaps the width back to 12900 twips.
    main->resize(200, 200);
    EXPECT_EQ(main->widthTwips(), 12900) << "snaps back to the minimum";
}

// Each selection must replace the view: the old one deleted, exactly one child of the new kind and
// the report button hidden.
TEST_F(MainWindow, NavigationOpensOneNewViewPerSelection) {
    ASSERT_TRUE(open(configFile()));
    struct Case {
        const char* key;
        const char* view;
        bool reportButtons;
    } cases[] = {
        {"Tag", "frmViewTag", false},     {"Pagine", "frmPagVis", false}, {"PagineMensili", "frmPagVis", false},
        {"UdM", "frmUdM", false},         {"Categorie", "frmCategorie", false}, {"Schedule", "frmSchedule", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QPointer<QWidget> before = main->frmCorrente();
        main->SelezionaNodo(c.key, false);
        ASSERT_TRUE(main->frmCorrente());
        EXPECT_EQ(main->frmCorrente()->objectName(), c.view);
        EXPECT_TRUE(before.isNull()) << "the previous view is unloaded";
        EXPECT_EQ(main->tbButton("report")->isVisible(), c.reportButtons);
        EXPECT_EQ(main->findChildren<QWidget*>(c.view).size(), 1);
    }
    // An unknown key throws AppError instead of being ignored.
    EXPECT_THROW(main->SelezionaNodo("K999", false), AppError);

    // A click on the node already open only refreshes; after a programmatic selection it re-opens.
    main->tv()->setCurrentItem(main->tv()->topLevelItem(3));
    main->tv_Click();
    QPointer<QWidget> udm = main->frmCorrente();
    // A second click on the same node keeps the same view, while SelezionaNodo replaces it; the
    // click after that opens it once more.
    main->tv_Click();
    EXPECT_EQ(udm, main->frmCorrente());
    main->SelezionaNodo("UdM", false);
    QPointer<QWidget> again = main->frmCorrente();
    EXPECT_TRUE(udm.isNull());
    main->tv_Click();
    EXPECT_TRUE(again.isNull()) << "the next click re-opens it";
    // Panel2 shows the offline-variables text after these selections.
    EXPECT_EQ(main->findChild<QLabel*>("Panel2")->text(), "Nessuna variabile Fuori linea");
}

// Closing hides the tree and splitter, disables the lock item, keeps editing locked and still
// remembers the file name.
TEST_F(MainWindow, ClosingUnloadsTheViewTreeAndSplitterAndKeepsTheLock) {
    ASSERT_TRUE(open(configFile()));
    main->fSplitter()->setLeftTwips(2100);
    main->ChiudiConfigurazione();
    EXPECT_FALSE(main->frmCorrente());
    EXPECT_FALSE(main->fAlbero()->isVisible());
    EXPECT_FALSE(main->fSplitter()->isVisible());
    EXPECT_FALSE(main->menuItem("mnuConfAbilita")->isEnabled());
    EXPECT_FALSE(main->tbButton("grafico")->isVisible());
    EXPECT_FALSE(shellState().ModificheAbilitate);
    EXPECT_EQ(shellState().FileConfigurazione, configFile());
    // The splitter set before closing is written into the configuration file.
    EXPECT_EQ(readKey(configFile(), "frmMain", "Splitter"), "2100");
    main->ChiudiConfigurazione();  // safe when none is open
}

TEST_F(MainWindow, HelpCommandsReportAMissingHelpFileOrViewer) {
    // With no help file set, the box reads that help cannot be shown and is titled with the window
    // title.
    main->mnuHelpGuida_Click();
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_EQ(messages->shown()[0].text, "Impossibile visualizzare l'Help in linea.");
    EXPECT_EQ(messages->shown()[0].title, main->windowTitle());

    // Now a help path is set, but the file does not exist yet.
    shellState().oGuida.setFile(QDir(programDir).filePath("Vantrel.html"));
    messages->clear();
    main->tb_ButtonClick("help");
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_EQ(messages->shown()[0].text, "File della guida non trovato!");
    EXPECT_EQ(messages->shown()[0].title, "Errore!");
    messages->clear();
    // Through VisualizzaGuida with these arguments no box is expected even though the file is
    // missing.
    main->VisualizzaGuida(113, 0);
    EXPECT_TRUE(messages->shown().isEmpty());

    // The file is there but no program shows it: the message names the file.
    QFile help(shellState().oGuida.File());
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.write("<html></html>");
    help.close();
    // The viewer is stubbed to fail and restored right after the click, before any ASSERT can
    // return early and leave the stub for later tests.
    HtmlHelp::setViewer([](const QUrl&) { return false; });
    main->mnuHelpGuida_Click();
    HtmlHelp::setViewer([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    ASSERT_EQ(messages->shown().size(), 1);
    EXPECT_EQ(messages->shown()[0].text,
              "Nessun programma trovato per visualizzare la guida.\r\nFile della guida: " +
                  QDir::toNativeSeparators(help.fileName()));
    EXPECT_EQ(messages->shown()[0].style, MsgBox::Exclamation);
    EXPECT_EQ(messages->shown()[0].title, "Errore!");
}

// A failure that escapes an event handler ends in the standard error box; the program goes on.
TEST(ExceptionBoundary, AFailureEscapingAnEventHandlerIsShownAndTheProgramGoesOn) {
    ScopedScriptedMessages messages;
    class Failing : public QObject {
    public:
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User) throw AppError(91, "Variabile oggetto non impostata");
            return QObject::event(e);
        }
    } failing;
    // The object name is what the error box reports as the procedure name.
    failing.setObjectName("mnuConfGenerali");
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    // Two events posted: the second box proves the program still handles events after the first
    // failure.
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // Both failures end in the standard box: procedure name, then error number.
    ASSERT_EQ(messages->shown().size(), 2);
    EXPECT_TRUE(messages->shown()[0].text.startsWith("Errore nella Procedura mnuConfGenerali\r\n\r\nErrore Numero: 91"));

    // A failure that is not an AppError: the same box, with its text.
    class Broken : public QObject {
    public:
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User) throw std::runtime_error("guasto");
            return QObject::event(e);
        }
    } broken;
    QCoreApplication::postEvent(&broken, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    ASSERT_EQ(messages->shown().size(), 3);
    EXPECT_TRUE(messages->shown()[2].text.contains("guasto"));
}

// Qt's own dialogs speak the program's language.
TEST(Translations, QtsOwnTextsAreItalian) {
    // Returns the installed Qt translator, or null when none could be loaded.
    QTranslator* t = caricaTraduzioniQt();
    ASSERT_TRUE(t) << "qtbase_it is installed with the program's dependencies";
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), "Apri");
    // The translator is removed and deleted so later tests see Qt's default texts.
    QCoreApplication::removeTranslator(t);
    delete t;
}

// The help opened by F1 and by the Help menu is built beside the program.
TEST(HelpFile, IsBuiltBesideTheProgramInItalian) {
    // The help file is looked up in the build output folder given by the macro, not in a test
    // folder.
    QFile help(QDir(QStringLiteral(VANTREL_BIN_DIR)).filePath("Vantrel.html"));
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(help.readAll());
    EXPECT_TRUE(text.contains("<html lang=\"it\">"));
    // Each section must be present as an element id, the form id="name".
    for (const char* section : {"programma", "finestra", "albero", "viste", "opc", "tag", "pagine", "stampa",
                                "schedule", "opzioni", "password", "file"})
        EXPECT_TRUE(text.contains(QString("id=\"%1\"").arg(section))) << section;
}
