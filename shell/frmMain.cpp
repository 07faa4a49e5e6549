/*
 * The main window opens one configuration at a time and shows a tree of tags, report pages and
 * lists next to the view of the selected node. ApriConfigurazione checks the file, takes a folder
 * lock, opens the databases, loads the tags, starts the totalisation period and builds the tree.
 * Any AppError during opening is rolled back by annullaApertura, and ChiudiConfigurazione stops
 * the same parts again. Tree clicks reach SelezionaNodo, which creates the next view and deletes
 * the old one only after that. Menu and toolbar actions are found by object name in menu_ and
 * buttons_.
 */
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLockFile>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QTreeWidget>
#include <cstdio>

#include "AbilitaTag.h"
#include "AppError.h"
#include "DataStore.h"
#include "DbError.h"
#include "DePasswordTable.h"
#include "DeTabellaCompensazione.h"
#include "EngineState.h"
#include "FunzioniCompensazione.h"
#include "PeriodoTot.h"
#include "Tag.h"
#include "Tags.h"
#include "frmAttesa.h"
#include "frmAttesa1.h"
#include "frmGrafico.h"
#include "frmOPC.h"
#include "frmVisualizzaTag.h"
#include "modADODB.h"
#include "modKEYID.h"
#include "modPagine.h"
#include "modReport.h"
#include "modSchedule.h"
#include "MessageService.h"
#include "PasswordTable.h"
#include "SettingsValue.h"
#include "ShellIcons.h"
#include "ShellState.h"
#include "Twips.h"
#include "frmAlbero.h"
#include "frmCategorie.h"
#include "frmImpostaLogin.h"
#include "frmLogin.h"
#include "frmOpzioni.h"
#include "frmPagVis.h"
#include "frmSchedule.h"
#include "frmSplash.h"
#include "frmSplitter.h"
#include "frmTotali.h"
#include "frmTotaliMensili.h"
#include "frmUdM.h"
#include "frmViewTag.h"
#include "EditorSupport.h"
#include "objTimer.h"
#include "TimerService.h"

namespace {

// The smallest window size in twips. resizeEvent enforces it, and leggiLayoutFinestra uses it when
// it checks a stored position.
constexpr int MinHeight = 9350;
constexpr int MinWidth = 12900;
// The width of the splitter bar and the upper limit of its left edge, both in twips.
// fSplitter_Splitter clamps the edge to SplitterWidth..SplitterMax. SplitterMax is also the edge
// used before any configuration sets one.
constexpr int SplitterWidth = 60;
constexpr int SplitterMax = 3000;

// A configuration that another copy of the program holds open.
constexpr qint64 ConfigurazioneInUso = 3045;

// Shown through mostraFileMancante in two cases: at start when no configuration file is named or
// readable, and when opening fails with error 76 because the folder is missing.
const QString FileMancante = QStringLiteral(
    "File di configurazione mancante!\r\nAprire manualmente un file di configurazione\r\no creare una nuova "
    "configurazione.");

// The hourglass for the time of a scope, also when the scope is left by an error.
class WaitCursor {
public:
    // With on false the object does nothing. This lets SelezionaNodo show the hourglass only for
    // charts without needing a second scope.
    explicit WaitCursor(bool on = true) : on_(on) {
        if (on_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (on_) QApplication::restoreOverrideCursor();
    }
    // Copying is deleted so that each override cursor set here is restored exactly once.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool on_;
};

// The name of a view class is mapped to a new widget with the given parent. An unknown or empty
// name gives nullptr, and the callers then show no view.
QWidget* defaultView(const QString& name, QWidget* parent) {
    if (name == QLatin1String("frmViewTag")) return new frmViewTag(parent);
    if (name == QLatin1String("frmTotali")) return new frmTotali(parent);
    if (name == QLatin1String("frmTotaliMensili")) return new frmTotaliMensili(parent);
    if (name == QLatin1String("frmUdM")) return new frmUdM(parent);
    if (name == QLatin1String("frmCategorie")) return new frmCategorie(parent);
    if (name == QLatin1String("frmPagVis")) return new frmPagVis(parent);
    if (name == QLatin1String("frmSchedule")) return new frmSchedule(parent);
    if (name == QLatin1String("frmVisualizzaTag")) return new frmVisualizzaTag(parent);
    if (name == QLatin1String("frmGrafico")) return new frmGrafico(parent);
    return nullptr;
}

// The hidden entries Configurazione > Unità di Misura, Categorie and Report: the unit and category
// lists in a modal window of their own, the page editor as it is.
void mostraEditoreModale(frmMain* owner, const QString& item) {
    try {
        if (item == QLatin1String("mnuConfPagine")) {
            // The key is read before the editor runs because AggiornaTv clears the tree, which
            // deletes every item including the current one.
            const QString key = owner->tv()->currentItem() ? owner->tv()->currentItem()->data(0, Qt::UserRole).toString()
                                                           : QString();
            frmPagVis::mostraEditor(owner);
            owner->AggiornaTv();
            // The node opened before, unless the editor deleted its page.
            for (QTreeWidgetItemIterator it(owner->tv()); *it; ++it)
                if (!key.isEmpty() && (*it)->data(0, Qt::UserRole).toString() == key) {
                    // The loop has already found the key, so SelezionaNodo cannot raise its "not
                    // found" error here. Click false also clears UltimoNodo, so the next click on
                    // this node rebuilds its view.
                    owner->SelezionaNodo(key, false);
                    break;
                }
            return;
        }
        // The host dialog lives on the stack and owns the view through the parent chain, so the
        // view is deleted when the host leaves scope.
        QDialog host(owner);
        auto* box = new QVBoxLayout(&host);
        box->setContentsMargins(0, 0, 0, 0);
        // Any item other than mnuConfUdM gets the category list. The caller passes only mnuConfUdM
        // or mnuConfCategorie on this path.
        QWidget* view = item == QLatin1String("mnuConfUdM") ? static_cast<QWidget*>(new frmUdM(&host))
                                                            : static_cast<QWidget*>(new frmCategorie(&host));
        box->addWidget(view);
        host.setWindowTitle(view->windowTitle());
        // A fixed starting size of 9000 by 6000 twips, converted to pixels.
        host.resize(Twips::toPixels(9000), Twips::toPixels(6000));
        host.exec();
    } catch (const AppError& e) {
        // The error is named after the menu item, for example "mnuConfCategorie_Click".
        showStandardError(item + QStringLiteral("_Click"), e);
    }
}

// A depth-first walk over every level of the tree. The first item in tree order whose key matches
// wins, and nullptr means no match.
QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& key) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == key) return *it;
    return nullptr;
}

