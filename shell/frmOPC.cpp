/*
 * Builds and runs the OPC configurator window: a connections tree with a write box on the left, a
 * tab strip on the right whose four panes (server list, browsing tree, item values, errors) sit
 * over the tab widget, plus a menu bar, toolbar and status bar. The constructor only creates
 * widgets and wires signals; Form_Load must follow to tag menu captions, install the menu manager,
 * read the "OPC" ini section, initialise the three parts with their widgets and load the
 * configuration's connection file. Commands from menus, pop-ups and toolbar go to the
 * KtvConnessioni, KOPCBrowse and KNetBrowse parts and mark the shared OpcClientState as modified.
 * Unload stops the connections, writes geometry and defaults back, and only then lets closeEvent
 * accept.
 */
#include "frmOPC.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

#include "AppError.h"
#include "GestoreMenu.h"
#include "Ini.h"
#include "KNetBrowse.h"
#include "KOPCBrowse.h"
#include "KOPCGroups.h"
#include "KOPCServer.h"
#include "KOPCServers.h"
#include "KtvConnessioni.h"
#include "MessageService.h"
#include "OpcClientState.h"
#include "OpcIcons.h"
#include "SettingsValue.h"
#include "ShellState.h"
#include "TimerService.h"
#include "TreeColumnFit.h"
#include "Twips.h"
#include "frmAboutOPC.h"
#include "frmOptions.h"
#include "objTimer.h"

namespace {

// Makes every tree or list of the window; with no column names it is a headerless tree with
// TreeColumnFit installed, otherwise a flat list with one header column per name.
QTreeWidget* makeTree(QWidget* parent, const char* name, const QStringList& columns = {}) {
    auto* t = new QTreeWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    if (columns.isEmpty()) {
        t->setHeaderHidden(true);
        // Column fitting is installed only on the headerless trees; the lists get fixed widths in
        // the constructor instead.
        TreeColumnFit::install(t);
    } else {
        t->setColumnCount(int(columns.size()));
        t->setHeaderLabels(columns);
        // No root decoration, so the list rows do not reserve space for expand arrows.
        t->setRootIsDecorated(false);
        // The last column takes the remaining width, which is why the constructor sets widths for
        // all columns but the last.
        t->header()->setStretchLastSection(true);
    }
    return t;
}

// The configuration file with its extension replaced by "Qcf".
QString connectionFileOf(const QString& configuration) {
    // An empty configuration name gives an empty result, which makes Form_Load skip loading
    // connections.
    if (configuration.isEmpty()) return QString();
    const QFileInfo fi(configuration);
    // completeBaseName drops only the last suffix, so "d/plant.v2.ini" becomes "d/plant.v2.Qcf" in
    // the same folder.
    return QDir(fi.path()).filePath(fi.completeBaseName() + QStringLiteral(".Qcf"));
}

// Converts a twips rectangle from CalcolaLayout to pixels; width and height are clamped at 0
// because a small window can make CalcolaLayout return negative sizes, while x and y keep their
// sign.
QRect px(const QRect& twips) {
    return QRect(Twips::toPixels(twips.x()), Twips::toPixels(twips.y()), std::max(0, Twips::toPixels(twips.width())),
                 std::max(0, Twips::toPixels(twips.height())));
}

// A settings store under a fixed organization and application name, opened fresh on each call;
// aggiungiRecenti and caricaRecenti both read and write the recent files through it.
QSettings recentStore() { return QSettings(QStringLiteral("Vantrel"), QStringLiteral("Configuratore OPC")); }

// Split at '|' by fileDialog_, which passes only the part before the bar to the Qt file dialog as
// its name filter.
const QString Filtro = QStringLiteral("File Ostrin OPC Client (*.qcf)|*.qcf");

// Indexed by tab number: the order must match the tabs added to ctlTab and the panes array in the
// tab-change handler.
const char* const TabTitles[] = {"Selezione di un OPC Server", "Browsing di un OPC Server", "Valori degli Item",
                                 "Lista degli Errori"};

}  // namespace