// A null parent makes a top-level node. The key goes in Qt::UserRole, where findNode and the click
// handlers read it. An empty image leaves the node without an icon; tag nodes get theirs later
// from AggiornaIconeTag.
QTreeWidgetItem* addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& key, const QString& text,
                         const QString& image) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, text);
    item->setData(0, Qt::UserRole, key);
    if (!image.isEmpty()) item->setIcon(0, ShellIcons::icon(image));
    return item;
}

}  // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral(" ") + nomeProgramma());
    setWindowIcon(ShellIcons::icon(QStringLiteral("grafico")));

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    // The filter lets eventFilter lay out the panes whenever the central widget changes size.
    client_->installEventFilter(this);
    setCentralWidget(client_);

    fSplitter_ = new frmSplitter(client_);
    fAlbero_ = new frmAlbero(client_);
    // The splitter and the tree stay hidden until a configuration opens.
    fSplitter_->hide();
    fAlbero_->hide();
    fSplitter_->setLeftTwips(SplitterMax);
    connect(fSplitter_, &frmSplitter::Splitter, this, &frmMain::fSplitter_Splitter);
    // tv_Click reads the tree's current item, not the clicked item, and it filters repeats through
    // UltimoNodo.
    connect(tv(), &QTreeWidget::itemClicked, this, [this] { tv_Click(); });
    // The three signals of the shared totalisation period drive the icon refresh, the schedule and
    // the period close.
    PeriodoTot* m_PeriodoTot = &oPeriodoTot();
    connect(m_PeriodoTot, &PeriodoTot::Aggiornamento, this, &frmMain::m_PeriodoTot_Aggiornamento);
    connect(m_PeriodoTot, &PeriodoTot::Schedule, this, &frmMain::m_PeriodoTot_Schedule);
    connect(m_PeriodoTot, &PeriodoTot::Totalizzo, this, &frmMain::m_PeriodoTot_Totalizzo);

    buildMenus();
    // These hidden entries are connected after buildMenus because menu_ is filled there.
    for (const char* name : {"mnuConfUdM", "mnuConfCategorie", "mnuConfPagine"})
        connect(menu_.value(QString::fromLatin1(name)), &QAction::triggered, this,
                [this, name] { mostraEditoreModale(this, QString::fromLatin1(name)); });
    buildToolbar();
    buildStatusBar();

    // chooseFile_, login_, makeView_, compilaRisultati_, eseguiSchedule_ and ricalcolaTotali_ are
    // replaceable members; the defaults are set here. For a new configuration, overwrite
    // confirmation is off. An existing file chosen that way is opened as it is, because
    // verificaFileTesto only skips files that do not exist.
    chooseFile_ = [this](bool nuova) {
        QFileDialog dlg(this, nuova ? QStringLiteral("Nuova Configurazione") : QStringLiteral("Apri Configurazione"));
        dlg.setNameFilter(QStringLiteral("File QVD (*.QVD *.qvd)"));
        dlg.setAcceptMode(nuova ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(nuova ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (nuova) {
            dlg.setDefaultSuffix(QStringLiteral("QVD"));
            dlg.setOption(QFileDialog::DontConfirmOverwrite);
        }
        // A cancelled dialog or an empty selection returns an empty string, which apriComando
        // treats as cancel.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
        return dlg.selectedFiles().first();
    };
    // A new frmLogin is made for each request, with the current table. That table is null until a
    // configuration opens or setPasswordTable sets one; frmLogin then checks only the database
    // password.
    login_ = [this] {
        frmLogin dlg(passwordTable_.get(), shellState().programSettingsFile(), this);
        dlg.exec();
        return dlg.OK();
    };
    makeView_ = defaultView;
    // Monthly report nodes compile with CompilaReportMensile and page nodes with
    // CompilaReportPagina, both for the same instant that the view shows.
    compilaRisultati_ = [](bool mensili, qint32 ID_Pagina, const QDateTime& Adesso) {
        if (mensili)
            CompilaReportMensile(ID_Pagina, Adesso);
        else
            CompilaReportPagina(ID_Pagina, Adesso);
    };
    eseguiSchedule_ = EseguiSchedule;
    ricalcolaTotali_ = [](Tag& tag, const QDateTime& Adesso) { AggiornaTotalizzazione(tag, Adesso); };

    // Geometry before a configuration sets it: the defaults of section "frmMain".
    setGeometryTwips(0, 0, 12000, 8000);
    // The destructor clears this link only if it still points here.
    setMainWindowLink(this);
}

frmMain::~frmMain() {
    // Each global is cleared only when it still names this window, so a window registered later is
    // not unset.
    if (shellState().mainWindow == this) shellState().mainWindow = nullptr;
    if (mainWindowLink() == this) setMainWindowLink(nullptr);
}

bool frmMain::ModificheAbilitate() const { return shellState().ModificheAbilitate; }
Ini& frmMain::oIniConfigurazione() { return shellState().oIniConfigurazione; }
QString frmMain::cartellaConfigurazione() const { return shellState().configurationFolder(); }

// A modal wait dialog for one virtual tag, given the same recalculation member the totalisation
// command uses.
void frmMain::MostraAttesaTagVirtuale(Tag& tag) {
    frmAttesa1 wait(this);
    wait.setTagVirtuale(&tag);
    wait.setRicalcola(ricalcolaTotali_);
    wait.exec();
}

// The entry in tagNodes_ is erased before the item is deleted, so AggiornaIconeTag never reaches a
// deleted item. An unknown key changes nothing.
void frmMain::RimuoviNodoTag(const QString& KeyNodo) {
    for (auto it = tagNodes_.begin(); it != tagNodes_.end(); ++it) {
        if (it->node->data(0, Qt::UserRole).toString() == KeyNodo) {
            QTreeWidgetItem* node = it->node;
            tagNodes_.erase(it);
            // Clearing UltimoNodo lets a later node with the same key react to its first click.
            if (KeyNodo == UltimoNodo) UltimoNodo.clear();
            delete node;
            return;
        }
    }
}

void frmMain::ImpostaNodoCorrente(const QString& KeyNodo) {
    if (QTreeWidgetItem* node = findNode(tv(), KeyNodo)) tv()->setCurrentItem(node);
}

QIcon frmMain::IconaStatoTag(const QString& key) const { return ShellIcons::icon(key); }

// ---------------------------------------------------------------- building

void frmMain::buildMenus() {
    // A caption of "-" makes a separator. Every action is registered in menu_ under its object
    // name, so QHash::insert lets a repeated name replace the earlier entry.
    auto add = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = caption == QLatin1String("-") ? menu->addSeparator() : menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        menu_.insert(a->objectName(), a);
        return a;
    };
    // The submenu's own action is registered under the submenu's name, so a whole menu can be
    // looked up like an item.
    auto submenu = [this](const char* name, const QString& caption) {
        QMenu* m = menuBar()->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        menu_.insert(m->objectName(), m->menuAction());
        return m;
    };

    QMenu* mnuFile = submenu("mnuFile", QStringLiteral("&File"));
    connect(add(mnuFile, "mnuFileNuova", QStringLiteral("&Nuova Configurazione")), &QAction::triggered, this,
            &frmMain::mnuFileNuova_Click);
    connect(add(mnuFile, "mnuFileApri", QStringLiteral("&Apri Configurazione")), &QAction::triggered, this,
            &frmMain::mnuFileApri_Click);
    // Hidden entries still exist in menu_, so the constructor can connect them and
    // aggiornaMenuModifiche can look them up.
    add(mnuFile, "mnuFileSalva", QStringLiteral("&Salva Configurazione"))->setVisible(false);
    add(mnuFile, "mnuFileBar0", QStringLiteral("-"));
    connect(add(mnuFile, "mnuFileEsci", QStringLiteral("&Esci")), &QAction::triggered, this,
            &frmMain::mnuFileEsci_Click);

    QMenu* mnuConf = submenu("mnuConf", QStringLiteral("&Configurazione"));
    add(mnuConf, "mnuConfUdM", QStringLiteral("&Unità di Misura"))->setVisible(false);
    add(mnuConf, "mnuConfCategorie", QStringLiteral("&Categorie"))->setVisible(false);
    connect(add(mnuConf, "mnuConfElaborazioneDati", QStringLiteral("Aggio&rnamento Totalizzazioni")),
            &QAction::triggered, this, &frmMain::mnuConfElaborazioneDati_Click);
    connect(add(mnuConf, "mnuConfOPC", QStringLiteral("&OPC Client")), &QAction::triggered, this,
            &frmMain::mnuConfOPC_Click);
    QAction* tag = add(mnuConf, "mnuConfTag", QStringLiteral("&Tag"));
    tag->setVisible(false);
    connect(tag, &QAction::triggered, this, [this] { editors::guarded(QStringLiteral("mnuConfTag_Click"), [this] { frmViewTag::MostraModale(this); }); });
    add(mnuConf, "mnuConfPagine", QStringLiteral("&Report"))->setVisible(false);
    connect(add(mnuConf, "mnuConfGenerali", QStringLiteral("Parametri &Generali")), &QAction::triggered, this,
            &frmMain::mnuConfGenerali_Click);
    add(mnuConf, "mnuConfBar0", QStringLiteral("-"));
    QAction* abilita = add(mnuConf, "mnuConfAbilita", QStringLiteral("&Abilita Modifiche Configurazione"));
    // The lock item stays disabled until ApriConfigurazione succeeds and enables it.
    abilita->setEnabled(false);
    connect(abilita, &QAction::triggered, this, &frmMain::mnuConfAbilita_Click);
    connect(add(mnuConf, "mnuConfImpostaPassword", QStringLiteral("&Impostazione Password")), &QAction::triggered,
            this, &frmMain::mnuConfImpostaPassword_Click);

    QMenu* mnuHelp = submenu("mnuHelp", QStringLiteral("&?"));
    QAction* guida = add(mnuHelp, "mnuHelpGuida", QStringLiteral("&Guida in linea"));
    guida->setShortcut(Qt::Key_F1);
    connect(guida, &QAction::triggered, this, &frmMain::mnuHelpGuida_Click);
    add(mnuHelp, "mnuHelpBar0", QStringLiteral("-"))->setVisible(false);
    connect(add(mnuHelp, "mnuHelpInformazioni", QStringLiteral("&Informazioni su...")), &QAction::triggered, this,
            &frmMain::mnuHelpInformazioni_Click);
    add(mnuHelp, "mnuTestHelp", QStringLiteral("&Test"))->setVisible(false);

    // No configuration is open yet: the configuration menu shows only the lock item, disabled.
    aggiornaMenuModifiche();
}

// The unlock-only items are shown while editing is unlocked on an open configuration; without one
// (at start-up, after an opening that failed) the configuration menu shows only the lock item.
void frmMain::aggiornaMenuModifiche() {
    // Both the unlocked state and an open configuration are needed. For example,
    // ModificheAbilitate true with aperta_ false shows "Abilita" and hides every unlock-only item.
    const bool abilita = shellState().ModificheAbilitate;
    menu_.value(QStringLiteral("mnuConfAbilita"))
        ->setText(abilita && aperta_ ? QStringLiteral("&Disabilita Modifiche Configurazione")
                                     : QStringLiteral("&Abilita Modifiche Configurazione"));
    for (const char* name : {"mnuConfImpostaPassword", "mnuConfElaborazioneDati", "mnuConfOPC", "mnuConfGenerali",
                             "mnuConfBar0"})
        menu_.value(QString::fromLatin1(name))->setVisible(abilita && aperta_);
}

void frmMain::buildToolbar() {
    tb_ = addToolBar(QStringLiteral("tb"));
    tb_->setObjectName(QStringLiteral("tb"));
    tb_->setMovable(false);
    tb_->setIconSize(QSize(24, 24));
    struct Button {
        const char* key;
        const char* tooltip;
        const char* image;
    };
    // Each row gives the key that tb_ButtonClick receives, a tooltip and an icon name. The "sep"
    // row makes a separator, and "salva" is used as the icon of two buttons.
    static constexpr Button table[] = {
        {"nuovo", "Nuova Configurazione", "nuovo"},
        {"apri", "Apri Configurazione", "apri"},
        {"salva", "", "salva"},
        {"sep", "", ""},
        {"opc", "", "opc"},
        {"report", "Stampa il report", "print"},
        {"file", "Esporta il Report su file", "salva"},
        {"grafico", "", "grafico"},
        {"esci", "", "esci"},
        {"help", "Online Help", "help"},
    };
    for (const Button& b : table) {
        const QString key = QString::fromLatin1(b.key);
        QAction* a = key == QLatin1String("sep") ? tb_->addSeparator()
                                                 : tb_->addAction(ShellIcons::icon(QString::fromLatin1(b.image)), QString());
        a->setObjectName(key);
        a->setToolTip(QString::fromLatin1(b.tooltip));
        buttons_.insert(key, a);
        // The checked state of this button decides in SelezionaNodo whether a tag opens as a chart
        // or as a table.
        if (key == QLatin1String("grafico")) a->setCheckable(true);
        // Separators are not connected, so tb_ButtonClick never receives "sep".
        if (key != QLatin1String("sep")) connect(a, &QAction::triggered, this, [this, key] { tb_ButtonClick(key); });
    }
    // Report, file and the separator appear only while a page node is selected. The chart button
    // appears once a configuration is open.
    for (const char* key : {"sep", "report", "file", "grafico"}) buttons_.value(QString::fromLatin1(key))->setVisible(false);
}

// The panels hold, in order: the overall state icon, its text, the date and the time. The date and
// time panels are permanent and sit at the right edge.
void frmMain::buildStatusBar() {
    QStatusBar* sb = statusBar();
    sb->setObjectName(QStringLiteral("sbStatusBar"));
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(sb);
        panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        panels_[i]->setFrameShape(QFrame::StyledPanel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
    }
    panels_[0]->setFixedWidth(24);
    panels_[0]->setAlignment(Qt::AlignCenter);
    sb->addWidget(panels_[0]);
    sb->addWidget(panels_[1], 1);
    sb->addPermanentWidget(panels_[2]);
    sb->addPermanentWidget(panels_[3]);
    // A one-second timer keeps the date and time current.
    orologio_ = new objTimer(this);
    orologio_->setInterval(1000);
    connect(orologio_, &objTimer::Timer, this, &frmMain::aggiornaOrologio);
    orologio_->setEnabled(true);
    // The panels are filled now instead of staying empty until the first tick.
    aggiornaOrologio();
}

void frmMain::aggiornaOrologio() {
    const QDateTime now = timerService().localTime();
    // The date uses the locale's short format and the time is hours:minutes in 24-hour form, so a
    // change shows within a second.
    panels_[2]->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
    panels_[3]->setText(now.time().toString(QStringLiteral("HH:mm")));
}

// ---------------------------------------------------------------- geometry

int frmMain::leftTwips() const { return Twips::fromPixels(x()); }
// Each of these getters converts the pixel geometry back to twips, the unit stored in the
// configuration file.
int frmMain::topTwips() const { return Twips::fromPixels(y()); }
int frmMain::widthTwips() const { return Twips::fromPixels(width()); }
int frmMain::heightTwips() const { return Twips::fromPixels(height()); }
int frmMain::clientWidthTwips() const { return Twips::fromPixels(client_->width()); }
int frmMain::clientHeightTwips() const { return Twips::fromPixels(client_->height()); }

// Sizes are kept at least 1 pixel, so a stored zero does not collapse the window; resizeEvent then
// raises them to the minimum.
void frmMain::setGeometryTwips(int left, int top, int width, int height) {
    move(Twips::toPixels(left), Twips::toPixels(top));
    resize(std::max(1, Twips::toPixels(width)), std::max(1, Twips::toPixels(height)));
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A minimized window is left alone so the minimum is not forced on it.
    if (isMinimized()) return;
    // DimensioneMinima
    const int w = std::max(width(), Twips::toPixels(MinWidth));
    const int h = std::max(height(), Twips::toPixels(MinHeight));
    // The window is resized only when it is too small. The resize event that follows then finds
    // nothing to change, which stops the recursion.
    if (w != width() || h != height()) resize(w, h);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // The base filter is still called, so the client widget receives its resize event as usual.
    if (watched == client_ && event->type() == QEvent::Resize) layoutClient();
    return QMainWindow::eventFilter(watched, event);
}

// The bar keeps its x and takes the client's height. The tree host fills everything to the left of
// the bar.
void frmMain::layoutClient() {
    const int h = client_->height();
    fSplitter_->setGeometry(fSplitter_->x(), 0, Twips::toPixels(SplitterWidth), h);
    fAlbero_->setGeometry(0, 0, std::max(0, fSplitter_->x()), h);
    Ridimensiona_f();
}

// The view starts right after the bar and fills the rest. For example, with an 800-pixel client
// and a left edge at 250, the view is 550 wide. A client narrower than the left edge gives width
// 0.
void frmMain::Ridimensiona_f() {
    if (!frmCorrente_ || client_->width() <= 0) return;
    const int left = fAlbero_->width() + Twips::toPixels(SplitterWidth);
    frmCorrente_->setGeometry(left, 0, std::max(0, client_->width() - left), client_->height());
}

// A stored or dragged edge is clamped. For example, 5000 twips becomes 3000 and 10 becomes 60.
// Then the bar, the tree and the view are laid out from it.
void frmMain::fSplitter_Splitter() {
    int left = fSplitter_->leftTwips();
    if (left > SplitterMax) left = SplitterMax;
    if (left < SplitterWidth) left = SplitterWidth;
    fSplitter_->setLeftTwips(left);
    fSplitter_->setGeometry(fSplitter_->x(), 0, Twips::toPixels(SplitterWidth), client_->height());
    const int px = fSplitter_->x();
    fAlbero_->setGeometry(0, 0, px, client_->height());
    // The tree widget inside its host is stretched to reach the bar.
    tv()->resize(std::max(0, px - tv()->x()), tv()->height());
    if (frmCorrente_) {
        const int viewLeft = px + Twips::toPixels(SplitterWidth);
        frmCorrente_->setGeometry(viewLeft, 0, std::max(0, client_->width() - viewLeft), client_->height());
    }
}