// A top-level dialog window (Qt::Window) so it gets its own frame and taskbar entry while still
// owned by parent.
frmOPC::frmOPC(QWidget* parent) : QDialog(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmOPC"));
    setSizeGripEnabled(false);
    // Creation: the three parts first.
    NetBrowse_ = new KNetBrowse(this);
    OPCBrowse_ = new KOPCBrowse(this);
    tvConnessioni_ = new KtvConnessioni(this);

    buildMenus();
    buildToolbar();

    picTitles = new QWidget(this);
    picTitles->setObjectName(QStringLiteral("picTitles"));
    lblTitle0 = new QLabel(QStringLiteral("Connessioni:"), picTitles);
    lblTitle0->setObjectName(QStringLiteral("lblTitle0"));
    lblTitle1 = new QLabel(QString::fromLatin1(TabTitles[0]), picTitles);
    lblTitle1->setObjectName(QStringLiteral("lblTitle1"));
    // Both title labels get a raised panel frame, a small indent and bold text.
    for (QLabel* l : {lblTitle0, lblTitle1}) {
        l->setFrameStyle(QFrame::Panel | QFrame::Raised);
        l->setIndent(4);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    // The strip is four pixels taller than a label; Layout places each label at y 2 with height
    // minus 4, leaving a 2 pixel border above and below.
    picTitles->setFixedHeight(lblTitle0->sizeHint().height() + 4);

    tvOPCConnessi = makeTree(this, "tvOPCConnessi");
    imgScrittura = new QFrame(this);
    imgScrittura->setObjectName(QStringLiteral("imgScrittura"));
    // The write area is a sunken panel holding the value box and the button side by side.
    static_cast<QFrame*>(imgScrittura)->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    txtScrittura = new QLineEdit(imgScrittura);
    txtScrittura->setObjectName(QStringLiteral("txtScrittura"));
    txtScrittura->setToolTip(QStringLiteral("Immettere il valore da scrivere"));
    cmdScrivi = new QPushButton(QStringLiteral("&Scrivi"), imgScrittura);
    cmdScrivi->setObjectName(QStringLiteral("cmdScrivi"));
    cmdScrivi->setToolTip(QStringLiteral("Esegue la scrittura dell'Item selezionato"));
    // Starts disabled; only the AbilitazioneScrittura signal from the connections tree turns it
    // on, and a Root event turns it off again.
    cmdScrivi->setEnabled(false);
    // Without auto-default the dialog does not make the button default when it gets focus, so
    // Enter in the text box cannot click it.
    cmdScrivi->setAutoDefault(false);
    auto* write = new QHBoxLayout(imgScrittura);
    write->setContentsMargins(6, 6, 6, 6);
    write->addWidget(txtScrittura, 1);
    write->addWidget(cmdScrivi);

    // The thin strip between the tree and the tabs; its mouse events are handled in eventFilter to
    // drag the split.
    imgSplitter = new QWidget(this);
    imgSplitter->setObjectName(QStringLiteral("imgSplitter"));
    imgSplitter->setCursor(Qt::SplitHCursor);
    imgSplitter->installEventFilter(this);
    // A dark bar shown only while dragging, as a preview of the new split; the layout changes only
    // on release.
    picSplitter = new QWidget(this);
    picSplitter->setObjectName(QStringLiteral("picSplitter"));
    picSplitter->setAutoFillBackground(true);
    QPalette bar = picSplitter->palette();
    bar.setColor(QPalette::Window, QColor(80, 80, 80));
    picSplitter->setPalette(bar);
    picSplitter->hide();

    ctlTab = new QTabWidget(this);
    ctlTab->setObjectName(QStringLiteral("ctlTab"));
    // The tab pages are empty placeholders; the real panes are sibling widgets placed over the tab
    // area and raised, so switching tabs shows and hides them instead.
    for (const char* tab : {"OPC Server", "Browsing", "Item", "Errori"}) ctlTab->addTab(new QWidget, QString::fromLatin1(tab));
    tvOPCServer = makeTree(this, "tvOPCServer");
    tvBrowsing = makeTree(this, "tvBrowsing");
    lvItem = makeTree(this, "lvItem",
                      {QStringLiteral("Item"), QStringLiteral("Valore"), QString::fromUtf8("Qualità"),
                       QStringLiteral("Time Stamp"), QStringLiteral("Gruppo"), QStringLiteral("Server"),
                       QStringLiteral("Computer")});
    lvErrori = makeTree(this, "lvErrori",
                        {QStringLiteral("Oggetto"), QStringLiteral("Ora"), QStringLiteral("Errore"),
                         QStringLiteral("Descrizione Errore")});
    lvItem->setAlternatingRowColors(true);
    lvErrori->setAlternatingRowColors(true);
    // Six of the seven item columns get widths; the seventh stretches to the remaining space.
    for (auto [col, width] : {std::pair{0, 190}, {1, 110}, {2, 70}, {3, 150}, {4, 80}, {5, 150}})
        lvItem->setColumnWidth(col, width);
    for (auto [col, width] : {std::pair{0, 170}, {1, 70}, {2, 90}}) lvErrori->setColumnWidth(col, width);
    // tvOPCServer stays visible as the pane of tab 0, the current tab when the window opens; the
    // other panes wait for their tab.
    tvBrowsing->hide();
    lvItem->hide();
    lvErrori->hide();
    // Tabs: the pane of the tab left is hidden, the new one shown, the title follows.
    connect(ctlTab, &QTabWidget::currentChanged, this, [this](int index) {
        // Same order as the tabs and TabTitles: 0 server list, 1 browsing tree, 2 item values, 3
        // errors.
        QWidget* panes[] = {tvOPCServer, tvBrowsing, lvItem, lvErrori};
        // The range check lets a starting value of -1 or any other out-of-range index pass without
        // touching a pane.
        if (tabCorrente_ >= 0 && tabCorrente_ < 4) panes[tabCorrente_]->hide();
        tabCorrente_ = index;
        // currentChanged can report -1 when no tab is current; the index is stored but nothing is
        // shown.
        if (index < 0 || index >= 4) return;
        panes[index]->show();
        // Raised so the pane is drawn above the tab widget that shares its area.
        panes[index]->raise();
        lblTitle1->setText(QString::fromLatin1(TabTitles[index]));
    });

    sbStatusBar = new QStatusBar(this);
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    sbStatusBar->setSizeGripEnabled(true);
    // Panel 1 holds menu help text and stretches; panels 2 and 3 are permanent on the right for
    // date and time.
    for (int i = 0; i < 3; ++i) {
        sbPanel[i] = new QLabel(sbStatusBar);
        sbPanel[i]->setObjectName(QStringLiteral("sbPanel%1").arg(i + 1));
        sbPanel[i]->setIndent(3);
    }
    sbStatusBar->addWidget(sbPanel[0], 1);
    sbStatusBar->addPermanentWidget(sbPanel[1]);
    sbStatusBar->addPermanentWidget(sbPanel[2]);
    clock_ = new objTimer(this);
    // Ticks once a second; showEvent and hideEvent turn it on and off so the clock runs only while
    // the window is shown.
    clock_->setInterval(1000);
    connect(clock_, &objTimer::Timer, this, &frmOPC::updateClock);
    // Fills date and time at once so the panels are not empty until the first tick.
    updateClock();

    // Events of the parts.
    connect(tvConnessioni_, &KtvConnessioni::AbilitazioneScrittura, cmdScrivi, &QPushButton::setEnabled);
    // Root and ServerCorrente tell the window which server, if any, the browsing pane should show.
    connect(tvConnessioni_, &KtvConnessioni::Root, this, &frmOPC::tvConnessioni_Root);
    connect(tvConnessioni_, &KtvConnessioni::ServerCorrente, this, &frmOPC::tvConnessioni_ServerCorrente);
    // A server picked in the network list is added to the connections with a first group; an item
    // picked in the browser is added to the current group.
    connect(NetBrowse_, &KNetBrowse::ConnettiOPCServer, this, &frmOPC::NetBrowse_ConnettiOPCServer);
    connect(OPCBrowse_, &KOPCBrowse::ConnettiOPCItem, this, &frmOPC::OPCBrowse_ConnettiOPCItem);
    // Writes the text as typed to the item selected in the connections tree; the part decides what
    // to do with it.
    connect(cmdScrivi, &QPushButton::clicked, this, [this] { tvConnessioni_->ScritturaItem(txtScrittura->text()); });
    // Enter in the text box moves to the button; it does not write.
    connect(txtScrittura, &QLineEdit::returnPressed, cmdScrivi, qOverload<>(&QWidget::setFocus));

    // Held as a std::function member so the open and save commands call it instead of QFileDialog
    // directly; it returns an empty string when the user cancels or picks nothing.
    fileDialog_ = [this](bool save, const QString& title, const QString& filter) {
        QFileDialog dlg(this, title);
        const QStringList parts = filter.split(u'|');
        dlg.setNameFilter(parts.value(0));
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Saving accepts a new name, opening only an existing file; a save without an extension
        // gets "qcf" appended.
        dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (save) dlg.setDefaultSuffix(QStringLiteral("qcf"));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
        return dlg.selectedFiles().first();
    };

    // The same minimum applies to both sides; Form_Load and CalcolaLayout also never go below
    // MinSize.
    setMinimumSize(Twips::toPixels(MinSize), Twips::toPixels(MinSize));
}

frmOPC::~frmOPC() {
    // Unload already releases the menu manager, so the check avoids releasing twice when the
    // window is destroyed after Unload.
    if (oGestoreMenu().installed(this)) oGestoreMenu().Rilascia(this);
}

// ---------------------------------------------------------------- menus and toolbar

QAction* frmOPC::addAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut) {
    // Adds a captioned action to a menu and names it, so tagMenuCaptions and the menu manager can
    // find it with findChild.
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        // The shortcut fires only when this window is the active one, not from other windows of
        // the program.
        a->setShortcutContext(Qt::WindowShortcut);
    }
    return a;
}

// Creates the menu bar and the three pop-up menus; each handler is wrapped in guarded with its
// procedure name, so an error is reported under that name and does not leave the slot.
void frmOPC::buildMenus() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    // Separators are named too, so the menu manager and the numbering of the connections menu can
    // reach them.
    const auto sep = [](QMenu* m, const char* name) {
        QAction* s = m->addSeparator();
        s->setObjectName(QString::fromLatin1(name));
        return s;
    };
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    QAction* nuovo = addAction(file, "mnuFileNuovo", QStringLiteral("&Nuovo"), QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction* apri = addAction(file, "mnuFileApri", QStringLiteral("&Apri..."), QKeySequence(Qt::CTRL | Qt::Key_F12));
    QAction* salva = addAction(file, "mnuFileSalva", QStringLiteral("&Salva"), QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction* salvaCome = addAction(file, "mnuFileSalvaConNome", QStringLiteral("Sa&lva con nome..."));
    QAction* sep1 = sep(file, "mnuFileSep1");
    QAction* esci = addAction(file, "mnuFileEsci", QStringLiteral("&Esci"));
    QAction* sep2 = sep(file, "mnuFileSep2");
    // New, Open, Save, Save As and both separators exist but stay hidden; only Exit and the recent
    // file entries can appear in the File menu.
    for (QAction* hidden : {nuovo, apri, salva, salvaCome, sep1, sep2}) hidden->setVisible(false);
    for (int i = 0; i < 4; ++i) {
        // The four recent file slots start empty and hidden; caricaRecenti fills their text and
        // shows them.
        mnuFileRecente_[i] = addAction(file, "", QString());
        mnuFileRecente_[i]->setObjectName(QStringLiteral("mnuFileRecente%1").arg(i + 1));
        mnuFileRecente_[i]->setVisible(false);
        connect(mnuFileRecente_[i], &QAction::triggered, this,
                [this, i] { guarded("mnuFileRecente_Click", [&] { mnuFileRecente_Click(i + 1); }); });
    }
    connect(nuovo, &QAction::triggered, this, [this] { guarded("mnuFileNuovo_Click", [&] { mnuFileNuovo_Click(); }); });
    connect(apri, &QAction::triggered, this, [this] { guarded("mnuFileApri_Click", [&] { mnuFileApri_Click(); }); });
    connect(salva, &QAction::triggered, this, [this] { guarded("mnuFileSalva_Click", [&] { mnuFileSalva_Click(); }); });
    connect(salvaCome, &QAction::triggered, this,
            [this] { guarded("mnuFileSalvaConNome_Click", [&] { mnuFileSalvaConNome_Click(); }); });
    connect(esci, &QAction::triggered, this, [this] { guarded("mnuFileEsci_Click", [&] { mnuFileEsci_Click(); }); });

    QMenu* modifica = menuBar_->addMenu(QStringLiteral("&Modifica"));
    modifica->setObjectName(QStringLiteral("mnuModifica"));
    QAction* addGroup = addAction(modifica, "mnuModificaAggiungiGruppo", QStringLiteral("Aggiungi &Gruppo"),
                                  QKeySequence(Qt::CTRL | Qt::Key_G));
    QAction* addItem = addAction(modifica, "mnuModificaAggiungiItem", QStringLiteral("Aggiungi &Item"),
                                 QKeySequence(Qt::CTRL | Qt::Key_I));
    QAction* elimina = addAction(modifica, "mnuModificaElimina", QStringLiteral("&Elimina"));
    sep(modifica, "mnuModificaSep1");
    QAction* proprieta = addAction(modifica, "mnuModificaProprieta", QString::fromUtf8("&Proprietà"), QKeySequence(Qt::Key_F2));

    QMenu* sessione = menuBar_->addMenu(QStringLiteral("&Sessione"));
    sessione->setObjectName(QStringLiteral("mnuSessione"));
    QAction* start = addAction(sessione, "mnuSessioneStart", QStringLiteral("&Start"), QKeySequence(Qt::Key_F5));
    QAction* connetti = addAction(sessione, "mnuSessioneConnetti", QStringLiteral("&Connetti"), QKeySequence(Qt::Key_F6));
    QAction* stop = addAction(sessione, "mnuSessioneStop", QStringLiteral("S&top"), QKeySequence(Qt::Key_F7));

    QMenu* strumenti = menuBar_->addMenu(QStringLiteral("S&trumenti"));
    strumenti->setObjectName(QStringLiteral("mnuStrumenti"));
    QAction* opzioni = addAction(strumenti, "mnuStrumentiOpzioni", QStringLiteral("&Opzioni..."));

    QMenu* help = menuBar_->addMenu(QStringLiteral("&?"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    QAction* guida = addAction(help, "mnuHelpGuida", QStringLiteral("&Guida in linea"), QKeySequence(Qt::Key_F1));
    QAction* sepH = sep(help, "mnuHelpSep1");
    QAction* info = addAction(help, "mnuHelpInformazioni", QStringLiteral("&Informazioni su..."));
    // The help entry and its separator are hidden, so F1 from this menu is not offered.
    guida->setVisible(false);
    sepH->setVisible(false);

    connect(addGroup, &QAction::triggered, this,
            [this] { guarded("mnuModificaAggiungiGruppo_Click", [&] { mnuModificaAggiungiGruppo_Click(); }); });
    connect(addItem, &QAction::triggered, this,
            [this] { guarded("mnuModificaAggiungiItem_Click", [&] { mnuModificaAggiungiItem_Click(); }); });
    connect(elimina, &QAction::triggered, this,
            [this] { guarded("mnuModificaElimina_Click", [&] { mnuModificaElimina_Click(); }); });
    connect(proprieta, &QAction::triggered, this,
            [this] { guarded("mnuModificaProprieta_Click", [&] { mnuModificaProprieta_Click(); }); });
    connect(start, &QAction::triggered, this, [this] { guarded("mnuSessioneStart_Click", [&] { mnuSessioneStart_Click(); }); });
    connect(connetti, &QAction::triggered, this,
            [this] { guarded("mnuSessioneConnetti_Click", [&] { mnuSessioneConnetti_Click(); }); });
    connect(stop, &QAction::triggered, this, [this] { guarded("mnuSessioneStop_Click", [&] { mnuSessioneStop_Click(); }); });
    connect(opzioni, &QAction::triggered, this,
            [this] { guarded("mnuStrumentiOpzioni_Click", [&] { mnuStrumentiOpzioni_Click(); }); });
    connect(guida, &QAction::triggered, this, [this] { guarded("mnuHelpGuida_Click", [&] { mnuHelpGuida_Click(); }); });
    connect(info, &QAction::triggered, this,
            [this] { guarded("mnuHelpInformazioni_Click", [&] { mnuHelpInformazioni_Click(); }); });

    // The three hidden top-level menus, used only as pop-up menus.
    mnuBrowsing = new QMenu(QStringLiteral("Browsing"), this);
    mnuBrowsing->setObjectName(QStringLiteral("mnuBrowsing"));
    QAction* tutto = addAction(mnuBrowsing, "mnuBrowsingAggiungiTutto", QStringLiteral("Aggiungi tutte le Tag"));
    sep(mnuBrowsing, "mnuBrowsingSep1");
    QAction* ramo = addAction(mnuBrowsing, "mnuBrowsingAggiungiRamo", QStringLiteral("Aggiungi tutte le Tag del Ramo"));
    connect(tutto, &QAction::triggered, this,
            [this] { guarded("mnuBrowsingAggiungiTutto_Click", [&] { mnuBrowsingAggiungiTutto_Click(); }); });
    connect(ramo, &QAction::triggered, this,
            [this] { guarded("mnuBrowsingAggiungiRamo_Click", [&] { mnuBrowsingAggiungiRamo_Click(); }); });

    mnuConnessioni = new QMenu(QStringLiteral("Connessioni"), this);
    mnuConnessioni->setObjectName(QStringLiteral("mnuConnessioni"));
    // Table of the connections menu; a null caption makes a separator.
    const struct {
        const char* caption;
        void (frmOPC::*command)();
        const char* procedure;
    } entries[] = {
        {"Aggiungi &Item", &frmOPC::mnuModificaAggiungiItem_Click, "mnuConnessioniMenu_Click"},
        {"Aggiungi &Gruppo", &frmOPC::mnuModificaAggiungiGruppo_Click, "mnuConnessioniMenu_Click"},
        {"&Elimina", &frmOPC::mnuModificaElimina_Click, "mnuConnessioniMenu_Click"},
        {nullptr, nullptr, nullptr},
        {"&Start", &frmOPC::mnuSessioneStart_Click, "mnuConnessioniMenu_Click"},
        {"&Connetti", &frmOPC::mnuSessioneConnetti_Click, "mnuConnessioniMenu_Click"},
        {"S&top", &frmOPC::mnuSessioneStop_Click, "mnuConnessioniMenu_Click"},
        {nullptr, nullptr, nullptr},
        {"&Proprietà", &frmOPC::mnuModificaProprieta_Click, "mnuConnessioniMenu_Click"},
    };
    // Numbering counts separators too: 1 add item, 2 add group, 3 delete, 4 separator, 5 start, 6
    // connect, 7 stop, 8 separator, 9 properties, the numbers tagMenuCaptions relies on.
    int n = 1;
    for (const auto& e : entries) {
        // The caption goes through fromUtf8 because the properties entry holds an accented
        // character.
        QAction* a = e.caption ? mnuConnessioni->addAction(QString::fromUtf8(e.caption)) : mnuConnessioni->addSeparator();
        a->setObjectName(QStringLiteral("mnuConnessioniMenu%1").arg(n++));
        // Separators get a name but no handler.
        if (!e.command) continue;
        const auto command = e.command;
        const char* procedure = e.procedure;
        // The member pointer is copied into the lambda, so each action calls its own command
        // through this; all report errors under the same procedure name.
        connect(a, &QAction::triggered, this, [this, command, procedure] { guarded(procedure, [&] { (this->*command)(); }); });
    }

    mnuErrori = new QMenu(QStringLiteral("Errori"), this);
    mnuErrori->setObjectName(QStringLiteral("mnuErrori"));
    QAction* cancella = addAction(mnuErrori, "mnuErroriCancella", QStringLiteral("&Cancella tutti gli errori"));
    connect(cancella, &QAction::triggered, this,
            [this] { guarded("mnuErroriCancella_Click", [&] { mnuErroriCancella_Click(); }); });
}

// Appends a tag string to the captions of the listed actions; Form_Load calls it before installing
// the menu manager, which receives the tagged captions.
void frmOPC::tagMenuCaptions() {
    const struct {
        const char* name;
        const char* tag;
    } tags[] = {
        {"mnuFileNuovo", "|@Crea una nuova configurazione|#Nuovo"},
        {"mnuFileApri", "|@Apre una configurazione|#Apri"},
        {"mnuFileSalva", "|@Salva la configurazione|#Salva"},
        {"mnuFileSalvaConNome", "|@Salva configurazione con nome|"},
        {"mnuFileEsci", "|@Chiude l'applicazione|#Esci"},
        {"mnuModificaElimina", "|@Elimina l'oggetto selezionato|#Elimina"},
        {"mnuModificaProprieta", "|@Proprietà dell'oggetto selezionato|#Proprietà"},
        {"mnuSessioneStart", "|@Avvia l'oggetto selezionato|#Start"},
        {"mnuSessioneStop", "|@Arresta l'oggetto selezionato|#Stop"},
        {"mnuSessioneConnetti", "|@Connette l'oggetto selezionato|#Connetti"},
        {"mnuHelpGuida", "|@Richiama l'Help in linea|#Help"},
        {"mnuErroriCancella", "|@Cancella tutti gli errori|#Elimina"},
    };
    // Finds an action among all descendants by object name; an unknown name leaves that caption
    // untouched in the first loop.
    const auto action = [this](const QString& name) { return findChild<QAction*>(name); };
    for (const auto& t : tags)
        if (QAction* a = action(QString::fromLatin1(t.name))) a->setText(a->text() + QString::fromUtf8(t.tag));
    // Entries 3, 5, 6, 7 and 9 of the connections menu take the tagged captions of their commands.
    const std::pair<int, const char*> copies[] = {{3, "mnuModificaElimina"},
                                                  {5, "mnuSessioneStart"},
                                                  {6, "mnuSessioneConnetti"},
                                                  {7, "mnuSessioneStop"},
                                                  {9, "mnuModificaProprieta"}};
    // Runs after the first loop so the copied text already carries the tag; entries 1 and 2 keep
    // their plain captions since their commands have no tag.
    for (auto [index, name] : copies)
        if (QAction* a = action(QStringLiteral("mnuConnessioniMenu%1").arg(index)))
            a->setText(action(QString::fromLatin1(name))->text());
}

// Creates the toolbar from a table of keys and tooltips; the key picks the icon, names the action
// "tb" plus key, is kept as data and is sent to tbToolBar_ButtonClick on a click.
void frmOPC::buildToolbar() {
    tbToolBar = new QToolBar(this);
    tbToolBar->setObjectName(QStringLiteral("tbToolBar"));
    tbToolBar->setIconSize(QSize(16, 16));
    const OpcIcons::ImageList& icons = OpcIcons::imlToolbarIcons();
    const struct {
        const char* key;
        const char* tip;
    } buttons[] = {{"Nuovo", "Nuova configurazione"},
                   {"Apri", "Apri configurazione"},
                   {"Salva", "Salva configurazione"},
                   {nullptr, nullptr},
                   {"Elimina", "Elimina l'oggetto selezionato"},
                   {nullptr, nullptr},
                   {"Proprietà", "Proprietà dell'oggetto selezionato"},
                   {nullptr, nullptr},
                   {"Stop", "Arresta l'oggetto selezionato"},
                   {"Connetti", "Connette l'oggetto selezionato"},
                   {"Start", "Avvia l'oggetto selezionato"},
                   {nullptr, nullptr},
                   {"Esci", "Chiude l'applicazione"}};
    for (const auto& b : buttons) {
        if (!b.key) {
            tbToolBar->addSeparator();
            continue;
        }
        const QString key = QString::fromUtf8(b.key);
        // Buttons have an icon and no text; a key missing from the image list gives an empty icon.
        QAction* a = tbToolBar->addAction(icons.value(key), QString());
        a->setObjectName(QStringLiteral("tb") + key);
        a->setData(key);
        a->setToolTip(QString::fromUtf8(b.tip));
        connect(a, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
    }
}

// Runs one command and shows an AppError with its own number and description; any other
// std::exception is shown with number 0 and its what() text. Exceptions of other types pass
// through.
void frmOPC::guarded(const char* procedure, const std::function<void()>& command) {
    try {
        command();
    } catch (const AppError& e) {
        showStandardError(QString::fromLatin1(procedure), e);
    } catch (const std::exception& e) {
        showStandardError(QString::fromLatin1(procedure), 0, QString::fromLocal8Bit(e.what()));
    }
}

// Maps a toolbar key to the same command as its menu entry; an unknown key does nothing.
void frmOPC::tbToolBar_ButtonClick(const QString& key) {
    try {
        if (key == QLatin1String("Nuovo")) mnuFileNuovo_Click();
        else if (key == QLatin1String("Apri")) mnuFileApri_Click();
        else if (key == QLatin1String("Salva")) mnuFileSalva_Click();
        else if (key == QLatin1String("Elimina")) mnuModificaElimina_Click();
        else if (key == QString::fromUtf8("Proprietà")) mnuModificaProprieta_Click();
        else if (key == QLatin1String("Stop")) mnuSessioneStop_Click();
        else if (key == QLatin1String("Connetti")) mnuSessioneConnetti_Click();
        else if (key == QLatin1String("Start")) mnuSessioneStart_Click();
        else if (key == QLatin1String("Esci")) mnuFileEsci_Click();
    } catch (const std::exception&) {
        // Failures of a toolbar command are not reported.
    }
}

// Date in the short format of the default locale, time as hours and minutes, both from the timer
// service's local time.
void frmOPC::updateClock() {
    const QDateTime now = timerService().localTime();
    sbPanel[1]->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
    sbPanel[2]->setText(now.time().toString(QStringLiteral("HH:mm")));
}

// ---------------------------------------------------------------- lifecycle

QString frmOPC::FileCorrente() const { return opcClientState().FileCorrente; }

// The untitled file lives in the program folder; aggiornaCaption and mnuFileSalva treat this path
// like an empty one.
QString frmOPC::FileSenzaNome() const { return QDir(shellState().programFolder).filePath(QStringLiteral("Senza Nome.qcf")); }

// An empty or untitled current file shows "Senza Nome"; any other file shows its full path.
void frmOPC::aggiornaCaption() {
    const QString file = opcClientState().FileCorrente;
    setWindowTitle(QStringLiteral("  Configuratore OPC - ") +
                   (file.isEmpty() || file == FileSenzaNome() ? QStringLiteral("Senza Nome") : file));
}

// Must run once after the constructor; the numbered steps keep their order because the menu
// manager needs tagged captions and the parts need Init before Layout and loading.
void frmOPC::Form_Load() {
    OpcClientState& opc = opcClientState();
    ShellState& s = shellState();
    // 1. menus and the menu manager
    tagMenuCaptions();
    // Eventi_ is owned here and deleted in Unload; its MenuHelp signal feeds the first status
    // panel.
    Eventi_ = new EventiMenu(this);
    connect(Eventi_, &EventiMenu::MenuHelp, this, &frmOPC::Eventi_MenuHelp);
    oGestoreMenu().Installa(this, QDir(s.programFolder).filePath(objectName()), OpcIcons::imlToolbarIcons(), 2, Eventi_);
    // 2.
    opc.ConnessioniModificate = false;
    // Each load starts untitled and unmodified; step 5 replaces the file name only if the
    // connection file loads.
    opc.FileCorrente = FileSenzaNome();
    aggiornaCaption();
    // Relative paths used later resolve against the program folder.
    if (!s.programFolder.isEmpty()) QDir::setCurrent(s.programFolder);

    // 3. section "OPC"
    Ini ini;
    ini.setFile(s.FileConfigurazione);
    ini.setSezione(QStringLiteral("OPC"));
    // Sizes must lie in 0..1,000,000 and positions in -1,000,000..1,000,000, so a window may start
    // partly off a screen to the left or top.
    const auto length = [](double v) { return v >= 0 && v <= 1'000'000; };
    const auto position = [](double v) { return v >= -1'000'000 && v <= 1'000'000; };
    // Each key is read with a default and a range check; the defaults are in twips, except the
    // group defaults below.
    const double left = readNumber(ini, QStringLiteral("MainLeft"), 1000, position);
    const double top = readNumber(ini, QStringLiteral("MainTop"), 1000, position);
    const double width = readNumber(ini, QStringLiteral("MainWidth"), FirstWidth, length);
    const double height = readNumber(ini, QStringLiteral("MainHeight"), FirstHeight, length);
    barraCentrale_ = int(readNumber(ini, QStringLiteral("BarraCentrale"), 3500, length));
    // Only the exact text "1" turns automatic saving on; a missing key reads as "1", so it is on
    // by default.
    opc.SalvataggioAutomatico = ini.LeggiChiave(QStringLiteral("SalvaAutomaticamente"), QStringLiteral("1")) ==
                                QLatin1String("1");
    opc.oServerOPC.DefaultGroupDeadband =
        float(readNumber(ini, QStringLiteral("DefaultGroupDeadband"), 0, [](double v) { return v >= 0 && v <= 100; }));
    opc.oServerOPC.DefaultGroupTimeBias = qint32(readWholeNumber(ini, QStringLiteral("DefaultGroupTimeBias"), 0, [](qint64 v) {
        return v >= -frmOptions::MaxTimeBias && v <= frmOptions::MaxTimeBias;
    }));
    opc.oServerOPC.DefaultGroupUpdateRate = qint32(readWholeNumber(
        ini, QStringLiteral("DefaultGroupUpdateRate"), 500, [](qint64 v) { return v >= 0 && v <= frmOptions::MaxUpdateRate; }));
    move(Twips::toPixels(left), Twips::toPixels(top));
    // The stored size never shrinks the window below MinSize on either side.
    resize(std::max(Twips::toPixels(MinSize), Twips::toPixels(width)),
           std::max(Twips::toPixels(MinSize), Twips::toPixels(height)));

    // 4. the parts
    const OpcIcons::ImageList& images = OpcIcons::imlNWImages();
    NetBrowse_->Init(tvOPCServer, images);
    OPCBrowse_->Init(tvBrowsing, images, mnuBrowsing);
    tvConnessioni_->Init(tvOPCConnessi, lvItem, lvErrori, images, mnuConnessioni, mnuErrori);
    // Places everything with the loaded splitter; the window is not yet visible, so Layout keeps
    // barraCentrale_ as read.
    Layout(barraCentrale_);

    // 5. the configuration's connection file
    const QString file = connectionFileOf(s.FileConfigurazione);
    // No configuration file means no connection file to look for.
    if (file.isEmpty()) return;
    try {
        // The first server goes to the browser and the caption changes only when the file was
        // loaded; otherwise the window stays untitled.
        if (tvConnessioni_->CaricaDaFile(file)) {
            primoServerAlBrowser();
            opc.FileCorrente = file;
            aggiornaCaption();
        }
    } catch (const AppError& e) {
        // A damaged connection file must not keep the configuration from opening: the tree keeps
        // what was read up to the fault and the user is told which file it is.
        messageService().msgBox(QStringLiteral("Il file delle connessioni OPC %1 non è valido: caricamento interrotto."
                                               "\r\n\r\nErrore Numero: %2\r\nDescrizione: %3")
                                    .arg(file)
                                    .arg(e.Number())
                                    .arg(e.Description()),
                                MsgBox::Exclamation, QString());
    }
}

// Closes the configurator for good; after it closeEvent accepts and showEvent no longer starts the
// clock.
void frmOPC::Unload(const std::function<void()>& unloadOtherWindows) {
    tvConnessioni_->FermaTutto();
    // The connections end with the configurator: the next one (the same configuration opened
    // again) starts from none, its first server being its own.
    opcClientState().oServerOPC.Clear();
    // Other windows are closed after the connections stop and before settings are written.
    if (unloadOtherWindows) unloadOtherWindows();
    // A minimized window reports a position and size that are not the ones to restore, so nothing
    // is written then.
    if (!isMinimized()) {
        OpcClientState& opc = opcClientState();
        Ini ini;
        ini.setFile(shellState().FileConfigurazione);
        ini.setSezione(QStringLiteral("OPC"));
        const QLocale locale;
        // Positions and sizes are written in twips, the units Form_Load reads back.
        ini.ScriviChiave(QStringLiteral("MainLeft"), QString::number(Twips::fromPixels(x())));
        ini.ScriviChiave(QStringLiteral("MainTop"), QString::number(Twips::fromPixels(y())));
        ini.ScriviChiave(QStringLiteral("MainWidth"), QString::number(Twips::fromPixels(width())));
        ini.ScriviChiave(QStringLiteral("MainHeight"), QString::number(Twips::fromPixels(height())));
        // The splitter as loaded or as the user left it: a window that was never shown has no
        // splitter position of its own to store.
        ini.ScriviChiave(QStringLiteral("BarraCentrale"), QString::number(barraCentrale_));
        ini.ScriviChiave(QStringLiteral("SalvaAutomaticamente"),
                         opc.SalvataggioAutomatico ? QStringLiteral("1") : QStringLiteral("0"));
        // Seven significant digits in the default locale with thousands separators removed, e.g.
        // 12.5 in an Italian locale becomes "12,5"; the decimal separator stays the locale's.
        QString band = locale.toString(opc.oServerOPC.DefaultGroupDeadband, 'g', 7);
        ini.ScriviChiave(QStringLiteral("DefaultGroupDeadband"), band.remove(locale.groupSeparator()));
        ini.ScriviChiave(QStringLiteral("DefaultGroupTimeBias"), QString::number(opc.oServerOPC.DefaultGroupTimeBias));
        ini.ScriviChiave(QStringLiteral("DefaultGroupUpdateRate"),
                         QString::number(opc.oServerOPC.DefaultGroupUpdateRate));
    }
    // Released before Eventi_ is deleted, since Eventi_ was handed to the manager at install.
    oGestoreMenu().Rilascia(this);
    delete Eventi_;
    Eventi_ = nullptr;
    clock_->setEnabled(false);
    // Set before hide, so the close that follows is accepted and a later show leaves the clock
    // off.
    unloading_ = true;
    hide();
}

void frmOPC::closeEvent(QCloseEvent* event) {
    // After Unload the close goes through; before it, closing only hides the window.
    if (unloading_) {
        event->accept();
        return;
    }
    // The connections keep running: the frame only hides the window.
    event->ignore();
    hide();
}

// The panels show the time as soon as the window appears and follow it while it is shown.
void frmOPC::showEvent(QShowEvent* event) {
    // Base handler first, then the clock is refreshed and started unless the window is already
    // unloaded.
    QDialog::showEvent(event);
    updateClock();
    if (!unloading_) clock_->setEnabled(true);
}

// The clock stops whenever the window is hidden, including after close and Exit.
void frmOPC::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    clock_->setEnabled(false);
}

// ---------------------------------------------------------------- layout

frmOPC::Geometria frmOPC::CalcolaLayout(int width, int innerHeight, int x, int toolbarHeight, int titleHeight,
                                        int statusHeight) {
    // Works only on its arguments and constants, in twips, and reads no widget; the width and
    // height never go below MinSize.
    Geometria g;
    g.width = std::max(width, int(MinSize));
    g.height = std::max(innerHeight, int(MinSize));
    // The split is kept SplitterMargin away from both sides; e.g. width 9000, height 6000, x 3500,
    // toolbar 400, title 300, status 300, with x inside the margins, give tab
    // (3590,700,5300,5005), tree (0,715,3500,3975), write (0,4740,3500,950).
    g.x = std::clamp(x, int(SplitterMargin), g.width - SplitterMargin);
    const int treeWidth = g.x;
    const int tabLeft = g.x + 90;
    // The tabs take the width left of the tree minus 200, so in the example 9000 - 3700 gives
    // 5300.
    const int tabWidth = g.width - (treeWidth + 200);
    const int titleTop = toolbarHeight;
    const int treeTop = toolbarHeight + titleHeight + 15;
    const int tabTop = treeTop - 15;
    // Room left below the titles above the status bar, less a 25 margin; 6000 - 1025 gives 4975 in
    // the example.
    int treeHeight = g.height - (titleTop + titleHeight + statusHeight + 25);
    const int tabHeight = treeHeight + 30;
    g.title0 = QRect(0, titleTop, treeWidth, titleHeight);
    g.title1 = QRect(tabLeft + 20, titleTop, tabWidth - 30, titleHeight);
    g.tab = QRect(tabLeft, tabTop, tabWidth, tabHeight);
    g.splitter = QRect(g.x, treeTop, SplitterWidth, treeHeight);
    // The panes sit inside the tab area below its tab row; a tree pane is slightly smaller than a
    // list pane.
    g.treePane = QRect(tabLeft + 80, tabTop + 390, tabWidth - 180, tabHeight - 480);
    g.listPane = QRect(tabLeft + 70, tabTop + 370, tabWidth - 160, tabHeight - 440);
    // The connections tree gives 1000 to the write box below it, which starts 50 lower and is 950
    // tall.
    treeHeight -= 1000;
    g.tree = QRect(0, treeTop, treeWidth, treeHeight);
    g.write = QRect(0, treeTop + treeHeight + 50, treeWidth, 950);
    return g;
}

// Places the bars in pixels, then the rest from CalcolaLayout in twips, shifted down by the menu
// bar height since CalcolaLayout counts from below the menu.
void frmOPC::Layout(int x) {
    const int menuHeight = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, QWidget::width(), menuHeight);
    // A hidden toolbar or status bar takes no height, and the other widgets move up to use it.
    const int toolbarHeight = tbToolBar->isVisibleTo(this) ? tbToolBar->sizeHint().height() : 0;
    tbToolBar->setGeometry(0, menuHeight, QWidget::width(), toolbarHeight);
    const int statusHeight = sbStatusBar->isVisibleTo(this) ? sbStatusBar->sizeHint().height() : 0;
    sbStatusBar->setGeometry(0, QWidget::height() - statusHeight, QWidget::width(), statusHeight);
    const Geometria g =
        CalcolaLayout(Twips::fromPixels(QWidget::width()), Twips::fromPixels(QWidget::height() - menuHeight), x,
                      Twips::fromPixels(toolbarHeight), Twips::fromPixels(picTitles->height()),
                      Twips::fromPixels(statusHeight));
    const auto place = [menuHeight](QWidget* w, const QRect& twips) { w->setGeometry(px(twips).translated(0, menuHeight)); };
    picTitles->setGeometry(0, menuHeight + toolbarHeight, QWidget::width(), picTitles->height());
    // Only x and width come from the geometry; the labels sit inside picTitles at a fixed height.
    lblTitle0->setGeometry(px(g.title0).x(), 2, px(g.title0).width(), picTitles->height() - 4);
    lblTitle1->setGeometry(px(g.title1).x(), 2, px(g.title1).width(), picTitles->height() - 4);
    place(tvOPCConnessi, g.tree);
    place(imgScrittura, g.write);
    place(imgSplitter, g.splitter);
    place(ctlTab, g.tab);
    place(tvOPCServer, g.treePane);
    place(tvBrowsing, g.treePane);
    place(lvItem, g.listPane);
    place(lvErrori, g.listPane);
    // Raised after placement so the panes stay above the tab widget; hidden panes stay hidden.
    for (QWidget* pane : {static_cast<QWidget*>(tvOPCServer), static_cast<QWidget*>(tvBrowsing),
                          static_cast<QWidget*>(lvItem), static_cast<QWidget*>(lvErrori)})
        pane->raise();
    // Only a window the user sees has a splitter of its own.
    if (isVisible() && !isMinimized()) barraCentrale_ = g.x;
}

void frmOPC::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    try {
        // While visible the splitter's current place is kept; before the window is shown the
        // loaded barraCentrale_ is used.
        Layout(isVisible() ? Twips::fromPixels(imgSplitter->x()) : barraCentrale_);
    } catch (...) {
        // Layout errors are ignored.
    }
}

// Handles mouse events on imgSplitter only; all other objects and events go to the base class.
bool frmOPC::eventFilter(QObject* watched, QEvent* event) {
    if (watched != imgSplitter) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // Only the left button starts a drag; other buttons fall through to the base class.
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            dragging_ = true;
            // The preview bar is half the splitter's width and 20 twips shorter, at least 1 pixel
            // either way.
            picSplitter->setGeometry(imgSplitter->x(), imgSplitter->y(), std::max(1, imgSplitter->width() / 2),
                                     std::max(1, imgSplitter->height() - Twips::toPixels(20)));
            picSplitter->show();
            picSplitter->raise();
            return true;
        }
        case QEvent::MouseMove: {
            if (!dragging_) break;
            const int mouse = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()).x();
            const int lo = Twips::toPixels(SplitterMargin);
            // hi is at least lo so std::clamp stays valid when the window is narrower than two
            // margins.
            const int hi = std::max(lo, QWidget::width() - Twips::toPixels(SplitterMargin));
            picSplitter->move(std::clamp(mouse, lo, hi), picSplitter->y());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!dragging_) break;
            dragging_ = false;
            // The drop position is stored in twips and Layout clamps it again to the margins.
            barraCentrale_ = Twips::fromPixels(picSplitter->x());
            Layout(barraCentrale_);
            picSplitter->hide();
            return true;
        }
        default: break;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- events of the parts