// ---------------------------------------------------------------- tree and views

QTreeWidget* frmMain::tv() const { return fAlbero_->tv; }

// The tree is rebuilt in the order tags, pages, monthly reports, units, categories, schedule.
// tagNodes_ is emptied together with the tree because clear deletes the items its entries point
// to.
void frmMain::AggiornaTv() {
    QTreeWidget* tree = tv();
    tree->clear();
    tagNodes_.clear();
    QTreeWidgetItem* root = addNode(tree, nullptr, QStringLiteral("Tag"), QStringLiteral("Tag"), QStringLiteral("t"));
    QHash<qint32, QTreeWidgetItem*> categories;
    // Without a data component only the root nodes are built.
    if (dataStore().DE) {
        Recordset& rsCat = DE().rsCategorieOrdinate();
        ApriRs(rsCat);
        if (rsCat.isOpen() && rsCat.RecordCount() > 0) {
            for (rsCat.MoveFirst(); !rsCat.Eof(); rsCat.MoveNext()) {
                const qint32 id = rsCat.Field(QStringLiteral("ID_Categoria")).toInt();
                categories.insert(id, addNode(tree, root, KeyCat(id), rsCat.Field(QStringLiteral("Categoria")).toString(),
                                              QStringLiteral("c")));
            }
        }
        for (const auto& entry : oTags()) {
            Tag& tag = *entry.tag;
            // A tag whose category is missing (a row written without one) stays reachable under the
            // root, so that it can be opened and given a category.
            QTreeWidgetItem* category = categories.value(tag.ID_Categoria(), root);
            // Each tag node uses its collection key as node key, which lets SelezionaNodo find it
            // again with oTags().find.
            tagNodes_.push_back({&tag, addNode(tree, category, entry.key, tag.Nome(), QString())});
        }
        ChiudiRs(rsCat);
    }
    // Icons are set once the tag nodes exist, because AggiornaIconeTag works only through
    // tagNodes_.
    AggiornaIconeTag();
    QTreeWidgetItem* pagine = addNode(tree, nullptr, QStringLiteral("Pagine"), QStringLiteral("Pagine"), QStringLiteral("r"));
    // The key is PagineMensili while the caption reads "Report"; SelezionaNodo and the views go by
    // the key.
    QTreeWidgetItem* mensili =
        addNode(tree, nullptr, QStringLiteral("PagineMensili"), QStringLiteral("Report"), QStringLiteral("r"));
    if (dataStore().DE) {
        Recordset& rsPag = DE().rsPagineVisualizzazione();
        ApriRs(rsPag);
        if (rsPag.isOpen() && rsPag.RecordCount() > 0) {
            for (rsPag.MoveFirst(); !rsPag.Eof(); rsPag.MoveNext()) {
                const qint32 id = rsPag.Field(QStringLiteral("ID_Pagina")).toInt();
                const QString nome = rsPag.Field(QStringLiteral("Nome")).toString();
                addNode(tree, pagine, KeyPag(id), nome, QStringLiteral("r"));
                // Each page appears twice: with KeyPag under Pagine and with KeyPagM under
                // PagineMensili.
                addNode(tree, mensili, KeyPagM(id), nome, QStringLiteral("r"));
            }
        }
        ChiudiRs(rsPag);
    }
    addNode(tree, nullptr, QStringLiteral("UdM"), QStringLiteral("Unità di Misura"), QStringLiteral("u"));
    addNode(tree, nullptr, QStringLiteral("Categorie"), QStringLiteral("Categorie"), QStringLiteral("c"));
    addNode(tree, nullptr, QStringLiteral("Schedule"), QStringLiteral("Schedule"), QStringLiteral("s"));
}

// The checks run in a fixed order, so the first state that holds sets the icon. A disabled tag is
// blue whatever else holds, and an enabled tag with both FL_K and FRSup_K is red. Only red tags
// count as out of line for the status bar.
void frmMain::AggiornaIconeTag() {
    bool fuoriLinea = false;
    for (const TagNode& n : tagNodes_) {
        const Tag& tag = *n.tag;
        QString icon;
        if (!tag.Enable()) {
            icon = QStringLiteral("blu");
        } else if (tag.FL_K()) {
            icon = QStringLiteral("rosso");
            fuoriLinea = true;
        } else if (tag.FRInf_K()) {
            icon = QStringLiteral("inf");
        } else if (tag.FRSup_K()) {
            icon = QStringLiteral("sup");
        } else {
            icon = QStringLiteral("verde");
        }
        // The icon name is cached in IconRole, so the icon is set again only when it changes. This
        // method runs on every period update.
        if (n.node->data(0, IconRole).toString() != icon) {
            n.node->setData(0, IconRole, icon);
            n.node->setIcon(0, ShellIcons::icon(icon));
        }
    }
    // The panel shows red when at least one enabled tag is out of line, otherwise green.
    const QString image = fuoriLinea ? QStringLiteral("rosso") : QStringLiteral("verde");
    panels_[1]->setText(fuoriLinea ? QStringLiteral("Almeno una variabile Fuori linea")
                                   : QStringLiteral("Nessuna variabile Fuori linea"));
    panels_[0]->setPixmap(ShellIcons::pixmap(image, 16));
    panels_[0]->setProperty("image", image);
    // A tag list in the view area follows the same states.
    if (frmCorrente_ && frmCorrente_->metaObject()->indexOfMethod("AggiornaIcone()") >= 0)
        QMetaObject::invokeMethod(frmCorrente_, "AggiornaIcone");
}

// makeView_ goes first and defaultView is the fallback. Reparenting to the client makes every view
// sit in the view area and be deleted with it.
QWidget* frmMain::createView(const QString& name) {
    QWidget* view = makeView_ ? makeView_(name, client_) : nullptr;
    if (!view) view = defaultView(name, client_);
    if (view && view->parent() != client_) view->setParent(client_);
    return view;
}

// frmCorrente_ is set before Ridimensiona_f, so the geometry is applied to the new view.
void frmMain::showView(QWidget* view) {
    frmCorrente_ = view;
    Ridimensiona_f();
    view->show();
    view->raise();
}

// The pointer is cleared before the widget is deleted, so nothing reached during close sees a
// dangling frmPrecedente_.
void frmMain::dropPrevious() {
    if (!frmPrecedente_) return;
    QWidget* old = frmPrecedente_;
    frmPrecedente_ = nullptr;
    old->hide();
    old->close();
    delete old;
}