void frmOPC::tvConnessioni_Root() {
    // With the root selected no server is current, so the browser is emptied and writing is
    // disabled.
    OPCBrowse_->Clear();
    cmdScrivi->setEnabled(false);
}

void frmOPC::tvConnessioni_ServerCorrente(KOPCServer* KServer) { OPCBrowse_->AggiornaOPCServer(KServer); }

// Adds the picked server and a first group "Gruppo1" with the current group defaults, then starts
// that group.
void frmOPC::NetBrowse_ConnettiOPCServer(const QString& ProgID, const QString& Node) {
    OpcClientState& opc = opcClientState();
    QTreeWidgetItem* server = tvConnessioni_->AddServer(ProgID, Node);
    const QString serverKey = KtvConnessioni::Key(server);
    QTreeWidgetItem* group =
        tvConnessioni_->AddGroup(serverKey, QStringLiteral("Gruppo1"), opc.oServerOPC.DefaultGroupDeadband,
                                 opc.oServerOPC.DefaultGroupTimeBias, opc.oServerOPC.DefaultGroupUpdateRate, QString(),
                                 true, 0);
    // A server added this way is a change the user would lose without saving.
    opc.ConnessioniModificate = true;
    if (tvConnessioni_->Avvia(group))
        if (const auto k = opc.oServerOPC.Item(serverKey)) OPCBrowse_->AggiornaOPCServer(k.get());
}

// Fills group with the key of the current group; an empty key shows a warning and returns false.
bool frmOPC::gruppoCorrente(QString& group) {
    group = tvConnessioni_->KeyGruppo();
    if (!group.isEmpty()) return true;
    messageService().msgBox(QStringLiteral("Impossibile individuare un Gruppo!"), MsgBox::Exclamation,
                            QStringLiteral("Attenzione!"));
    return false;
}

void frmOPC::OPCBrowse_ConnettiOPCItem(const QString& ItemID) {
    QString group;
    // The new item is started at once under the current group.
    if (gruppoCorrente(group)) tvConnessioni_->Avvia(tvConnessioni_->AddItem(group, ItemID));
}

void frmOPC::Eventi_MenuHelp(const QString&, const QString& MenuHelp, bool Enabled) {
    // The first argument is not used; disabled entries clear the panel instead of showing their
    // help.
    sbPanel[0]->setText(Enabled ? MenuHelp : QString());
}

// ---------------------------------------------------------------- commands

void frmOPC::mnuSessioneStart_Click() {
    // Each session command acts on the selection in the connections tree and marks the connections
    // as modified.
    tvConnessioni_->Avvia();
    opcClientState().ConnessioniModificate = true;
}

void frmOPC::mnuSessioneConnetti_Click() {
    tvConnessioni_->Connetti();
    opcClientState().ConnessioniModificate = true;
}