void frmMain::SelezionaNodo(const QString& KeyNodo, bool Click) {
    // A call that is not a click clears UltimoNodo, so the next click on the same node rebuilds
    // its view.
    if (!Click) UltimoNodo.clear();
    QTreeWidgetItem* node = findNode(tv(), KeyNodo);
    // An unknown key raises error 35601 before anything changes.
    if (!node) throw AppError(35601, QStringLiteral("Elemento non trovato"));
    tv()->setCurrentItem(node);
    // The old view becomes the previous one and stays shown until the new view is up; dropPrevious
    // deletes it at the end.
    if (frmCorrente_) {
        frmPrecedente_ = frmCorrente_;
        frmCorrente_ = nullptr;
    }
    for (const char* key : {"report", "file", "sep"}) buttons_.value(QString::fromLatin1(key))->setVisible(false);

    QTreeWidgetItem* parent = node->parent();
    // Tag nodes sit under their category, or under the root when their category is missing.
    const bool nodoTag = parent && oTags().find(KeyNodo);
    if (!parent) {
        // A root key missing from the table gives an empty class name, so createView falls back to
        // defaultView, which makes nothing, and no view is shown.
        static const QHash<QString, QString> rootViews = {
            {QStringLiteral("Tag"), QStringLiteral("frmViewTag")},
            {QStringLiteral("Pagine"), QStringLiteral("frmPagVis")},
            {QStringLiteral("PagineMensili"), QStringLiteral("frmPagVis")},
            {QStringLiteral("UdM"), QStringLiteral("frmUdM")},
            {QStringLiteral("Categorie"), QStringLiteral("frmCategorie")},
            {QStringLiteral("Schedule"), QStringLiteral("frmSchedule")},
        };
        if (QWidget* view = createView(rootViews.value(KeyNodo))) {
            if (KeyNodo == QLatin1String("Tag")) {
                view->setProperty("Modifica", true);
                // The root opens the tag list with ID_Categoria -1; a category node passes its own
                // ID instead.
                view->setProperty("ID_Categoria", -1);
            }
            showView(view);
        }
    } else if (!parent->parent() && !nodoTag) {
        const QString parentKey = parent->data(0, Qt::UserRole).toString();
        if (parentKey == QLatin1String("Tag")) {
            if (QWidget* view = createView(QStringLiteral("frmViewTag"))) {
                view->setProperty("Modifica", true);
                view->setProperty("ID_Categoria", IDKeyCat(KeyNodo));
                showView(view);
            }
        } else if (parentKey == QLatin1String("Pagine") || parentKey == QLatin1String("PagineMensili")) {
            const bool mensili = parentKey == QLatin1String("PagineMensili");
            // The instant is taken once, so the compiled results and the view's AggiornaForm use
            // the same time.
            DataRisultati = timerService().localTime();
            WaitCursor hourglass;
            if (compilaRisultati_)
                compilaRisultati_(mensili, mensili ? IDKeyPagM(KeyNodo) : IDKeyPag(KeyNodo), DataRisultati);
            QWidget* view = createView(mensili ? QStringLiteral("frmTotaliMensili") : QStringLiteral("frmTotali"));
            if (view) {
                QMetaObject::invokeMethod(view, "AggiornaForm", Q_ARG(QDateTime, DataRisultati));
                showView(view);
            }
            for (const char* key : {"report", "file", "sep"}) buttons_.value(QString::fromLatin1(key))->setVisible(true);
        }
    } else {
        // This branch covers tags under a category and orphan tags under the root.
        Tag* tag = oTags().find(KeyNodo);
        if (!tag) throw AppError(91, QStringLiteral("Tag %1 non trovata").arg(KeyNodo));
        // Virtual tags always open as a table even when the chart button is checked. The hourglass
        // is shown only when a chart is built.
        const bool grafico = !tag->Virtuale() && buttons_.value(QStringLiteral("grafico"))->isChecked();
        WaitCursor hourglass(grafico);
        if (QWidget* view = createView(grafico ? QStringLiteral("frmGrafico") : QStringLiteral("frmVisualizzaTag"))) {
            QMetaObject::invokeMethod(view, "AggiornaForm", Q_ARG(Tag*, tag));
            showView(view);
        }
    }
    // Reached only when no error was raised above; only then is the old view removed.
    dropPrevious();
}

void frmMain::tv_Click() {
    QTreeWidgetItem* node = tv()->currentItem();
    if (node) {
        const QString key = node->data(0, Qt::UserRole).toString();
        // A repeated click on the same node does nothing. UltimoNodo is updated only after
        // SelezionaNodo returns, so a node that raised an error is tried again on the next click.
        if (key != UltimoNodo) {
            SelezionaNodo(key, true);
            UltimoNodo = key;
        }
    }
    // Icons are refreshed on every click, including repeats.
    AggiornaIconeTag();
}

// ---------------------------------------------------------------- lifecycle

void frmMain::Form_Load() {
    // The configuration named in the program settings is opened only if it exists and can be
    // opened for reading. Otherwise the empty window is shown with the missing-file message.
    ShellState& s = shellState();
    Ini program;
    program.setFile(s.programSettingsFile());
    program.setSezione(QStringLiteral("Configurazione"));
    s.FileConfigurazione = program.LeggiChiave(QStringLiteral("File"), QString());
    QFile file(s.FileConfigurazione);
    if (!s.FileConfigurazione.isEmpty() && file.open(QIODevice::ReadOnly)) {
        file.close();
        ApriConfigurazione();
    } else {
        show();
        mostraFileMancante();
    }
}

void frmMain::mostraFileMancante() { messageService().msgBox(FileMancante, MsgBox::Information, QString()); }

// For example, 45 passes, giving 80 periods an hour, while 35 fails because 3600 mod 35 is 30, and
// 7 fails because it is not a multiple of 5.
int frmMain::leggiPeriodoTot() {
    Ini& ini = shellState().oIniConfigurazione;
    ini.setSezione(QStringLiteral("Opzioni"));
    // The period must close on the same instants every hour: a multiple of 5 s that divides 3600.
    return int(readWholeNumber(ini, QStringLiteral("PeriodoTot"), 30,
                               [](qint64 v) { return v >= 5 && v <= 3600 && v % 5 == 0 && 3600 % v == 0; }));
}

void frmMain::leggiLayoutFinestra() {
    Ini& ini = shellState().oIniConfigurazione;
    ini.setSezione(QStringLiteral("frmMain"));
    // Sizes must lie in 0..1,000,000 twips and positions in -1,000,000..1,000,000. Negative
    // positions are allowed for screens left of or above the primary one.
    const auto length = [](qint64 v) { return v >= 0 && v <= 1'000'000; };
    const auto position = [](qint64 v) { return v >= -1'000'000 && v <= 1'000'000; };
    const int splitter = int(readWholeNumber(ini, QStringLiteral("Splitter"), 3000, position));
    int left = int(readWholeNumber(ini, QStringLiteral("Left"), 0, position));
    int top = int(readWholeNumber(ini, QStringLiteral("Top"), 0, position));
    const int width = int(readWholeNumber(ini, QStringLiteral("Width"), 12000, length));
    const int height = int(readWholeNumber(ini, QStringLiteral("Height"), 8000, length));

    // A stored position that puts the window out of every screen brings it back to the corner.
    const QRect wanted(Twips::toPixels(left), Twips::toPixels(top), Twips::toPixels(std::max(width, MinWidth)),
                       Twips::toPixels(std::max(height, MinHeight)));
    // With no screens reported at all, the position is kept.
    bool visible = QGuiApplication::screens().isEmpty();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(wanted);
        // Visible means at least 100 by 50 pixels overlap the available area of at least one
        // screen.
        if (common.width() >= 100 && common.height() >= 50) visible = true;
    }
    if (!visible) {
        messageService().msgBox(QStringLiteral("La posizione della finestra salvata nel file %1 (sezione \"frmMain\", "
                                               "Left %2, Top %3) è fuori dallo schermo.\nViene usata la posizione 0, 0.")
                                    .arg(ini.File())
                                    .arg(left)
                                    .arg(top),
                                MsgBox::Exclamation, QString());
        left = 0;
        top = 0;
    }
    // The normal state is set before the geometry so that a maximized window does not swallow it.
    // ApriConfigurazione applies the stored WindowState afterwards.
    setWindowState(Qt::WindowNoState);
    // The stored edge is clamped later, when ApriConfigurazione calls fSplitter_Splitter.
    fSplitter_->setLeftTwips(splitter);
    setGeometryTwips(left, top, width, height);
}

namespace {

// A configuration file is an INI text file. One that is not text (a binary file picked by mistake, a
// damaged one) would open with every setting at its default and go on recording the plant under
// another period into the existing databases: it is refused before anything changes.
void verificaFileTesto(const QString& path) {
    QFile f(path);
    if (!f.exists()) return;  // a new configuration: made on first write
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(75, QStringLiteral("Impossibile leggere il file di configurazione %1.").arg(path));
    // Only the first 64 KiB are checked. Bytes from 0x80 upward pass, so accented text in any
    // 8-bit or UTF-8 encoding is accepted.
    const QByteArray head = f.read(64 * 1024);
    for (const char c : head) {
        const auto b = static_cast<unsigned char>(c);
        // Any NUL byte, such as the zero bytes of a UTF-16 file, or any control character other
        // than tab, CR, LF, form feed and 0x1A rejects the file.
        if (b == 0 || (b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != '\f' && b != 0x1A))
            throw AppError(321, QStringLiteral("Il file %1 non è un file di configurazione (non è un file di testo). "
                                               "La configurazione non è stata aperta e i suoi dati non sono stati "
                                               "modificati.")
                                    .arg(QDir::toNativeSeparators(path)));
    }
}

// A damaged or foreign Configurazione.mdb is reported once, naming the file and the cause, before
// the lists and the tags would each report it on their own.
void verificaDatabaseConfigurazione(const QString& path) {
    // Each table the program reads is counted once, and the first query that fails ends the check.
    try {
        DE().Configurazione().Open();
        for (const char* table : {"Categorie", "UdM", "UdMTot", "Tag", "ParTagVirtuali", "Totalizzazioni"})
            DE().Configurazione().Execute(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table));
    } catch (const AppError& e) {
        // The data layer's text already says what is wrong with the file (damaged, locked, ...);
        // a sound database without our tables is told here.
        const QString file = QDir::toNativeSeparators(path);
        // A missing table means a readable database of another kind, which gets its own message.
        if (DbError::missingTable(e.Number()))
            throw AppError(e.Number(), QStringLiteral("Il database di configurazione %1 non è un database di questo "
                                                      "programma: %2")
                                           .arg(file, e.Description()));
        // The file name is added only when the data layer's text does not already contain it, so
        // it never appears twice.
        throw AppError(e.Number(), e.Description().contains(file)
                                       ? QStringLiteral("Impossibile aprire il database di configurazione.\n%1")
                                             .arg(e.Description())
                                       : QStringLiteral("Impossibile aprire il database di configurazione %1.\n%2")
                                             .arg(file, e.Description()));
    }
}

}  // namespace

// Each step depends on the ones before it. Any AppError jumps to the catch block, which rolls back
// everything through annullaApertura. righeNonValide collects the rejected tag rows, which are
// reported only after a successful opening.
bool frmMain::ApriConfigurazione() {
    ShellState& s = shellState();
    QStringList righeNonValide;
    try {
        // 1. the configuration file, and the configuration for this copy of the program alone,
        // before anything of it changes
        verificaFileTesto(s.FileConfigurazione);
        const QString folder = s.configurationFolder();
        // A missing folder raises 76, which the catch block turns into the missing-file message
        // instead of a generic error.
        if (!QFileInfo(folder).isDir()) throw AppError(76, QStringLiteral("Impossibile trovare il percorso"));
        // The lock comes before any file is touched, so a configuration in use elsewhere is
        // refused with nothing changed.
        prendiBlocco(folder);
        s.oIniConfigurazione.setFile(s.FileConfigurazione);
        // 2. lock editing, without re-selecting a node
        s.ModificheAbilitate = false;
        aggiornaMenuModifiche();
        // 3. the OPC configurator starts the connections (one left by an opening that failed goes first)
        if (frmOPC_) {
            frmOPC_->Unload({});
            delete frmOPC_;
        }
        frmOPC_ = new frmOPC(this);
        frmOPC_->Form_Load();
        // 4. caption
        setWindowTitle(QStringLiteral(" ") + nomeProgramma() + QStringLiteral(" - ") + s.FileConfigurazione);
        // 5. databases from the templates when missing
        for (const char* name : {"Configurazione.mdb", "Dati.mdb"}) {
            const QString target = folder + QString::fromLatin1(name);
            if (QFileInfo::exists(target)) continue;
            const QString source = QDir(s.programFolder).filePath(QString::fromLatin1(name));
            if (!QFileInfo(source).isFile()) throw AppError(53, QStringLiteral("Impossibile trovare il file"));
            if (!QFile::copy(source, target))
                throw AppError(75, QStringLiteral("Errore di accesso al percorso/file: ") + target);
            // The write permission is added because a template copied from a read-only program
            // folder keeps its read-only flag.
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        }
        // 6., 7. data component and the measurement database
        {
            // The data component is installed before verificaDatabaseConfigurazione because that
            // check goes through DE().
            auto de = std::make_unique<DataEnvironment>();
            de->Configurazione().setFile(folder + QStringLiteral("Configurazione.mdb"));
            de->Dati().setFile(folder + QStringLiteral("Dati.mdb"));
            dataStore().DE = std::move(de);
            auto db = std::make_unique<Database>();
            db->Open(folder + QStringLiteral("Dati.mdb"));
            dataStore().dbDati = std::move(db);
        }
        verificaDatabaseConfigurazione(folder + QStringLiteral("Configurazione.mdb"));
        // The password table is created only after the configuration database has been verified.
        passwordTable_ = std::make_unique<DePasswordTable>();
        // 9. lists the editors keep open
        ApriRs(DE().rsCategorie());
        ApriRs(DE().rsUdM());
        ApriRs(DE().rsUdMTot());
        // 10. the tags
        {
            Recordset& rsTag = DE().rsTag();
            ApriRs(rsTag);
            // A tag table that cannot be opened is an error. An empty one simply gives no tags.
            if (!rsTag.isOpen()) throw AppError(3704, QStringLiteral("Tabella Tag non disponibile"));
            if (rsTag.RecordCount() > 0)
                for (rsTag.MoveFirst(); !rsTag.Eof(); rsTag.MoveNext())
                    oTags().AddTagRecord(rsTag, &righeNonValide);
            ChiudiRs(rsTag);
        }
        // 11. the totalisation period; the recorder starts before the tags
        oPeriodoTot().Intervallo = leggiPeriodoTot();
        oPeriodoTot().setEnable(true);
        // 12., 13. position, size, splitter
        leggiLayoutFinestra();
        // This clamps the splitter edge just read and lays out the panes from it.
        fSplitter_Splitter();
        // 14. - 16. tree, panes, first view
        AggiornaTv();
        fSplitter_->show();
        fAlbero_->show();
        layoutClient();
        // The first view is always the tag list. Click false also clears UltimoNodo.
        SelezionaNodo(QStringLiteral("Tag"), false);
        // 17. window state
        s.oIniConfigurazione.setSezione(QStringLiteral("frmMain"));
        // 0 is normal, 1 minimized and 2 maximized, the same codes that Unload writes.
        const int state = int(readWholeNumber(s.oIniConfigurazione, QStringLiteral("WindowState"), 0,
                                              [](qint64 v) { return v >= 0 && v <= 2; }));
        show();
        if (state == 1) showMinimized();
        else if (state == 2) showMaximized();
        // 18. resize handler
        layoutClient();
        // 19., 20.
        AbilitaTag();
        // aperta_ is set only after every step has succeeded, so the editing menus and the
        // password commands never work on a half-opened configuration.
        aperta_ = true;
        aggiornaMenuModifiche();
        menu_.value(QStringLiteral("mnuConfAbilita"))->setEnabled(true);
        buttons_.value(QStringLiteral("grafico"))->setVisible(true);
        // Said once the plant runs: the box does not hold up the opening or the sampling.
        if (!righeNonValide.isEmpty()) segnalaRigheNonValide(righeNonValide);
        return true;
    } catch (const AppError& e) {
        // The rollback comes before the message, so the box appears only once nothing of the
        // failed configuration is left running.
        annullaApertura();
        show();
        if (e.Number() == 76) {
            mostraFileMancante();
            menu_.value(QStringLiteral("mnuConfAbilita"))->setEnabled(false);
        } else if (e.Number() == ConfigurazioneInUso) {
            // A configuration in use elsewhere shows only the text prendiBlocco built, without the
            // routine name.
            messageService().msgBox(e.Description(), MsgBox::Exclamation, QString());
        } else {
            showStandardError(QStringLiteral("ApriConfigurazione"), e);
        }
        return false;
    }
}

// The lock belongs to the folder, so two configuration files in the same folder cannot run at the
// same time.
void frmMain::prendiBlocco(const QString& folder) {
    // The lock guards the folder's databases, whichever configuration file of the folder is opened.
    auto blocco = std::make_unique<QLockFile>(folder + QStringLiteral("Vantrel.lock"));
    // Held for as long as the configuration is open: never stale by age. A lock whose program no
    // longer runs (a crash, a power cut) is recognised by its process and taken over.
    blocco->setStaleLockTime(0);
    qint64 pid = 0;
    QString host, app;
    // tryLock(0) does not wait: a lock held elsewhere fails at once.
    bool presa = blocco->tryLock(0);
    // A lock that does not say whose it is (its program ended while making it) and that no
    // program holds is taken over too.
    if (!presa && blocco->error() == QLockFile::LockFailedError && !blocco->getLockInfo(&pid, &host, &app) &&
        blocco->removeStaleLockFile())
        presa = blocco->tryLock(0);
    if (presa) {
        blocco_ = std::move(blocco);
        return;
    }
    const QString file = QDir::toNativeSeparators(shellState().FileConfigurazione);
    // LockFailedError means someone else holds the lock and becomes ConfigurazioneInUso. Any other
    // error, such as a folder without write access, becomes 75 and names the lock file.
    if (blocco->error() == QLockFile::LockFailedError) {
        // The message names the holder's process ID and computer when the lock file records them.
        const QString processo = blocco->getLockInfo(&pid, &host, &app)
                                     ? QStringLiteral("processo %1 sul computer %2").arg(pid).arg(host)
                                     : QStringLiteral("processo sconosciuto");
        throw AppError(
            ConfigurazioneInUso,
            QStringLiteral("La configurazione %1 è già aperta in un'altra copia del programma (%2).\r\n\r\n"
                           "Due copie registrerebbero ogni periodo due volte: questa copia non apre la "
                           "configurazione e non modifica nulla.")
                .arg(file, processo));
    }
    throw AppError(75,
                   QStringLiteral("Impossibile creare il file %1: la configurazione %2 non è stata aperta.")
                       .arg(QDir::toNativeSeparators(blocco->fileName()), file));
}