void frmOPC::mnuSessioneStop_Click() {
    tvConnessioni_->Ferma();
    opcClientState().ConnessioniModificate = true;
}

void frmOPC::mnuModificaAggiungiGruppo_Click() {
    const QString key = tvConnessioni_->KeyServer();
    // Without a server in the selection nothing is added.
    if (key.isEmpty()) {
        messageService().msgBox(QStringLiteral("Impossibile individuare il Server!"), MsgBox::Exclamation, QString());
        return;
    }
    OpcClientState& opc = opcClientState();
    const auto server = opc.oServerOPC.Item(key);
    // The new group is numbered from the count, e.g. a server with 2 groups gets "Gruppo3"; a key
    // with no server object gives "Gruppo1".
    const int groups = server ? int(server->KGroups()->Count()) : 0;
    tvConnessioni_->AddGroup(key, QStringLiteral("Gruppo%1").arg(groups + 1), opc.oServerOPC.DefaultGroupDeadband,
                             opc.oServerOPC.DefaultGroupTimeBias, opc.oServerOPC.DefaultGroupUpdateRate, QString(), true, 0);
    opc.ConnessioniModificate = true;
}

void frmOPC::mnuModificaAggiungiItem_Click() {
    const QString key = tvConnessioni_->KeyGruppo();
    if (key.isEmpty()) {
        messageService().msgBox(QStringLiteral("Impossibile individuare il Gruppo!"), MsgBox::Exclamation, QString());
        return;
    }
    // The item is added with the placeholder ID "Item" and is not started.
    tvConnessioni_->AddItem(key, QStringLiteral("Item"));
    opcClientState().ConnessioniModificate = true;
}