void frmMain::annullaApertura() {
    // What the opening started stops again: the recorder, the tags, the OPC connections, the
    // databases and the lock. No configuration is open afterwards, and none is named.
    try {
        // Errors while closing are swallowed because the caller reports the error that stopped the
        // opening.
        ChiudiConfigurazione();
    } catch (const AppError&) {
    }
    blocco_.reset();
    // With no INI file named, Unload skips writing the window layout into a configuration that
    // never opened.
    shellState().oIniConfigurazione.setFile(QString());
    setWindowTitle(QStringLiteral(" ") + nomeProgramma());
}

void frmMain::segnalaRigheNonValide(const QStringList& righe) {
    // For example, 23 bad rows list 20 lines plus "... e altre 3 Tag.". reportLater defers the
    // box, as the comment in ApriConfigurazione requires.
    constexpr int Elencate = 20;
    QStringList testo = righe.mid(0, Elencate);
    if (righe.size() > Elencate) testo << QStringLiteral("... e altre %1 Tag.").arg(righe.size() - Elencate);
    reportLater(
        QStringLiteral(
            "Alcune Tag hanno dati mancanti o non validi nella tabella Tag del database di configurazione:"
            "\r\n\r\n") +
            testo.join(QStringLiteral("\r\n")) +
            QStringLiteral(
                "\r\n\r\nCorreggere ogni Tag con \"Modifica\" nella sua scheda. Una Tag senza categoria è "
                "elencata direttamente sotto \"Tag\"; una Tag a cui manca un valore della misura non "
                "campiona finché non è corretta."),
        MsgBox::Exclamation, QString());
}

void frmMain::ChiudiConfigurazione() {
    // The order matters. The recorder and the tags stop before the tag objects are cleared.
    // tagNodes_ is emptied before oTags because its entries point to those tags.
    menu_.value(QStringLiteral("mnuConfAbilita"))->setEnabled(false);
    buttons_.value(QStringLiteral("grafico"))->setVisible(false);
    oPeriodoTot().setEnable(false);
    DisabilitaTag();
    tagNodes_.clear();
    oTags().Clear();
    if (frmOPC_) {
        // When an OPC window exists, scaricaFinestre is handed to its Unload as a callback instead
        // of being called here.
        frmOPC_->Unload([this] { scaricaFinestre(); });
        delete frmOPC_;
        frmOPC_ = nullptr;
    } else {
        scaricaFinestre();
    }
    // The password table goes before the databases close, so it is never used on a closed
    // configuration.
    passwordTable_.reset();
    DataStore& store = dataStore();
    if (store.DE) {
        store.DE->Close();
        store.DE.reset();
    }
    if (store.dbDati) {
        store.dbDati->Close();
        store.dbDati.reset();
    }
    blocco_.reset();  // the databases are closed: another copy may open them now
    aperta_ = false;
    // With aperta_ false the unlock-only items are hidden again.
    aggiornaMenuModifiche();
}

// Unloads every window but the main one: the current view, the tree host and the splitter bar.
void frmMain::scaricaFinestre() {
    // The current view goes through the same previous-view path as a node change and is deleted.
    if (frmCorrente_) {
        frmPrecedente_ = frmCorrente_;
        frmCorrente_ = nullptr;
        dropPrevious();
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w != frmOPC_ && w->isVisible() && qobject_cast<QDialog*>(w)) w->close();
    if (fSplitter_->isVisible()) fSplitter_->Unload();
    fAlbero_->hide();
    tv()->clear();
    UltimoNodo.clear();
}

// A table set here is replaced by ApriConfigurazione and dropped by ChiudiConfigurazione.
void frmMain::setPasswordTable(std::unique_ptr<PasswordTable> table) { passwordTable_ = std::move(table); }

void frmMain::Unload(StopKind kind) {
    // A second call does nothing, so Unload can be reached from several paths.
    if (unloaded_) return;
    ShellState& s = shellState();
    // 1. the program settings file
    Ini program;
    program.setFile(s.programSettingsFile());
    program.setSezione(QStringLiteral("Configurazione"));
    // A nonzero result from ScriviChiave counts as written. saved collects the settings-file write
    // and the WindowState write only.
    bool saved = program.ScriviChiave(QStringLiteral("File"), s.FileConfigurazione) != 0;
    // 2. window state and layout in the configuration file
    if (!s.oIniConfigurazione.File().isEmpty()) {
        Ini& ini = s.oIniConfigurazione;
        ini.setSezione(QStringLiteral("frmMain"));
        const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
        saved = ini.ScriviChiave(QStringLiteral("WindowState"), QString::number(state)) != 0 && saved;
        // The geometry is written only in the normal state, so a maximized or minimized size does
        // not replace the restored one.
        if (state == 0) {
            ini.ScriviChiave(QStringLiteral("Width"), QString::number(widthTwips()));
            ini.ScriviChiave(QStringLiteral("Height"), QString::number(heightTwips()));
            ini.ScriviChiave(QStringLiteral("Left"), QString::number(leftTwips()));
            ini.ScriviChiave(QStringLiteral("Top"), QString::number(topTwips()));
        }
    }
    if (!saved) {
        const QString text = QStringLiteral("Impossibile salvare le impostazioni del programma.\n"
                                            "Verificare i permessi di scrittura di %1 e di %2.")
                                 .arg(s.programSettingsFile(), s.oIniConfigurazione.File());
        // Interactive stops show a box; others write the text to standard error.
        if (kind == StopKind::Interactive)
            messageService().msgBox(text, MsgBox::Exclamation, QString());
        else
            std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    // 3., 4.
    ChiudiConfigurazione();
    // What closing had to report (data that could not be written) is read before the program ends.
    if (kind == StopKind::Interactive) showReports();
    // scaricaFinestre runs again for the dialogs that showReports may have opened.
    scaricaFinestre();
    unloaded_ = true;
    // unloading_ lets closeEvent accept the close call below.
    unloading_ = true;
    orologio_->setEnabled(false);
    close();
    // unloaded is emitted only after the window has closed.
    emit unloaded();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // Closing is accepted only when Unload started it. Every other close, such as the title-bar
    // button, is refused with a hint to use the File menu.
    if (unloading_) {
        event->accept();
        return;
    }
    event->ignore();
    messageService().msgBox(QStringLiteral("Scegliere File|Esci dal menù per uscire dal programma."),
                            MsgBox::Information, QStringLiteral("Attenzione!"));
}

void frmMain::changeEvent(QEvent* event) { QMainWindow::changeEvent(event); }

// ---------------------------------------------------------------- commands

void frmMain::apriComando(bool nuova) {
    // The file is chosen first, so cancelling leaves the open configuration running.
    const QString chosen = chooseFile_ ? chooseFile_(nuova) : QString();
    if (chosen.isEmpty()) return;  // cancelled: the open configuration keeps running
    // The OPC window can veto the change, for example when unsaved settings are kept.
    if (frmOPC_ && !frmOPC_->ChiediSalvataggioInChiusura()) return;
    try {
        ChiudiConfigurazione();
        // An absolute, cleaned path is stored, and the window title and error messages show that.
        shellState().FileConfigurazione = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
        // ApriConfigurazione reports its own failures and returns false, so the catch below sees
        // only errors raised by ChiudiConfigurazione.
        ApriConfigurazione();
    } catch (const AppError&) {
        // the command ends silently
    }
}

void frmMain::mnuFileNuova_Click() { apriComando(true); }
void frmMain::mnuFileApri_Click() { apriComando(false); }

// Without a login member the password is always refused.
bool frmMain::chiediPassword() { return login_ ? login_() : false; }

void frmMain::mnuFileEsci_Click() {
    // Without an open configuration (also after an opening that failed) leaving needs no password.
    if (!aperta_ || shellState().ModificheAbilitate || chiediPassword()) {
        // The OPC window gets its chance to veto before anything is unloaded.
        if (frmOPC_ && !frmOPC_->ChiediSalvataggioInChiusura()) return;
        Unload();
    }
}

void frmMain::AbilitaModifiche(bool Abilita) {
    shellState().ModificheAbilitate = Abilita;
    aggiornaMenuModifiche();
    // The current node is selected again so that its view is rebuilt under the new editing state.
    if (QTreeWidgetItem* node = tv()->currentItem()) SelezionaNodo(node->data(0, Qt::UserRole).toString(), false);
}

void frmMain::mnuConfAbilita_Click() {
    if (!aperta_) return;
    if (shellState().ModificheAbilitate) {
        AbilitaModifiche(false);
        return;
    }
    // Locking needs no password; only unlocking asks for one.
    if (chiediPassword()) AbilitaModifiche(true);
}

void frmMain::mnuConfImpostaPassword_Click() {
    if (!aperta_ || !passwordTable_) return;  // the passwords live in the open configuration
    frmImpostaLogin dlg(passwordTable_.get(), this);
    dlg.exec();
}

void frmMain::mnuConfGenerali_Click() {
    if (!aperta_) return;  // the options belong to the open configuration
    // The compensation table lives on the stack for as long as the modal dialog, and it is passed
    // only when a data component exists.
    DeTabellaCompensazione compensazione;
    frmOpzioni::Servizi servizi;
    servizi.periodi = [] {
        QList<int> values;
        Recordset& rs = DE().rsPeriodoTotalizzazione();
        ApriRs(rs);
        if (rs.isOpen() && rs.RecordCount() > 0)
            for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) values << rs.Field(QStringLiteral("Valore")).toInt();
        ChiudiRs(rs);
        return values;
    };
    servizi.intervallo = [] { return int(oPeriodoTot().Intervallo); };
    // The period and the tags stop before the interval changes and start again after, so no sample
    // runs with a half-changed period.
    servizi.cambiaPeriodo = [](int periodo) {
        oPeriodoTot().setEnable(false);
        DisabilitaTag();
        oPeriodoTot().Intervallo = periodo;
        oPeriodoTot().setEnable(true);
        AbilitaTag();
    };
    servizi.nomiFunzioni = [] { return funzioniCompensazione().NomiFunzioni(); };
    servizi.compensazione = dataStore().DE ? &compensazione : nullptr;
    frmOpzioni dlg(std::move(servizi), this);
    dlg.exec();
}