void frmOPC::mnuModificaElimina_Click() { tvConnessioni_->Elimina(); }

void frmOPC::mnuModificaProprieta_Click() { tvConnessioni_->Proprieta(); }

void frmOPC::mnuStrumentiOpzioni_Click() {
    frmOptions dlg(this);
    // Each dialog is loaded before it is shown modally, and is destroyed when the method returns.
    dlg.Form_Load();
    MostraModale(dlg);
}

void frmOPC::mnuHelpInformazioni_Click() {
    frmAboutOPC dlg(this);
    dlg.Form_Load();
    MostraModale(dlg);
}

void frmOPC::mnuHelpGuida_Click() {
    HtmlHelp& guida = shellState().oGuida;
    // An empty help file name shows an information box titled with this window and stops.
    if (guida.File().isEmpty()) {
        messageService().msgBox(
            QStringLiteral("Unable to display Help Contents. There is no Help associated with this project."),
            MsgBox::Information, windowTitle());
        return;
    }
    // The table of contents is opened at 0; a false result shows the file name that failed.
    if (!guida.VisualizzaTOC(0))
        messageService().msgBox(QStringLiteral("Impossibile aprire il file della guida %1.").arg(guida.File()),
                                MsgBox::OKOnly, QString());
}

void frmOPC::mnuErroriCancella_Click() { lvErrori->clear(); }

// Without a group to add to, every leaf of the space would meet the same message: it is shown
// once and nothing is added.
void frmOPC::mnuBrowsingAggiungiTutto_Click() {
    QString group;
    if (!gruppoCorrente(group)) return;
    // run lives until the method returns, so it spans the whole AggiungiTutto call on the
    // connections tree.
    KtvConnessioni::AggiunteInBlocco run(tvConnessioni_);
    OPCBrowse_->AggiungiTutto();
}

void frmOPC::mnuBrowsingAggiungiRamo_Click() {
    QString group;
    if (!gruppoCorrente(group)) return;
    // Same scope as in AggiungiTutto, limited to the selected branch.
    KtvConnessioni::AggiunteInBlocco run(tvConnessioni_);
    OPCBrowse_->AggiungiRamo();
}

void frmOPC::primoServerAlBrowser() {
    KOPCServers& servers = opcClientState().oServerOPC;
    // Servers are indexed from 1; with none, the browser is left as it is.
    if (servers.Count() >= 1)
        if (const auto first = servers.Item(1)) OPCBrowse_->AggiornaOPCServer(first.get());
}

// Nothing happens unless the connections are modified; with automatic saving on they are saved
// without asking, otherwise only after a Yes.
void frmOPC::ChiediSalvataggio() {
    OpcClientState& opc = opcClientState();
    if (!opc.ConnessioniModificate) return;
    if (opc.SalvataggioAutomatico) {
        // An untitled file goes on to the Save As dialog, where cancelling saves nothing.
        mnuFileSalva_Click();
        return;
    }
    if (messageService().msgBox(QStringLiteral("Salvare le modifiche ?"), MsgBox::YesNo | MsgBox::Information,
                                QStringLiteral("Attenzione!")) == MsgBox::Yes)
        mnuFileSalva_Click();
}

// Returns false when asking or saving threw an AppError, after showing it, so a caller can tell
// the save did not go through.
bool frmOPC::ChiediSalvataggioInChiusura() {
    try {
        ChiediSalvataggio();
        return true;
    } catch (const AppError& e) {
        showStandardError(QStringLiteral("ChiediSalvataggio"), e);
        return false;
    }
}

void frmOPC::mnuFileNuovo_Click() {
    // Asked first so the current connections can still be saved before the tree is emptied.
    ChiediSalvataggio();
    tvConnessioni_->EliminaTutto();
    OpcClientState& opc = opcClientState();
    opc.ConnessioniModificate = false;
    opc.FileCorrente = FileSenzaNome();
    aggiornaCaption();
}

void frmOPC::mnuFileApri_Click() {
    ChiediSalvataggio();
    // A cancelled dialog returns an empty name and nothing else changes.
    const QString name = fileDialog_ ? fileDialog_(false, QStringLiteral("Open"), Filtro) : QString();
    if (name.isEmpty()) return;
    // The result of loading is not checked here, unlike in mnuFileRecente_Click.
    tvConnessioni_->CaricaDaFile(name);
    primoServerAlBrowser();
    OpcClientState& opc = opcClientState();
    opc.FileCorrente = name;
    aggiungiRecenti(name);
    aggiornaCaption();
    opc.ConnessioniModificate = false;
}

void frmOPC::mnuFileRecente_Click(int index) {
    // Only slots 1 to 4 exist; any other number is ignored.
    if (index < 1 || index > 4) return;
    // The menu caption is the full path stored by caricaRecenti.
    const QString path = mnuFileRecente_[index - 1]->text();
    ChiediSalvataggio();
    // A failed load leaves the current file, caption and recent list as they were.
    if (!tvConnessioni_->CaricaDaFile(path)) return;
    primoServerAlBrowser();
    opcClientState().FileCorrente = path;
    aggiungiRecenti(path);
    aggiornaCaption();
}

void frmOPC::mnuFileSalva_Click() {
    const QString file = opcClientState().FileCorrente;
    // An empty or untitled current file is saved through the Save As dialog instead.
    if (file.isEmpty() || file == FileSenzaNome()) {
        mnuFileSalvaConNome_Click();
        return;
    }
    tvConnessioni_->SalvaSuFile(file);
}

void frmOPC::mnuFileSalvaConNome_Click() {
    const QString name = fileDialog_ ? fileDialog_(true, QStringLiteral("Salva"), Filtro) : QString();
    if (name.isEmpty()) return;
    // Written first; the current file, caption and recent list change only if the dialog returned
    // a name.
    tvConnessioni_->SalvaSuFile(name);
    opcClientState().FileCorrente = name;
    aggiornaCaption();
    aggiungiRecenti(name);
}

void frmOPC::mnuFileEsci_Click() {
    ChiediSalvataggio();
    // Exit only hides the window, like closing it: the connections keep running.
    hide();
}

// ---------------------------------------------------------------- recent files

QStringList frmOPC::recentEntries() const {
    // Paths of the visible recent entries, in menu order.
    QStringList r;
    for (QAction* a : mnuFileRecente_)
        if (a->isVisible()) r << a->text();
    return r;
}

void frmOPC::aggiungiRecenti(const QString& path) {
    QSettings store = recentStore();
    store.beginGroup(RecentFilesGroup());
    // A path already in the list (in the menu or in the store of an earlier session) keeps its place.
    bool present = false;
    // Compares against all four menu captions and all four stored keys.
    for (int i = 1; i <= 4; ++i)
        present = present || mnuFileRecente_[i - 1]->text() == path ||
                  store.value(QStringLiteral("FileRecente%1").arg(i)).toString() == path;
    if (!present) {
        // Shifts entries down from the third, so 1=A,2=B,3=C,4=D plus E becomes E,A,B,C and D is
        // dropped; an empty slot is not copied, so with only 1=A the result is E,A.
        for (int i = 3; i >= 1; --i) {
            const QString value = store.value(QStringLiteral("FileRecente%1").arg(i)).toString();
            if (!value.isEmpty()) store.setValue(QStringLiteral("FileRecente%1").arg(i + 1), value);
        }
        store.setValue(QStringLiteral("FileRecente1"), path);
    }
    store.endGroup();
    // The menu is rebuilt from the store after every call, even when the path was already present.
    caricaRecenti();
}

void frmOPC::caricaRecenti() {
    QSettings store = recentStore();
    store.beginGroup(RecentFilesGroup());
    // With no first entry the menu is left as it is and the menu manager is not refreshed.
    if (store.value(QStringLiteral("FileRecente1")).toString().isEmpty()) return;
    int i = 0;
    for (const QString& key : store.childKeys()) {
        // Takes at most four keys in the order childKeys returns them.
        if (i >= 4) break;
        mnuFileRecente_[i]->setText(store.value(key).toString());
        // Entries are only shown here, never hidden, so a slot keeps its last text if fewer keys
        // are found later.
        mnuFileRecente_[i]->setVisible(true);
        ++i;
    }
    // The menu manager is refreshed after the captions change.
    oGestoreMenu().Aggiorna(this);
}