void frmMain::mnuConfElaborazioneDati_Click() {
    if (!aperta_) return;
    frmAttesa::Lavoro lavoro;
    lavoro.count = [] { return int(oTags().Count()); };
    // The dialog counts from 0 while the tag collection counts from 1, so dialog index 0 is
    // Item(1).
    lavoro.recompute = [this](int index) {
        if (!ricalcolaTotali_) return;
        auto tag = oTags().Item(index + 1);
        if (!tag) return;
        try {
            ricalcolaTotali_(*tag, timerService().localTime());
        } catch (const AppError& e) {
            // One tag that cannot be rebuilt keeps its row as it was; the others go on.
            showStandardError(QStringLiteral("AggiornaTotalizzazione"), e);
        }
    };
    // With parallel recalculation enabled, the dialog receives a bulk member instead of working
    // tag by tag. Each progress callback's result is passed back to AggiornaTotalizzazioni
    // unchanged.
    if (ricalcoloParallelo_) {
        lavoro.recomputeAll = [](const std::function<bool(int)>& avanzamento) {
            QVector<Tag*> tags;
            for (int i = 1; i <= int(oTags().Count()); ++i) tags << oTags().Item(i).get();
            AggiornaTotalizzazioni(tags, timerService().localTime(), [&](int fatti, Tag&, const AppError* errore) {
                // One tag that cannot be rebuilt keeps its row as it was; the others go on.
                if (errore) showStandardError(QStringLiteral("AggiornaTotalizzazione"), *errore);
                return avanzamento(fatti);
            });
        };
    }
    // The dialog gets the functions to stop and restart the tags around its work.
    lavoro.DisabilitaTag = DisabilitaTag;
    lavoro.AbilitaTag = AbilitaTag;
    frmAttesa dlg(std::move(lavoro), this);
    dlg.exec();
}

void frmMain::mnuConfOPC_Click() {
    // Without an open configuration there is no OPC window, and the command does nothing.
    if (!frmOPC_) return;
    frmOPC_->setWindowModality(Qt::ApplicationModal);
    frmOPC_->exec();
}

void frmMain::VisualizzaGuida(int KeyCode, int Shift) {
    Q_UNUSED(Shift);
    // Only KeyCode 112 shows the guide; mnuHelpGuida_Click passes that value and ignores Shift.
    if (KeyCode != 112) return;
    HtmlHelp& guida = shellState().oGuida;
    // A true result means the guide opened, and nothing more is shown.
    if (guida.VisualizzaTOC(0)) return;
    // The file is there but nothing on this computer opens it (no browser or no launcher).
    const QFileInfo file(guida.File());
    // Whether the guide file exists decides which error message is shown.
    if (file.isFile())
        messageService().msgBox(QStringLiteral("Nessun programma trovato per visualizzare la guida.\r\n"
                                               "File della guida: %1")
                                    .arg(QDir::toNativeSeparators(file.absoluteFilePath())),
                                MsgBox::Exclamation, QStringLiteral("Errore!"));
    else
        messageService().msgBox(QStringLiteral("File della guida non trovato!"), MsgBox::Exclamation,
                                QStringLiteral("Errore!"));
}

void frmMain::mnuHelpGuida_Click() {
    // An empty guide file name gives a message instead of an attempt to open the guide.
    if (!shellState().oGuida.File().isEmpty()) {
        VisualizzaGuida(112, 0);
        return;
    }
    messageService().msgBox(QStringLiteral("Impossibile visualizzare l'Help in linea."), MsgBox::Information,
                            windowTitle());
}

void frmMain::mnuHelpInformazioni_Click() {
    frmSplash dlg(this);
    dlg.exec();
}

void frmMain::tb_ButtonClick(const QString& key) {
    if (key == QLatin1String("nuovo")) mnuFileNuova_Click();
    else if (key == QLatin1String("apri")) mnuFileApri_Click();
    else if (key == QLatin1String("opc")) mnuConfOPC_Click();
    else if (key == QLatin1String("esci")) mnuFileEsci_Click();
    else if (key == QLatin1String("help")) mnuHelpGuida_Click();
    else if (key == QLatin1String("report")) StampaReport();
    else if (key == QLatin1String("file")) EsportaReport();
    else if (key == QLatin1String("grafico")) {
        // The current node is selected again with Click true, so the view switches between chart
        // and table while UltimoNodo is kept.
        if (QTreeWidgetItem* node = tv()->currentItem()) SelezionaNodo(node->data(0, Qt::UserRole).toString(), true);
    }
}

// ---------------------------------------------------------------- oPeriodoTot

void frmMain::m_PeriodoTot_Aggiornamento() { AggiornaIconeTag(); }

// Schedule errors are reported later, so no box opens inside the period's signal.
void frmMain::m_PeriodoTot_Schedule() {
    try {
        if (eseguiSchedule_) eseguiSchedule_();
    } catch (const AppError& e) {
        showStandardErrorLater(QStringLiteral("EseguiSchedule"), e);
    }
}

// A Totalizzo signal that arrives during the yields below returns at once, so period closes never
// nest.
void frmMain::m_PeriodoTot_Totalizzo() {
    if (TotalizzoInCorso) return;
    TotalizzoInCorso = true;
    // One yield per tag: the tags' own ticks and window events run while the period closes.
    const qint32 count = oTags().Count();
    // The number of yields equals the tag count at the start. For example, 40 tags give 40 calls
    // to doEvents.
    for (qint32 i = 0; i < count; ++i) timerService().doEvents();
    TotalizzoInCorso = false;
}
